#include "fonts/codespace.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "fonts/font_dict.h"
#include "pdf/dict_text.h"

namespace ZelExtract {

namespace {

bool is_cmap_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool ends_word(char c) {
  return is_cmap_space(c) || c == '%' || c == '<' || c == '>' || c == '[' || c == ']';
}

bool looks_like_hex_token(std::string_view token) {
  return token.size() >= 2 && token.front() == '<' && token.back() == '>' && token != "<<" &&
         token != ">>";
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole token of optional sign and digits, read as an int greater than 0.
bool section_count(std::string_view token, int& count) {
  const char* end = nullptr;
  const int value = parse_int(token, &end);
  if (token.empty() || end != token.data() + token.size()) return false;
  if (value <= 0) return false;
  count = value;
  return true;
}

uint32_t big_endian_code(const Bytes& bytes) {
  uint32_t code = 0;
  for (uint8_t b : bytes) code = (code << 8) | b;
  return code;
}

}  // namespace

std::vector<std::string> tokenize_codespace_cmap(std::string_view text) {
  std::vector<std::string> tokens;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (is_cmap_space(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '<') {
      if (i + 1 < n && text[i + 1] == '<') {
        tokens.emplace_back("<<");
        i += 2;
        continue;
      }
      const size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) break;
      tokens.emplace_back(text.substr(i, close - i + 1));
      i = close + 1;
    } else if (c == '>') {
      if (i + 1 < n && text[i + 1] == '>') {
        tokens.emplace_back(">>");
        i += 2;
      } else {
        ++i;
      }
    } else if (c == '[' || c == ']') {
      tokens.emplace_back(1, c);
      ++i;
    } else {
      const size_t start = i;
      while (i < n && !ends_word(text[i])) ++i;
      tokens.emplace_back(text.substr(start, i - start));
    }
  }
  return tokens;
}

bool decode_codespace_hex(std::string_view token, Bytes& out) {
  out.clear();
  if (!looks_like_hex_token(token)) return false;
  std::string digits;
  for (char c : token.substr(1, token.size() - 2)) {
    if (is_cmap_space(c)) continue;
    if (hex_digit_value(c) < 0) return false;
    digits += c;
  }
  if (digits.empty()) return false;
  if (digits.size() % 2 != 0) digits += '0';
  for (size_t k = 0; k < digits.size(); k += 2) {
    out.push_back(static_cast<uint8_t>(hex_digit_value(digits[k]) * 16 + hex_digit_value(digits[k + 1])));
  }
  return true;
}

CodeSpaceRanges parse_codespace_ranges(std::string_view cmap) {
  const std::vector<std::string> tokens = tokenize_codespace_cmap(cmap);
  CodeSpaceRanges ranges;
  size_t i = 0;
  while (i < tokens.size()) {
    int count = 0;
    if (tokens[i] != "begincodespacerange" || i == 0 || !section_count(tokens[i - 1], count)) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (count > 0 && j < tokens.size()) {
      while (j < tokens.size() && !looks_like_hex_token(tokens[j])) ++j;
      if (j + 1 >= tokens.size()) break;
      Bytes low;
      Bytes high;
      if (decode_codespace_hex(tokens[j], low) && decode_codespace_hex(tokens[j + 1], high) &&
          !low.empty() && low.size() == high.size() && low.size() <= 4) {
        ranges.push_back(ZelCodeSpaceRange{static_cast<int>(low.size()), big_endian_code(low),
                                           big_endian_code(high)});
      }
      // A dropped pair still counts against the section's count.
      --count;
      j += 2;
    }
    i = std::max(j, i + 1);
  }
  std::sort(ranges.begin(), ranges.end(), [](const ZelCodeSpaceRange& a, const ZelCodeSpaceRange& b) {
    if (a.byte_count != b.byte_count) return a.byte_count > b.byte_count;
    if (a.low_code != b.low_code) return a.low_code < b.low_code;
    return a.high_code < b.high_code;
  });
  return ranges;
}

CodeSpaceRanges type0_codespace_ranges(ZelPdfDocument& doc, std::string_view font_text,
                                       std::string_view encoding_name) {
  CodeSpaceRanges ranges;
  const int encoding_ref = get_ref_value(font_text, "/Encoding");
  if (encoding_ref > 0) {
    const Bytes cmap = object_stream_bytes(doc, encoding_ref);
    if (!cmap.empty()) ranges = parse_codespace_ranges(cmap);
  }
  if (ranges.empty() && (encoding_name == "Identity-H" || encoding_name == "Identity-V")) {
    ranges.push_back(ZelCodeSpaceRange{2, 0x0000, 0xFFFF});
  }
  if (ranges.empty()) {
    const int tounicode_ref = get_ref_value(font_text, "/ToUnicode");
    if (tounicode_ref > 0) {
      const Bytes cmap = object_stream_bytes(doc, tounicode_ref);
      if (!cmap.empty()) ranges = parse_codespace_ranges(cmap);
    }
  }
  return ranges;
}

int type0_code_bytes(const CodeSpaceRanges& ranges) {
  int bytes = 2;
  for (const ZelCodeSpaceRange& range : ranges) bytes = std::max(bytes, range.byte_count);
  return bytes;
}

}  // namespace ZelExtract
