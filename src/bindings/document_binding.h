// The Python class Document over the engine document.
#pragma once

#include <pybind11/pybind11.h>

namespace Zelvarn {

void bind_document_class(pybind11::module_& m);

}  // namespace Zelvarn
