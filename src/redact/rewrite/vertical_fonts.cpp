/*
 * Reads the vertical metrics of Type0 fonts from their descendant font and gathers them into a
 * table by resource name. vertical_font_table goes over the fonts of writing mode 1. It reads each
 * font that the resources name by object through a cache keyed by that number, and takes the rest
 * from the enclosing table.
 */
#include "redact/rewrite/vertical_fonts.h"

#include <memory>
#include <string>
#include <vector>

#include "fonts/glyph_widths.h"
#include "pdf/document.h"

namespace ZelExtract {

RedactVerticalFont read_vertical_font(ZelPdfDocument& doc, int font_number) {
  RedactVerticalFont font;
  const ZelIndirectObject type0 = doc.get_object(font_number);
  const std::vector<int> descendants = doc.get_ref_array(type0.dict_text, "/DescendantFonts");
  if (descendants.empty()) return font;
  const std::string descendant = doc.get_object(descendants.front()).dict_text;
  std::string array_text;
  if (dict_array_value(doc, descendant, "/DW2", array_text)) {
    const std::vector<float> values = parse_number_array(array_text);
    // A short or missing /DW2 keeps the defaults; 880 -1000 divided by 1000 gives vy 0.88 and w1
    // -1.
    if (values.size() >= 2) {
      font.vy = values[0] / 1000.f;
      font.w1 = values[1] / 1000.f;
    }
  }
  // The same string is reused for /W2 and cleared so it starts from empty text.
  array_text.clear();
  if (dict_array_value(doc, descendant, "/W2", array_text)) {
    W2MetricsMap metrics;
    parse_cid_vertical_widths(array_text, metrics);
    // A /W2 that yields no entries leaves w2 null rather than pointing at an empty map.
    if (!metrics.empty()) font.w2 = std::make_shared<const W2MetricsMap>(std::move(metrics));
  }
  return font;
}

bool has_vertical_font(const FontVerticalMetricsTable& metrics) {
  for (const auto& entry : metrics) {
    if (entry.second.wmode == 1) return true;
  }
  return false;
}

RedactVerticalFontTable vertical_font_table(ZelPdfDocument& doc, const FontVerticalMetricsTable& metrics,
                                            const NameRefMap& refs, const RedactVerticalFontTable* inherited,
                                            RedactVerticalFontCache& cache) {
  RedactVerticalFontTable table;
  for (const auto& [name, m] : metrics) {
    if (m.wmode != 1) continue;
    const auto ref = refs.find(name);
    // A reference below 1 counts as no reference.
    if (ref != refs.end() && ref->second >= 1) {
      auto cached = cache.find(ref->second);
      // Each object number is read from the document once; later lookups, here or in other tables
      // sharing the cache, reuse the entry.
      if (cached == cache.end()) cached = cache.emplace(ref->second, read_vertical_font(doc, ref->second)).first;
      table[name] = cached->second;
    } else if (inherited != nullptr) {
      const auto it = inherited->find(name);
      if (it != inherited->end()) table[name] = it->second;
    }
  }
  return table;
}

}  // namespace ZelExtract
