/*
 * Maps PDF user space into display space. The visible box is the media box cut by the crop box; it
 * is turned by /Rotate rounded to a quarter turn, y is flipped, and the turned box's top-left
 * corner is moved to the origin. page_matrix composes visible_box and turned_box_matrix,
 * transform_point and transform_rect apply the six-number matrix, and display_size measures the
 * visible box through it.
 */
#include "page_results/display_space.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "content/text_page.h"

namespace Zelvarn {

namespace {

// /Rotate rounded to the nearest quarter turn, in degrees 0, 90, 180 or 270.
int quarter_turn_degrees(int rotate) {
  // Widened to 64 bits so that negating INT_MIN cannot overflow. A negative angle is brought up
  // into range: -90 gives 360 - 90 = 270, and -360 gives 360, which the next line folds to 0.
  int64_t r = rotate;
  if (r < 0) r = 360 - ((-r) % 360);
  if (r >= 360) r %= 360;
  // Adding 45 before the division rounds to the nearest quarter: 44 gives 0, 45 gives 90, and 350
  // gives 360, which is returned as 0.
  const int64_t angle = ((r + 45) / 90) * 90;
  return angle == 360 ? 0 : static_cast<int>(angle);
}

}  // namespace

Matrix6 turned_box_matrix(const Box4& box, int rotate) {
  const int angle = quarter_turn_degrees(rotate);
  const float theta = -static_cast<float>(angle) * 3.1415927f / 180.0f;
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  // For angle 0 this is (1, 0, 0, -1), a plain y flip. The box is mapped without translation
  // first, so the offset can be taken from where it lands.
  const Matrix6 rotation{c, -s, -s, -c, 0.f, 0.f};
  const Box4 turned = transform_rect(box, rotation);
  // For example, box (0, 0, 612, 792) at angle 0 lands on (0, -792, 612, 0), giving the
  // translation (0, 792), so user y 792 becomes display y 0.
  return {c, -s, -s, -c, -turned[0], -turned[1]};
}

Box4 visible_box(const ZelExtract::ZelPageBox& box) {
  Box4 visible{std::max(box.media_box[0], box.crop_box[0]), std::max(box.media_box[1], box.crop_box[1]),
               std::min(box.media_box[2], box.crop_box[2]), std::min(box.media_box[3], box.crop_box[3])};
  if (visible[0] > visible[2] || visible[1] > visible[3]) visible = {0.f, 0.f, 0.f, 0.f};
  // A box narrower or shorter than a point becomes (0, 0, 1, 1), and so does a non-overlapping box
  // after it was zeroed above.
  if (visible[2] - visible[0] < 1.f || visible[3] - visible[1] < 1.f) visible = {0.f, 0.f, 1.f, 1.f};
  return visible;
}

Matrix6 page_matrix(const ZelExtract::ZelPageBox& box) { return turned_box_matrix(visible_box(box), box.rotate); }

std::pair<float, float> transform_point(float x, float y, const Matrix6& m) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

Box4 transform_rect(const Box4& box, const Matrix6& m) {
  const std::pair<float, float> corners[4] = {
      transform_point(box[0], box[1], m), transform_point(box[2], box[1], m),
      transform_point(box[0], box[3], m), transform_point(box[2], box[3], m)};
  Box4 out{corners[0].first, corners[0].second, corners[0].first, corners[0].second};
  for (const auto& [x, y] : corners) {
    out[0] = std::min(out[0], x);
    out[1] = std::min(out[1], y);
    out[2] = std::max(out[2], x);
    out[3] = std::max(out[3], y);
  }
  return out;
}

Box4 char_quad_bbox(const ZelExtract::ZelTextChar& ch) { return ZelExtract::quad_box(ch.quad); }

std::pair<float, float> display_size(const ZelExtract::ZelPageBox& box) {
  // The part of the crop box that lies on the media box, as viewers show
  // the page: a crop box reaching past the media box adds nothing.
  const Box4 r = transform_rect(visible_box(box), page_matrix(box));
  return {std::max(r[2] - r[0], 0.f), std::max(r[3] - r[1], 0.f)};
}

}  // namespace Zelvarn
