// Form font loading: a leaner twin of the page font loaders. It reads no font
// program and no /W2, takes only /Ascent, /Descent and /MissingWidth from the
// descriptor, and counts a font as Type0 only by its /Subtype.
#include "fonts/form_fonts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fonts/builtin_cmaps.h"
#include "fonts/codespace.h"
#include "fonts/font_dict.h"
#include "fonts/font_matrix.h"
#include "fonts/glyph_widths.h"
#include "fonts/tounicode_assembly.h"
#include "fonts/vertical_metrics.h"
#include "pdf/dict_text.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

// Document numbers can be anything: a double is brought into the int range
// before it is truncated (NaN counts as 0).
int truncate_to_int(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(value);
}

// The number after the first occurrence of `key` in `text` (whitespace after
// the key skipped); false when the key or a number is missing.
bool number_after_key(std::string_view text, std::string_view key, double& out) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  const char* limit = text.data() + text.size();
  const char* p = text.data() + at + key.size();
  while (p < limit && is_pdf_text_space(static_cast<uint8_t>(*p))) ++p;
  const char* stop = p;
  const double value = parse_decimal(p, limit, &stop);
  if (stop == p) return false;
  out = value;
  return true;
}

// Reads the numbers of a /Widths array for the codes first..last in turn,
// stopping at the first place without a number or at the closing ']'.
template <typename Store>
void read_widths_array(std::string_view array_text, int first, int last, Store store) {
  const size_t open = array_text.find('[');
  const size_t close = array_text.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) return;
  const char* p = array_text.data() + open + 1;
  const char* limit = array_text.data() + close;
  // 64-bit counter: last may be INT_MAX for callers that do not bound it.
  for (int64_t code = first; code <= last; ++code) {
    while (p < limit && is_pdf_text_space(static_cast<uint8_t>(*p))) ++p;
    if (p >= limit) return;
    const char* stop = p;
    const double value = parse_decimal(p, limit, &stop);
    if (stop == p || stop > limit) return;
    store(static_cast<int32_t>(code), value);
    p = stop;
  }
}

ToUnicodeMap form_font_tounicode(ZelPdfDocument& doc, std::string_view text, bool is_type0,
                                 bool is_type3, const FontEncodingRef& encoding) {
  ToUnicodeMap map = font_tounicode_source(doc, text);
  const std::string lookup_name = font_lookup_name(doc, text, is_type0);
  clean_tounicode_entries(map);
  if (is_type0 && map.empty()) {
    // Unlike the page assembly, the encoding name does not bar the collection.
    const std::string registry_ordering = descendant_registry_ordering(doc, text);
    if (!registry_ordering.empty()) {
      const ToUnicodeMap& collection = ordering_to_unicode(registry_ordering);
      if (!collection.empty()) map = collection;
    }
  }
  if (!is_type0) fill_from_encoding(map, encoding);
  apply_symbol_overrides(map, lookup_name);
  if (is_type3) fix_ascii_tounicode(map);
  return map;
}

