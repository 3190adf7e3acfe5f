// The module function measure_text_width.
#pragma once

#include <pybind11/pybind11.h>

namespace Zelvarn {

void bind_measure_text_width(pybind11::module_& m);

}  // namespace Zelvarn
