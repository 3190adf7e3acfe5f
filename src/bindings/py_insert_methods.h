// The Document methods that add content to pages from JSON requests.
#pragma once

#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "pdf/document.h"

namespace Zelvarn {

// insert_text_to_pages_json (fit_spacing false) and
// insert_text_to_pages_fit_spacing_json (true): the requests are read with
// the interpreter lock held ("JSON parse error: ..." before any change), the
// text is inserted with it released, and the engine's new file image is
// loaded and saved again by PDFium (the engine's bytes when PDFium cannot).
// When the engine produced nothing, the document's own bytes come back: the
// bytes it read when it was opened, whatever became of its file since.
pybind11::bytes document_insert_text_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                          const std::string& json_str, const std::string& fonts_dir,
                                          bool fit_spacing);

// insert_rects_to_pages_json: the requests are read with the interpreter
// lock held ("JSON parse error: ..." before any change), the rectangles are
// drawn with it released, and the engine's new file image is returned as it
// is (empty bytes when it produced none).
pybind11::bytes document_insert_rects_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                           const std::string& json_str);

}  // namespace Zelvarn
