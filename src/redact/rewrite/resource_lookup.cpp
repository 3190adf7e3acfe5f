/*
 * Reads resource entries, soft-mask groups and tiling geometry out of dictionary text. Each value
 * passes through entry_of, which records it as a reference or as inline text, so values behind
 * objects and values written in place are read alike.
 */
#include "redact/rewrite/resource_lookup.h"

#include <algorithm>
#include <cmath>

#include "pdf/document.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

RedactResourceEntry entry_of(const ParsedDict& entries, std::string_view key) {
  RedactResourceEntry entry;
  const auto it = entries.find(key);
  if (it == entries.end()) return entry;
  entry.listed = true;
  int number = 0;
  // When parse_ref fails or gives a number below 1, the text is kept as written in value.
  if (parse_ref(it->second, number) && number >= 1) {
    entry.ref = number;
  } else {
    entry.value = it->second;
  }
  return entry;
}

// A number given inline or as a referenced object; `fallback` otherwise.
float number_entry(ZelPdfDocument& doc, const ParsedDict& entries, std::string_view key, float fallback) {
  const RedactResourceEntry entry = entry_of(entries, key);
  if (!entry.listed) return fallback;
  // A referenced number is read from its object's body text, trimmed; an unparsable or infinite
  // value falls back.
  const std::string text = entry.ref >= 1 ? trim_space(doc.get_object(entry.ref).body_text) : entry.value;
  float value = 0.f;
  if (!parse_number_value(text, value) || !std::isfinite(value)) return fallback;
  return value;
}

}  // namespace

RedactResourceEntry named_resource(ZelPdfDocument& doc, std::string_view resources, std::string_view category,
                                   std::string_view name) {
  if (resources.empty()) return {};
  const std::string text = own_dict_value(doc, resources, category);
  if (text.empty()) return {};
  return entry_of(parse_dict_entries(text), decode_pdf_name(name));
}

std::string resource_dictionary(ZelPdfDocument& doc, const RedactResourceEntry& entry) {
  if (!entry.listed) return {};
  if (entry.ref >= 1) return doc.get_object(entry.ref).dict_text;
  // An inline value counts only when it opens with <<; a name such as /None yields empty.
  if (entry.value.size() >= 2 && entry.value[0] == '<' && entry.value[1] == '<') return entry.value;
  return {};
}

int soft_mask_group(ZelPdfDocument& doc, std::string_view graphics_state_dict) {
  if (graphics_state_dict.empty()) return 0;
  const std::string mask = resource_dictionary(doc, entry_of(parse_dict_entries(graphics_state_dict), "SMask"));
  if (mask.empty()) return 0;
  const RedactResourceEntry group = entry_of(parse_dict_entries(mask), "G");
  // An inline /G is not taken as a group: only a reference counts, so an inline group gives 0.
  return group.ref >= 1 ? group.ref : 0;
}

bool is_tiling_pattern(std::string_view dict) {
  const RedactResourceEntry type = entry_of(parse_dict_entries(dict), "PatternType");
  float value = 0.f;
  // /PatternType must be written inline and equal 1; a referenced type counts as not tiling.
  return type.listed && type.ref == 0 && parse_number_value(type.value, value) && value == 1.f;
}

RedactTilingGeometry tiling_geometry(ZelPdfDocument& doc, std::string_view dict) {
  RedactTilingGeometry g;
  const ParsedDict entries = parse_dict_entries(dict);
  g.xstep = number_entry(doc, entries, "XStep", 0.f);
  g.ystep = number_entry(doc, entries, "YStep", 0.f);
  std::string box_text;
  std::array<float, 4> box{};
  if (own_array_value(doc, dict, "/BBox", box_text) && parse_rect4(box_text, box) &&
      std::all_of(box.begin(), box.end(), [](float v) { return std::isfinite(v); })) {
    // Corners are ordered so x0 <= x1 and y0 <= y1: [10 20 0 5] becomes [0 5 10 20].
    g.bbox = {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]), std::max(box[1], box[3])};
    g.has_bbox = true;
  }
  return g;
}

}  // namespace ZelExtract