ZelFontVerticalMetrics form_font_vertical_metrics(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                                  bool is_type3, const std::string& encoding_name,
                                                  const FontMatrix& matrix, bool matrix_found) {
  const std::string_view text = font.dict_text;
  const std::string raw_name = get_name_value(text, "/BaseFont");
  ZelFontVerticalMetrics metrics = standard_font_vertical_metrics(raw_name);
  if (encoding_name.size() >= 2 && encoding_name.compare(encoding_name.size() - 2, 2, "-V") == 0) {
    metrics.wmode = 1;
  }
  std::string descriptor;
  bool usable = false;
  if (font_descriptor_text(doc, font, descriptor)) usable = descriptor_ascent_descent(descriptor, metrics);
  if (!usable && is_type3) {
    std::string box_text;
    std::array<float, 4> box{};
    if (dict_array_value(doc, text, "/FontBBox", box_text) && parse_rect4(box_text, box)) {
      const float b = matrix_found ? matrix[1] : 0.f;
      const float d = matrix_found ? matrix[3] : 0.001f;
      const float f = matrix_found ? matrix[5] : 0.f;
      const float ys[4] = {b * box[0] + d * box[1] + f, b * box[0] + d * box[3] + f,
                           b * box[2] + d * box[1] + f, b * box[2] + d * box[3] + f};
      metrics.ascent = *std::max_element(ys, ys + 4);
      metrics.descent = *std::min_element(ys, ys + 4);
    }
  }
  if (!std::isfinite(metrics.ascent) || metrics.ascent <= 0.01f) metrics.ascent = 0.8f;
  if (!std::isfinite(metrics.descent) || metrics.descent >= -0.01f) metrics.descent = -0.2f;
  metrics.ascent = std::min(metrics.ascent, 3.0f);
  metrics.descent = std::max(metrics.descent, -3.0f);
  // The page loader fills name and style; a font first met in a form gets the
  // same from its name, so its characters keep their style on every page.
  metrics.base_font = normalize_base_font_name(raw_name);
  classify_font_name(metrics);
  return metrics;
}

// /MissingWidth of the font's own descriptor, divided by 1000; -1 when absent
// or not above 0.
float form_missing_width(ZelPdfDocument& doc, std::string_view text) {
  std::string descriptor;
  const int descriptor_ref = get_ref_value(text, "/FontDescriptor");
  if (descriptor_ref > 0) descriptor = doc.get_object(descriptor_ref).dict_text;
  if (descriptor.empty()) extract_dict_after_key(text, "/FontDescriptor", descriptor);
  double value = 0;
  if (descriptor.empty() || !number_after_key(descriptor, "/MissingWidth", value)) return -1.f;
  return value > 0 ? static_cast<float>(value / 1000.0) : -1.f;
}

GlyphWidthMap form_font_widths(ZelPdfDocument& doc, std::string_view text, bool is_type0,
                               bool is_type3, const FontMatrix& matrix) {
  GlyphWidthMap widths;
  const float missing = form_missing_width(doc, text);
  const std::string base_name = normalize_base_font_name(get_name_value(text, "/BaseFont"));

  if (is_type0) {
    const std::vector<int> descendants = doc.get_ref_array(text, "/DescendantFonts");
    if (!descendants.empty()) {
      const std::string descendant = doc.get_object(descendants.front()).dict_text;
      double default_width = 1000;
      number_after_key(descendant, "/DW", default_width);
      widths[kDefaultWidthKey] = static_cast<float>(default_width / 1000.0);
      std::string array_text;
      if (dict_array_value(doc, descendant, "/W", array_text)) parse_cid_widths(array_text, widths);
    }
    if (widths.find(kDefaultWidthKey) == widths.end()) {
      widths[kDefaultWidthKey] = missing > 0 ? missing : standard_font_glyph_width(base_name, 110);
    }
    return widths;
  }

  double number = 0;
  int first = number_after_key(text, "/FirstChar", number) ? truncate_to_int(number) : -1;
  std::string array_text;
  const bool has_widths = dict_array_value(doc, text, "/Widths", array_text);

  if (is_type3) {
    int last = truncate_to_int(dict_number_value(text, "/LastChar", -1));
    if (first < 0 || last > 255 || first > last) first = last = 0;
    if (has_widths) {
      read_widths_array(array_text, first, last, [&](int32_t code, double value) {
        widths[code] = multiply_float(static_cast<float>(value), matrix[0]);
      });
    }
    widths[kDefaultWidthKey] = 0.f;
    return widths;
  }

  first = std::max(first, 0);
  int last = number_after_key(text, "/LastChar", number) ? truncate_to_int(number) : 255;
  if (last < first || last > 255) last = 255;
  if (has_widths) {
    read_widths_array(array_text, first, last, [&](int32_t code, double value) {
      widths[code] = static_cast<float>(value / 1000.0);
    });
  }
  widths[kDefaultWidthKey] = missing > 0 ? missing : standard_font_glyph_width(base_name, 110);
  // The same italic mark the page loader gives simple fonts by their name.
  const std::string lowered = ascii_lower(base_name);
  if (lowered.find("italic") != std::string::npos || lowered.find("oblique") != std::string::npos) {
    widths[kItalicMarkKey] = 1.0f;
  }
  for (int code = first; code <= last; ++code) {
    if (widths.find(code) == widths.end()) widths[code] = standard_font_glyph_width(base_name, code);
  }
  return widths;
}

}  // namespace

