#include "redact/rewrite/pattern_cells.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_map>

namespace ZelExtract {

namespace {

// A double as a float; beyond the float range, an infinity of its sign (the
// plain conversion would be undefined there).
float narrow(double v) {
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

bool matrix_is_finite(const RedactMatrix& m) {
  return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

// The inverse of `m`; false when it has none.
bool invert(const RedactMatrix& m, RedactMatrix& inverse) {
  const double det = static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2];
  if (det == 0.0 || !std::isfinite(det) || !matrix_is_finite(m)) return false;
  inverse = {narrow(m[3] / det),
             narrow(-m[1] / det),
             narrow(-m[2] / det),
             narrow(m[0] / det),
             narrow((static_cast<double>(m[2]) * m[5] - static_cast<double>(m[3]) * m[4]) / det),
             narrow((static_cast<double>(m[1]) * m[4] - static_cast<double>(m[0]) * m[5]) / det)};
  return matrix_is_finite(inverse);
}

// The tiles along one axis (step `step`) whose copy of [g0, g1] can meet
// [lo, hi]; one more on each side for the rounding of the inverse, as
// every copy is then tested where it lands. A step of 0 (or none usable)
// gives the one tile the cell stands at.
struct TileRange {
  double first = 0.0;
  double last = 0.0;
  double count() const { return last >= first ? last - first + 1.0 : 0.0; }
};

TileRange tiles_along(double lo, double hi, double g0, double g1, float step) {
  if (step == 0.f || !std::isfinite(step)) return {0.0, 0.0};
  double first = 0.0, last = 0.0;
  if (step > 0.f) {
    first = std::ceil((lo - g1) / step);
    last = std::floor((hi - g0) / step);
  } else {
    first = std::ceil((hi - g0) / step);
    last = std::floor((lo - g1) / step);
  }
  if (!std::isfinite(first) || !std::isfinite(last) || last + 2.0 < first) return {0.0, -1.0};
  // Past this, counting tiles by adding 1 would no longer move.
  constexpr double kFarthest = 1e15;
  if (std::fabs(first) > kFarthest || std::fabs(last) > kFarthest) return {-kFarthest, kFarthest};
  return {first - 1.0, last + 1.0};
}

// One painted area as tiles are laid over it: the tiles whose copy of a
// pattern-space box `g` can meet it, and the page-space shift of one step
// along each axis of pattern space.
struct TiledArea {
  TileRange across, up;
  float step_x[2] = {0.f, 0.f};
  float step_y[2] = {0.f, 0.f};

  // False when the paint's base cannot be inverted (nothing of it shows).
  bool lay(const RedactTilingGeometry& tiling, const RedactPatternPaint& paint, const RedactRect& g) {
    RedactMatrix inverse;
    if (!invert(paint.base, inverse)) return false;
    const RedactRect in_pattern = transform_rect_bbox(paint.area, inverse);
    across = tiles_along(in_pattern[0], in_pattern[2], g[0], g[2], tiling.xstep);
    up = tiles_along(in_pattern[1], in_pattern[3], g[1], g[3], tiling.ystep);
    step_x[0] = paint.base[0] * tiling.xstep;
    step_x[1] = paint.base[1] * tiling.xstep;
    step_y[0] = paint.base[2] * tiling.ystep;
    step_y[1] = paint.base[3] * tiling.ystep;
    return true;
  }

  double count() const { return across.count() * up.count(); }

  RedactRect shifted(const RedactRect& r, double i, double j) const {
    const float dx = narrow(i * step_x[0] + j * step_y[0]);
    const float dy = narrow(i * step_x[1] + j * step_y[1]);
    return {r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy};
  }
};

bool meets_any(const RedactRect& box, const std::vector<RedactRect>& rects) {
  for (const RedactRect& r : rects) {
    if (rects_meet(box, r)) return true;
  }
  return false;
}

// True when `seen`, the part of `box` inside an area, is more than an edge
// the two share: along each axis where the box has extent, so has `seen`.
bool overlaps(const RedactRect& box, const RedactRect& seen) {
  if (rect_is_empty(seen)) return false;
  if (box[2] > box[0] && !(seen[2] > seen[0])) return false;
  if (box[3] > box[1] && !(seen[3] > seen[1])) return false;
  return true;
}

// The box shrunk by a tenth of its width and height on every side, as the
// glyph test shrinks glyph boxes.
RedactRect shrunk(const RedactRect& r) {
  const float dx = (r[2] - r[0]) * 0.1f;
  const float dy = (r[3] - r[1]) * 0.1f;
  return {r[0] + dx, r[1] + dy, r[2] - dx, r[3] - dy};
}

RedactMatrix translation(double x, double y) {
  return {1.f, 0.f, 0.f, 1.f, narrow(x), narrow(y)};
}

}  // namespace

RedactRect union_rect(const RedactRect& a, const RedactRect& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

RedactRect intersect_rect(const RedactRect& a, const RedactRect& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

bool rect_is_empty(const RedactRect& r) { return !(r[0] <= r[2] && r[1] <= r[3]); }

bool rect_is_finite(const RedactRect& r) {
  return std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); });
}

RedactPaintOp classify_paint_operator(std::string_view w) {
  switch (w.size()) {
    case 1:
      switch (w[0]) {
        case 'g': case 'k': return RedactPaintOp::kFillColor;
        case 'G': case 'K': return RedactPaintOp::kStrokeColor;
        case 'w': return RedactPaintOp::kLineWidth;
        case 'M': return RedactPaintOp::kMiterLimit;
        case 'j': return RedactPaintOp::kLineJoin;
        case 'J': return RedactPaintOp::kLineCap;
        case 'm': case 'l': return RedactPaintOp::kMoveLine;
        case 'c': return RedactPaintOp::kCurve;
        case 'v': case 'y': return RedactPaintOp::kShortCurve;
        case 'f': case 'F': return RedactPaintOp::kFill;
        case 'S': case 's': return RedactPaintOp::kStroke;
        case 'B': case 'b': return RedactPaintOp::kFillStroke;
        case 'n': return RedactPaintOp::kEndPath;
        default: return RedactPaintOp::kOther;
      }
    case 2:
      if (w == "re") return RedactPaintOp::kRectangle;
      if (w == "rg" || w == "cs" || w == "sc") return RedactPaintOp::kFillColor;
      if (w == "RG" || w == "CS" || w == "SC") return RedactPaintOp::kStrokeColor;
      if (w == "f*") return RedactPaintOp::kFill;
      if (w == "B*" || w == "b*") return RedactPaintOp::kFillStroke;
      return RedactPaintOp::kOther;
    case 3:
      if (w == "scn") return RedactPaintOp::kFillColor;
      if (w == "SCN") return RedactPaintOp::kStrokeColor;
      return RedactPaintOp::kOther;
    default:
      return RedactPaintOp::kOther;
  }
}

RedactCopyVerdict judge_cell_glyph(const RedactTilingGeometry& tiling, const std::vector<RedactPatternPaint>& paints,
                                   const RedactRect& box, const std::vector<RedactRect>& rects, size_t& copies_left) {
  // The whole box: the shrunk one grown back by the tenth taken off each
  // side (an eighth of what is left).
  const float grow_x = (box[2] - box[0]) * 0.125f;
  const float grow_y = (box[3] - box[1]) * 0.125f;
  RedactRect whole{box[0] - grow_x, box[1] - grow_y, box[2] + grow_x, box[3] + grow_y};
  if (tiling.has_bbox) whole = intersect_rect(whole, tiling.bbox);
  if (rect_is_empty(whole)) return RedactCopyVerdict::kKeep;  // outside the cell: never drawn
  if (!rect_is_finite(whole)) return RedactCopyVerdict::kTooMany;

  bool under = false;
  bool outside = false;
  for (const RedactPatternPaint& paint : paints) {
    if (copies_left == 0) return RedactCopyVerdict::kTooMany;
    --copies_left;
    TiledArea tiles;
    if (!tiles.lay(tiling, paint, whole)) continue;
    const double count = tiles.count();
    if (count > static_cast<double>(copies_left)) return RedactCopyVerdict::kTooMany;
    copies_left -= static_cast<size_t>(count);
    const RedactRect at_origin = transform_rect_bbox(whole, paint.base);
    for (double i = tiles.across.first; i <= tiles.across.last; ++i) {
      for (double j = tiles.up.first; j <= tiles.up.last; ++j) {
        const RedactRect copy = tiles.shifted(at_origin, i, j);
        const RedactRect seen = intersect_rect(copy, paint.area);
        if (!overlaps(copy, seen)) continue;
        // What shows of the copy is tested as a glyph box is.
        (meets_any(shrunk(seen), rects) ? under : outside) = true;
        if (under && outside) return RedactCopyVerdict::kConflict;
      }
    }
  }
  return under ? RedactCopyVerdict::kRemove : RedactCopyVerdict::kKeep;
}

bool place_inner_paint(const RedactTilingGeometry& outer, const std::vector<RedactPatternPaint>& outer_paints,
                       const RedactPatternPaint& inner, std::vector<RedactPatternPaint>& out, size_t& left) {
  RedactRect area = inner.area;
  if (outer.has_bbox) area = intersect_rect(area, outer.bbox);
  if (rect_is_empty(area)) return true;
  if (!rect_is_finite(area) || !matrix_is_finite(inner.base)) return false;
  for (const RedactPatternPaint& paint : outer_paints) {
    if (left == 0) return false;
    --left;
    TiledArea tiles;
    if (!tiles.lay(outer, paint, area)) continue;
    const double count = tiles.count();
    if (count > static_cast<double>(left)) return false;
    left -= static_cast<size_t>(count);
    const RedactRect at_origin = transform_rect_bbox(area, paint.base);
    for (double i = tiles.across.first; i <= tiles.across.last; ++i) {
      for (double j = tiles.up.first; j <= tiles.up.last; ++j) {
        const RedactRect copy = tiles.shifted(at_origin, i, j);
        const RedactRect seen = intersect_rect(copy, paint.area);
        if (!overlaps(copy, seen)) continue;
        RedactPatternPaint placed;
        placed.base = concat_matrix(concat_matrix(inner.base, translation(i * outer.xstep, j * outer.ystep)), paint.base);
        placed.area = seen;
        out.push_back(placed);
      }
    }
  }
  return true;
}

bool place_nested_patterns(const std::vector<RedactPatternJob*>& jobs, size_t& left) {
  // Each cell is followed once every cell that paints with its pattern has
  // been: then its own paints are complete.
  std::unordered_map<const RedactPatternJob*, size_t> painters;
  for (const RedactPatternJob* job : jobs) {
    for (const RedactInnerPaint& inner : job->inner) ++painters[inner.pattern];
  }
  std::deque<RedactPatternJob*> ready;
  for (RedactPatternJob* job : jobs) {
    if (painters[job] == 0) ready.push_back(job);
  }
  size_t followed = 0;
  while (!ready.empty()) {
    RedactPatternJob* job = ready.front();
    ready.pop_front();
    ++followed;
    for (const RedactInnerPaint& inner : job->inner) {
      if (!place_inner_paint(job->tiling, job->paints, inner.paint, inner.pattern->paints, left)) return false;
      if (--painters[inner.pattern] == 0) ready.push_back(inner.pattern);
    }
  }
  return followed == jobs.size();
}

}  // namespace ZelExtract
