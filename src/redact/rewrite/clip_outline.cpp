#include "redact/rewrite/clip_outline.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "pdf/resource_limits.h"
#include "redact/tokens/writers.h"

namespace ZelExtract {

namespace {

size_t points_of(ClipPath::Op op) { return op == ClipPath::kCubic ? 3 : 1; }

// The first index of each contour's move in `ops`, and where its points
// start in `xy`.
struct ContourStart {
  size_t op = 0;
  size_t point = 0;
};

std::vector<ContourStart> contour_starts(const ClipPath& path) {
  std::vector<ContourStart> starts;
  size_t k = 0;
  for (size_t i = 0; i < path.ops.size(); ++i) {
    if (path.ops[i] == ClipPath::kMove) starts.push_back({i, k});
    k += 2 * points_of(path.ops[i]);
  }
  return starts;
}

double cubic_at(double a, double b, double c, double d, double t) {
  const double u = 1.0 - t;
  return u * u * u * a + 3.0 * u * u * t * b + 3.0 * u * t * t * c + t * t * t * d;
}

// Signed crossings of the ray from (px, py) towards +x by the segment from
// `from` with the points `p` (one for a line, three for a cubic).
int segment_crossings(const double* from, const double* p, bool cubic, double px, double py) {
  if (!cubic) {
    const double y0 = from[1], y1 = p[1];
    const bool up = y0 <= py && py < y1, down = y1 <= py && py < y0;
    if (!up && !down) return 0;
    const double x = from[0] + (py - y0) / (y1 - y0) * (p[0] - from[0]);
    return x > px ? (up ? 1 : -1) : 0;
  }
  // A cubic: cut where its y turns, then each piece crosses at most once.
  const double y[4] = {from[1], p[1], p[3], p[5]};
  const double x[4] = {from[0], p[0], p[2], p[4]};
  const double d0 = y[1] - y[0], d1 = y[2] - y[1], d2 = y[3] - y[2];
  const double a = d0 - 2.0 * d1 + d2, b = 2.0 * (d1 - d0), c = d0;
  std::vector<double> bounds{0.0};
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) bounds.push_back(-c / b);
  } else if (const double disc = b * b - 4.0 * a * c; disc >= 0.0) {
    const double r = std::sqrt(disc);
    bounds.push_back((-b - r) / (2.0 * a));
    bounds.push_back((-b + r) / (2.0 * a));
  }
  bounds.push_back(1.0);
  std::sort(bounds.begin(), bounds.end());
  int crossings = 0;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    double lo = std::clamp(bounds[i], 0.0, 1.0), hi = std::clamp(bounds[i + 1], 0.0, 1.0);
    if (hi <= lo) continue;
    const double ylo = cubic_at(y[0], y[1], y[2], y[3], lo), yhi = cubic_at(y[0], y[1], y[2], y[3], hi);
    const bool up = ylo <= py && py < yhi, down = yhi <= py && py < ylo;
    if (!up && !down) continue;
    for (int k = 0; k < 64; ++k) {
      const double mid = 0.5 * (lo + hi);
      const double ym = cubic_at(y[0], y[1], y[2], y[3], mid);
      if ((ym < py) == up) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    if (cubic_at(x[0], x[1], x[2], x[3], 0.5 * (lo + hi)) > px) crossings += up ? 1 : -1;
  }
  return crossings;
}

// A closed box in double precision.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

bool box_holds(const Box& outer, const Box& inner) {
  return outer.x0 <= inner.x0 && inner.x1 <= outer.x1 && outer.y0 <= inner.y0 && inner.y1 <= outer.y1;
}

