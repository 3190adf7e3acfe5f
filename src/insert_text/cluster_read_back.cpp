/*
 * Decides whether a shaped cluster's glyphs read back as its text through their slots' glyph_text
 * maps, and builds the /ActualText value for use when they do not. reads_back_through_map checks
 * the first glyph's cluster bounds against the text, then picks a direction. Left to right, each
 * glyph must carry exactly one code point, in order. Right to left, the share masks must cover the
 * cluster without overlap, with one letter per glyph and letters in text order from the rightmost
 * glyph. actual_text_code_points merges the sorted cluster ranges once each, and
 * actual_text_string writes them as hex UTF-16BE.
 */
#include "insert_text/cluster_read_back.h"

#include <algorithm>
#include <cstdio>

#include "unicode/ucd.h"

namespace Zelvarn {

namespace {

// Writes one 16-bit unit as four upper-case hex digits; callers pass only values up to 0xFFFF, so
// four digits always suffice.
void append_utf16_unit(std::string& out, uint32_t unit) {
  char hex[8];
  std::snprintf(hex, sizeof(hex), "%04X", unit);
  out += hex;
}

}  // namespace

namespace {

// Nonspacing, spacing combining and enclosing marks, the ones allowed to come in any order among
// themselves when reading right to left.
bool is_mark(uint32_t cp) {
  const int category = ZelExtract::general_category_of(cp);
  return category == ZelExtract::kGcMn || category == ZelExtract::kGcMc || category == ZelExtract::kGcMe;
}

// Null when the glyph has no slot or when its slot's map has no text for the glyph id.
const std::vector<uint32_t>* map_text(const PositionedGlyph& glyph) {
  if (!glyph.slot) return nullptr;
  const auto mapped = glyph.slot->glyph_text.find(glyph.glyph_id);
  return mapped == glyph.slot->glyph_text.end() ? nullptr : &mapped->second;
}

bool reads_back_left_to_right(const PositionedGlyph* glyphs, size_t count, const std::vector<uint32_t>& code_points) {
  // Glyph i must stand alone for code point cluster + i, with share_count 1 and share_first equal
  // to that index; cluster 5 with 3 glyphs expects 5, 6 and 7.
  uint32_t expected = glyphs[0].cluster;
  for (size_t i = 0; i < count; ++i) {
    const PositionedGlyph& glyph = glyphs[i];
    if (glyph.share_count != 1 || glyph.share_first != expected) return false;
    const std::vector<uint32_t>* text = map_text(glyph);
    if (!text || text->size() != 1 || (*text)[0] != code_points[expected]) return false;
    ++expected;
  }
  return true;
}

bool reads_back_right_to_left(const PositionedGlyph* glyphs, size_t count, const std::vector<uint32_t>& code_points) {
  // Bit k of share_mask stands for code point begin + k, so a cluster longer than kShareMaskBits
  // cannot be described and fails.
  const uint32_t begin = glyphs[0].cluster, length = glyphs[0].cluster_end - begin;
  if (length > kShareMaskBits) return false;
  uint32_t covered = 0;
  int64_t last_letter = -1;
  for (size_t i = count; i-- > 0;) {  // right to left
    const PositionedGlyph& glyph = glyphs[i];
    // A glyph with no share, or one overlapping code points an earlier glyph already took, fails.
    if (glyph.share_count == 0 || (glyph.share_mask & covered) != 0) return false;
    const std::vector<uint32_t>* text = map_text(glyph);
    if (!text) return false;
    size_t next = 0;
    int letters = 0;
    for (uint32_t k = 0; k < length; ++k) {
      if (!(glyph.share_mask & (uint32_t{1} << k))) continue;
      const uint32_t cp = code_points[begin + k];
      // The map text must equal the glyph's code points in text order, marks included; a mask of
      // 0b011 over alef and fatha needs the text alef, fatha.
      if (next >= text->size() || (*text)[next++] != cp) return false;
      if (is_mark(cp)) continue;
      // Each glyph may hold only one letter, and last_letter persists across glyphs, so letter
      // indexes must not decrease while scanning right to left.
      if (++letters > 1 || static_cast<int64_t>(k) < last_letter) return false;
      last_letter = k;
    }
    if (next != text->size()) return false;
    covered |= glyph.share_mask;
  }
  // All length bits must be covered; a full-width cluster is compared against all ones, because
  // shifting by the full width is undefined in C++.
  return covered == (length == kShareMaskBits ? ~uint32_t{0} : (uint32_t{1} << length) - 1);
}

}  // namespace

bool reads_back_through_map(const PositionedGlyph* glyphs, size_t count, const std::vector<uint32_t>& code_points,
                            bool right_to_left) {
  if (count == 0) return false;
  const PositionedGlyph& first = glyphs[0];
  // The first glyph's cluster must be non-empty and lie within the text.
  if (first.cluster_end <= first.cluster || first.cluster_end > code_points.size()) return false;
  if (right_to_left) return reads_back_right_to_left(glyphs, count, code_points);
  // Left to right needs exactly one glyph per code point.
  if (first.cluster_end - first.cluster != count) return false;
  return reads_back_left_to_right(glyphs, count, code_points);
}

std::vector<uint32_t> actual_text_code_points(const std::vector<uint32_t>& code_points,
                                              std::vector<ClusterRange> clusters) {
  // Sorting by begin lets one running index skip code points already emitted; clusters [3,5) and
  // [2,4) emit 2, 3 and 4 once each.
  std::sort(clusters.begin(), clusters.end());
  std::vector<uint32_t> out;
  uint32_t done = 0;  // code points before this are taken (clusters may repeat)
  for (const auto& [begin, end] : clusters) {
    for (uint32_t k = std::max(begin, done); k < end && k < code_points.size(); ++k) {
      const uint32_t c = code_points[k];
      if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
      out.push_back(c);
    }
    done = std::max(done, end);
  }
  return out;
}

std::string actual_text_string(const std::vector<uint32_t>& code_points, std::vector<ClusterRange> clusters) {
  std::string hex;
  for (const uint32_t c : actual_text_code_points(code_points, std::move(clusters))) {
    if (c <= 0xFFFF) {
      append_utf16_unit(hex, c);
    } else {
      // Code points above 0xFFFF become a surrogate pair, so 0x1F600 gives D83D DE00.
      append_utf16_unit(hex, 0xD800 + ((c - 0x10000) >> 10));
      append_utf16_unit(hex, 0xDC00 + (c & 0x3FF));
    }
  }
  // When nothing is left to write, the result is the empty string rather than a bare byte order
  // mark.
  if (hex.empty()) return {};
  return "<FEFF" + hex + ">";
}

}  // namespace Zelvarn
