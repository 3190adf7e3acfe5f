/*
 * Works out one font's vertical extent and its style flags. compute_font_vertical_metrics starts
 * from a guess by standard family, then lets the descriptor's /Ascent and /Descent override it. A
 * Type3 font without usable descriptor values gets its /FontBBox corners projected through the
 * font matrix; otherwise, when neither source settled the values, the font program is asked. Every
 * result is then clamped by bound_vertical_metrics and classified by classify_font_name, which
 * reads the flags and weight that descriptor_metrics filled in, so it must run after that.
 */
#include "fonts/vertical_metrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <mutex>

#include "fonts/font_dict.h"
#include "fonts/font_program.h"
#include "fonts/legacy_cmaps.h"
#include "pdf/dict_text.h"

namespace ZelExtract {

namespace {

// Plain substring search, so "demibold" matches both "demi" and "bold"; callers pass lower-case
// text.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A number read as double and brought into the int range before it is
// truncated toward zero (a double outside the range has no int value).
int32_t truncate_to_int(double value) {
  // NaN gives 0, values at or past the int32 bounds saturate (3e9 gives 2147483647), and the rest
  // truncate toward zero (-2.7 gives -2).
  if (std::isnan(value)) return 0;
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
  if (value >= kMax) return std::numeric_limits<int32_t>::max();
  if (value <= kMin) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Zero and near-zero extents count as absent, and so do infinities and the NaN default of a
// missing key.
bool is_usable_extent(double value) { return std::isfinite(value) && std::fabs(value) > 0.001; }

}  // namespace

ZelFontVerticalMetrics standard_font_vertical_metrics(std::string_view base_font_name) {
  // Matching runs on the lower-cased normalized name in branch order; a name matching none of the
  // families, such as Helvetica, gets 0.718 and -0.207.
  const std::string name = ascii_lower(normalize_base_font_name(base_font_name));
  ZelFontVerticalMetrics metrics;
  if (contains_any(name, {"courier", "nimbusmono"})) {
    metrics.ascent = 0.629f;
    metrics.descent = -0.157f;
  } else if (contains_any(name, {"times", "nimbusroman"})) {
    metrics.ascent = 0.683f;
    metrics.descent = -0.217f;
  } else if (contains_any(name, {"symbol", "standardsymbols"})) {
    metrics.ascent = 0.692f;
    metrics.descent = -0.241f;
  } else if (contains_any(name, {"zapfdingbats", "dingbats"})) {
    metrics.ascent = 0.820f;
    metrics.descent = -0.143f;
  } else {
    metrics.ascent = 0.718f;
    metrics.descent = -0.207f;
  }
  return metrics;
}

bool descriptor_ascent_descent(std::string_view descriptor_text, ZelFontVerticalMetrics& metrics) {
  if (descriptor_text.empty()) return false;
  bool usable = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN as the default marks a missing key, and is_usable_extent then rejects it.
  const double ascent = dict_number_value(descriptor_text, "/Ascent", nan);
  if (is_usable_extent(ascent)) {
    // Values are divided by 1000 and their sign is forced, so an /Ascent of -750 or 750 gives
    // 0.75, and a /Descent of 250 gives -0.25.
    metrics.ascent = static_cast<float>(std::fabs(ascent) / 1000.0);
    usable = true;
  }
  const double descent = dict_number_value(descriptor_text, "/Descent", nan);
  if (is_usable_extent(descent)) {
    metrics.descent = static_cast<float>(-std::fabs(descent) / 1000.0);
    usable = true;
  }
  return usable;
}

bool descriptor_metrics(std::string_view descriptor_text, ZelFontVerticalMetrics& metrics) {
  if (descriptor_text.empty()) return false;
  // Flags and weight are set even when neither extent is usable; /Flags defaults to 0, and
  // /FontWeight defaults to 400, below the bold threshold of 700.
  const bool usable = descriptor_ascent_descent(descriptor_text, metrics);
  metrics.flags = truncate_to_int(dict_number_value(descriptor_text, "/Flags", 0));
  metrics.weight = static_cast<float>(dict_number_value(descriptor_text, "/FontWeight", 400));
  return usable;
}

void classify_font_name(ZelFontVerticalMetrics& metrics) {
  const std::string name = ascii_lower(metrics.base_font);
  // Any one source is enough, so a weight of 700 with a plain name is bold.
  metrics.bold = (metrics.flags & kForceBoldFlag) != 0 || metrics.weight >= 700 ||
                 contains_any(name, {"bold", "black", "heavy", "demi", "semibold", "extrabold"});
  metrics.italic = (metrics.flags & kItalicFlag) != 0 || contains_any(name, {"italic", "oblique"});
  // Serif is the default; only a name holding one of these sans family words clears it, and the
  // flags play no part.
  metrics.serif = !contains_any(name, {"sans", "arial", "helvetica", "calibri", "tahoma", "verdana",
                                       "futura", "optima", "segoe", "gill"});
  metrics.mono = (metrics.flags & kFixedPitchFlag) != 0 ||
                 contains_any(name, {"courier", "mono", "consolas", "lucida console"});
}

void bound_vertical_metrics(ZelFontVerticalMetrics& metrics) {
  // Values that are not finite, or that sit near zero or on the wrong side of the baseline, fall
  // back to 0.8 and -0.2; a descent of +0.1, for example, becomes -0.2.
  if (!std::isfinite(metrics.ascent) || metrics.ascent <= 0.01f) metrics.ascent = 0.8f;
  if (!std::isfinite(metrics.descent) || metrics.descent >= -0.01f) metrics.descent = -0.2f;
  // Large values are clamped to three units either way.
  metrics.ascent = std::min(metrics.ascent, 3.0f);
  metrics.descent = std::max(metrics.descent, -3.0f);
}

ZelFontVerticalMetrics compute_font_vertical_metrics(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                                     const FontMatrix* matrix) {
  const std::string& text = font.dict_text;
  const std::string base_font = normalize_base_font_name(font_base_name(text));
  const bool type3 = is_type3_subtype(get_name_value(text, "/Subtype"));

  // The family table gives the starting values that later sources overwrite.
  ZelFontVerticalMetrics metrics = standard_font_vertical_metrics(base_font);
  metrics.base_font = base_font;
  // Japan1's row-cell CMap "V" is vertical too, though its name has no "-V".
  const std::string encoding = get_name_value(text, "/Encoding");
  const LegacyCMapEntry* legacy = find_legacy_cmap(encoding);
  // wmode is 1 for an encoding name ending in -V or for a legacy CMap whose record gives writing
  // mode 1.
  metrics.wmode = (ends_with(encoding, "-V") || (legacy != nullptr && legacy->record.writing_mode == 1)) ? 1 : 0;

  bool settled = false;
  std::string descriptor;
  // settled is true only when the descriptor had a usable ascent or descent; flags and weight are
  // taken either way.
  if (font_descriptor_text(doc, font, descriptor)) settled = descriptor_metrics(descriptor, metrics);

  if (!settled && type3) {
    std::string box_text;
    std::array<float, 4> box{};
    if (dict_array_value(doc, text, "/FontBBox", box_text) && parse_rect4(box_text, box)) {
      // The y row of the font matrix maps glyph space to text space.
      const float b = matrix ? (*matrix)[1] : 0.f;
      const float d = matrix ? (*matrix)[3] : 0.001f;
      const float f = matrix ? (*matrix)[5] : 0.f;
      // A glyph-space corner (x, y) maps to b*x + d*y + f; with a null matrix and box [0 -200 1000
      // 800], the corners give 0.8 and -0.2.
      const std::array<float, 4> corners{b * box[0] + d * box[1] + f, b * box[0] + d * box[3] + f,
                                         b * box[2] + d * box[1] + f, b * box[2] + d * box[3] + f};
      // The highest and lowest projected corners become ascent and descent, whatever way the
      // matrix is oriented.
      metrics.ascent = *std::max_element(corners.begin(), corners.end());
      metrics.descent = *std::min_element(corners.begin(), corners.end());
      settled = true;
    }
  }
  // The font program writes into ascent and descent directly, and whatever it leaves is bounded
  // next.
  if (!settled) font_vertical_metrics_from_program(doc, font, metrics.ascent, metrics.descent);

  // Every path reaches this point, so every returned record has an ascent in (0.01, 3] and a
  // descent in [-3, -0.01).
  bound_vertical_metrics(metrics);
  classify_font_name(metrics);
  return metrics;
}

}  // namespace ZelExtract
