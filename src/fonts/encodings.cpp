#include "fonts/encodings.h"

#include <algorithm>
#include <string>

#include "fonts/glyph_names.h"
#include "pdf/byte_classes.h"

namespace ZelExtract {

const std::array<uint16_t, 32> cp1252_high_table = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};

namespace {

// Reads an optional sign and the decimal digits after it from text[pos],
// leaving pos after the digits. Like a C decimal conversion, a lone sign
// gives 0 and a value beyond the signed 32-bit range saturates at its limit.
int64_t read_saturated_code(std::string_view text, size_t& pos) {
  constexpr int64_t kMagnitudeCap = int64_t{1} << 31;  // |INT32_MIN|
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') {
    negative = text[pos] == '-';
    ++pos;
  }
  int64_t magnitude = 0;
  while (pos < text.size() && is_decimal_digit(text[pos])) {
    magnitude = std::min(magnitude * 10 + (text[pos] - '0'), kMagnitudeCap);
    ++pos;
  }
  if (negative) return -magnitude;
  return std::min(magnitude, kMagnitudeCap - 1);
}

}  // namespace

EncodingMap encoding_from_glyph_names(const GlyphNameTable& table) {
  EncodingMap map;
  for (int32_t code = 0; code < 256; ++code) {
    const char* name = table[static_cast<size_t>(code)];
    if (name == nullptr || name[0] == '\0') continue;
    int32_t code_point = glyph_name_to_unicode(name);
    if (code_point >= 1 && code_point <= 0x10FFFF) map.emplace_hint(map.end(), code, code_point);
  }
  return map;
}

const EncodingMap& base_encoding_map(std::string_view name) {
  // Built once per process: every simple font of every document starts from
  // one. Never destroyed: threads a daemon thread of Python started may still
  // read them while the process exits.
  static const EncodingMap& mac_roman = *new EncodingMap(encoding_from_glyph_names(macroman_encoding_table));
  static const EncodingMap& win_ansi = *new EncodingMap(encoding_from_glyph_names(winansi_encoding_table));
  static const EncodingMap& standard = *new EncodingMap(encoding_from_glyph_names(standard_encoding_table));
  static const EncodingMap& mac_expert = *new EncodingMap(encoding_from_glyph_names(macexpert_encoding_table));
  static const EncodingMap none;  // empty: its destruction frees nothing
  if (name == "MacRomanEncoding") return mac_roman;
  if (name == "WinAnsiEncoding") return win_ansi;
  if (name == "StandardEncoding") return standard;
  if (name == "MacExpertEncoding") return mac_expert;
  return none;
}

const EncodingMap& identity_encoding() {
  static const EncodingMap& identity = *new EncodingMap([] {  // never destroyed, as above
    EncodingMap map;
    for (int32_t code = 0; code < 256; ++code) map.emplace_hint(map.end(), code, code);
    return map;
  }());
  return identity;
}

namespace {

// Calls visit(code, name) for every name of the first /Differences array in
// `text` whose code lies in 0..255, in the array's order.
template <typename Visit>
void scan_differences(std::string_view text, Visit visit) {
  constexpr std::string_view kKey = "/Differences";
  if (text.size() <= 11) return;
  const size_t key = text.find(kKey);
  if (key == std::string_view::npos) return;
  const size_t open = text.find('[', key);
  if (open == std::string_view::npos) return;

  // The code a name takes; every name advances it. It is 64-bit so that a
  // number saturated at the 32-bit limit followed by names cannot overflow:
  // such names simply stay out of 0..255 and are dropped.
  int64_t code = -1;
  size_t pos = open + 1;
  const size_t end = text.size();
  while (pos < end) {
    while (pos < end && is_c_space(text[pos])) ++pos;
    if (pos >= end || text[pos] == ']') break;
    const char c = text[pos];
    if (c == '/') {
      const size_t start = ++pos;
      while (pos < end && !ends_differences_name(text[pos])) ++pos;
      if (code >= 0 && code <= 255) visit(static_cast<int32_t>(code), text.substr(start, pos - start));
      ++code;
    } else if (is_decimal_digit(c) || c == '+' || c == '-') {
      code = read_saturated_code(text, pos);
    } else {
      ++pos;
    }
  }
}

}  // namespace

void parse_differences(std::string_view text, EncodingMap& code_points) {
  scan_differences(text, [&code_points](int32_t code, std::string_view name) {
    const int32_t code_point = glyph_name_to_unicode(std::string(name));
    if (code_point > 0) code_points[code] = code_point;
  });
}

void differences_glyph_names(std::string_view text, std::array<std::string, 256>& names) {
  scan_differences(text, [&names](int32_t code, std::string_view name) {
    names[static_cast<size_t>(code)].assign(name);
  });
}

}  // namespace ZelExtract
