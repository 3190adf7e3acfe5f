#pragma once
// Checks of the coordinates a caller passes: a NaN places nothing anywhere,
// so a call given one fails with a ValueError that names the argument and
// shows the numbers as Python shows them.
#include <array>
#include <string>

namespace Zelvarn {

// A coordinate as Python would show it, the shortest text that reads back
// as the same float ("nan", "inf", "300.5").
std::string coordinate_text(float v);

// "(x0, y0, x1, y1)" with each coordinate as `coordinate_text` writes it.
std::string rect_text(const std::array<float, 4>& r);

bool has_nan(const std::array<float, 4>& r);
bool all_finite(const std::array<float, 4>& r);

}  // namespace Zelvarn
