#include "pdfium/pdfium_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace Zelvarn {

size_t pdfium_document_reserve(size_t document_bytes) {
  return document_bytes > SIZE_MAX - kPdfiumStepReserve ? SIZE_MAX : kPdfiumStepReserve + document_bytes;
}

bool pdfium_memory_available(size_t bytes) {
  // A writable private mapping counts against a limit on the address space
  // and against the system's commit limit alike; it is never touched, so it
  // costs no pages.
  void* reserve = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserve == MAP_FAILED) return false;
  munmap(reserve, bytes);
  return true;
}

void require_pdfium_memory(size_t bytes) {
  if (!pdfium_memory_available(bytes)) throw PdfiumMemoryShort();
}

}  // namespace Zelvarn
