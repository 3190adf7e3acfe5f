// The Document methods answered by PDFium: render_page and get_drawings.
// Both hold the interpreter lock throughout and open the document's PDF
// anew on each call, from its bytes or its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace Zelvarn {

// {"width", "height", "channels", "stride", "samples"}; raises
// "scale must be > 0" or "render_page_to_bytes failed: " + the reason.
pybind11::dict document_render_page(const std::string& path, const std::vector<uint8_t>& data,
                                    int page_index, float scale, const pybind11::object& clip);

// One dict per painted path; [] when the document or page cannot be read.
pybind11::list document_get_drawings(const std::string& path, const std::vector<uint8_t>& data,
                                     int page_index);

}  // namespace Zelvarn
