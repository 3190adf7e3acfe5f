/*
 * Turns a PDF colour operator's operands into a packed 0xRRGGBB value. color_to_rgb keeps the
 * numeric operands and chooses the kind to read them as: a Pattern's base, an ICCBased space's
 * component count, a Separation or DeviceN tint transform, or an Indexed space's base.
 * components_to_rgb then converts them. If that fails, it tries the alternate kind, then guesses
 * from the value count. Lab and matrix ICC colours go through D50 XYZ and sRGB companding, and
 * unit_to_byte clamps and rounds the other channels to bytes.
 */
#include "content/color_convert.h"

#include <algorithm>
#include <cmath>

namespace ZelExtract {

namespace {

// Expects bytes in 0..255; for example (255, 128, 0) packs to 0xFF8000.
uint32_t pack_rgb(int r, int g, int b) {
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

// [0, 1]; NaN counts as 0 so that it never reaches an integer conversion.
float clamp_unit(float v) {
  // The negated test also catches NaN, which fails every comparison.
  if (!(v >= 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

float srgb_compand(float linear) {
  // Non-positive and NaN inputs give 0. Values above the linear segment use 1.055·v^(1/2.4) −
  // 0.055 in double; for example 0.5 becomes about 0.735, which is byte 188.
  if (!(linear > 0.0f)) return 0.0f;
  if (linear < 0.0031308f) return linear * 12.92f;
  return static_cast<float>(1.055 * std::pow(static_cast<double>(linear), 0.4166666666666667) -
                            0.055);
}

// D50 XYZ to packed sRGB.
uint32_t xyz_d50_to_srgb(float X, float Y, float Z) {
  // Rows give linear sRGB, which may leave [0, 1]. Companding then sends negatives to 0, and
  // unit_to_byte caps values above 1.
  const float r = 3.133856f * X - 1.6168667f * Y - 0.4906146f * Z;
  const float g = -0.9787684f * X + 1.9161415f * Y + 0.033454f * Z;
  const float b = 0.0719453f * X - 0.2289914f * Y + 1.4052427f * Z;
  return pack_rgb(unit_to_byte(srgb_compand(r)), unit_to_byte(srgb_compand(g)),
                  unit_to_byte(srgb_compand(b)));
}

float lab_f_inverse(float f) {
  const float cube = f * f * f;
  // The CIE inverse: the cube above ε ≈ 0.008856, otherwise the linear branch (116f − 16)/κ.
  return cube > 0.008856452f ? cube : (116.0f * f - 16.0f) / 903.2963f;
}

uint32_t rgb_from_units(float r, float g, float b) {
  return pack_rgb(unit_to_byte(r), unit_to_byte(g), unit_to_byte(b));
}

// The kind a tint transform's outputs are drawn in when the alternate space
// is unknown.
int kind_for_output_count(size_t count) {
  // Two outputs, like zero, give no kind.
  if (count == 1) return kColorSpaceGray;
  if (count == 3) return kColorSpaceRGB;
  if (count >= 4) return kColorSpaceCMYK;
  return kColorSpaceUnknown;
}

// Separation and DeviceN: the tint transform's outputs in the alternate
// space, else the one-tint fallbacks for CMYK and gray alternates.
bool tint_to_rgb(const ZelColorSpaceDef& space, const std::vector<float>& numbers, uint32_t& rgb) {
  std::vector<float> outputs;
  // The alternate definition is built fresh from kind and count. A failed conversion is retried
  // with the space's own alternate kind.
  if (space.tint_function && evaluate_function(space, numbers, outputs) && !outputs.empty()) {
    const int kind = space.alternate_kind != kColorSpaceUnknown
                         ? space.alternate_kind
                         : kind_for_output_count(outputs.size());
    const int count = space.alternate_components > 0 ? space.alternate_components
                                                     : static_cast<int>(outputs.size());
    const ZelColorSpaceDef alternate = init_colorspace_def(kind, count);
    if (components_to_rgb(kind, outputs, &alternate, rgb)) return true;
    if (components_to_rgb(space.alternate_kind, outputs, &alternate, rgb)) return true;
  }
  // Without a usable transform, one tint paints as K ink in a CMYK alternate, or as 1 − t in a
  // gray alternate; for example tint 0.25 gives gray 0.75, or 0xBFBFBF.
  if (numbers.size() == 1) {
    const float t = numbers[0];
    if (space.alternate_kind == kColorSpaceCMYK) {
      return components_to_rgb(kColorSpaceCMYK, {0.0f, 0.0f, 0.0f, t}, &space, rgb);
    }
    if (space.alternate_kind == kColorSpaceGray) {
      return components_to_rgb(kColorSpaceGray, {1.0f - t}, &space, rgb);
    }
  }
  return false;
}

}  // namespace

int unit_to_byte(float value) {
  // For example 0.5 · 255 = 127.5, which lround makes 128.
  return static_cast<int>(std::lround(clamp_unit(value) * 255.0f));
}

uint32_t gray_to_rgb(float gray) {
  // Multiplying by 0x010101 repeats the byte in all three channels; for example 128 gives
  // 0x808080.
  return static_cast<uint32_t>(unit_to_byte(gray)) * 0x010101u;
}

uint32_t cmyk_to_rgb(float c, float m, float y, float k) {
  c = clamp_unit(c);
  m = clamp_unit(m);
  y = clamp_unit(y);
  k = clamp_unit(k);
  // Pure K ink returns the fixed kPureBlackInkRgb. Otherwise each channel is 1 − min(1, ink + k);
  // for example c = k = 0.25 gives red 0.5, which is byte 128.
  if (c <= 0.000001f && m <= 0.000001f && y <= 0.000001f && k >= 0.999f) return kPureBlackInkRgb;
  return rgb_from_units(1.0f - std::min(1.0f, c + k), 1.0f - std::min(1.0f, m + k),
                        1.0f - std::min(1.0f, y + k));
}

uint32_t lab_to_rgb(float L, float a, float b, const ZelColorSpaceDef* space) {
  // D50 is the default white, used unless all three of the space's white-point entries are
  // positive.
  float Xw = 0.9642f, Yw = 1.0f, Zw = 0.8249f;
  if (space && space->white_point[0] > 0.0f && space->white_point[1] > 0.0f &&
      space->white_point[2] > 0.0f) {
    Xw = space->white_point[0];
    Yw = space->white_point[1];
    Zw = space->white_point[2];
  }
  L = std::clamp(L, 0.0f, 100.0f);
  a = std::clamp(a, -128.0f, 127.0f);
  b = std::clamp(b, -128.0f, 127.0f);
  // For example L = 100 with a = b = 0 gives fy = fx = fz = 1, so XYZ equals the white point.
  const float fy = (L + 16.0f) / 116.0f;
  const float fx = fy + a / 500.0f;
  const float fz = fy - b / 200.0f;
  return xyz_d50_to_srgb(Xw * lab_f_inverse(fx), Yw * lab_f_inverse(fy), Zw * lab_f_inverse(fz));
}

float eval_tone_curve(const ZelToneCurve& curve, float x) {
  x = clamp_unit(x);
  switch (curve.type) {
    case kToneCurveGamma: {
      // A gamma of zero or below is taken as 1.
      const float gamma = curve.gamma > 0.0f ? curve.gamma : 1.0f;
      return clamp_unit(std::pow(x, gamma));
    }
    case kToneCurveTable: {
      const size_t n = curve.table.size();
      // An empty table passes x through, and one entry is a constant.
      if (n == 0) return x;
      if (n == 1) return clamp_unit(curve.table[0]);
      // Interpolates between evenly spaced samples; for example table {0, 0.2, 1} at x = 0.75
      // gives p = 1.5, i = 1, j = 2, and the result is 0.6. At x = 1 both indices clamp to the
      // last sample.
      const float p = static_cast<float>(n - 1) * x;
      const size_t i = std::min(n - 1, static_cast<size_t>(std::floor(p)));
      const size_t j = std::min(n - 1, i + 1);
      return clamp_unit(curve.table[i] +
                        (curve.table[j] - curve.table[i]) * (p - static_cast<float>(i)));
    }
    default:
      return x;
  }
}

uint32_t icc_rgb_to_srgb(const ZelColorSpaceDef* space, float r, float g, float b) {
  // Without a matrix, the components are taken as sRGB directly. With one, each channel goes
  // through its curve (or is clamped if it has none), then the row-major 3×3 matrix gives D50 XYZ.
  if (!space || !space->has_icc_matrix) return rgb_from_units(r, g, b);
  const float in[3] = {r, g, b};
  float v[3];
  for (int c = 0; c < 3; ++c) {
    const ZelToneCurve* curve = space->tone_curves[c].get();
    v[c] = curve ? eval_tone_curve(*curve, in[c]) : clamp_unit(in[c]);
  }
  const auto& m = space->icc_matrix;
  return xyz_d50_to_srgb(m[0] * v[0] + m[1] * v[1] + m[2] * v[2],
                         m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                         m[6] * v[0] + m[7] * v[1] + m[8] * v[2]);
}

float clamp_between(float value, float bound1, float bound2) {
  const float lo = std::min(bound1, bound2);
  const float hi = std::max(bound1, bound2);
  // The bounds may come in either order. A NaN value passes through, since both comparisons are
  // false.
  return value < lo ? lo : (value > hi ? hi : value);
}

bool components_to_rgb(int kind, const std::vector<float>& values, const ZelColorSpaceDef* space,
                       uint32_t& rgb) {
  // Returns false, leaving rgb unset, when there are too few values for the kind or the kind is
  // not handled.
  const size_t n = values.size();
  switch (kind) {
    case kColorSpaceGray:
      if (n == 0) return false;
      rgb = gray_to_rgb(values[0]);
      return true;
    case kColorSpaceCMYK:
      if (n >= 4) {
        rgb = cmyk_to_rgb(values[0], values[1], values[2], values[3]);
        return true;
      }
      // Three values are read as RGB, and one or two as gray from the first.
      [[fallthrough]];  // fewer than four values are read as RGB would read them
    case kColorSpaceRGB:
      if (n >= 3) {
        rgb = rgb_from_units(values[0], values[1], values[2]);
      } else if (n >= 1) {
        rgb = gray_to_rgb(values[0]);
      } else {
        return false;
      }
      return true;
    case kColorSpaceLab:
      if (n < 3) return false;
      rgb = lab_to_rgb(values[0], values[1], values[2], space);
      return true;
    case kColorSpaceICCBased:
      if (!space) return false;
      if (space->has_icc_matrix && n >= 3) {
        rgb = icc_rgb_to_srgb(space, values[0], values[1], values[2]);
        return true;
      }
      // Without a matrix, or with fewer than three values, the component count picks a device
      // reading.
      switch (space->components) {
        case 1:
          if (n == 0) return false;
          rgb = gray_to_rgb(values[0]);
          return true;
        case 3:
          if (n < 3) return false;
          rgb = rgb_from_units(values[0], values[1], values[2]);
          return true;
        case 4:
          if (n < 4) return false;
          rgb = cmyk_to_rgb(values[0], values[1], values[2], values[3]);
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

bool color_to_rgb(const ZelColorSpaceDef& space, std::span<const ZelContentToken> operands,
                  uint32_t& color) {
  std::vector<float> numbers;
  numbers.reserve(operands.size());
  for (const ZelContentToken& token : operands) {
    // Non-number operands, such as a pattern name, are skipped. Without any numbers, color is left
    // untouched.
    if (token.kind == kTokenNumber) numbers.push_back(static_cast<float>(token.number));
  }
  if (numbers.empty()) return false;

  uint32_t rgb = 0;
  // A Pattern without a base skips the remapping; its conversion fails and it reaches the count
  // fallback.
  int kind = space.kind == kColorSpacePattern ? space.alternate_kind : space.kind;
  const bool pattern_without_base =
      space.kind == kColorSpacePattern && space.alternate_kind == kColorSpaceUnknown;
  if (!pattern_without_base) {
    switch (kind) {
      case kColorSpaceICCBased:
        // Only a three-component space with a matrix stays ICCBased; the others are read as the
        // device space of their component count.
        if (!(space.has_icc_matrix && space.components == 3)) {
          if (space.components == 1) kind = kColorSpaceGray;
          else if (space.components == 3) kind = kColorSpaceRGB;
          else if (space.components == 4) kind = kColorSpaceCMYK;
        }
        break;
      case kColorSpaceSeparation:
      case kColorSpaceDeviceN:
        if (tint_to_rgb(space, numbers, rgb)) {
          color = rgb;
          return true;
        }
        // When the tint transform fails, the tints are read as the alternate's components.
        if (space.alternate_kind != kColorSpaceUnknown) kind = space.alternate_kind;
        break;
      case kColorSpaceIndexed:
        // The index is drawn as a component of the base space; the lookup
        // table is not read.
        if (space.alternate_kind != kColorSpaceUnknown) kind = space.alternate_kind;
        break;
      default:
        break;
    }
  }

  if (components_to_rgb(kind, numbers, &space, rgb) ||
      components_to_rgb(space.alternate_kind, numbers, &space, rgb)) {
    color = rgb;
    return true;
  }
  // The final guess from the value count always succeeds; for example two numbers give gray from
  // the first.
  const size_t n = numbers.size();
  if (n >= 4) {
    rgb = cmyk_to_rgb(numbers[0], numbers[1], numbers[2], numbers[3]);
  } else if (n == 3) {
    rgb = rgb_from_units(numbers[0], numbers[1], numbers[2]);
  } else {
    rgb = gray_to_rgb(numbers[0]);
  }
  color = rgb;
  return true;
}

}  // namespace ZelExtract
