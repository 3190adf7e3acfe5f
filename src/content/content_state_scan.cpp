#include "content/content_state_scan.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "content/content_lexer.h"
#include "pdf/pdf_text.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

namespace {

// ---- Operands stepped over: parse_operand's reading, keeping nothing ----
// Each routine ends where the lexer's own ends, on every input.

void skip_space(const uint8_t* b, int n, int& pos) {
  pos = skip_space_and_comments_of(b, pos, n, [](uint8_t c) { return is_pdf_whitespace(c); });
}

// Looked up for every byte of an operator word.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<size_t>(c)] = !is_pdf_whitespace(static_cast<uint8_t>(c)) && !is_token_delimiter(static_cast<uint8_t>(c));
  return table;
}();

inline bool is_word_byte(uint8_t c) { return kWordBytes[c]; }

// Past a literal string that starts at `pos`: nested parentheses counted,
// a backslash taking the byte after it (no escape spans more than that as
// far as parentheses go); the end of the bytes when it never closes.
//
// Strings make up most of a page's content bytes: the bytes that matter are
// found with memchr, a "(" or a backslash only up to the next ")", and each
// position found is kept until the walk passes it, so that no byte is
// searched twice for the same kind.
int literal_string_end(const uint8_t* b, int n, int pos) {
  int i = pos + 1;
  const auto next_of = [&](uint8_t byte, int limit) {
    const void* found = std::memchr(b + i, byte, static_cast<size_t>(limit - i));
    return found ? static_cast<int>(static_cast<const uint8_t*>(found) - b) : limit;
  };
  size_t depth = 1;
  int close = -1, open = -1, escape = -1;  // the next of each; `close` where none comes first
  while (i < n) {
    if (close < i) {
      close = next_of(')', n);
      // Without a ")" to come, nothing closes the string.
      if (close >= n) return n;
    }
    if (open < i) open = next_of('(', close);
    if (escape < i) escape = next_of('\\', close);
    const int stop = std::min({open, escape, close});
    const uint8_t c = b[stop];
    i = stop + 1;
    if (c == '\\') {
      ++i;  // the byte escaped, the close itself perhaps: then it is searched again
    } else if (c == '(') {
      ++depth;
    } else if (--depth == 0) {
      break;
    }
  }
  return i;
}

// Past a hexadecimal string that starts at `pos` (not "<<"): its ">", or the
// end of the bytes.
int hex_string_end(const uint8_t* b, int n, int pos) {
  const void* close = std::memchr(b + pos + 1, '>', static_cast<size_t>(n - pos - 1));
  return close ? static_cast<int>(static_cast<const uint8_t*>(close) - b) + 1 : n;
}

// read_inline_dict at "<<": false, at the end of the bytes, when it never
// closes.
bool skip_inline_dict(const uint8_t* b, int n, int& pos) {
  pos += 2;
  int depth = 1;
  while (depth > 0 && pos < n) {
    const uint8_t c = b[pos];
    if (c == '%') {
      while (pos < n && b[pos] != '\n' && b[pos] != '\r') ++pos;
    } else if (c == '(') {
      pos = literal_string_end(b, n, pos);
    } else if (c == '<') {
      if (pos + 1 < n && b[pos + 1] == '<') {
        ++depth;
        pos += 2;
      } else {
        pos = hex_string_end(b, n, pos);
      }
    } else if (c == '>' && pos + 1 < n && b[pos + 1] == '>') {
      --depth;
      pos += 2;
    } else {
      ++pos;
    }
  }
  return depth == 0;
}

bool skip_operand_at_depth(const uint8_t* b, int n, int& pos, int depth);

// parse_array_at_depth's walk: an element that is no operand (a keyword, a
// stray delimiter) is dropped one byte at a time, "[" past the depth limit
// a run at once; how many elements are kept does not move the end.
void skip_array_at_depth(const uint8_t* b, int n, int& pos, int depth) {
  ++pos;
  while (pos < n) {
    skip_space(b, n, pos);
    if (pos >= n) break;
    if (b[pos] == ']') {
      ++pos;
      break;
    }
    if (b[pos] == '[' && depth >= kMaxOperandArrayDepth) {
      while (pos < n && b[pos] == '[') ++pos;
      continue;
    }
    if (!skip_operand_at_depth(b, n, pos, depth) && pos < n) ++pos;
  }
}

