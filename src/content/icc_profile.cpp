/*
 * Reads an embedded ICC profile's header and tag table and, for an RGB profile, the three colorant
 * XYZ tags and three tone-curve tags. From these it fills a colour space with a 3x3 matrix and
 * shared curves. Every byte read first passes `within`, so offsets, sizes and counts taken from
 * the file are checked against the buffer. `parse_icc_rgb_profile` drives `read_icc_xyz` and
 * `parse_icc_curve`, and any failure returns false before `space` is written.
 */
#include "content/icc_profile.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "content/colorspace.h"

namespace ZelExtract {

namespace {

// The tag count sits right after the 128-byte header, and each tag-table entry is 12 bytes:
// signature, offset, size.
constexpr size_t kIccHeaderSize = 128;
constexpr size_t kIccTagEntrySize = 12;

// True when bytes [pos, pos + count) lie inside the profile. All offsets come
// from the file, so the sum is taken in 64 bits and cannot wrap.
bool within(const std::vector<uint8_t>& profile, uint64_t pos, uint64_t count) {
  // `pos` is compared first so `profile.size() - pos` cannot underflow. For example, with size
  // 100, pos 98 and count 4, the test is 4 <= 2, which fails.
  return pos <= profile.size() && count <= profile.size() - pos;
}

bool signature_is(const std::vector<uint8_t>& profile, uint64_t pos, const char* sig) {
  return within(profile, pos, 4) && std::memcmp(profile.data() + pos, sig, 4) == 0;
}

float positive_or_one(float gamma) { return gamma > 0.0f ? gamma : 1.0f; }

}  // namespace

bool read_icc_u16(const std::vector<uint8_t>& profile, uint64_t pos, uint16_t& out) {
  if (!within(profile, pos, 2)) return false;
  out = static_cast<uint16_t>((profile[pos] << 8) | profile[pos + 1]);
  return true;
}

bool read_icc_u32(const std::vector<uint8_t>& profile, uint64_t pos, uint32_t& out) {
  if (!within(profile, pos, 4)) return false;
  out = (uint32_t{profile[pos]} << 24) | (uint32_t{profile[pos + 1]} << 16) |
        (uint32_t{profile[pos + 2]} << 8) | uint32_t{profile[pos + 3]};
  return true;
}

bool read_icc_s15fixed16(const std::vector<uint8_t>& profile, uint64_t pos, float& out) {
  uint32_t raw = 0;
  if (!read_icc_u32(profile, pos, raw)) return false;
  // Signed 16.16 fixed point: raw 0x00010000 gives 1.0, and 0xFFFF0000 read as int32 is -65536,
  // which gives -1.0.
  out = static_cast<float>(static_cast<double>(static_cast<int32_t>(raw)) / 65536.0);
  return true;
}

bool read_icc_xyz(const std::vector<uint8_t>& profile, uint32_t offset, uint32_t size, float& x,
                  float& y, float& z) {
  // An "XYZ " tag holds its signature, four reserved bytes, then three s15Fixed16 values at 8, 12
  // and 16, so both the stated size and the buffer must cover 20 bytes.
  if (size <= 19 || !within(profile, offset, 20) || !signature_is(profile, offset, "XYZ ")) {
    return false;
  }
  float vx = 0, vy = 0, vz = 0;
  if (!read_icc_s15fixed16(profile, uint64_t{offset} + 8, vx) ||
      !read_icc_s15fixed16(profile, uint64_t{offset} + 12, vy) ||
      !read_icc_s15fixed16(profile, uint64_t{offset} + 16, vz)) {
    return false;
  }
  x = vx;
  y = vy;
  z = vz;
  return true;
}

bool parse_icc_curve(const std::vector<uint8_t>& profile, uint32_t offset, uint32_t size,
                     ZelToneCurve& curve) {
  curve = ZelToneCurve{};
  const uint64_t start = offset;
  // The first 12 bytes hold the signature, four reserved bytes and the entry count or function
  // type.
  if (size <= 11 || !within(profile, start, size) || !within(profile, start, 12)) return false;

  if (signature_is(profile, start, "curv")) {
    uint32_t count = 0;
    if (!read_icc_u32(profile, start + 8, count)) return false;
    // Zero entries leave the identity curve set by the reset above.
    if (count == 0) return true;
    if (count == 1) {
      uint16_t raw = 0;
      if (!read_icc_u16(profile, start + 12, raw)) return false;
      curve.type = kToneCurveGamma;
      // A single entry is an 8.8 fixed gamma: raw 0x0233 is 563 / 256, about 2.2. A raw 0 yields
      // gamma 0, which becomes 1.
      curve.gamma = positive_or_one(static_cast<float>(raw) / 256.0f);
      return true;
    }
    // The entry count is checked against the tag and the bytes before the
    // table is sized, so a hostile count cannot cause a huge allocation.
    const uint64_t needed = uint64_t{count} * 2 + 12;
    // For example, count 256 needs 12 + 512 = 524 bytes in both the tag's stated size and the
    // buffer.
    if (size < needed || !within(profile, start, needed)) return false;
    curve.table.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = profile.data() + start + 12 + uint64_t{i} * 2;
      // Each entry is a big-endian u16 scaled to 0..1, so 0xFFFF maps to 1.0.
      curve.table[i] = static_cast<float>((p[0] << 8) | p[1]) / 65535.0f;
    }
    curve.type = kToneCurveTable;
    return true;
  }

