#include "insert_text/text_fitting.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Zelvarn {

namespace {

constexpr float kLeadFactor = 1.2f;
// Lines broken only at line feeds keep their count at any size: one step by
// the ratio of the box to what they need fits, the rest absorb rounding.
constexpr int kMaxHeightFits = 4;
// The search for multiline text: steps down by the factor the box lacks
// (kLeastShrink at least, kMostShrink at most) until the lines fit, then
// halves the gap between a size that fits and one that does not until they
// lie within kSizeSearchPrecision of each other. Each step is one layout of
// the text.
constexpr float kLeastShrink = 0.9f;
constexpr float kMostShrink = 0.02f;
constexpr int kMaxShrinkRounds = 24;
constexpr float kSizeSearchPrecision = 1.02f;
constexpr int kMaxSearchRounds = 12;
// Below this share of the asked size, multiline text may split a word wider
// than its box rather than be set smaller still.
constexpr float kLeastWholeWordShare = 1.0f / 3.0f;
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

// How far lines set at `size` reach across: the widest, and the leans of
// its ascent (right) and descent (left) with synthesised italic's shear
// `slant`.
float widest_reach(const std::vector<LayoutLine>& lines, const LineExtent& extent, float size, float slant) {
  return widest_line(lines) + slant * (extent.ascent + extent.descent) * size;
}

float block_height(const LineExtent& extent, size_t line_count, float size) {
  return (extent.ascent + extent.descent) * size + static_cast<float>(line_count - 1) * kLeadFactor * size;
}

// Whether some glyph of the lines is drawn with synthesised italic: the
// request asks for italic and the font that shows it has no italic face.
bool synthesises_italic(const TextInsertRequest& request, const FontSlot& primary,
                        const std::vector<LayoutLine>& lines) {
  if (!request.italic) return false;
  if (!primary.italic) return true;
  for (const LayoutLine& line : lines)
    for (const PositionedGlyph& glyph : line.glyphs)
      if (glyph.slot && !glyph.slot->italic) return true;
  return false;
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

namespace {

// The lines of a request laid out at one size, with their extent and the
// shear of synthesised italic they are drawn with (0 without it).
struct SizedLines {
  float size = 0;
  std::vector<LayoutLine> lines;
  LineExtent extent;
  float slant = 0;
};

SizedLines lay_out(const FontSlot& primary, const LayoutAtSize& layout_at, float size, float slant) {
  SizedLines laid{size, layout_at(size), {}, slant};
  laid.extent = lines_extent(primary, laid.lines);
  return laid;
}

float widest_reach(const SizedLines& laid) {
  return widest_reach(laid.lines, laid.extent, laid.size, laid.slant);
}

// Whether the lines fit the box: no taller than it, and no wider when the
// width counts (fit spacing narrows each too wide line where it is written).
bool fits_box(const SizedLines& laid, float w, float h, bool width_counts) {
  if (laid.lines.empty()) return true;
  if (width_counts && widest_reach(laid) > w + kEdgeTolerance) return false;
  return !(block_height(laid.extent, laid.lines.size(), laid.size) > h + kEdgeTolerance);
}

bool splits_a_word(const std::vector<LayoutLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const LayoutLine& line) { return line.ends_inside_word; });
}

// Multiline lines fit when they fit the box, and with `whole_words` when
// every line also breaks at a space.
bool multiline_fits(const SizedLines& laid, float w, float h, bool whole_words) {
  return fits_box(laid, w, h, true) && !(whole_words && splits_a_word(laid.lines));
}

// Multiline text: the largest size below `too_big`'s at which the lines fit
// the box (multiline_fits), within kSizeSearchPrecision. A smaller size
// breaks the text into fewer lines, so scaling by what the box lacks shrinks
// too far; the size is searched between one that fits and one that does
// not, each tried by laying the text out. When no size tried fits, nothing
// with `whole_words`, else the last size tried.
std::optional<SizedLines> largest_fitting_lines(const FontSlot& primary, const LayoutAtSize& layout_at,
                                                SizedLines too_big, float w, float h, bool whole_words) {
  SizedLines fitting = std::move(too_big);
  bool found = false;
  for (int round = 0; round < kMaxShrinkRounds && !found; ++round) {
    const float widest = widest_reach(fitting);
    const float needed = block_height(fitting.extent, fitting.lines.size(), fitting.size);
    float ratio = kLeastShrink;
    if (widest > w && widest > 0) ratio = std::min(ratio, w / widest);
    if (needed > h && needed > 0) ratio = std::min(ratio, h / needed);
    too_big = std::move(fitting);
    fitting = lay_out(primary, layout_at, too_big.size * std::max(ratio, kMostShrink), too_big.slant);
    if (fitting.lines.empty()) return fitting;
    found = multiline_fits(fitting, w, h, whole_words);
  }
  if (!found) {
    if (whole_words) return std::nullopt;
    return fitting;
  }
  for (int round = 0; round < kMaxSearchRounds && too_big.size > fitting.size * kSizeSearchPrecision; ++round) {
    SizedLines middle = lay_out(primary, layout_at, std::sqrt(fitting.size * too_big.size), fitting.slant);
    if (middle.lines.empty()) break;
    if (multiline_fits(middle, w, h, whole_words)) fitting = std::move(middle);
    else too_big = std::move(middle);
  }
  return fitting;
}

// Multiline text keeps its words whole: the largest size up to the asked one
// at which every line breaks at a space and fits the box. Only when that is
// below kLeastWholeWordShare of the asked size may a word wider than the box
// be split, at the largest size at which its pieces fit.
SizedLines fit_multiline(const FontSlot& primary, const LayoutAtSize& layout_at, SizedLines asked, float w,
                         float h) {
  if (multiline_fits(asked, w, h, true)) return asked;
  const float asked_size = asked.size, asked_slant = asked.slant;
  // The search takes the steps it always took while no word is split, so
  // text whose words fit whole gets the size it always got.
  std::optional<SizedLines> whole = largest_fitting_lines(primary, layout_at, std::move(asked), w, h, true);
  if (whole && (whole->lines.empty() || whole->size >= asked_size * kLeastWholeWordShare)) return std::move(*whole);
  SizedLines split = lay_out(primary, layout_at, asked_size, asked_slant);
  if (split.lines.empty() || multiline_fits(split, w, h, false)) return split;
  return std::move(*largest_fitting_lines(primary, layout_at, std::move(split), w, h, false));
}

}  // namespace