bool skip_operand_at_depth(const uint8_t* b, int n, int& pos, int depth) {
  skip_space(b, n, pos);
  if (pos >= n) return false;
  const uint8_t c = b[pos];
  if (c == '(') {
    pos = literal_string_end(b, n, pos);
    return true;
  }
  if (c == '+' || c == '-' || c == '.' || is_decimal_digit(c)) {
    // Where parse_number_token ends, without its value: one sign, then
    // every digit and point that follows (content is mostly numbers).
    if (c == '+' || c == '-') ++pos;
    while (pos < n && (is_decimal_digit(b[pos]) || b[pos] == '.')) ++pos;
    return true;
  }
  if (c == '/') {
    ++pos;
    while (pos < n && is_word_byte(b[pos])) ++pos;
    return true;
  }
  if (c == '<') {
    if (pos + 1 < n && b[pos + 1] == '<') return skip_inline_dict(b, n, pos);
    pos = hex_string_end(b, n, pos);
    return true;
  }
  if (c == '[') {
    if (depth >= kMaxOperandArrayDepth) return false;
    skip_array_at_depth(b, n, pos, depth + 1);
    return true;
  }
  return false;
}

// ---- The interpreter's loop ----

enum class Token { kOperand, kOperator, kRunOut };

// interpret_content's loop over `length` bytes on lexing alone, until white
// space reaches `stop`: each operand, each operator word (an inline image
// stepped over after "BI") and a dictionary that never closes are passed
// to `visit` with the position after them, and so is an inline image that
// runs to the end (as kRunOut); `visit` returns false to end the loop
// there. Returns where the loop ended.
template <typename Visit>
int lex_content(const uint8_t* begin, int length, int stop, const ZelColorSpaceMap* spaces, Visit&& visit) {
  int pos = 0;
  while (pos < length) {
    skip_space(begin, length, pos);
    if (pos >= stop) break;
    if (skip_operand_at_depth(begin, length, pos, 0)) {
      if (!visit(Token::kOperand, std::string_view(), pos)) return pos;
      continue;
    }
    if (pos >= length) {
      visit(Token::kRunOut, std::string_view(), pos);
      break;
    }
    if (is_token_delimiter(begin[pos])) {
      ++pos;
      continue;
    }
    const int start = pos;
    while (pos < length && is_word_byte(begin[pos])) ++pos;
    const std::string_view op(reinterpret_cast<const char*>(begin + start), static_cast<size_t>(pos - start));
    if (op.empty()) ++pos;
    if (!visit(Token::kOperator, op, pos)) return pos;
    if (op == "BI") {
      skip_inline_image(begin, begin + length, pos, spaces);
      // An image that runs to the end of the bytes: its data may go on in
      // whatever follows them.
      if (pos >= length && !visit(Token::kRunOut, std::string_view(), pos)) return pos;
    }
  }
  return pos;
}

// ---- What outlives a "Q" ----

// The parts of the interpreter's state that outlive a "Q": its saved-state
// stack (by depth: the values do not matter here), the saves beyond the cap
// that "Q" matches first, and the marked content open.
struct ScannedState {
  size_t saved = 0;
  int unsaved_saves = 0;
  size_t marked = 0;
  size_t operators = 0;
  bool start_popped = false;  // the first operator's saved state restored
  bool popped_by_last = false;  // ... by the last operator seen

  // The interpreter's "q", "Q" and marked content, on depths alone.
  void apply(char step) {
    const bool first = operators++ == 0;
    popped_by_last = false;
    if (step == 'q') {
      if (saved < kMaxSavedGraphicsStates) ++saved;
      else ++unsaved_saves;
      if (first) return;
    } else if (step == 'Q') {
      if (unsaved_saves > 0) {
        --unsaved_saves;
      } else if (saved > 0) {
        --saved;
        if (saved == 0) {
          popped_by_last = !start_popped;
          start_popped = true;
        }
      }
    } else if (step == 'B') {
      ++marked;
    } else if (step == 'E') {
      if (marked > 0) --marked;
    }
    // The first operator must save the state the content starts with.
    if (first) start_popped = true;
  }

  // Back in the state the content started with, by the last operator.
  bool restored() const { return popped_by_last && saved == 0 && unsaved_saves == 0 && marked == 0; }
};

char step_of(std::string_view op) {
  if (op == "q" || op == "Q") return op[0];
  if (op == "BDC" || op == "BMC") return 'B';
  if (op == "EMC") return 'E';
  return 'o';
}

}  // namespace

bool content_restores_start_at(const uint8_t* content, size_t size, size_t mark,
                               const ZelColorSpaceMap& color_spaces) {
  if (content == nullptr || mark == 0 || mark > size || mark > static_cast<size_t>(INT_MAX)) return false;
  // The interpreter's loop, over the whole content: a token that runs past
  // the mark is seen as one.
  const int length = static_cast<int>(std::min<size_t>(size, static_cast<size_t>(INT_MAX)));
  ScannedState state;
  bool pending = false;
  const int end = lex_content(content, length, static_cast<int>(mark), &color_spaces,
                              [&](Token token, std::string_view op, int) {
                                if (token == Token::kRunOut) return true;
                                pending = token == Token::kOperand;
                                if (token == Token::kOperator && !op.empty()) state.apply(step_of(op));
                                return true;
                              });
  return end == static_cast<int>(mark) && !pending && state.restored();
}

