// Colour operands under a colour space to packed sRGB 0xRRGGBB. Every path
// ends in `unit_to_byte`: clamp to [0, 1], times 255, halves away from zero.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "content/colorspace.h"
#include "content/content_lexer.h"

namespace ZelExtract {

// Pure black ink (c, m, y ~ 0 and k ~ 1) is drawn as this rich black.
inline constexpr uint32_t kPureBlackInkRgb = 0x231F20;

int unit_to_byte(float value);
uint32_t gray_to_rgb(float gray);
uint32_t cmyk_to_rgb(float c, float m, float y, float k);
// `space` may be null; its white point is used when all three are positive.
uint32_t lab_to_rgb(float L, float a, float b, const ZelColorSpaceDef* space);
// Through the space's ICC matrix and curves; quantised directly without them.
uint32_t icc_rgb_to_srgb(const ZelColorSpaceDef* space, float r, float g, float b);
float eval_tone_curve(const ZelToneCurve& curve, float x);
// The value clamped between two bounds given in either order.
float clamp_between(float value, float bound1, float bound2);

// A colour for `values` read as components of `kind`; false when the kind or
// the number of values allows none.
bool components_to_rgb(int kind, const std::vector<float>& values, const ZelColorSpaceDef* space,
                       uint32_t& rgb);
// The colour of a colour operator's operands; `color` is written only when one
// is found (never when the operands hold no number).
bool color_to_rgb(const ZelColorSpaceDef& space, std::span<const ZelContentToken> operands,
                  uint32_t& color);

}  // namespace ZelExtract
