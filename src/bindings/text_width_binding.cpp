// measure_text_width: five named arguments, the interpreter lock held
// throughout (the body waits for the shaping lock with it).
#include "bindings/text_width_binding.h"

#include <cmath>
#include <limits>
#include <string>

#include "insert_text/text_width.h"

namespace py = pybind11;

namespace Zelvarn {
namespace {

// The size arrives as a double and is narrowed here: a Python float beyond
// the single-precision range becomes infinity (which measures 0.0) instead of
// going through an out-of-range floating conversion.
float narrow_font_size(double size) {
  if (std::isfinite(size) && std::fabs(size) > static_cast<double>(std::numeric_limits<float>::max()))
    return size > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(size);
}

}  // namespace

void bind_measure_text_width(py::module_& m) {
  m.def(
      "measure_text_width",
      [](const std::string& text, const std::string& font_path, double font_size, bool is_bold, bool is_italic) {
        return measure_text_width_impl(text, font_path, narrow_font_size(font_size), is_bold, is_italic);
      },
      "Measure the horizontal pixel width of a text string using HarfBuzz and FreeType.", py::arg("text"),
      py::arg("font_path"), py::arg("font_size"), py::arg("is_bold") = false, py::arg("is_italic") = false);
}

}  // namespace Zelvarn
