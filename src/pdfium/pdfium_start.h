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
// start also ends the library at process exit. The redaction check's start
// also has PDFium build what it keeps from the first text it reads (the
// list of the system's fonts among it), when memory is left for it; else it
// throws PdfiumMemoryShort (pdfium_memory.h) and the next call tries again. Once this module's use of
// PDFium has ended (pdfium_use_ended) they throw std::runtime_error
// ("PDFium has ended: the interpreter is exiting") and call nothing.
const PdfiumApi& start_pdfium_for_rendering();
const PdfiumApi& start_pdfium_for_drawings();
const PdfiumApi& start_pdfium_for_editor();
const PdfiumApi& start_pdfium_for_redaction_check();

// PDFium is one library shared with everything else in the process that
// loads it: pypdfium2 ends it (FPDF_DestroyLibrary) from its Python exit
// handler, whatever documents others still hold open, and a document closed
// after that ends the process. So the first start of any kind registers an
// exit handler that runs before every other one (it moves itself last once
// the interpreter begins to exit, after the other threads' work): it closes
// the documents editors still hold (close_open_editor_docs) and ends this
// module's use of PDFium. From then on, and while the interpreter tears
// itself down, no PDFium call is made: a document left open is dropped with
// the process.
bool pdfium_use_ended();
void end_pdfium_use();

}  // namespace Zelvarn
