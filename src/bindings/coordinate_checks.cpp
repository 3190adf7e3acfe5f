/*
 * Formats rectangle coordinates as text and tests rectangles for NaN or non-finite values.
 * rect_text builds its text from coordinate_text.
 */
#include "bindings/coordinate_checks.h"

#include <charconv>
#include <cmath>

namespace Zelvarn {

std::string coordinate_text(float v) {
  // NaN gets this fixed spelling whatever its sign bit, where to_chars could write "-nan".
  if (std::isnan(v)) return "nan";
  char buf[32];
  // to_chars with no format writes the shortest text that reads back as the same float, such as
  // "300.5" or "inf", and 32 characters are more than any float needs.
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

std::string rect_text(const std::array<float, 4>& r) {
  return "(" + coordinate_text(r[0]) + ", " + coordinate_text(r[1]) + ", " + coordinate_text(r[2]) + ", " +
         coordinate_text(r[3]) + ")";
}

bool has_nan(const std::array<float, 4>& r) {
  return std::isnan(r[0]) || std::isnan(r[1]) || std::isnan(r[2]) || std::isnan(r[3]);
}

bool all_finite(const std::array<float, 4>& r) {
  return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
}

}  // namespace Zelvarn
