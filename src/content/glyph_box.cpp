#include "content/glyph_box.h"

#include <limits>

#include "content/interpreter_state.h"
#include "fonts/glyph_width_lookup.h"

namespace ZelExtract {

namespace {

constexpr float kUnknownWidth = 0.55f;
constexpr float kUnknownSpaceWidth = 0.33f;

// Table keys are signed; a code beyond the int32 range has no entry (and
// must not meet the negative keys that carry defaults).
bool code_key(uint32_t code, int32_t& key) {
  if (code > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
  key = static_cast<int32_t>(code);
  return true;
}

}  // namespace

float font_default_width(const ZelGlyphWidths* widths) {
  if (widths != nullptr) {
    const auto fallback = widths->stated.find(kDefaultWidthKey);
    if (fallback != widths->stated.end()) return fallback->second;
  }
  return kUnknownWidth;
}

float glyph_width_of_code(const ZelGlyphWidths* widths, uint32_t code) {
  if (widths != nullptr) {
    int32_t key = 0;
    float width = 0.f;
    if (code_key(code, key) && find_glyph_width(*widths, key, width)) return width;
    const auto fallback = widths->stated.find(kDefaultWidthKey);
    if (fallback != widths->stated.end()) return fallback->second;
  }
  return code == 32 ? kUnknownSpaceWidth : kUnknownWidth;
}

ZelW2Metrics glyph_vertical_metrics(const W2MetricsMap* w2, float default_width, uint32_t code) {
  ZelW2Metrics m{-1.f, default_width / 2.f, 0.88f};
  if (w2 != nullptr) {
    int32_t key = 0;
    auto it = code_key(code, key) ? w2->find(key) : w2->end();
    if (it == w2->end()) it = w2->find(-1);
    if (it != w2->end()) m = it->second;
  }
  return m;
}

ZelGlyphMatrix horizontal_glyph_matrix(float size, float th, float rise, const ZelGlyphMatrix& tm,
                                       const ZelGlyphMatrix& ctm) {
  const ZelMatrix scale{size * th, 0.f, 0.f, size, 0.f, rise};
  return multiply_matrix(multiply_matrix(scale, tm), ctm);
}

ZelGlyphMatrix vertical_glyph_matrix(float size, float rise, const ZelW2Metrics& metrics, const ZelGlyphMatrix& tm,
                                     const ZelGlyphMatrix& ctm) {
  const ZelMatrix scale{size, 0.f, 0.f, size, -metrics.vx * size, -metrics.vy * size + rise};
  return multiply_matrix(multiply_matrix(scale, tm), ctm);
}

ZelGlyphQuad glyph_quad(const ZelGlyphMatrix& trm, float width, bool vertical, float ascent, float descent) {
  const float a = trm[0], b = trm[1], c = trm[2], d = trm[3];
  if (!vertical) {
    // The start on the baseline, the end `width` along it; the sides reach
    // `ascent` and `descent` along the up vector.
    const float sx = trm[4], sy = trm[5];
    const float ex = sx + width * a, ey = sy + width * b;
    return {sx + ascent * c, sy + ascent * d, ex + ascent * c, ey + ascent * d,
            sx + descent * c, sy + descent * d, ex + descent * c, ey + descent * d};
  }
  // The end at the vertical origin, the start `width` back up the column
  // (the writing vector runs down it); one unit across along the first axis.
  const float ex = trm[4], ey = trm[5];
  const float sx = ex - width * -c, sy = ey - width * -d;
  return {sx + a, sy + b, ex + a, ey + b, sx, sy, ex, ey};
}

}  // namespace ZelExtract
