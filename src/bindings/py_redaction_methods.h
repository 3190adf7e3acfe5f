// The Document methods that redact: redact_pages_bytes and redact_pages
// redact many pages on worker threads with the interpreter lock released;
// redact_rects redacts one page on the calling thread, the lock held. A
// rectangle with a NaN coordinate raises ValueError naming its page before
// any work. Every result is read by PDFium before it is returned or written
// (pdfium_redaction_check.h), with the lock held; a result PDFium reads with
// text under a rectangle, or without text clear of them, raises
// RuntimeError and writes nothing.
#pragma once

#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "redact/redact_pages.h"
#include "pdf/document.h"

namespace Zelvarn {

pybind11::bytes document_redact_pages_bytes(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                            const PageRectsMap& page_rects_map);

pybind11::dict document_redact_pages(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                     const std::string& output_pdf, const PageRectsMap& page_rects_map);

// {"scanned_objects", "removed_text_objects", "removed_annotations"}: the
// number of rectangles twice, then 0.
pybind11::dict document_redact_rects(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                     const std::string& output_pdf, int page_index, const RedactRects& rects);

}  // namespace Zelvarn
