#include "insert_text/cluster_read_back.h"

#include <algorithm>
#include <cstdio>

namespace Zelvarn {

namespace {

void append_utf16_unit(std::string& out, uint32_t unit) {
  char hex[8];
  std::snprintf(hex, sizeof(hex), "%04X", unit);
  out += hex;
}

}  // namespace

bool reads_back_through_map(const PositionedGlyph* glyphs, size_t count, const std::vector<uint32_t>& code_points,
                            bool right_to_left) {
  if (count == 0) return false;
  const PositionedGlyph& first = glyphs[0];
  if (first.cluster_end <= first.cluster || first.cluster_end - first.cluster != count) return false;
  if (first.cluster_end > code_points.size()) return false;
  uint32_t expected = first.cluster;
  for (size_t i = 0; i < count; ++i) {
    const PositionedGlyph& glyph = glyphs[right_to_left ? count - 1 - i : i];
    if (!glyph.slot || glyph.share_count != 1 || glyph.share_first != expected) return false;
    const auto mapped = glyph.slot->glyph_text.find(glyph.glyph_id);
    if (mapped == glyph.slot->glyph_text.end() || mapped->second.size() != 1 ||
        mapped->second[0] != code_points[expected])
      return false;
    ++expected;
  }
  return true;
}

std::string actual_text_string(const std::vector<uint32_t>& code_points, std::vector<ClusterRange> clusters) {
  std::sort(clusters.begin(), clusters.end());
  std::string hex;
  uint32_t done = 0;  // code points before this are written (clusters may repeat)
  for (const auto& [begin, end] : clusters) {
    for (uint32_t k = std::max(begin, done); k < end && k < code_points.size(); ++k) {
      const uint32_t c = code_points[k];
      if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
      if (c <= 0xFFFF) {
        append_utf16_unit(hex, c);
      } else {
        append_utf16_unit(hex, 0xD800 + ((c - 0x10000) >> 10));
        append_utf16_unit(hex, 0xDC00 + (c & 0x3FF));
      }
    }
    done = std::max(done, end);
  }
  if (hex.empty()) return {};
  return "<FEFF" + hex + ">";
}

}  // namespace Zelvarn
