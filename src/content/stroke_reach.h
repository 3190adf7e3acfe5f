// How far a stroke paints past the path it strokes: half the line width
// along the path, and at a corner as far as its join reaches. A miter join
// reaches out to half the width times the miter length ratio, which the
// miter limit bounds (a sharper corner is bevelled), so half the width times
// the limit; round and bevel joins stay within half the width, and a
// projecting square cap within half the width times the square root of 2. Text in a render mode that
// strokes and the paths that glyph procedures and pattern cells paint are
// all weighed by this one rule.
#pragma once

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ZelExtract {

// The graphics state's stroke parameters (w, J, j, M, or /LW /LC /LJ /ML).
struct ZelStrokeStyle {
  float line_width = 1.f;
  int line_cap = 0;   // 0 butt, 1 round, 2 projecting square; any other value counts as square
  int line_join = 0;  // 0 miter, 1 round, 2 bevel; any other value counts as a miter
  float miter_limit = 10.f;
};

// A line cap or join as "J" and "j" or /LC and /LJ give it: a value that is
// no number leaves the style as it was; any other is brought into -1..3 and
// truncated.
inline void set_line_cap(ZelStrokeStyle& style, double value) {
  if (std::isfinite(value)) style.line_cap = static_cast<int>(std::clamp(value, -1.0, 3.0));
}
inline void set_line_join(ZelStrokeStyle& style, double value) {
  if (std::isfinite(value)) style.line_join = static_cast<int>(std::clamp(value, -1.0, 3.0));
}

// The stroke entries a graphics state's dictionary (its text) sets: /LW,
// /ML, /LJ and /LC; those it lacks leave the style as it was.
void set_graphics_state_stroke(ZelStrokeStyle& style, std::string_view state);

// How far a projecting square cap's corners reach, in half widths (a little
// over the square root of 2).
inline constexpr float kSquareCapReach = 1.5f;

// How far past its path the stroke may paint, in the space the line width
// is given in (user space at the stroke). Text outlines are closed, so
// their caps never show: pass a style with a butt cap for them.
inline float stroke_reach(const ZelStrokeStyle& style) {
  if (!std::isfinite(style.line_width)) return 0.f;
  const float half = std::fabs(style.line_width) / 2.f;
  const bool round_cap_or_butt = style.line_cap == 0 || style.line_cap == 1;
  float factor = round_cap_or_butt ? 1.f : kSquareCapReach;
  if (style.line_join != 1 && style.line_join != 2) {
    // A limit below 1 means 1; a limit that is no number leaves every
    // corner mitred, which the largest float bounds.
    factor = std::max(factor, std::isfinite(style.miter_limit) ? std::max(style.miter_limit, 1.f) : 1e6f);
  }
  return half * factor;
}

}  // namespace ZelExtract
