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

}  // namespace Zelvarn
