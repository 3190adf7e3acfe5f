// The Document methods answered by PDFium: render_page and get_drawings.
// Both hold the interpreter lock throughout and have PDFium open, on each
// call, the bytes the Document read when it was opened (never its file
// again, which may have changed since).
#pragma once

#include <memory>

#include <pybind11/pybind11.h>

#include "pdf/document.h"

namespace Zelvarn {

// {"width", "height", "channels", "stride", "samples"}; raises
// "scale must be > 0" or "render_page_to_bytes failed: " + the reason (a
// result of more than 2 GiB among them), MemoryError when the result's
// bytes cannot be had.
pybind11::dict document_render_page(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                    int page_index, float scale, const pybind11::object& clip);

// One dict per painted path; [] when the document or page cannot be read.
pybind11::list document_get_drawings(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                     int page_index);

}  // namespace Zelvarn
