/*
 * Builds, measures and writes clipping paths held as an op list with a flat x,y array beside it,
 * where a move or line takes one point and a cubic takes three. Glyph outlines and rectangles are
 * appended under a matrix, and contours can be reversed or measured by signed area and box. A
 * point's winding number is counted by ray crossings, and write_path emits the ops as content
 * operators with each contour closed. Walks over the ops advance a point cursor by two doubles per
 * point, and contour_starts gives each contour's first op and point; ops before the first move
 * belong to no contour.
 */
#include "redact/clip_outline.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "redact/redact_writers.h"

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
    // The move's point index is k as it stands before this op's points are added.
    if (path.ops[i] == ClipPath::kMove) starts.push_back({i, k});
    k += 2 * points_of(path.ops[i]);
  }
  return starts;
}

double cubic_at(double a, double b, double c, double d, double t) {
  const double u = 1.0 - t;
  // Bernstein form: t = 0 gives a, t = 1 gives d.
  return u * u * u * a + 3.0 * u * u * t * b + 3.0 * u * t * t * c + t * t * t * d;
}

// Signed crossings of the ray from (px, py) towards +x by the segment from
// `from` with the points `p` (one for a line, three for a cubic).
int segment_crossings(const double* from, const double* p, bool cubic, double px, double py) {
  if (!cubic) {
    const double y0 = from[1], y1 = p[1];
    // Half-open in y, so a vertex shared by two edges is counted once and a horizontal edge never
    // counts.
    const bool up = y0 <= py && py < y1, down = y1 <= py && py < y0;
    if (!up && !down) return 0;
    const double x = from[0] + (py - y0) / (y1 - y0) * (p[0] - from[0]);
    // Only crossings right of the point count, +1 rising and -1 falling, so a counterclockwise
    // contour around the point sums to +1.
    return x > px ? (up ? 1 : -1) : 0;
  }
  // A cubic: cut where its y turns, then each piece crosses at most once.
  const double y[4] = {from[1], p[1], p[3], p[5]};
  const double x[4] = {from[0], p[0], p[2], p[4]};
  const double d0 = y[1] - y[0], d1 = y[2] - y[1], d2 = y[3] - y[2];
  // y'(t)/3 = a t² + b t + c, and its roots split the curve into pieces monotone in y.
  const double a = d0 - 2.0 * d1 + d2, b = 2.0 * (d1 - d0), c = d0;
  std::vector<double> bounds{0.0};
  // With no quadratic term the single root is -c/b; with neither term y is taken as monotone over
  // the whole of 0 to 1.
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
    // Roots outside 0 to 1 clamp to an end and give an empty piece, which is skipped.
    double lo = std::clamp(bounds[i], 0.0, 1.0), hi = std::clamp(bounds[i + 1], 0.0, 1.0);
    if (hi <= lo) continue;
    const double ylo = cubic_at(y[0], y[1], y[2], y[3], lo), yhi = cubic_at(y[0], y[1], y[2], y[3], hi);
    const bool up = ylo <= py && py < yhi, down = yhi <= py && py < ylo;
    if (!up && !down) continue;
    // 64 halvings narrow t far below double precision; a monotone piece meets py at most once.
    for (int k = 0; k < 64; ++k) {
      const double mid = 0.5 * (lo + hi);
      const double ym = cubic_at(y[0], y[1], y[2], y[3], mid);
      // This keeps py between y(lo) and y(hi): a rising piece moves lo while below py, a falling
      // piece while at or above it.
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

}  // namespace

void append_outline(ClipPath& path, const ZelGlyphOutline& outline, const RedactMatrix& m) {
  size_t k = 0;
  for (ZelGlyphOutline::Op op : outline.ops) {
    const size_t points = op == ZelGlyphOutline::kCubic ? 3 : 1;
    // An op whose points would run past the outline's data ends the append, keeping only the ops
    // before it.
    if (k + 2 * points > outline.points.size()) break;
    path.ops.push_back(op == ZelGlyphOutline::kMove   ? ClipPath::kMove
                       : op == ZelGlyphOutline::kLine ? ClipPath::kLine
                                                      : ClipPath::kCubic);
    for (size_t i = 0; i < points; ++i, k += 2) {
      const double x = outline.points[k], y = outline.points[k + 1];
      // Affine map with m as [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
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
      // Shoelace term with control points taken as polygon vertices; the closing edge wraps to
      // begin. The sum is twice the area, positive counterclockwise in y-up: the unit square gives
      // 2.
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
    // Walks the ops from the contour's last back to the one after its move, whose point ends the
    // reversed contour.
    for (size_t i = op_end; i-- > op_begin + 1;) {
      const size_t n = 2 * points_of(path.ops[i]);
      const size_t segment_start = segment_end - n;
      const size_t from = segment_start - 2;  // the point the segment starts from
      if (path.ops[i] == ClipPath::kCubic) {
        reversed.ops.push_back(ClipPath::kCubic);
        // Control points in reverse order: move A, line B, cubic C1 C2 D becomes move D, cubic C2
        // C1 B, line A.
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
  // With no point there is no box, and `box` is left untouched.
  if (path.xy.size() < 2) return false;
  double x0 = path.xy[0], y0 = path.xy[1], x1 = x0, y1 = y0;
  // Control points are included; a cubic lies inside their hull, so the box covers the curve,
  // perhaps loosely.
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
  // With r[0] < r[2] and r[1] < r[3] these corners run counterclockwise in y-up, and k = 3, 2, 1
  // walks them clockwise. No closing line is added: write_path's "h" and winding_number's closing
  // segment supply it.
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

// Contours add, so a hole wound opposite to its outline cancels; nonzero means inside under the
// nonzero rule.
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
      // The segment's end point becomes the start of the next one.
      current = &path.xy[k - 2];
    }
    winding += segment_crossings(current, start, false, x, y);  // the closing line
  }
  return winding;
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
    // "h" closes each contour before the next move and the last one after the loop; a path with no
    // ops writes nothing.
    if (op == ClipPath::kMove && open) write_content_line(out, "h");
    for (size_t i = 0; i < 2 * points_of(op); ++i) write_content_number(out, path.xy[k++]);
    write_content_operator(out, op == ClipPath::kMove ? "m" : op == ClipPath::kLine ? "l" : "c");
    open = true;
  }
  if (open) write_content_line(out, "h");
}

}  // namespace ZelExtract
