// Whether memory is left for PDFium's next step. Where an allocation of
// its own fails PDFium often ends the process (its out-of-memory handler:
// reading a font file while it scans the system's font folders, the buffer
// of a decoded stream), so under a limit on memory a caller asks first and
// refuses the step itself: a reserve of the size the step may take is
// mapped and given back at once.
#pragma once

#include <cstddef>
#include <new>

namespace Zelvarn {

// What one step of reading a page takes at most for an ordinary page, and
// what opening a document takes besides as much again as its bytes.
constexpr size_t kPdfiumStepReserve = size_t{32} << 20;
size_t pdfium_document_reserve(size_t document_bytes);

// Whether `bytes` of address space can be had now.
bool pdfium_memory_available(size_t bytes);

// Thrown when the reserve cannot be had; pybind11 raises it as MemoryError
// with this text.
struct PdfiumMemoryShort : std::bad_alloc {
  const char* what() const noexcept override { return "not enough memory left for PDFium"; }
};

// Throws PdfiumMemoryShort unless `bytes` are available.
void require_pdfium_memory(size_t bytes);

}  // namespace Zelvarn
