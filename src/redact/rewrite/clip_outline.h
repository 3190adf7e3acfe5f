// The clip of a text object written as a path: when a glyph shown in a
// clipping render mode is removed, the text object's clip (the union of the
// outlines of its clipping glyphs, filled by the nonzero rule) is written
// after it as one path and "W n", so that what later drawing shows outside
// the redaction rectangles stays as it was.
//
// The outlines go in as the renderer takes them, curves uncut: a curve cut
// where it crosses a rectangle's edge is flattened otherwise by renderers,
// which moves its edge outside the rectangle. Inside a rectangle, where
// removed glyphs lay, the clip is made whole instead: the part of the
// rectangle over the removed glyphs joins the path wound the way the
// glyphs are, so later drawing shows there as one plain area and not in
// the shapes of the removed glyphs. That part covers every removed glyph
// that lies wholly inside the rectangles, so such a glyph's outline is left
// out of the path (`rects_cover_path`): the clip stays the same, and the
// path no longer draws the removed letters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/glyph_outlines.h"
#include "redact/rewrite/geometry.h"

namespace ZelExtract {

// Closed contours of moves, lines and cubic curves, in one space.
struct ClipPath {
  enum Op : uint8_t { kMove, kLine, kCubic };
  std::vector<Op> ops;
  std::vector<double> xy;  // one point for a move or a line, three for a cubic
};

// Appends the glyph outline mapped by `m` (glyph space to the path's space).
void append_outline(ClipPath& path, const ZelGlyphOutline& outline, const RedactMatrix& m);

// Appends `other`'s contours.
void append_path(ClipPath& path, const ClipPath& other);

// Twice the signed area of the path's control polygons: positive when its
// contours run counterclockwise (winding +1 inside) on the whole.
double signed_area(const ClipPath& path);

// Every contour run the other way round (the same points, the same curves).
void reverse_path(ClipPath& path);

// The box of every point (control points included); false for no point.
bool path_box(const ClipPath& path, RedactRect& box);

// Appends the rectangle as a contour, counterclockwise or clockwise.
void append_rect(ClipPath& path, const RedactRect& rect, bool counterclockwise);

// The nonzero winding number of the path about a point (which must not lie
// on the path).
int winding_number(const ClipPath& path, double x, double y);

// Whether the rectangles (closed, x0 y0 x1 y1 in the path's space) hold
// every point of the path. Judged by control points: each segment, a
// contour's closing line included, lies inside the box of its points (a
// cubic inside the hull of its control points), and each such box must lie
// inside the union of the rectangles. kTooManyRects: no one rectangle holds
// the path's box and more than kMaxRedactClipCoverRects meet it, too many to
// weigh.
enum class RectsCover : uint8_t { kWhole, kNotWhole, kTooManyRects };
RectsCover rects_cover_path(const ClipPath& path, const std::vector<RedactRect>& rects);

// Maps every point by `m`.
void transform_path(ClipPath& path, const RedactMatrix& m);

// Appends the path as content operators: m, l, c and h per contour.
void write_path(std::string& out, const ClipPath& path);

}  // namespace ZelExtract