  if (signature_is(profile, start, "para")) {
    uint16_t function_type = 0;
    // Only function type 0, a plain gamma, is accepted; any other type fails the curve and with it
    // the whole profile.
    if (!read_icc_u16(profile, start + 8, function_type) || function_type != 0) return false;
    if (size <= 15 || !within(profile, start, 16)) return false;
    float gamma = 0;
    if (!read_icc_s15fixed16(profile, start + 12, gamma)) return false;
    curve.type = kToneCurveGamma;
    curve.gamma = positive_or_one(gamma);
    return true;
  }
  return false;
}

bool parse_icc_rgb_profile(const std::vector<uint8_t>& profile, ZelColorSpaceDef& space) {
  // The buffer must cover the header plus the 4-byte tag count.
  if (profile.size() < kIccHeaderSize + 4) return false;
  // The colour-space signature at byte 16 must be "RGB ".
  if (!signature_is(profile, 16, "RGB ")) return false;

  uint32_t tag_count = 0;
  if (!read_icc_u32(profile, kIccHeaderSize, tag_count)) return false;

  // Signature to (offset, size); a later entry of the same signature wins.
  std::map<std::string, std::pair<uint32_t, uint32_t>> tags;
  // The 64-bit index keeps the entry offset from wrapping. A table running past the buffer stops
  // the loop, and an entry whose data does not fit is skipped.
  for (uint64_t i = 0; i < tag_count; ++i) {
    const uint64_t entry = kIccHeaderSize + 4 + kIccTagEntrySize * i;
    if (!within(profile, entry, kIccTagEntrySize)) break;
    uint32_t offset = 0, size = 0;
    read_icc_u32(profile, entry + 4, offset);
    read_icc_u32(profile, entry + 8, size);
    if (offset < profile.size() && within(profile, offset, size)) {
      tags[std::string(reinterpret_cast<const char*>(profile.data() + entry), 4)] = {offset, size};
    }
  }

  static const char* const kColorantTags[3] = {"rXYZ", "gXYZ", "bXYZ"};
  static const char* const kCurveTags[3] = {"rTRC", "gTRC", "bTRC"};
  for (int c = 0; c < 3; ++c) {
    // All six tags must be present, or the profile is not used.
    if (!tags.count(kColorantTags[c]) || !tags.count(kCurveTags[c])) return false;
  }

  // colorant[c] = X, Y, Z of red, green or blue.
  float colorant[3][3] = {};
  for (int c = 0; c < 3; ++c) {
    const auto& [offset, size] = tags[kColorantTags[c]];
    if (!read_icc_xyz(profile, offset, size, colorant[c][0], colorant[c][1], colorant[c][2])) {
      return false;
    }
  }
  std::array<std::shared_ptr<const ZelToneCurve>, 3> curves;
  for (int c = 0; c < 3; ++c) {
    const auto& [offset, size] = tags[kCurveTags[c]];
    ZelToneCurve curve;
    if (!parse_icc_curve(profile, offset, size, curve)) return false;
    curves[c] = std::make_shared<const ZelToneCurve>(std::move(curve));
  }

  // `space` is written only here, after every tag has parsed.
  space.kind = kColorSpaceICCBased;
  space.components = 3;
  space.has_icc_matrix = 1;
  for (int row = 0; row < 3; ++row) {
    // Each column holds one colorant, so row 0 holds the X of red, green and blue.
    for (int c = 0; c < 3; ++c) space.icc_matrix[row * 3 + c] = colorant[c][row];
  }
  space.tone_curves = std::move(curves);
  return true;
}

}  // namespace ZelExtract
