// Whether a long text can fit its box at all. Laying text out costs memory
// in proportion to its length, at every size fitting tries, so a text far
// longer than its box can hold at the smallest size drawn would cost
// gigabytes before fitting found that out. Such a text is measured first,
// piece by piece at 1 pt, and refused as soon as what was measured cannot
// fit the box at the smallest size, whatever the size fitting would choose.
//
// The bounds are generous (every line filled to the box's width, no room
// lost to breaking, synthesised italic and stroking left out), so a text
// they refuse can never be drawn, and a text they pass costs memory bounded
// by what its box can hold.
#pragma once

#include <cstddef>
#include <string>

#include "insert_text/font_choice.h"
#include "insert_text/insert_requests.h"

namespace Zelvarn {

// Texts shorter than this (in bytes) are never measured ahead: fitting them
// costs little whatever their box.
inline constexpr size_t kMeasuredAheadBytes = size_t{64} << 10;

// What measuring a text at 1 pt found, in points (ems).
struct MeasuredText {
  double total_advance = 0;  // every glyph's advance
  double widest_line = 0;    // the widest run between line feeds
  size_t line_feeds = 0;
};

// Whether text measured so far can still fit a box of `width` x `height`
// at the smallest size drawn; `multiline` breaks lines to the width,
// `fit_spacing` narrows single lines down to the narrowest scale.
bool may_fit_at_smallest_size(const MeasuredText& measured, float width, float height, bool multiline,
                              bool fit_spacing);

// Measures `text` (prepared) with `resolver` at 1 pt, in pieces, and stops
// as soon as it cannot fit the request's box: false then. Call with the
// shaping lock held.
bool text_may_fit_its_box(const std::string& text, const SlotResolver& resolver, const TextInsertRequest& request,
                          bool fit_spacing);

}  // namespace Zelvarn
