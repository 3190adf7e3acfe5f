#include "fonts/standard_font_ink.h"

#include <algorithm>
#include <string>

#include "fonts/font_dict.h"
#include "fonts/glyph_width_lookup.h"
#include "fonts/standard14_drawn_boxes.h"
#include "fonts/standard14_glyph_boxes.h"
#include "fonts/tounicode_assembly.h"

namespace ZelExtract {

namespace {

constexpr float kGlyphUnits = 1000.f;

// A subset tag before the name: "ABCDEF+".
bool has_subset_tag(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  const size_t plus = name.find('+');
  return plus != std::string_view::npos && plus >= 1 && plus <= 7;
}

// One box in 1/1000 em, in any of the places a reader may put it: at the
// origin; stretched by `stretch`; moved along by `shift`.
void add_placements(ZelInkBox& ink, bool& any, float x0, float y0, float x1, float y1, float stretch, float shift) {
  const float xs[] = {x0, x1, x0 * stretch, x1 * stretch, x0 + shift, x1 + shift};
  for (const float x : xs) {
    const float px = x / kGlyphUnits;
    ink = any ? ZelInkBox{std::min(ink.x0, px), std::min(ink.y0, y0 / kGlyphUnits), std::max(ink.x1, px),
                          std::max(ink.y1, y1 / kGlyphUnits)}
              : ZelInkBox{px, y0 / kGlyphUnits, px, y1 / kGlyphUnits};
    any = true;
  }
}

// The width the font gives `code` (its /Widths, else the widths the engine
// places the font's glyphs by); 0 for none.
float code_width(const ZelGlyphWidths& widths, uint32_t code) {
  float width = 0.f;
  if (find_glyph_width(widths, static_cast<int32_t>(code), width)) return width;
  const auto fallback = widths.stated.find(kDefaultWidthKey);
  return fallback != widths.stated.end() ? fallback->second : 0.f;
}

}  // namespace

std::shared_ptr<ZelFontInk> standard_font_ink(ZelPdfDocument& doc, int font_number, const ZelIndirectObject& font) {
  const ZelFontRecordPtr record = doc.font_record(font_number, kFontWidths | kFontMetrics);
  if (!record || !record->widths) return nullptr;
  const ZelFontVerticalMetrics& metrics = record->vertical_metrics;
  const ZelStandardFontChoice choice = standard_font_drawn_for(metrics.base_font, metrics.flags, metrics.weight);
  const FontEncodingRef encoding = font_encoding(doc, font.dict_text);
  const SimpleFontGlyphNames names = simple_font_glyph_names(*choice.font, encoding.name, encoding.dict_text);

  const bool subset = has_subset_tag(font_base_name(font.dict_text));
  auto ink = std::make_shared<ZelFontInk>();
  ink->by_byte.resize(names.size());
  for (uint32_t code = 0; code < names.size(); ++code) {
    const Standard14GlyphBox* glyph = standard14_glyph_box(*choice.font, names[code]);
    if (glyph == nullptr) continue;
    const Standard14DrawnBox* drawn = standard14_drawn_box(*choice.font, glyph);
    const bool afm_ink = glyph->x1 > glyph->x0 && glyph->y1 > glyph->y0;
    if (!afm_ink && drawn == nullptr) continue;
    // Where the width the font gives the code differs from the glyph's
    // own: a substitute is stretched or narrowed to it; a subset-tagged
    // name is narrowed to a smaller width and centred in a larger one.
    float stretch = 1.f, shift = 0.f;
    const float width = code_width(*record->widths, code) * kGlyphUnits;
    const float own = static_cast<float>(glyph->width);
    if (width > 0.f && own > 0.f) {
      if (!choice.plain || (subset && width < own)) stretch = width / own;
      if (subset && width > own) shift = (width - own) / 2.f;
    }
    ZelInkBox box;
    bool any = false;
    if (afm_ink) add_placements(box, any, glyph->x0, glyph->y0, glyph->x1, glyph->y1, stretch, shift);
    if (drawn != nullptr) add_placements(box, any, drawn->x0, drawn->y0, drawn->x1, drawn->y1, stretch, shift);
    ink->by_byte[code] = box;
  }
  if (!measure_ink_reach(*ink)) return nullptr;
  return ink;
}

}  // namespace ZelExtract