void load_form_fonts(ZelPdfDocument& doc, std::string_view resources_text,
                     FontToUnicodeTable& tounicode, FontWidthTable& widths,
                     FontCodeBytesTable& code_bytes, FontCodeSpaceTable& codespaces,
                     FontMatrixTable& matrices, FontVerticalMetricsTable& vertical_metrics) {
  if (resources_text.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
  const std::string font_text = resources_font_text(doc, resources_text);
  if (font_text.empty()) return;

  for (const auto& [name, number] : parse_name_ref_map(font_text)) {
    // A font that any loader has mapped is taken from the caches as it is.
    const auto known = doc.tounicode_cache.find(number);
    if (known != doc.tounicode_cache.end()) {
      tounicode[name] = known->second;
      if (auto it = doc.width_cache.find(number); it != doc.width_cache.end()) widths[name] = it->second;
      if (auto it = doc.code_bytes_cache.find(number); it != doc.code_bytes_cache.end()) {
        code_bytes[name] = it->second;
      }
      if (auto it = doc.codespace_cache.find(number); it != doc.codespace_cache.end()) {
        codespaces[name] = it->second;
      }
      if (auto it = doc.font_matrix_cache.find(number); it != doc.font_matrix_cache.end()) {
        matrices[name] = it->second;
      }
      if (auto it = doc.vertical_metrics_cache.find(number); it != doc.vertical_metrics_cache.end()) {
        vertical_metrics[name] = it->second;
      }
      continue;
    }

    const ZelIndirectObject font = doc.get_object(number);
    const std::string_view text = font.dict_text;
    const std::string subtype = get_name_value(text, "/Subtype");
    const bool is_type0 = subtype == "Type0";
    const bool is_type3 = is_type3_subtype(subtype);
    const FontEncodingRef encoding = font_encoding(doc, text);

    auto map = std::make_shared<const ToUnicodeMap>(
        form_font_tounicode(doc, text, is_type0, is_type3, encoding));
    doc.tounicode_cache[number] = map;
    tounicode[name] = map;

    CodeSpaceRanges ranges;
    int bytes = 1;
    if (is_type0) {
      ranges = type0_codespace_ranges(doc, text, encoding.name);
      bytes = type0_code_bytes(ranges);
    }
    auto shared_ranges = std::make_shared<const CodeSpaceRanges>(std::move(ranges));
    doc.code_bytes_cache[number] = bytes;
    code_bytes[name] = bytes;
    doc.codespace_cache[number] = shared_ranges;
    codespaces[name] = shared_ranges;

    bool matrix_found = false;
    const FontMatrix matrix = read_font_matrix(doc, text, matrix_found);
    doc.font_matrix_cache[number] = matrix;
    matrices[name] = matrix;

    const ZelFontVerticalMetrics metrics =
        form_font_vertical_metrics(doc, font, is_type3, encoding.name, matrix, matrix_found);
    doc.vertical_metrics_cache[number] = metrics;
    vertical_metrics[name] = metrics;

    auto width_map = std::make_shared<const GlyphWidthMap>(
        form_font_widths(doc, text, is_type0, is_type3, matrix));
    doc.width_cache[number] = width_map;
    widths[name] = width_map;
  }
}

}  // namespace ZelExtract
