// Insertion display space: display space of the page results (the visible
// box as shown, y growing downward). Requests come in this space and are
// written in user space through the inverse of page_insert_matrix.
#pragma once

#include <array>
#include <utility>

#include "page_results/display_space.h"
#include "pdf/document.h"

namespace Zelvarn {

// [a b c d e f]: (x, y) -> (a x + c y + e, b x + d y + f); points go through
// transform_point of page_results/display_space.h.
using InsertMatrix = Matrix6;

// PDF user space -> insertion display space: page_matrix, so that a
// rectangle taken from page_rect or a page result lands where it was read.
InsertMatrix page_insert_matrix(const ZelExtract::ZelPageBox& box);
// The inverse; the identity when the determinant is exactly 0.
InsertMatrix invert_matrix(const InsertMatrix& m);

// How text stands on a page, in user space: `along` is the direction of
// display space's x axis (where a line runs for the reader) and `up` that of
// display space's upward y axis, both the linear part of `to_user` rounded
// to the quarter turn it is. A glyph drawn with these axes reads upright
// however the page is turned. `turned` is false on a page shown as stored,
// where they are (1, 0) and (0, 1).
struct TextFrame {
  float along_x = 1, along_y = 0;
  float up_x = 0, up_y = 1;
  bool turned = false;
};
TextFrame text_frame(const InsertMatrix& to_user);

}  // namespace Zelvarn
