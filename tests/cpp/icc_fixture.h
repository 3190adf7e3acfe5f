// Synthetic ICC profiles for tests: a 128-byte header naming the data
// colour space, a tag table and the tags, each at its own offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zeltest {

using Bytes = std::vector<uint8_t>;

inline void put_u32(Bytes& b, size_t pos, uint32_t v) {
  if (b.size() < pos + 4) b.resize(pos + 4);
  b[pos] = uint8_t(v >> 24);
  b[pos + 1] = uint8_t(v >> 16);
  b[pos + 2] = uint8_t(v >> 8);
  b[pos + 3] = uint8_t(v);
}
inline void append_u32(Bytes& b, uint32_t v) { put_u32(b, b.size(), v); }
inline void append_u16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void append_sig(Bytes& b, const char* sig) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(sig[i]));
}
inline uint32_t s15(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0)); }

inline Bytes xyz_tag(double x, double y, double z) {
  Bytes t;
  append_sig(t, "XYZ ");
  append_u32(t, 0);
  append_u32(t, s15(x));
  append_u32(t, s15(y));
  append_u32(t, s15(z));
  return t;
}

inline Bytes curv_tag(std::vector<uint16_t> entries) {
  Bytes t;
  append_sig(t, "curv");
  append_u32(t, 0);
  append_u32(t, static_cast<uint32_t>(entries.size()));
  for (uint16_t e : entries) append_u16(t, e);
  return t;
}

inline Bytes para_tag(uint16_t function_type, uint32_t gamma_raw) {
  Bytes t;
  append_sig(t, "para");
  append_u32(t, 0);
  append_u16(t, function_type);
  append_u16(t, 0);
  append_u32(t, gamma_raw);
  return t;
}

struct Tag {
  const char* sig;
  Bytes data;
  int64_t size_override = -1;    // size written in the table
  int64_t offset_override = -1;  // offset written in the table
};

// A profile: 128-byte header with the colour space at byte 16, the tag
// table at 128 and the tag data after it, each tag at its own offset.
inline Bytes build_profile(const std::vector<Tag>& tags, const char* color_space = "RGB ") {
  Bytes p(128, 0);
  std::memcpy(p.data() + 16, color_space, 4);
  append_u32(p, static_cast<uint32_t>(tags.size()));
  const size_t table = p.size();
  p.resize(table + 12 * tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    const size_t offset = p.size();
    p.insert(p.end(), tags[i].data.begin(), tags[i].data.end());
    while (p.size() % 4) p.push_back(0);
    std::memcpy(p.data() + table + 12 * i, tags[i].sig, 4);
    put_u32(p, table + 12 * i + 4,
            tags[i].offset_override >= 0 ? uint32_t(tags[i].offset_override) : uint32_t(offset));
    put_u32(p, table + 12 * i + 8,
            tags[i].size_override >= 0 ? uint32_t(tags[i].size_override)
                                       : uint32_t(tags[i].data.size()));
  }
  put_u32(p, 0, static_cast<uint32_t>(p.size()));
  return p;
}

inline std::vector<Tag> srgb_like_tags() {
  return {
      {"rXYZ", xyz_tag(0.4361, 0.2225, 0.0139)}, {"gXYZ", xyz_tag(0.3851, 0.7169, 0.0971)},
      {"bXYZ", xyz_tag(0.1431, 0.0606, 0.7141)}, {"rTRC", curv_tag({0x0233})},
      {"gTRC", curv_tag({0x0233})},              {"bTRC", curv_tag({0x0233})},
  };
}


// The profile as ASCIIHex text, for a stream with /Filter /ASCIIHexDecode.
inline std::string hex_text(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s + ">";
}

}  // namespace zeltest
