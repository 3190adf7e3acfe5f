// The Python class PdfiumEditorDoc over PyPdfiumEditorDoc.
#pragma once

#include <pybind11/pybind11.h>

namespace Zelvarn {

void bind_editor_class(pybind11::module_& m);

}  // namespace Zelvarn
