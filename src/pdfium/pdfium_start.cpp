// PDFium starts on first use, once per kind of use (rendering, drawings,
// editor documents, the redaction check), each under its own one-time flag;
// PDFium itself ignores a second start. Only rendering arranges for the
// library's end, at process exit, after Python has freed the editor
// documents it still held.
#include <cstdlib>
#include <mutex>

#include "pdfium/pdfium_start.h"

namespace Zelvarn {
namespace {

std::once_flag rendering_started;
std::once_flag drawings_started;
std::once_flag editor_started;
std::once_flag redaction_check_started;

void destroy_pdfium_at_exit() { pdfium_api().FPDF_DestroyLibrary(); }

const PdfiumApi& start_once(std::once_flag& started) {
  const PdfiumApi& api = pdfium_api();
  std::call_once(started, [&api] { api.FPDF_InitLibrary(); });
  return api;
}

}  // namespace

const PdfiumApi& start_pdfium_for_rendering() {
  const PdfiumApi& api = pdfium_api();
  std::call_once(rendering_started, [&api] {
    api.FPDF_InitLibrary();
    std::atexit(destroy_pdfium_at_exit);
  });
  return api;
}

const PdfiumApi& start_pdfium_for_drawings() { return start_once(drawings_started); }

const PdfiumApi& start_pdfium_for_editor() { return start_once(editor_started); }

const PdfiumApi& start_pdfium_for_redaction_check() { return start_once(redaction_check_started); }

FPDF_DOCUMENT load_pdfium_memory_document(const PdfiumApi& api, const uint8_t* data, size_t size,
                                          unsigned long& error) {
  // PDFium is never handed a null buffer, even for zero bytes.
  static const uint8_t empty_buffer[1] = {0};
  if (data == nullptr) data = empty_buffer;
  FPDF_DOCUMENT document = api.FPDF_LoadMemDocument64(data, size, nullptr);
  error = document == nullptr ? api.FPDF_GetLastError() : 0;
  return document;
}

}  // namespace Zelvarn
