// Display space: PDF points with the origin at the top-left corner of the
// page as displayed, y growing downward, /Rotate applied as a quarter turn.
// The page matrix maps the user space of text pages into it.
#pragma once

#include <array>
#include <utility>

#include "pdf/document.h"

namespace ZelExtract {
struct ZelTextChar;
}

namespace Zelvarn {

using Matrix6 = std::array<float, 6>;
using Box4 = std::array<float, 4>;

// User space -> display space: the visible box (media box cut by the crop
// box) through turned_box_matrix.
Matrix6 page_matrix(const ZelExtract::ZelPageBox& box);
// The matrix that turns user space by `rotate` rounded to a quarter turn,
// flips y and puts the top-left corner of `box`'s image at the origin (text
// insertion takes it with the crop box alone).
Matrix6 turned_box_matrix(const Box4& box, int rotate);
std::pair<float, float> transform_point(float x, float y, const Matrix6& m);
// Bounding box of the images of the four corners.
Box4 transform_rect(const Box4& box, const Matrix6& m);
Box4 char_quad_bbox(const ZelExtract::ZelTextChar& ch);
// Width and height of the crop box as displayed (never negative).
std::pair<float, float> display_size(const ZelExtract::ZelPageBox& box);

}  // namespace Zelvarn
