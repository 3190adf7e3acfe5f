#include "fonts/glyph_names.h"

#include <charconv>

#include "fonts/glyph_list_table.h"
#include "pdf/byte_classes.h"

namespace ZelExtract {

namespace {

bool all_decimal_digits(std::string_view text) {
  for (char c : text)
    if (!is_decimal_digit(c)) return false;
  return true;
}

bool all_hex_digits(std::string_view text) {
  for (char c : text)
    if (!is_hex_digit(c)) return false;
  return true;
}

// Signed 32-bit base-10 value of a run of decimal digits. A value outside
// that range is a failed conversion (false), which the rules treat as a name
// without this form rather than letting it wrap.
bool decimal_to_int32(std::string_view digits, int32_t& value) {
  int32_t parsed = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 10);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  value = parsed;
  return true;
}

GlyphNameMap build_agl_map() {
  GlyphNameMap map;
  map.reserve(kAdobeGlyphListSize);
  for (const ZelGlyphListEntry& entry : adobe_glyph_list) map.emplace(entry.name, entry.code_point);
  return map;
}

}  // namespace

const GlyphNameMap& agl_map() {
  // A function-local static gives the one-time, thread-safe build; a build
  // that fails leaves it unbuilt for the next caller. Never destroyed:
  // threads a daemon thread of Python started may still read it while the
  // process exits.
  static const GlyphNameMap& map = *new GlyphNameMap(build_agl_map());
  return map;
}

uint32_t parse_hex_digits(std::string_view text) {
  if (text.empty() || text.size() > 6) return 0;
  uint32_t value = 0;
  for (char c : text) {
    int digit = hex_digit_value(c);
    if (digit < 0) return 0;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

int32_t glyph_name_to_unicode(std::string name) {
  if (name.empty()) return 0;

  // Suffixed names (A.sc, .notdef) stand for the part before the first '.'.
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);

  if (name == "f_i" || name == "fi") return 0xFB01;
  if (name == "f_l" || name == "fl") return 0xFB02;
  if (name == "f_f_i" || name == "ffi") return 0xFB03;
  if (name == "f_f_l" || name == "ffl") return 0xFB04;

  // A ligature of components (T_h) stands for its first component; names
  // beginning with 'f' go on whole.
  size_t underscore = name.find('_');
  if (underscore != std::string::npos && name[0] != 'f') name.resize(underscore);

  const GlyphNameMap& list = agl_map();
  auto found = list.find(name);
  if (found != list.end()) return static_cast<int32_t>(found->second);

  const std::string_view text(name);

  // uniXXXX: only the four digits after "uni" count.
  if (text.size() >= 7 && text.substr(0, 3) == "uni") {
    uint32_t value = parse_hex_digits(text.substr(3, 4));
    if (value > 0) return static_cast<int32_t>(value);
  }

  // uXXXX to uXXXXXX.
  if (text.size() >= 5 && text[0] == 'u' && all_hex_digits(text.substr(1))) {
    uint32_t value = parse_hex_digits(text.substr(1));
    if (value > 0) return static_cast<int32_t>(value);
  }

  // aNNN gives its number unchanged (a0 gives 0).
  if (text.size() >= 2 && text[0] == 'a' && all_decimal_digits(text.substr(1))) {
    int32_t value = 0;
    if (decimal_to_int32(text.substr(1), value)) return value;
  }

  // gNNN or a bare decimal number.
  std::string_view digits = text;
  if (text.size() >= 2 && text[0] == 'g' && is_decimal_digit(text[1])) digits = text.substr(1);
  if (!digits.empty() && all_decimal_digits(digits)) {
    int32_t value = 0;
    if (decimal_to_int32(digits, value)) return value;
    return 0;
  }
  return 0;
}

}  // namespace ZelExtract
