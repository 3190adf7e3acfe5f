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

// The page as viewers show it: the media box cut by the crop box; (0, 0,
// 1, 1) when they do not overlap or leave less than a point either way.
// Page results, redaction and insertion all measure the page by it.
Box4 visible_box(const ZelExtract::ZelPageBox& box);
// User space -> display space: the visible box through turned_box_matrix.
Matrix6 page_matrix(const ZelExtract::ZelPageBox& box);
// The matrix that turns user space by `rotate` rounded to a quarter turn,
// flips y and puts the top-left corner of `box`'s image at the origin.
Matrix6 turned_box_matrix(const Box4& box, int rotate);
std::pair<float, float> transform_point(float x, float y, const Matrix6& m);
// Bounding box of the images of the four corners.
Box4 transform_rect(const Box4& box, const Matrix6& m);
Box4 char_quad_bbox(const ZelExtract::ZelTextChar& ch);
// Width and height of the visible box as displayed (never negative).
std::pair<float, float> display_size(const ZelExtract::ZelPageBox& box);

}  // namespace Zelvarn
