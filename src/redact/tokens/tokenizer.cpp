/*
 * Turns content-stream bytes into RedactTokens that can be written back as they were read.
 * next_content_token is the entry point: it skips white space and comments, tries
 * parse_content_operand, and otherwise reads an operator word or steps over one stray delimiter.
 * An operand is chosen by its first byte: a literal or hex string, a number, a name, a dictionary
 * or an array. Arrays recurse through parse_array_at_depth up to kMaxRedactArrayDepth and share
 * one ElementBudget across every nesting level. Dictionaries stay raw text, found by counting "<<"
 * and ">>" while stepping over strings and comments.
 */
#include "redact/tokens/tokenizer.h"

#include <cfloat>
#include <charconv>
#include <cstring>

#include "pdf/byte_classes.h"

namespace ZelExtract {

namespace {

// A null pointer or a reversed range counts as empty, so every reader below sees n = 0 and returns
// at once.
size_t range_size(const uint8_t* begin, const uint8_t* end) {
  return (begin != nullptr && end != nullptr && end > begin) ? static_cast<size_t>(end - begin) : 0;
}

// Needs pos + 1 < n, so a lone "<" at the last byte is never taken for "<<".
bool at_double_angle(const uint8_t* begin, size_t n, size_t pos, uint8_t c) {
  return pos + 1 < n && begin[pos] == c && begin[pos + 1] == c;
}

// Steps over a literal string as parse_content_literal_string reads it,
// without keeping its bytes: only parentheses and backslashes decide where
// it ends.
void skip_literal_string(const uint8_t* begin, size_t n, size_t& pos) {
  if (pos >= n || begin[pos] != '(') return;
  ++pos;
  int depth = 1;
  while (pos < n && depth > 0) {
    const uint8_t c = begin[pos];
    if (c == '\\') {
      // A backslash takes the next byte with it, so "\)" does not close the string; at the last
      // byte it steps only one so pos never passes n.
      pos += pos + 1 < n ? 2 : 1;
    } else {
      if (c == '(') ++depth;
      else if (c == ')') --depth;
      ++pos;
    }
  }
}

void skip_hex_string(const uint8_t* begin, size_t n, size_t& pos) {
  if (pos >= n || begin[pos] != '<' || at_double_angle(begin, n, pos, '<')) return;
  // A hex string ends at its first ">"; without one it takes the rest of the range.
  const void* close = std::memchr(begin + pos + 1, '>', n - pos - 1);
  pos = close != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(close) - begin) + 1 : n;
}

// `budget` counts the elements the operand may still keep; once it is spent
// elements are read and dropped, and `dropped` says so.
struct ElementBudget {
  // One budget serves a whole top-level operand, so nested arrays draw on the same count of
  // kMaxRedactArrayElements.
  size_t left = kMaxRedactArrayElements;
  bool dropped = false;
  bool unclosed_dictionary = false;  // a "<<" of the operand ran to the end
};

bool parse_operand_at_depth(const uint8_t* begin, size_t n, size_t& pos, RedactToken& token, int depth,
                            ElementBudget& budget);

std::vector<RedactToken> parse_array_at_depth(const uint8_t* begin, size_t n, size_t& pos, int depth,
                                              ElementBudget& budget) {
  std::vector<RedactToken> items;
  if (pos >= n || begin[pos] != '[') return items;
  ++pos;
  while (true) {
    skip_space_and_comments(begin, begin + n, pos);
    if (pos >= n) break;
    if (begin[pos] == ']') {
      ++pos;
      break;
    }
    const size_t start = pos;
    RedactToken item;
    // Once the budget is spent, the element is still read so the position moves past it, but it is
    // not kept.
    if (parse_operand_at_depth(begin, n, pos, item, depth, budget)) {
      if (budget.left > 0) {
        --budget.left;
        items.push_back(std::move(item));
      } else {
        budget.dropped = true;
      }
      // Keeps the loop from staying on the same byte if a read succeeds without advancing.
      if (pos == start) ++pos;
    } else {
      // Words (true, false, null) and stray delimiters go byte by byte; an
      // unclosed dictionary has already run to the end.
      if (pos < start + 1) pos = start + 1;
    }
  }
  return items;
}

// Clears every field so a reused token keeps nothing from its earlier kind.
void reset_token(RedactToken& token, int kind) {
  token.kind = kind;
  token.op.clear();
  token.number = 0.0;
  token.text.clear();
  token.glued = false;
  token.bytes.clear();
  token.name.clear();
  token.items.clear();
  token.dict_text.clear();
  token.elements_dropped = false;
  token.unclosed_dictionary = false;
}

bool is_regular_byte(uint8_t c) { return !is_pdf_whitespace(c) && !is_token_delimiter(c); }

// Whether the token starting at `pos` continues the run of regular bytes
// of the token before it.
bool continues_run(const uint8_t* begin, size_t pos) {
  // In "12Tf", "T" at index 2 follows the regular byte "2", so Tf is glued to 12.
  return pos > 0 && is_regular_byte(begin[pos]) && is_regular_byte(begin[pos - 1]);
}

bool parse_operand_at_depth(const uint8_t* begin, size_t n, size_t& pos, RedactToken& token, int depth,
                            ElementBudget& budget) {
  skip_space_and_comments(begin, begin + n, pos);
  if (pos >= n) return false;
  const uint8_t c = begin[pos];
  if (c == '(') {
    reset_token(token, kRedactTokenString);
    token.bytes = parse_content_literal_string(begin, begin + n, pos);
    return true;
  }
  // Only the first byte may be a sign; after it come digits and points. So "1-2" gives "1", then
  // "-2", and "1.2.3" stays one text whose value is its prefix 1.2.
  if (c == '+' || c == '-' || c == '.' || is_decimal_digit(c)) {
    const size_t start = pos++;
    while (pos < n && (is_decimal_digit(begin[pos]) || begin[pos] == '.')) ++pos;
    reset_token(token, kRedactTokenNumber);
    token.text.assign(reinterpret_cast<const char*>(begin + start), pos - start);
    token.number = parse_content_number_text(token.text);
    token.glued = continues_run(begin, start);
    return true;
  }
  if (c == '/') {
    const size_t start = ++pos;
    while (pos < n && !is_pdf_whitespace(begin[pos]) && !is_token_delimiter(begin[pos])) ++pos;
    reset_token(token, kRedactTokenName);
    token.name.assign(reinterpret_cast<const char*>(begin + start), pos - start);
    return true;
  }
  if (c == '<') {
    if (at_double_angle(begin, n, pos, '<')) {
      std::string dict = parse_content_dict(begin, begin + n, pos);
      // Empty text here can only mean the dictionary never closed (pos is already at n); the flag
      // tells the caller why nothing was read.
      if (dict.empty()) {
        budget.unclosed_dictionary = true;
        return false;
      }
      reset_token(token, kRedactTokenDictionary);
      token.dict_text = std::move(dict);
      return true;
    }
    reset_token(token, kRedactTokenString);
    token.bytes = parse_content_hex_string(begin, begin + n, pos);
    return true;
  }
  if (c == '[') {
    // Past the depth limit, the "[" is not read: false is returned and pos stays on it.
    if (depth >= kMaxRedactArrayDepth) return false;
    reset_token(token, kRedactTokenArray);
    token.items = parse_array_at_depth(begin, n, pos, depth + 1, budget);
    return true;
  }
  return false;
}

}  // namespace

