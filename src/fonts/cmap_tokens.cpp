/*
 * Splits CMap text into string tokens for the codespace and ToUnicode readers and decodes
 * hex-string tokens into bytes. tokenize_cmap_text skips white space and comments, then chooses by
 * the next byte: brackets, "<<" or ">>", a hex string, a literal string when asked, or else a word
 * that runs to the reader's word-end class. Tokens keep their delimiters, so callers test and
 * decode them with is_cmap_hex_token and decode_cmap_hex_token.
 */
#include "fonts/cmap_tokens.h"

#include "pdf/byte_classes.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

namespace {

// A literal string from the "(" at i: nested parentheses counted, a
// backslash taking the next byte with it, and never more than
// kMaxCMapLiteralTokenBytes bytes. Returns the index just past it.
size_t literal_string_end(std::string_view text, size_t i) {
  const size_t n = text.size();
  // The cap is the text end when fewer than kMaxCMapLiteralTokenBytes bytes remain from the "(",
  // otherwise the "(" plus that limit.
  const size_t cap = (n - i < kMaxCMapLiteralTokenBytes) ? n : i + kMaxCMapLiteralTokenBytes;
  size_t j = i + 1;
  int depth = 1;
  while (j < cap && depth > 0) {
    const char d = text[j];
    if (d == '\\') {
      j += 2;  // the escaped byte goes with it
      continue;
    }
    if (d == '(') ++depth;
    if (d == ')') --depth;
    ++j;
  }
  // A backslash just before the cap can carry `j` past it; an unbalanced string is cut at the cap
  // without its ")".
  return j > cap ? cap : j;
}

}  // namespace

std::vector<std::string> tokenize_cmap_text(std::string_view text, bool literal_strings) {
  std::vector<std::string> tokens;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    i = skip_space_and_comments_of(text.data(), i, n, [](uint8_t b) { return is_c_space(b); });
    if (i >= n) break;
    const char c = text[i];
    if (c == '[' || c == ']') {
      tokens.emplace_back(1, c);
      ++i;
    } else if (c == '<') {
      // "<<" is tested first so a dictionary opener is not taken for a hex string.
      if (i + 1 < n && text[i + 1] == '<') {
        tokens.emplace_back("<<");
        i += 2;
        continue;
      }
      // A hex token runs to the first ">" whatever lies between, so "<12 34>" keeps its space for
      // the decoder to skip.
      const size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) break;  // the rest is lost
      tokens.emplace_back(text.substr(i, close - i + 1));
      i = close + 1;
    } else if (c == '>') {
      if (i + 1 < n && text[i + 1] == '>') {
        tokens.emplace_back(">>");
        i += 2;
      } else {
        ++i;
      }
    } else if (literal_strings && c == '(') {
      const size_t j = literal_string_end(text, i);
      tokens.emplace_back(text.substr(i, j - i));
      i = j;
    } else if (literal_strings && c == ')') {
      ++i;
    } else {
      const size_t start = i;
      if (literal_strings) {
        while (i < n && !ends_tounicode_cmap_word(text[i])) ++i;
      } else {
        while (i < n && !ends_codespace_cmap_word(text[i])) ++i;
      }
      tokens.emplace_back(text.substr(start, i - start));
    }
  }
  return tokens;
}

bool is_cmap_hex_token(std::string_view token) {
  // "<>" counts as a hex token; decoding it then fails for having no digits.
  return token.size() >= 2 && token.front() == '<' && token.back() == '>' && token != "<<" && token != ">>";
}

bool decode_cmap_hex_token(std::string_view token, Bytes& out) {
  out.clear();
  if (!is_cmap_hex_token(token)) return false;
  int high = -1;
  for (const char c : token.substr(1, token.size() - 2)) {
    if (is_c_space(c)) continue;
    const int v = hex_digit_value(c);
    if (v < 0) {
      out.clear();
      return false;
    }
    if (high < 0) {
      high = v;
    } else {
      // Two digits make one byte: "<4 1>" gives 0x41.
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<uint8_t>(high * 16));  // odd count: final 0
  return !out.empty();
}

}  // namespace ZelExtract
