// Starting PDFium for each kind of use, and opening the documents that
// rendering and drawings read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdfium/pdfium_api.h"

namespace Zelvarn {

// Opens the PDF held in `size` bytes at `data` without a password through
// FPDF_LoadMemDocument64. PDFium reads them lazily: they must stay alive and
// unchanged while the document is open. On failure `error` holds PDFium's
// load error.
FPDF_DOCUMENT load_pdfium_memory_document(const PdfiumApi& api, const uint8_t* data, size_t size,
                                          unsigned long& error);

// PDFium started under a one-time flag of each kind of use. Rendering's
// start also ends the library at process exit.
const PdfiumApi& start_pdfium_for_rendering();
const PdfiumApi& start_pdfium_for_drawings();
const PdfiumApi& start_pdfium_for_editor();
const PdfiumApi& start_pdfium_for_redaction_check();

}  // namespace Zelvarn