bool boxes_meet(const Box& a, const Box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool box_holds_point(const Box& b, double x, double y) { return b.x0 <= x && x <= b.x1 && b.y0 <= y && y <= b.y1; }

void extend_box(Box& b, double x, double y) {
  b.x0 = std::min(b.x0, x);
  b.y0 = std::min(b.y0, y);
  b.x1 = std::max(b.x1, x);
  b.y1 = std::max(b.y1, y);
}

// The union of a few rectangles over one box, cut by their edges. On each
// axis slot 2i is the edge lines[i] and slot 2i + 1 the open span from it to
// the next edge; a piece is a pair of slots (a point, an open segment or an
// open cell). No edge crosses a piece, so each lies wholly inside the union
// or wholly outside it, and a box inside the cut one lies inside the union
// exactly when every piece it meets does: the pieces outside are counted in
// prefix sums, so each box is weighed in two searches and four lookups.
struct UnionGrid {
  std::vector<double> xs, ys;
  size_t nx = 0, ny = 0;         // slots per axis
  std::vector<uint32_t> outside;  // (nx + 1) x (ny + 1): pieces outside in the slots before (i, j)
};

std::vector<double> grid_lines(double lo, double hi, const std::vector<Box>& rects, bool x_axis) {
  std::vector<double> lines{lo, hi};
  for (const Box& r : rects) {
    for (double v : {x_axis ? r.x0 : r.y0, x_axis ? r.x1 : r.y1}) {
      if (lo < v && v < hi) lines.push_back(v);
    }
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

// The slot of `v`, which lies from the first line to the last.
size_t slot_of(const std::vector<double>& lines, double v) {
  const auto at = std::lower_bound(lines.begin(), lines.end(), v);
  const size_t i = static_cast<size_t>(at - lines.begin());
  return *at == v ? 2 * i : 2 * i - 1;
}

UnionGrid union_grid(const Box& area, const std::vector<Box>& rects) {
  UnionGrid g;
  g.xs = grid_lines(area.x0, area.x1, rects, true);
  g.ys = grid_lines(area.y0, area.y1, rects, false);
  g.nx = 2 * g.xs.size() - 1;
  g.ny = 2 * g.ys.size() - 1;
  const size_t stride = g.ny + 1;
  // How many rectangles hold each piece: marked at the corners of each
  // rectangle's slots, then summed.
  std::vector<int32_t> holders((g.nx + 1) * stride, 0);
  for (const Box& r : rects) {
    const size_t i0 = r.x0 <= area.x0 ? 0 : slot_of(g.xs, r.x0);
    const size_t i1 = (r.x1 >= area.x1 ? g.nx - 1 : slot_of(g.xs, r.x1)) + 1;
    const size_t j0 = r.y0 <= area.y0 ? 0 : slot_of(g.ys, r.y0);
    const size_t j1 = (r.y1 >= area.y1 ? g.ny - 1 : slot_of(g.ys, r.y1)) + 1;
    ++holders[i0 * stride + j0];
    --holders[i1 * stride + j0];
    --holders[i0 * stride + j1];
    ++holders[i1 * stride + j1];
  }
  g.outside.assign((g.nx + 1) * stride, 0);
  std::vector<int32_t> column(g.ny, 0);  // running sums of `holders` down each slot of y
  for (size_t i = 0; i < g.nx; ++i) {
    int32_t held = 0;
    for (size_t j = 0; j < g.ny; ++j) {
      column[j] += holders[i * stride + j];
      held += column[j];
      const uint32_t out = held > 0 ? 0 : 1;
      g.outside[(i + 1) * stride + j + 1] =
          out + g.outside[i * stride + j + 1] + g.outside[(i + 1) * stride + j] - g.outside[i * stride + j];
    }
  }
  return g;
}

// True when every piece the box (inside the grid's area) meets lies inside
// the union.
bool grid_holds(const UnionGrid& g, const Box& b) {
  const size_t i0 = slot_of(g.xs, b.x0), i1 = slot_of(g.xs, b.x1) + 1;
  const size_t j0 = slot_of(g.ys, b.y0), j1 = slot_of(g.ys, b.y1) + 1;
  const size_t stride = g.ny + 1;
  return g.outside[i1 * stride + j1] + g.outside[i0 * stride + j0] ==
         g.outside[i0 * stride + j1] + g.outside[i1 * stride + j0];
}

}  // namespace

void append_outline(ClipPath& path, const ZelGlyphOutline& outline, const RedactMatrix& m) {
  size_t k = 0;
  for (ZelGlyphOutline::Op op : outline.ops) {
    const size_t points = op == ZelGlyphOutline::kCubic ? 3 : 1;
    if (k + 2 * points > outline.points.size()) break;
    path.ops.push_back(op == ZelGlyphOutline::kMove   ? ClipPath::kMove
                       : op == ZelGlyphOutline::kLine ? ClipPath::kLine
                                                      : ClipPath::kCubic);
    for (size_t i = 0; i < points; ++i, k += 2) {
      const double x = outline.points[k], y = outline.points[k + 1];
      path.xy.push_back(static_cast<double>(m[0]) * x + static_cast<double>(m[2]) * y + m[4]);
      path.xy.push_back(static_cast<double>(m[1]) * x + static_cast<double>(m[3]) * y + m[5]);
    }
  }
}

void append_path(ClipPath& path, const ClipPath& other) {
  path.ops.insert(path.ops.end(), other.ops.begin(), other.ops.end());
  path.xy.insert(path.xy.end(), other.xy.begin(), other.xy.end());
}

double signed_area(const ClipPath& path) {
  double area = 0.0;
  const std::vector<ContourStart> starts = contour_starts(path);
  for (size_t c = 0; c < starts.size(); ++c) {
    const size_t begin = starts[c].point;
    const size_t end = c + 1 < starts.size() ? starts[c + 1].point : path.xy.size();
    for (size_t i = begin; i + 1 < end; i += 2) {
      const size_t next = i + 2 < end ? i + 2 : begin;
      area += path.xy[i] * path.xy[next + 1] - path.xy[next] * path.xy[i + 1];
    }
  }
  return area;
}

void reverse_path(ClipPath& path) {
  ClipPath reversed;
  const std::vector<ContourStart> starts = contour_starts(path);
  for (size_t c = 0; c < starts.size(); ++c) {
    const size_t op_begin = starts[c].op;
    const size_t op_end = c + 1 < starts.size() ? starts[c + 1].op : path.ops.size();
    const size_t point_end = c + 1 < starts.size() ? starts[c + 1].point : path.xy.size();
    // The contour's last point starts it; each segment is then walked from
    // its end back to its start, a cubic's control points swapped.
    reversed.ops.push_back(ClipPath::kMove);
    reversed.xy.push_back(path.xy[point_end - 2]);
    reversed.xy.push_back(path.xy[point_end - 1]);
    size_t segment_end = point_end;
    for (size_t i = op_end; i-- > op_begin + 1;) {
      const size_t n = 2 * points_of(path.ops[i]);
      const size_t segment_start = segment_end - n;
      const size_t from = segment_start - 2;  // the point the segment starts from
      if (path.ops[i] == ClipPath::kCubic) {
        reversed.ops.push_back(ClipPath::kCubic);
        for (size_t p : {segment_start + 2, segment_start}) {
          reversed.xy.push_back(path.xy[p]);
          reversed.xy.push_back(path.xy[p + 1]);
        }
      } else {
        reversed.ops.push_back(ClipPath::kLine);
      }
      reversed.xy.push_back(path.xy[from]);
      reversed.xy.push_back(path.xy[from + 1]);
      segment_end = segment_start;
    }
  }
  path = std::move(reversed);
}

bool path_box(const ClipPath& path, RedactRect& box) {
  if (path.xy.size() < 2) return false;
  double x0 = path.xy[0], y0 = path.xy[1], x1 = x0, y1 = y0;
  for (size_t i = 0; i + 1 < path.xy.size(); i += 2) {
    x0 = std::min(x0, path.xy[i]);
    x1 = std::max(x1, path.xy[i]);
    y0 = std::min(y0, path.xy[i + 1]);
    y1 = std::max(y1, path.xy[i + 1]);
  }
  box = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
  return true;
}

void append_rect(ClipPath& path, const RedactRect& r, bool counterclockwise) {
  const double corners[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
  path.ops.push_back(ClipPath::kMove);
  path.xy.push_back(corners[0][0]);
  path.xy.push_back(corners[0][1]);
  for (int i = 1; i < 4; ++i) {
    const int k = counterclockwise ? i : 4 - i;
    path.ops.push_back(ClipPath::kLine);
    path.xy.push_back(corners[k][0]);
    path.xy.push_back(corners[k][1]);
  }
}

int winding_number(const ClipPath& path, double x, double y) {
  int winding = 0;
  const std::vector<ContourStart> starts = contour_starts(path);
  for (size_t c = 0; c < starts.size(); ++c) {
    const size_t op_end = c + 1 < starts.size() ? starts[c + 1].op : path.ops.size();
    const double* start = &path.xy[starts[c].point];
    const double* current = start;
    size_t k = starts[c].point + 2;
    for (size_t i = starts[c].op + 1; i < op_end; ++i) {
      const bool cubic = path.ops[i] == ClipPath::kCubic;
      const double* p = &path.xy[k];
      winding += segment_crossings(current, p, cubic, x, y);
      k += 2 * points_of(path.ops[i]);
      current = &path.xy[k - 2];
    }
    winding += segment_crossings(current, start, false, x, y);  // the closing line
  }
  return winding;
}

RectsCover rects_cover_path(const ClipPath& path, const std::vector<RedactRect>& rects) {
  if (path.xy.size() < 2) return RectsCover::kWhole;
  Box area{path.xy[0], path.xy[1], path.xy[0], path.xy[1]};
  for (size_t i = 0; i + 1 < path.xy.size(); i += 2) {
    if (!std::isfinite(path.xy[i]) || !std::isfinite(path.xy[i + 1])) return RectsCover::kNotWhole;
    extend_box(area, path.xy[i], path.xy[i + 1]);
  }
  std::vector<Box> meeting;
  for (const RedactRect& r : rects) {
    const Box b{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
    if (!boxes_meet(b, area)) continue;
    if (box_holds(b, area)) return RectsCover::kWhole;
    meeting.push_back(b);
  }
  if (meeting.empty()) return RectsCover::kNotWhole;
  if (meeting.size() > kMaxRedactClipCoverRects) {
    // Too many to weigh, unless a point the outline passes through lies
    // outside them all (the ends of its segments do).
    size_t k = 0;
    for (ClipPath::Op op : path.ops) {
      k += 2 * points_of(op);
      if (k > path.xy.size()) break;
      const double x = path.xy[k - 2], y = path.xy[k - 1];
      if (std::none_of(meeting.begin(), meeting.end(), [&](const Box& b) { return box_holds_point(b, x, y); })) {
        return RectsCover::kNotWhole;
      }
    }
    return RectsCover::kTooManyRects;
  }
  const UnionGrid grid = union_grid(area, meeting);
  // Each segment's box, from the point it starts at; each contour closes
  // with a line back to its move.
  size_t k = 0;
  bool open = false;
  double start_x = 0, start_y = 0, x = 0, y = 0;
  for (ClipPath::Op op : path.ops) {
    const size_t n = points_of(op);
    if (k + 2 * n > path.xy.size()) break;
    if (op == ClipPath::kMove) {
      if (open && !grid_holds(grid, Box{std::min(x, start_x), std::min(y, start_y), std::max(x, start_x),
                                        std::max(y, start_y)})) {
        return RectsCover::kNotWhole;
      }
      start_x = path.xy[k];
      start_y = path.xy[k + 1];
      open = true;
    } else {
      Box segment{x, y, x, y};
      if (!open) segment = Box{path.xy[k], path.xy[k + 1], path.xy[k], path.xy[k + 1]};
      for (size_t p = 0; p < n; ++p) extend_box(segment, path.xy[k + 2 * p], path.xy[k + 2 * p + 1]);
      if (!grid_holds(grid, segment)) return RectsCover::kNotWhole;
    }
    k += 2 * n;
    x = path.xy[k - 2];
    y = path.xy[k - 1];
  }
  if (open && !grid_holds(grid, Box{std::min(x, start_x), std::min(y, start_y), std::max(x, start_x),
                                    std::max(y, start_y)})) {
    return RectsCover::kNotWhole;
  }
  return RectsCover::kWhole;
}

void transform_path(ClipPath& path, const RedactMatrix& m) {
  for (size_t i = 0; i + 1 < path.xy.size(); i += 2) {
    const double x = path.xy[i], y = path.xy[i + 1];
    path.xy[i] = static_cast<double>(m[0]) * x + static_cast<double>(m[2]) * y + m[4];
    path.xy[i + 1] = static_cast<double>(m[1]) * x + static_cast<double>(m[3]) * y + m[5];
  }
}

void write_path(std::string& out, const ClipPath& path) {
  size_t k = 0;
  bool open = false;
  for (ClipPath::Op op : path.ops) {
    if (op == ClipPath::kMove && open) write_content_line(out, "h");
    for (size_t i = 0; i < 2 * points_of(op); ++i) write_content_number(out, path.xy[k++]);
    write_content_operator(out, op == ClipPath::kMove ? "m" : op == ClipPath::kLine ? "l" : "c");
    open = true;
  }
  if (open) write_content_line(out, "h");
}

}  // namespace ZelExtract
