// Embedded ICC profiles of ICCBased colour spaces. Only RGB profiles of the
// matrix/TRC kind are read (three colorant tags and three tone curves); every
// other profile leaves the colour space to behave like a device space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZelExtract {

struct ZelColorSpaceDef;

inline constexpr int kToneCurveIdentity = 0;
inline constexpr int kToneCurveGamma = 1;
inline constexpr int kToneCurveTable = 2;

// One channel's tone reproduction curve.
struct ZelToneCurve {
  int type = kToneCurveIdentity;
  float gamma = 1.0f;        // exponent of a gamma curve
  std::vector<float> table;  // table entries, each a 16-bit value / 65535
};

// Reads a matrix/TRC RGB profile into `space` (kind ICCBased, 3 components,
// matrix and curves); false, with `space` untouched, when it is not usable.
bool parse_icc_rgb_profile(const std::vector<uint8_t>& profile, ZelColorSpaceDef& space);

// One "curv" or "para" tag; `curve` is reset to identity first.
bool parse_icc_curve(const std::vector<uint8_t>& profile, uint32_t offset, uint32_t size,
                     ZelToneCurve& curve);
// X, Y and Z of an "XYZ " tag.
bool read_icc_xyz(const std::vector<uint8_t>& profile, uint32_t offset, uint32_t size,
                  float& x, float& y, float& z);

// Big-endian readers; false when the value would reach past the end.
bool read_icc_s15fixed16(const std::vector<uint8_t>& profile, uint64_t pos, float& out);
bool read_icc_u16(const std::vector<uint8_t>& profile, uint64_t pos, uint16_t& out);
bool read_icc_u32(const std::vector<uint8_t>& profile, uint64_t pos, uint32_t& out);

}  // namespace ZelExtract
