#include "fonts/glyph_widths.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fonts/font_dict.h"
#include "fonts/font_program.h"
#include "fonts/standard14_widths.h"
#include "fonts/tounicode_assembly.h"
#include "fonts/vertical_metrics.h"
#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

const std::array<float, 256> helvetica_width_table = [] {
  std::array<float, 256> table{};
  for (int code = 0; code < 32; ++code) table[code] = 0.278f;
  static constexpr float kPrintable[96] = {
      // 32..47
      0.278f, 0.278f, 0.355f, 0.556f, 0.556f, 0.889f, 0.667f, 0.191f, 0.333f, 0.333f, 0.389f,
      0.584f, 0.278f, 0.333f, 0.278f, 0.278f,
      // 48..63
      0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.278f,
      0.278f, 0.584f, 0.584f, 0.584f, 0.556f,
      // 64..79
      0.73f, 0.667f, 0.667f, 0.722f, 0.722f, 0.667f, 0.611f, 0.778f, 0.722f, 0.278f, 0.5f, 0.667f,
      0.556f, 0.833f, 0.722f, 0.778f,
      // 80..95
      0.667f, 0.778f, 0.722f, 0.667f, 0.611f, 0.722f, 0.667f, 0.944f, 0.667f, 0.667f, 0.611f,
      0.278f, 0.278f, 0.278f, 0.469f, 0.556f,
      // 96..111
      0.222f, 0.556f, 0.556f, 0.5f, 0.556f, 0.556f, 0.278f, 0.556f, 0.556f, 0.222f, 0.222f, 0.5f,
      0.222f, 0.833f, 0.556f, 0.556f,
      // 112..127
      0.556f, 0.556f, 0.333f, 0.5f, 0.278f, 0.556f, 0.5f, 0.722f, 0.5f, 0.5f, 0.5f, 0.334f, 0.26f,
      0.334f, 0.584f, 0.278f};
  for (int code = 32; code < 128; ++code) table[code] = kPrintable[code - 32];
  return table;
}();

namespace {

// Codes a /W or /W2 range may fill: the CID space. Ranges are clipped to it,
// so a range written up to the largest int still ends after 65,536 codes.
constexpr int64_t kCidSpaceFirst = 0;
constexpr int64_t kCidSpaceLast = 65535;

constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Tokens of /W and /W2 arrays: "[", "]" and numbers (a sign and then digits
// and points). Bytes that start no token are dropped, so names and the R of
// references never become tokens.
std::vector<std::string_view> array_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '[' || c == ']') {
      tokens.push_back(text.substr(i, 1));
      ++i;
    } else if (c == '+' || c == '-' || c == '.' || is_decimal_digit(c)) {
      const size_t start = i;
      if (c == '+' || c == '-') ++i;
      while (i < text.size() && (is_decimal_digit(text[i]) || text[i] == '.')) ++i;
      tokens.push_back(text.substr(start, i - start));
    } else {
      ++i;
    }
  }
  return tokens;
}

bool is_bracket(std::string_view token) { return token == "[" || token == "]"; }

// A code read like atoi: sign and digits, stopping at anything else.
int32_t token_code(std::string_view token) { return parse_int(token); }

// A value divided by 1000, as float.
float token_thousandths(std::string_view token) {
  return static_cast<float>(parse_decimal(token) / 1000.0);
}

// The codes lo..hi (in either order) clipped to the CID space; false when
// nothing is left.
bool clip_range_to_cid_space(int64_t lo, int64_t hi, int64_t& first, int64_t& last) {
  first = std::max(lo, kCidSpaceFirst);
  last = std::min(hi, kCidSpaceLast);
  return first <= last;
}

// Reads the numbers of a /Widths array text for the codes first..last: the
// numbers between the first '[' and the last ']', one per code, stopping at
// the ']' or at the first place without a number. The code counter is 64-bit
// so a /LastChar at the largest int still ends the loop.
template <typename Store>
void read_widths_array(std::string_view array_text, int64_t first, int64_t last, Store store) {
  const size_t open = array_text.find('[');
  const size_t close = array_text.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) return;
  const char* p = array_text.data() + open + 1;
  const char* const limit = array_text.data() + close;
  for (int64_t code = first; code <= last; ++code) {
    while (p < limit && is_c_space(*p)) ++p;
    if (p >= limit) return;
    const char* end = p;
    const double number = parse_decimal(p, limit, &end);
    if (end == p || end > limit) return;
    store(static_cast<int32_t>(code), number);
    p = end;
  }
}

