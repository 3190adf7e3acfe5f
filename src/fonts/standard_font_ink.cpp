#include "fonts/standard_font_ink.h"

#include <string>

#include "fonts/font_dict.h"
#include "fonts/glyph_width_lookup.h"
#include "fonts/standard14_glyph_boxes.h"
#include "fonts/tounicode_assembly.h"

namespace ZelExtract {

namespace {

constexpr float kGlyphUnits = 1000.f;

// The families viewers draw with a standard font's glyphs, by the name's
// family (lower case, no spaces), and the standard family they take.
struct NamedFamily {
  std::string_view family;
  std::string_view standard;
};
constexpr NamedFamily kNamedFamilies[] = {
    {"helvetica", "Helvetica"},
    {"arial", "Helvetica"},
    {"arialmt", "Helvetica"},
    {"times", "Times"},
    {"timesnewroman", "Times"},
    {"timesnewromanps", "Times"},
    {"timesnewromanpsmt", "Times"},
    {"courier", "Courier"},
    {"couriernew", "Courier"},
    {"couriernewps", "Courier"},
    {"couriernewpsmt", "Courier"},
    {"symbol", "Symbol"},
    {"zapfdingbats", "ZapfDingbats"},
};

bool says(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The width the font gives `code` (its /Widths, else the widths the engine
// places the font's glyphs by); 0 for none.
float code_width(const ZelGlyphWidths& widths, uint32_t code) {
  float width = 0.f;
  if (find_glyph_width(widths, static_cast<int32_t>(code), width)) return width;
  const auto fallback = widths.stated.find(kDefaultWidthKey);
  return fallback != widths.stated.end() ? fallback->second : 0.f;
}

}  // namespace

ZelStandardFontChoice standard_font_drawn_for(std::string_view base_font_name, int32_t flags, float weight) {
  std::string name;
  for (const char c : ascii_lower(base_font_name)) {
    if (c != ' ') name.push_back(c);
  }
  const size_t split = name.find_first_of(",-");
  const std::string_view family = std::string_view(name).substr(0, split);
  const std::string_view style = split == std::string::npos ? std::string_view() : std::string_view(name).substr(split);
  const bool bold_name = says(style, "bold");
  const bool italic_name = says(style, "italic") || says(style, "oblique");
  for (const NamedFamily& named : kNamedFamilies) {
    if (family == named.family) return {&standard14_styled_font(named.standard, bold_name, italic_name), true};
  }
  const bool bold = (flags & kForceBoldFlag) != 0 || weight >= 700.f || bold_name;
  const bool italic = (flags & kItalicFlag) != 0 || italic_name;
  const std::string_view standard = (flags & kFixedPitchFlag) != 0 ? "Courier"
                                    : (flags & kSerifFlag) != 0    ? "Times"
                                                                   : "Helvetica";
  return {&standard14_styled_font(standard, bold, italic), false};
}

std::shared_ptr<ZelFontInk> standard_font_ink(ZelPdfDocument& doc, int font_number, const ZelIndirectObject& font) {
  const ZelFontRecordPtr record = doc.font_record(font_number, kFontWidths | kFontMetrics);
  if (!record || !record->widths) return nullptr;
  const ZelFontVerticalMetrics& metrics = record->vertical_metrics;
  const ZelStandardFontChoice choice = standard_font_drawn_for(metrics.base_font, metrics.flags, metrics.weight);
  const FontEncodingRef encoding = font_encoding(doc, font.dict_text);
  const SimpleFontGlyphNames names = simple_font_glyph_names(*choice.font, encoding.name, encoding.dict_text);

  auto ink = std::make_shared<ZelFontInk>();
  ink->by_byte.resize(names.size());
  for (uint32_t code = 0; code < names.size(); ++code) {
    const Standard14GlyphBox* glyph = standard14_glyph_box(*choice.font, names[code]);
    if (glyph == nullptr || glyph->x1 <= glyph->x0 || glyph->y1 <= glyph->y0) continue;
    float stretch = 1.f;
    if (!choice.by_name && glyph->width > 0) {
      const float width = code_width(*record->widths, code);
      if (width > 0.f) stretch = width * kGlyphUnits / static_cast<float>(glyph->width);
    }
    ink->by_byte[code] = ZelInkBox{glyph->x0 * stretch / kGlyphUnits, glyph->y0 / kGlyphUnits,
                                   glyph->x1 * stretch / kGlyphUnits, glyph->y1 / kGlyphUnits};
  }
  if (!measure_ink_reach(*ink)) return nullptr;
  return ink;
}

}  // namespace ZelExtract