// Comments are skipped as white space is, with the content white-space class.
void skip_space_and_comments(const uint8_t* begin, const uint8_t* end, size_t& pos) {
  pos = skip_space_and_comments_of(begin, pos, range_size(begin, end),
                                   [](uint8_t c) { return is_pdf_whitespace(c); });
}

std::vector<uint8_t> parse_content_literal_string(const uint8_t* begin, const uint8_t* end, size_t& pos) {
  std::vector<uint8_t> out;
  const size_t n = range_size(begin, end);
  if (pos >= n || begin[pos] != '(') return out;
  ++pos;
  int depth = 1;
  while (pos < n && depth > 0) {
    const uint8_t c = begin[pos];
    if (c == '(') {
      ++depth;
      out.push_back(c);
      ++pos;
    } else if (c == ')') {
      // The ")" that brings depth to 0 closes the string and is not kept; balanced inner
      // parentheses are.
      --depth;
      if (depth > 0) out.push_back(c);
      ++pos;
    } else if (c == '\\') {
      // A backslash at the very end is kept as a plain byte.
      if (pos + 1 >= n) {
        out.push_back(c);
        ++pos;
        continue;
      }
      const uint8_t e = begin[pos + 1];
      pos += 2;
      switch (e) {
        // A backslash before an end of line continues the line and adds nothing; "\" CR LF
        // consumes both end bytes.
        case '\n': break;
        case '\r':
          if (pos < n && begin[pos] == '\n') ++pos;
          break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default:
          // Up to three octal digits: "\101" gives 65, "\0a" gives 0 and then "a". The mask wraps
          // "\777" (511) to 255.
          if (is_octal_digit(e)) {
            unsigned value = e - '0';
            for (int k = 1; k < 3 && pos < n && is_octal_digit(begin[pos]); ++k) {
              value = value * 8 + (begin[pos] - '0');
              ++pos;
            }
            out.push_back(static_cast<uint8_t>(value & 0xFF));
          } else {
            out.push_back(e);  // "(", ")", "\" and any other byte stand for themselves
          }
      }
    } else {
      out.push_back(c);
      ++pos;
    }
  }
  return out;
}