FittedText fit_text_to_box(const TextInsertRequest& request, const FontSlot& primary, bool fit_spacing,
                           const LayoutAtSize& layout_at) {
  const float w = request.x1 - request.x0;
  const float h = request.y1 - request.y0;
  FittedText fit;
  fit.size = request.size;
  fit.lines = layout_at(fit.size);
  if (fit.lines.empty()) return fit;
  LineExtent extent = lines_extent(primary, fit.lines);
  const float slant = synthesises_italic(request, primary, fit.lines) ? kSyntheticItalicShear : 0.f;

  if (request.multiline) {
    SizedLines laid = fit_multiline(primary, layout_at, {fit.size, std::move(fit.lines), extent, slant}, w, h);
    fit.size = laid.size;
    fit.lines = std::move(laid.lines);
    extent = laid.extent;
    if (fit.lines.empty()) return fit;
  } else {
    // Lines broken only at line feeds scale with the size: the widest line
    // and its slant decide the width (unless fit spacing narrows it where
    // it is written), then the lines' height.
    if (!fit_spacing) {
      const float widest = widest_reach(fit.lines, extent, fit.size, slant);
      if (widest > w && widest > 0) {
        fit.size = fit.size * (w / widest);
        fit.lines = layout_at(fit.size);
        if (fit.lines.empty()) return fit;
        extent = lines_extent(primary, fit.lines);
      }
    }
    for (int round = 0; round < kMaxHeightFits; ++round) {
      const float needed = block_height(extent, fit.lines.size(), fit.size);
      if (!(needed > h + kEdgeTolerance) || !(needed > 0)) break;
      fit.size = fit.size * (h / needed);
      fit.lines = layout_at(fit.size);
      if (fit.lines.empty()) return fit;
      extent = lines_extent(primary, fit.lines);
    }
  }

  const float size = fit.size;
  fit.slant_overhang = slant * extent.ascent * size;
  fit.slant_lead = slant * extent.descent * size;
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