namespace {

// Operators that build a path, and those that paint it or end it unpainted.
bool builds_path(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

bool ends_path(std::string_view op) {
  return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "n";
}

// Whether the `size` bytes at `tail` (which start between two tokens), with
// the line feed that page content puts after them, end inside a token: one
// that would also take in what follows the line feed.
bool tail_hides_what_follows(const uint8_t* tail, size_t size, const ZelColorSpaceMap& color_spaces) {
  std::vector<uint8_t> joined(tail, tail + size);
  joined.push_back('\n');
  const int length = static_cast<int>(joined.size());
  bool hides = false;
  lex_content(joined.data(), length, length, &color_spaces, [&](Token token, std::string_view, int after) {
    hides = token == Token::kRunOut || after >= length;
    return !hides;
  });
  return hides;
}

}  // namespace

ZelContentBalance content_balance(const uint8_t* content, size_t size, const ZelColorSpaceMap& color_spaces) {
  ZelContentBalance balance;
  if (content == nullptr || size == 0) return balance;
  const int length = static_cast<int>(std::min<size_t>(size, static_cast<size_t>(INT_MAX)));
  // Where the last token that ended before the end of the bytes ended (not
  // "BI", whose image data follows it): lexing from there meets the same
  // tokens. Only a token that reaches the end of the bytes may run on into
  // what follows them; it is lexed again from there with the line feed
  // after it, so that one closed by the last byte is told from one that
  // never closes.
  int boundary = 0;
  bool reaches_end = false;
  lex_content(content, length, length, &color_spaces, [&](Token token, std::string_view op, int after) {
    if (token == Token::kRunOut || after >= length) reaches_end = true;
    else if (op != "BI") boundary = after;
    // Every operator that matters is one to three bytes long, and those
    // of three end in 'C'.
    if (token != Token::kOperator || op.size() > 3 || (op.size() == 3 && op[2] != 'C')) return true;
    if (builds_path(op)) {
      balance.path_open = true;
    } else if (ends_path(op)) {
      balance.path_open = false;
    } else if (op == "q") {
      ++balance.open_saves;
    } else if (op == "Q") {
      if (balance.open_saves > 0) --balance.open_saves;
      else ++balance.unmatched_restores;
    } else if (op == "BT") {
      balance.text_object_open = true;
    } else if (op == "ET") {
      balance.text_object_open = false;
    } else if (op == "BDC" || op == "BMC") {
      ++balance.open_marked_content;
    } else if (op == "EMC" && balance.open_marked_content > 0) {
      --balance.open_marked_content;
    }
    return true;
  });
  if (reaches_end)
    balance.hides_what_follows =
        tail_hides_what_follows(content + boundary, static_cast<size_t>(length - boundary), color_spaces);
  return balance;
}

ZelStreamStateSteps stream_state_steps(std::vector<uint8_t> stream) {
  ZelStreamStateSteps out;
  stream.push_back('\n');
  out.joined_size = stream.size();
  if (stream.size() > static_cast<size_t>(INT_MAX)) return out;
  const int length = static_cast<int>(stream.size());
  bool contained = true;
  lex_content(stream.data(), length, length, nullptr, [&](Token token, std::string_view op, int after) {
    // A token that reaches the line feed's end would run on into whatever
    // follows; an inline image's end may depend on it.
    if (token == Token::kRunOut || after >= length || op == "BI") return contained = false;
    out.has_tokens = true;
    out.ends_with_operand = token == Token::kOperand;
    if (token == Token::kOperator && !op.empty()) {
      const char step = step_of(op);
      if (step != 'o' || out.steps.empty() || out.steps.back() != 'o') out.steps.push_back(step);
    }
    return true;
  });
  out.self_contained = contained;
  return out;
}

bool streams_restore_start(std::span<const ZelStreamStateSteps* const> streams) {
  size_t mark = 0;
  bool pending = false;
  ScannedState state;
  for (const ZelStreamStateSteps* stream : streams) {
    if (!stream->self_contained) return false;
    mark += stream->joined_size;
    if (mark > static_cast<size_t>(INT_MAX)) return false;
    for (const char step : stream->steps) state.apply(step);
    if (stream->has_tokens) pending = stream->ends_with_operand;
  }
  return mark > 0 && !pending && state.restored();
}

}  // namespace ZelExtract
