#include "content/content_lexer.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "content/inline_image.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

// Number of bytes the lexer may address; positions are 32-bit indices.
int range_length(const uint8_t* begin, const uint8_t* end) {
  if (!begin || !end || end <= begin) return 0;
  const ptrdiff_t n = end - begin;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Keeps a caller's position inside [0, n].
int clamp_position(int pos, int n) { return pos < 0 ? 0 : (pos > n ? n : pos); }

std::string_view range_view(const uint8_t* begin, int n) {
  return std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(n));
}

// Empties a token for a new operand of `kind`, keeping the room of its
// buffers. The elements of an earlier array stay in `items` for the next
// array read into this token to use again: only an array's items are ever
// read.
void reset_token(ZelContentToken& token, int kind) {
  token.kind = kind;
  token.number = 0.0;
  token.text.clear();
  token.bytes.clear();
  token.dict_text.clear();
}

void skip_comment(const uint8_t* begin, int n, int& pos) {
  while (pos < n && begin[pos] != '\n' && begin[pos] != '\r') ++pos;
}

// skip_content_space for a position already within [0, n], as the lexer's
// own routines keep it; it runs before every operand.
inline void skip_space_within(const uint8_t* begin, int n, int& pos) {
  pos = skip_space_and_comments_of(begin, pos, n, [](uint8_t c) { return is_pdf_whitespace(c); });
}

void literal_string_at(const uint8_t* begin, int n, int& pos, std::vector<uint8_t>& bytes) {
  size_t p = static_cast<size_t>(pos);
  read_literal_string_into(range_view(begin, n), p, bytes);
  pos = static_cast<int>(p);
}

void hex_string_at(const uint8_t* begin, int n, int& pos, std::vector<uint8_t>& bytes) {
  size_t p = static_cast<size_t>(pos);
  read_hex_string_into(range_view(begin, n), p, bytes);
  pos = static_cast<int>(p);
}

bool parse_operand_at_depth(const uint8_t* begin, int n, int& pos, ZelContentToken& token,
                            int depth, size_t& element_budget);

// `element_budget` counts the array elements one operand may still keep,
// nested arrays included: an element is a record some hundred times the
// size of its two bytes of text, and one array of an inflated stream could
// otherwise ask for gigabytes. Elements past it are read and dropped, so
// the scan still ends where the array does.
// The elements are read into `items`, into the tokens it already holds
// first (and their buffers), then into new ones; it ends with exactly the
// array's elements.
void parse_array_at_depth(const uint8_t* begin, int n, int& pos, int depth, size_t& element_budget,
                          std::vector<ZelContentToken>& items) {
  size_t used = 0;
  if (pos >= n || begin[pos] != '[') {
    items.clear();
    return;
  }
  ++pos;
  bool room_made = false;
  while (pos < n) {
    skip_space_within(begin, n, pos);
    if (pos >= n) break;
    if (begin[pos] == ']') {
      ++pos;
      break;
    }
    // "[" past the depth limit opens no array and is dropped, as any byte
    // that starts no element; a run of them at once, without making and
    // dropping an element for each.
    if (begin[pos] == '[' && depth >= kMaxOperandArrayDepth) {
      while (pos < n && begin[pos] == '[') ++pos;
      continue;
    }
    // Parsed in place: an element is a large record, and moving it into the
    // list (and again as the list grows) costs more than reading it. Room
    // is made once for about as many elements as the bytes up to the next
    // "]" can hold (a guess: a string may hold a "]"). The search looks no
    // further than the largest room it can ask for: run to the end of the
    // content by every array of a deep unclosed nest, in a form drawn
    // thousands of times, it read gigabytes. The guess is made once: bytes
    // that are no element (a "[" past the depth limit, a keyword) leave the
    // list empty and must not start it again.
    if (!room_made) {
      room_made = true;
      constexpr size_t kMostItems = 1024;
      // No "]" within the window: the least room, as for an unclosed array
      // (an array that long grows as it goes).
      const size_t window = std::min(static_cast<size_t>(n - pos), 3 * kMostItems);
      const void* close = std::memchr(begin + pos, ']', window);
      const size_t span = close ? static_cast<size_t>(static_cast<const uint8_t*>(close) - (begin + pos)) : 0;
      items.reserve(std::clamp<size_t>(span / 3 + 1, 8, kMostItems));
    }
    if (element_budget == 0) {
      ZelContentToken dropped;
      if (!parse_operand_at_depth(begin, n, pos, dropped, depth, element_budget) && pos < n) ++pos;
      continue;
    }
    --element_budget;
    if (used == items.size()) items.emplace_back();
    if (parse_operand_at_depth(begin, n, pos, items[used], depth, element_budget)) {
      ++used;
    } else {
      ++element_budget;
      // A keyword or a stray delimiter: dropped one byte at a time. An
      // operand that failed by running to the end leaves nothing to step over.
      if (pos < n) ++pos;
    }
  }
  // The guess can far exceed what the array holds (white space, a string
  // holding "]", nested arrays counting the same bytes at every level), and
  // an operand may wait on the operand stack with up to a thousand others:
  // room far beyond the elements is given back, so an operand costs memory
  // in proportion to what it holds.
  items.resize(used);
  if (items.capacity() > 2 * items.size() + 16) items.shrink_to_fit();
}