std::vector<uint8_t> parse_content_hex_string(const uint8_t* begin, const uint8_t* end, size_t& pos) {
  std::vector<uint8_t> out;
  const size_t n = range_size(begin, end);
  if (pos >= n || begin[pos] != '<' || at_double_angle(begin, n, pos, '<')) return out;
  ++pos;
  int high = -1;
  while (pos < n && begin[pos] != '>') {
    const int nibble = hex_digit_value(begin[pos++]);
    // Bytes that are not hex digits, such as white space, are skipped.
    if (nibble < 0) continue;
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  // An odd digit count pads the last nibble with 0: "<A>" gives 0xA0.
  if (high >= 0) out.push_back(static_cast<uint8_t>(high << 4));
  if (pos < n) ++pos;  // the ">"
  return out;
}

std::string parse_content_dict(const uint8_t* begin, const uint8_t* end, size_t& pos) {
  const size_t n = range_size(begin, end);
  if (!at_double_angle(begin, n, pos, '<')) return {};
  const size_t start = pos;
  pos += 2;
  int depth = 1;
  while (depth >= 1 && pos < n) {
    const uint8_t c = begin[pos];
    // A comment runs to the end of its line, so a ">>" inside it does not close the dictionary.
    if (c == '%') {
      while (pos < n && begin[pos] != '\n' && begin[pos] != '\r') ++pos;
    } else if (c == '(') {
      // Strings are stepped over, so "(>>)" inside the dictionary does not close it either.
      skip_literal_string(begin, n, pos);
    } else if (c == '<') {
      if (at_double_angle(begin, n, pos, '<')) {
        ++depth;
        pos += 2;
      } else {
        skip_hex_string(begin, n, pos);
      }
    } else if (at_double_angle(begin, n, pos, '>')) {
      --depth;
      pos += 2;
    } else {
      ++pos;
    }
  }
  if (depth > 0) {
    pos = n;
    return {};
  }
  return std::string(reinterpret_cast<const char*>(begin + start), pos - start);
}

std::vector<RedactToken> parse_content_array(const uint8_t* begin, const uint8_t* end, size_t& pos) {
  ElementBudget budget;
  // Depth 1 counts the array being opened, the same level parse_operand_at_depth gives an array it
  // meets at depth 0.
  return parse_array_at_depth(begin, range_size(begin, end), pos, 1, budget);
}

bool parse_content_operand(const uint8_t* begin, const uint8_t* end, size_t& pos, RedactToken& token) {
  ElementBudget budget;
  const bool read = parse_operand_at_depth(begin, range_size(begin, end), pos, token, 0, budget);
  // These flags are copied after the read, because reset_token inside it cleared them on the
  // token.
  token.elements_dropped = budget.dropped;
  token.unclosed_dictionary = budget.unclosed_dictionary;
  return read;
}

size_t next_content_token(const uint8_t* begin, const uint8_t* end, size_t pos, RedactToken& token) {
  reset_token(token, kRedactTokenNone);
  const size_t n = range_size(begin, end);
  skip_space_and_comments(begin, end, pos);
  if (pos >= n) return n;
  if (parse_content_operand(begin, end, pos, token)) return pos;
  // The flag survives the reset, so the caller can tell an unclosed dictionary (pos at n) from a
  // plain miss.
  const bool unclosed = token.unclosed_dictionary;
  reset_token(token, kRedactTokenNone);
  token.unclosed_dictionary = unclosed;
  if (pos >= n) return n;
  // A stray delimiter such as ")", "]" or "{" is consumed alone so the caller always moves on.
  if (is_token_delimiter(begin[pos])) return pos + 1;
  const size_t start = pos;
  while (pos < n && is_regular_byte(begin[pos])) ++pos;
  // Words such as true, false, null and every operator end up here, up to the next white space or
  // delimiter.
  token.kind = kRedactTokenOperator;
  token.op.assign(reinterpret_cast<const char*>(begin + start), pos - start);
  token.glued = continues_run(begin, start);
  return pos;
}

size_t find_inline_image_end(const uint8_t* begin, const uint8_t* end, size_t pos, const InlineImageSpaces& spaces,
                             bool* end_depends_on_what_follows) {
  return inline_image_end(begin, range_size(begin, end), pos, spaces, end_depends_on_what_follows);
}

double parse_content_number_text(std::string_view text) {
  // std::from_chars accepts no leading "+", so it is dropped first; "+.5" reads as 0.5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::fixed);
  if (ec == std::errc()) return value;
  // With the fixed format this happens only for more digits than a double holds, e.g. a 400-digit
  // integer, or a fraction with hundreds of leading zeros.
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a double: a leading digit before the point makes
    // it huge, otherwise it is too small to tell from 0.
    const bool negative = !text.empty() && text.front() == '-';
    for (char c : text) {
      if (c == '.') break;
      if (c >= '1' && c <= '9') return negative ? -DBL_MAX : DBL_MAX;
    }
    return negative ? -0.0 : 0.0;
  }
  // Text with no digit, such as "-" or ".", fails to parse and counts as 0.
  return 0.0;
}

}  // namespace ZelExtract