bool reads_as_cid_font(std::string_view subtype, std::string_view text) {
  return subtype == "Type0" || contains(text, "/Subtype /Type0") || contains(text, "/Subtype/Type0") ||
         contains(text, "/Encoding /Identity-H") || contains(text, "/Encoding/Identity-H");
}

// The text from the first whole key `key` on (empty when there is none):
// the widths of a CID font are read at their own keys, never at a longer
// name that begins with the same bytes (a /BaseFont /WYKMVS+LMRoman8, a /W2
// or /DW2 before /W or /DW), since those widths are all the font has.
std::string_view at_whole_key(std::string_view text, std::string_view key) {
  const size_t at = find_whole_key(text, key);
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// A CID font with a descendant declares a width for every code: /W's, and
// /DW (1000 when absent) for every code /W does not list, as renderers
// place its glyphs. Its program's advances are not read; only a font
// without a descendant falls back to them.
void compute_cid_widths(ZelPdfDocument& doc, const ZelIndirectObject& font, float missing,
                        const ToUnicodeMap* to_unicode, ZelGlyphWidths& result, W2MetricsMap& w2) {
  GlyphWidthMap& widths = result.stated;
  const std::vector<int> descendants = doc.get_ref_array(font.dict_text, "/DescendantFonts");
  if (!descendants.empty()) {
    const ZelIndirectObject descendant = doc.get_object(descendants.front());
    const std::string& text = descendant.dict_text;
    widths[kDefaultWidthKey] = static_cast<float>(dict_number_value(at_whole_key(text, "/DW"), "/DW", 1000) / 1000.0);
    std::string array_text;
    if (dict_array_value(doc, at_whole_key(text, "/W"), "/W", array_text)) parse_cid_widths(array_text, widths);
    array_text.clear();
    if (dict_array_value(doc, at_whole_key(text, "/W2"), "/W2", array_text)) parse_cid_vertical_widths(array_text, w2);
    return;
  }
  if (missing > 0) widths[kDefaultWidthKey] = missing;
  result.program = font_program_widths(doc, font, to_unicode);
}

// The /MissingWidth the font's descriptor declares, 0 included, / 1000;
// none when it declares none (or a negative one).
std::optional<float> declared_missing_width(ZelPdfDocument& doc, const ZelIndirectObject& font) {
  std::string descriptor;
  load_font_descriptor(doc, font.dict_text, descriptor);
  const double m = dict_number_value(descriptor, "/MissingWidth", std::numeric_limits<double>::quiet_NaN());
  if (!std::isfinite(m) || m < 0) return std::nullopt;
  return static_cast<float>(m / 1000.0);
}

// The standard font the font is drawn with when it has no program of its
// own, by its name and its descriptor's /Flags and /FontWeight: the one the
// ink of such a font is measured with (fonts/standard_font_ink.h).
const Standard14Font& standard_font_for(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                        const std::string& base_font) {
  ZelFontVerticalMetrics descriptor_values;
  std::string descriptor;
  if (font_descriptor_text(doc, font, descriptor)) descriptor_metrics(descriptor, descriptor_values);
  return *standard_font_drawn_for(base_font, descriptor_values.flags, descriptor_values.weight).font;
}

void compute_simple_widths(ZelPdfDocument& doc, const ZelIndirectObject& font, bool type3,
                           float missing, const ToUnicodeMap* to_unicode, ZelGlyphWidths& result) {
  GlyphWidthMap& widths = result.stated;
  const std::string& text = font.dict_text;
  int32_t first = dict_int_value(text, "/FirstChar");
  int32_t last = dict_int_value(text, "/LastChar");
  bool read = true;
  if (type3) {
    if (first < 0 || last > 255 || last < first) first = last = 0;
  } else {
    read = first >= 0 && last >= first;
  }
  bool widths_array = false;
  if (read) {
    std::string array_text;
    if (dict_array_value(doc, text, "/Widths", array_text)) {
      widths_array = true;
      if (type3) {
        const float scale = type3_width_scale(doc, font);
        read_widths_array(array_text, first, last, [&](int32_t code, double number) {
          widths[code] = multiply_float(static_cast<float>(number), scale);
        });
      } else {
        read_widths_array(array_text, first, last, [&](int32_t code, double number) {
          const float width = static_cast<float>(number / 1000.0);
          if (width > 0) widths[code] = width;
        });
      }
    }
  }
  if (type3) {
    if (!widths.count(kDefaultWidthKey)) widths[kDefaultWidthKey] = 0.f;
    return;
  }

  if (!widths.count(kDefaultWidthKey) && missing > 0) widths[kDefaultWidthKey] = missing;
  // With /Widths, a declared /MissingWidth is the width of every code
  // outside /FirstChar../LastChar, as renderers place those glyphs; the
  // program's advances serve only where the file declares no width.
  if (widths_array) {
    if (const std::optional<float> declared = declared_missing_width(doc, font)) {
      for (int32_t code = 0; code <= 255; ++code) {
        if (code < first || code > last) widths.emplace(code, *declared);
      }
    }
  }
  result.program = font_program_widths(doc, font, to_unicode);
  const std::string base_font = normalize_base_font_name(font_base_name(text));
  if (!base_font.empty()) {
    const std::string lower = ascii_lower(base_font);
    if (contains(lower, "italic") || contains(lower, "oblique")) widths[kItalicMarkKey] = 1.0f;
  }
  const int32_t first_char = dict_int_value(text, "/FirstChar");
  const int32_t start = first_char > 0 ? first_char : 0;
  int32_t end = dict_int_value(text, "/LastChar");
  if (end < start || end > 255) end = 255;
  // Standard widths come after the program's, which are read only if a
  // code misses the stated ones. A code takes the width its glyph name has
  // in the standard font the font is drawn with, as viewers place it; the
  // approximation only where that font has no such glyph. The font and the
  // names are worked out once, when a code first needs one.
  GlyphWidthMap& standard = result.program ? result.after_program : widths;
  const Standard14Font* standard_font = nullptr;
  std::optional<SimpleFontGlyphNames> names;
  for (int32_t code = start; code <= end; ++code) {
    if (widths.count(code)) continue;
    if (!names) {
      standard_font = &standard_font_for(doc, font, base_font);
      const FontEncodingRef encoding = font_encoding(doc, text);
      names = simple_font_glyph_names(*standard_font, encoding.name, encoding.dict_text);
    }
    float width = 0.f;
    if (!standard14_glyph_width(*standard_font, (*names)[static_cast<size_t>(code)], width))
      width = standard_font_glyph_width(base_font, code);
    standard[code] = width;
  }
}

}  // namespace