bool parse_operand_at_depth(const uint8_t* begin, int n, int& pos, ZelContentToken& token,
                            int depth, size_t& element_budget) {
  skip_space_within(begin, n, pos);
  if (pos >= n) return false;
  const uint8_t c = begin[pos];

  if (c == '(') {
    reset_token(token, kTokenString);
    literal_string_at(begin, n, pos, token.bytes);
    return true;
  }
  if (c == '+' || c == '-' || c == '.' || is_decimal_digit(c)) {
    // Sign, then digits and points only: an exponent is never part of a
    // content number, so "1e5" is 1 followed by the word "e5".
    const char* text = reinterpret_cast<const char*>(begin + pos);
    const char* text_end = nullptr;
    reset_token(token, kTokenNumber);
    token.number = parse_number_token(text, reinterpret_cast<const char*>(begin + n), &text_end);
    pos += static_cast<int>(text_end - text);
    return true;
  }
  if (c == '/') {
    const int start = ++pos;
    while (pos < n && !is_pdf_whitespace(begin[pos]) && !is_token_delimiter(begin[pos])) ++pos;
    reset_token(token, kTokenName);
    token.text.assign(reinterpret_cast<const char*>(begin + start), static_cast<size_t>(pos - start));
    return true;
  }
  if (c == '<') {
    if (pos + 1 < n && begin[pos + 1] == '<') {
      std::string dict = read_inline_dict(begin, begin + n, pos);
      if (dict.empty()) return false;
      reset_token(token, kTokenDictionary);
      token.dict_text = std::move(dict);
      return true;
    }
    reset_token(token, kTokenString);
    hex_string_at(begin, n, pos, token.bytes);
    return true;
  }
  if (c == '[') {
    if (depth >= kMaxOperandArrayDepth) return false;
    reset_token(token, kTokenArray);
    parse_array_at_depth(begin, n, pos, depth + 1, element_budget, token.items);
    return true;
  }
  return false;
}

}  // namespace

void skip_content_space(const uint8_t* begin, const uint8_t* end, int& pos) {
  const int n = range_length(begin, end);
  pos = clamp_position(pos, n);
  skip_space_within(begin, n, pos);
}

bool last_numbers(const ZelOperandStack& operands, size_t n, float* out) {
  if (operands.size() < n) return false;
  const size_t first = operands.size() - n;
  for (size_t i = 0; i < n; ++i) {
    if (operands[first + i].kind != kTokenNumber) return false;
  }
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(operands[first + i].number);
  return true;
}

std::string read_regular_token(const uint8_t* begin, const uint8_t* end, int& pos) {
  const int n = range_length(begin, end);
  pos = clamp_position(pos, n);
  const int start = pos;
  while (pos < n && !is_pdf_whitespace(begin[pos]) && !is_token_delimiter(begin[pos])) ++pos;
  return std::string(reinterpret_cast<const char*>(begin + start), static_cast<size_t>(pos - start));
}

bool parse_operand(const uint8_t* begin, const uint8_t* end, int& pos, ZelContentToken& token) {
  const int n = range_length(begin, end);
  pos = clamp_position(pos, n);
  size_t element_budget = kMaxOperandArrayElements;
  return parse_operand_at_depth(begin, n, pos, token, 0, element_budget);
}

std::vector<ZelContentToken> parse_operand_array(const uint8_t* begin, const uint8_t* end,
                                                 int& pos) {
  const int n = range_length(begin, end);
  pos = clamp_position(pos, n);
  size_t element_budget = kMaxOperandArrayElements;
  std::vector<ZelContentToken> items;
  parse_array_at_depth(begin, n, pos, 1, element_budget, items);
  return items;
}

std::string read_inline_dict(const uint8_t* begin, const uint8_t* end, int& pos) {
  const int n = range_length(begin, end);
  pos = clamp_position(pos, n);
  if (pos + 1 >= n || begin[pos] != '<' || begin[pos + 1] != '<') return std::string();
  const int start = pos;
  pos += 2;
  int depth = 1;
  std::vector<uint8_t> skipped;  // strings are stepped over, their bytes unused
  while (depth > 0 && pos < n) {
    const uint8_t c = begin[pos];
    if (c == '%') {
      skip_comment(begin, n, pos);
    } else if (c == '(') {
      literal_string_at(begin, n, pos, skipped);
    } else if (c == '<') {
      if (pos + 1 < n && begin[pos + 1] == '<') {
        ++depth;
        pos += 2;
      } else {
        hex_string_at(begin, n, pos, skipped);
      }
    } else if (c == '>' && pos + 1 < n && begin[pos + 1] == '>') {
      --depth;
      pos += 2;
    } else {
      ++pos;
    }
  }
  if (depth > 0) return std::string();
  return std::string(reinterpret_cast<const char*>(begin + start), static_cast<size_t>(pos - start));
}

void skip_inline_image(const uint8_t* begin, const uint8_t* end, int& pos, const ZelColorSpaceMap* spaces) {
  const int n = range_length(begin, end);
  pos = clamp_position(pos, n);
  pos = static_cast<int>(
      inline_image_end(begin, static_cast<size_t>(n), static_cast<size_t>(pos), inline_image_spaces_of(spaces)));
}

}  // namespace ZelExtract
