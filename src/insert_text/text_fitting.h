// Fitting the lines of one text request to its box: the font size, and
// where the first baseline goes.
//
// Lines run from the top of the box down, 1.2 x size apart. A line is as
// tall as the fonts it shows say (ascender above the baseline, descender
// below), and as wide as its advances plus, with synthesised italic, the
// lean of its ascent (to the right) and of its descent (to the left). Single-line requests (line feeds still break them) that are too
// wide are set smaller until the widest line fits (or, with fit spacing,
// each too wide line is narrowed where it is written), and then until their
// lines fit the box's height. Multiline requests whose broken lines do not
// fit the box get the largest size (within 2%) at which they do, as the
// layout breaks and measures them at that size, every line broken at a
// space; a word wider than the box is split only when keeping words whole
// would set the text below a third of the asked size, and then at the
// largest size at which its pieces fit.
//
// Entry point for the content writer:
//   fit_text_to_box(request, primary slot, fit spacing, layout at a size)
#pragma once

#include <functional>
#include <vector>

#include "insert_text/font_slot.h"
#include "insert_text/insert_requests.h"
#include "insert_text/text_layout.h"

namespace Zelvarn {

// The smallest size text is set at. Below it readers lose characters or
// whole lines (PDFium reads nothing of text at 0.01 pt on a turned page), so
// a request that would be set smaller is refused.
inline constexpr float kSmallestDrawableSize = 0.02f;

// Synthesised italic shears the glyphs of a font without an italic face:
// each point of a glyph moves right by this part of its height above the
// baseline (left by this part of its depth below it).
inline constexpr float kSyntheticItalicShear = 0.2125f;

// The narrowest that fit spacing narrows a line to, as a part of its width.
// PDFium draws glyphs whose text matrix is narrower than 1/32 of its height
// at their full width, far outside their box, whatever the size (measured:
// a scale of 0.0313 is drawn narrowed and 0.0312 is not; with synthesised
// italic's shear, which lengthens the height side, 0.033 and 0.032), while
// poppler draws far narrower text as narrowed (0.0077 tried). Text is
// narrowed no further than this, which leaves room for the shear.
inline constexpr float kNarrowestScale = 0.04f;

// Lays the request's text out at a font size (breaking multiline text to the
// box's width).
using LayoutAtSize = std::function<std::vector<LayoutLine>(float size)>;

// The height of a line above and below its baseline, per point of font size.
struct LineExtent {
  float ascent = 0;
  float descent = 0;
};

// Ascender and descender over units per em of the face a slot shapes and is
// embedded with (0.8 and 0.2 without a face), never below 0.
LineExtent slot_line_extent(const FontSlot& slot);

// The largest extent among the primary slot and the slots the lines show.
LineExtent lines_extent(const FontSlot& primary, const std::vector<LayoutLine>& lines);

// What a request's text is written with. `lines` is empty when there is
// nothing to write.
struct FittedText {
  std::vector<LayoutLine> lines;
  float size = 0;
  float first_baseline = 0;  // display space
  // How far synthesised italic makes a line reach past its advances on
  // the right: the lean of the line's ascent, in points (0 without it).
  float slant_overhang = 0;
  // How far it makes a line reach before its first advance on the left:
  // the lean of the line's descent, in points (0 without it). A line
  // starts this far inside its box.
  float slant_lead = 0;
};

// Lays out the request at its size, fits it to the box and places the first
// baseline. A line with synthesised italic fits with its slant: its width
// and the leans of its ascent and its descent. One line keeps the place it has always had (the em box centred
// in the box) whenever the line lies inside the box there; otherwise it is
// moved the least that brings it inside. Several lines start at the top.
FittedText fit_text_to_box(const TextInsertRequest& request, const FontSlot& primary, bool fit_spacing,
                           const LayoutAtSize& layout_at);

}  // namespace Zelvarn
