// Starting PDFium for each kind of use, and opening the documents that
// rendering and drawings read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdfium/pdfium_api.h"

namespace Zelvarn {

// Loads bytes held in memory, which must stay unchanged while the document is
// open: up to 2 GiB through FPDF_LoadMemDocument, beyond through the 64-bit
// loader (the size parameter of the first is an int).
FPDF_DOCUMENT load_pdfium_memory_document(const PdfiumApi& api, const uint8_t* data, size_t size);

// Opens the PDF of a Document record (`path`, `data` as the record holds
// them) without a password: from `data` when the Document was opened from
// bytes (its path then reads "<memory>"), otherwise the file at `path`.
// A path that names no regular file is refused before PDFium sees it (PDFium
// would wait forever on a FIFO with the interpreter lock held). On failure
// `error` holds PDFium's load error, FPDF_ERR_FILE for a refused path.
FPDF_DOCUMENT load_pdfium_document_of_record(const PdfiumApi& api, const std::string& path,
                                             const std::vector<uint8_t>& data,
                                             unsigned long& error);

// PDFium started under a one-time flag of each kind of use. Rendering's
// start also ends the library at process exit.
const PdfiumApi& start_pdfium_for_rendering();
const PdfiumApi& start_pdfium_for_drawings();
const PdfiumApi& start_pdfium_for_editor();

}  // namespace Zelvarn