void parse_cid_widths(std::string_view array_text, GlyphWidthMap& widths) {
  const std::vector<std::string_view> tokens = array_tokens(array_text);
  const size_t n = tokens.size();
  size_t i = 0;
  while (i < n) {
    if (is_bracket(tokens[i])) {
      ++i;
      continue;
    }
    const int32_t c = token_code(tokens[i]);
    if (i + 1 >= n) return;
    if (tokens[i + 1] == "[") {
      // "c [w ...]": consecutive codes from c. Codes past the int range have
      // no key and are skipped; the counter itself cannot overflow.
      int64_t code = c;
      size_t j = i + 2;
      for (; j < n && tokens[j] != "]"; ++j) {
        if (tokens[j] == "[") continue;
        if (code <= kIntMax) widths[static_cast<int32_t>(code)] = token_thousandths(tokens[j]);
        ++code;
      }
      i = j < n ? j + 1 : j;
      continue;
    }
    if (i + 2 >= n) return;
    const int32_t c2 = token_code(tokens[i + 1]);
    const float width = token_thousandths(tokens[i + 2]);
    int64_t first = 0, last = 0;
    if (clip_range_to_cid_space(std::min(c, c2), std::max(c, c2), first, last)) {
      for (int64_t code = first; code <= last; ++code) widths[static_cast<int32_t>(code)] = width;
    }
    i += 3;
  }
}

