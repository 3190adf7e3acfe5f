#include "insert_text/text_fitting.h"

#include <algorithm>
#include <cmath>

namespace Zelvarn {

namespace {

constexpr float kLeadFactor = 1.2f;
// A fit shrinks by the ratio of the box to what the text needs; greedy line
// breaking never gives more lines at a smaller size, so one step fits and
// the rest only absorb rounding.
constexpr int kMaxHeightFits = 4;
// Rounding of single-precision geometry: a line this close to an edge counts
// as inside.
constexpr float kEdgeTolerance = 1e-3f;

FT_Face metrics_face(const FontSlot& slot) { return slot.embedded_face ? slot.embedded_face : slot.face; }

// The ratio the first baseline has always been placed by.
float ascent_ratio(const FontSlot& slot) {
  const FT_Face face = metrics_face(slot);
  if (!face || face->units_per_EM == 0) return 0.8f;
  return static_cast<float>(face->ascender) / static_cast<float>(face->units_per_EM);
}

float widest_line(const std::vector<LayoutLine>& lines) {
  float widest = 0;
  for (const LayoutLine& line : lines) widest = std::max(widest, line.width);
  return widest;
}

float block_height(const LineExtent& extent, size_t line_count, float size) {
  return (extent.ascent + extent.descent) * size + static_cast<float>(line_count - 1) * kLeadFactor * size;
}

}  // namespace

LineExtent slot_line_extent(const FontSlot& slot) {
  const FT_Face face = metrics_face(slot);
  if (!face || face->units_per_EM == 0) return {0.8f, 0.2f};
  const float em = static_cast<float>(face->units_per_EM);
  return {std::max(0.f, static_cast<float>(face->ascender) / em),
          std::max(0.f, -static_cast<float>(face->descender) / em)};
}

LineExtent lines_extent(const FontSlot& primary, const std::vector<LayoutLine>& lines) {
  LineExtent extent = slot_line_extent(primary);
  const FontSlot* seen = &primary;
  for (const LayoutLine& line : lines) {
    for (const PositionedGlyph& glyph : line.glyphs) {
      if (!glyph.slot || glyph.slot == seen) continue;
      seen = glyph.slot;
      const LineExtent other = slot_line_extent(*glyph.slot);
      extent.ascent = std::max(extent.ascent, other.ascent);
      extent.descent = std::max(extent.descent, other.descent);
    }
  }
  return extent;
}

FittedText fit_text_to_box(const TextInsertRequest& request, const FontSlot& primary, bool fit_spacing,
                           const LayoutAtSize& layout_at) {
  const float w = request.x1 - request.x0;
  const float h = request.y1 - request.y0;
  FittedText fit;
  fit.size = request.size;
  fit.lines = layout_at(fit.size);
  if (fit.lines.empty()) return fit;

  // Width: the widest line decides. Multiline text is broken to the width
  // instead; fit spacing narrows each too wide line where it is written.
  if (!request.multiline && !fit_spacing) {
    const float widest = widest_line(fit.lines);
    if (widest > w && widest > 0) {
      fit.size = fit.size * (w / widest);
      fit.lines = layout_at(fit.size);
      if (fit.lines.empty()) return fit;
    }
  }

  // Height: smaller until the lines fit from the top of the box down.
  LineExtent extent = lines_extent(primary, fit.lines);
  for (int round = 0; round < kMaxHeightFits; ++round) {
    const float needed = block_height(extent, fit.lines.size(), fit.size);
    if (!(needed > h + kEdgeTolerance) || !(needed > 0)) break;
    fit.size = fit.size * (h / needed);
    fit.lines = layout_at(fit.size);
    if (fit.lines.empty()) return fit;
    extent = lines_extent(primary, fit.lines);
  }

  const float size = fit.size;
  if (fit.lines.size() > 1) {
    fit.first_baseline = request.y0 + extent.ascent * size;
    return fit;
  }
  float base = std::min(request.y1, request.y0 + std::max(0.0f, (h - size) * 0.5f) + ascent_ratio(primary) * size);
  if (base + extent.descent * size > request.y1 + kEdgeTolerance) base = request.y1 - extent.descent * size;
  if (base - extent.ascent * size < request.y0 - kEdgeTolerance) base = request.y0 + extent.ascent * size;
  fit.first_baseline = base;
  return fit;
}

}  // namespace Zelvarn