void parse_cid_vertical_widths(std::string_view array_text, W2MetricsMap& metrics) {
  const std::vector<std::string_view> tokens = array_tokens(array_text);
  const size_t n = tokens.size();
  size_t i = 0;
  while (i < n) {
    if (is_bracket(tokens[i])) {
      ++i;
      continue;
    }
    if (i + 1 < n && tokens[i + 1] == "[") {
      int64_t code = token_code(tokens[i]);
      size_t d = i + 2;
      while (n - d >= 3 && tokens[d] != "]") {
        if (code <= kIntMax) {
          metrics[static_cast<int32_t>(code)] = ZelW2Metrics{
              token_thousandths(tokens[d]), token_thousandths(tokens[d + 1]), token_thousandths(tokens[d + 2])};
        }
        ++code;
        d += 3;
      }
      if (d < n && tokens[d] == "]") ++d;
      i = d;
      continue;
    }
    if (n - i >= 5) {
      const int32_t c1 = token_code(tokens[i]);
      const int32_t c2 = token_code(tokens[i + 1]);
      const ZelW2Metrics entry{token_thousandths(tokens[i + 2]), token_thousandths(tokens[i + 3]),
                               token_thousandths(tokens[i + 4])};
      int64_t first = 0, last = 0;
      if (c1 <= c2 && clip_range_to_cid_space(c1, c2, first, last)) {
        for (int64_t code = first; code <= last; ++code) metrics[static_cast<int32_t>(code)] = entry;
      }
      i += 5;
      continue;
    }
    ++i;
  }
}

float missing_width(ZelPdfDocument& doc, const ZelIndirectObject& font) {
  std::string descriptor;
  load_font_descriptor(doc, font.dict_text, descriptor);
  if (descriptor.empty() && get_name_value(font.dict_text, "/Subtype") == "Type0") {
    const std::vector<int> descendants = doc.get_ref_array(font.dict_text, "/DescendantFonts");
    if (!descendants.empty())
      load_font_descriptor(doc, doc.get_object(descendants.front()).dict_text, descriptor);
  }
  if (descriptor.empty()) return -1.f;
  const double m = dict_number_value(descriptor, "/MissingWidth", -1);
  if (!(m > 0)) return -1.f;
  return static_cast<float>(m / 1000.0);
}

float type3_width_scale(ZelPdfDocument& doc, const ZelIndirectObject& font) {
  std::string array_text;
  if (!dict_array_value(doc, font.dict_text, "/FontMatrix", array_text)) return 1.f;
  const size_t open = array_text.find('[');
  const size_t close = array_text.rfind(']');
  if (open == std::string::npos || close == std::string::npos || open > close) return 1.f;
  const char* p = array_text.data() + open + 1;
  const char* const limit = array_text.data() + close;
  while (p < limit && is_c_space(*p)) ++p;
  const char* end = p;
  const double value = parse_decimal(p, limit, &end);
  if (end == p || end > limit) return 1.f;
  const float scale = static_cast<float>(value);
  return std::isfinite(value) && std::isfinite(scale) ? scale : 1.f;
}

float multiply_float(float a, float b) { return a * b; }

float standard_font_glyph_width(std::string_view base_font_name, int32_t code) {
  const std::string name = ascii_lower(normalize_base_font_name(base_font_name));
  if (contains(name, "courier")) return 0.6f;
  const bool times = contains(name, "times");
  const bool symbolic = contains(name, "symbol") || contains(name, "zapfdingbats");
  if (code < 0 || code > 255) return times || symbolic ? 0.5f : 0.55f;
  if (times) {
    switch (code) {
      case 32: case 39: case 44: case 46: case 58: case 59: return 0.25f;
      case 33: case 73: return 0.333f;
      case 77: return 0.889f;
      case 87: return 0.944f;
      case 105: case 108: return 0.278f;
      case 109: return 0.778f;
      case 119: return 0.722f;
      default: break;
    }
    if (code >= 48 && code <= 57) return 0.5f;
    if (code >= 65 && code <= 90) return 0.667f;
    if (code >= 97 && code <= 122) return 0.444f;
    return 0.5f;
  }
  if (symbolic) return 0.5f;
  return helvetica_width_table[static_cast<size_t>(code)];
}

ZelGlyphWidths compute_font_widths(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                   const ToUnicodeMap* to_unicode, W2MetricsMap& w2) {
  const std::string subtype = get_name_value(font.dict_text, "/Subtype");
  const bool type3 = is_type3_subtype(subtype);
  const float missing = missing_width(doc, font);
  ZelGlyphWidths widths;
  const bool cid = reads_as_cid_font(subtype, font.dict_text);
  if (cid) {
    compute_cid_widths(doc, font, missing, to_unicode, widths, w2);
  } else {
    compute_simple_widths(doc, font, type3, missing, to_unicode, widths);
  }
  if (!type3) {
    // A /DW of 0 is a declared width; a negative default is none.
    const auto default_width = widths.stated.find(kDefaultWidthKey);
    if (default_width != widths.stated.end() && (cid ? default_width->second < 0 : default_width->second <= 0)) {
      widths.stated.erase(default_width);
    }
  }
  return widths;
}

}  // namespace ZelExtract
