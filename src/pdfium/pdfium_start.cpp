// PDFium starts on first use, once per kind of use (rendering, drawings,
// editor documents, the redaction check), each under its own one-time flag;
// PDFium itself ignores a second start. Only rendering arranges for the
// library's end, at process exit, after Python has freed the editor
// documents it still held. This module's own use ends earlier, at the
// interpreter's exit, before any other exit handler can end the library.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include <Python.h>
#include <pybind11/pybind11.h>

#include "pdfium/pdfium_editor.h"
#include "pdfium/pdfium_handles.h"
#include "pdfium/pdfium_memory.h"
#include "pdfium/pdfium_start.h"
#include "pdfium/pdfium_text_reading.h"

namespace py = pybind11;

namespace Zelvarn {
namespace {

std::once_flag rendering_started;
std::once_flag drawings_started;
std::once_flag editor_started;
std::once_flag redaction_check_started;
// Guarded by the interpreter lock, which every caller holds: no std::call_once
// here, since the arrangement calls into Python, which may hand the lock to
// another thread that would then wait on the flag holding the lock (two
// threads starting PDFium at once hung so).
bool end_arranged = false;
std::atomic<bool> use_ended{false};

void destroy_pdfium_at_exit() { pdfium_api().FPDF_DestroyLibrary(); }

// Registers `handler` as the exit handler Python runs next: handlers run
// last registered first.
void register_exit_handler_last(const py::object& handler) {
  py::module_ atexit = py::module_::import("atexit");
  atexit.attr("unregister")(handler);
  atexit.attr("register")(handler);
}

// The exit handler and the hook that moves it last are kept for the life of
// the process: nothing of Python may be freed after the interpreter is gone.
void arrange_end_at_exit() {
  static py::object* handler = new py::object(py::cpp_function([] { end_pdfium_use(); }));
  static py::object* move_last =
      new py::object(py::cpp_function([] { register_exit_handler_last(*handler); }));
  register_exit_handler_last(*handler);
  // The threading module's exit hooks run when the main thread ends, before
  // every exit handler (and before the remaining threads are waited for,
  // which may still use their editors): there the handler moves last, so
  // it also runs before an exit handler that a module imported after
  // PDFium's first start registered (pypdfium2's). Where the hook is
  // missing or the interpreter already exits, the handler stays where it
  // is.
  try {
    py::module_::import("threading").attr("_register_atexit")(*move_last);
  } catch (const py::error_already_set& error) {
    if (error.matches(PyExc_MemoryError)) throw;
  }
}

void require_use_not_ended() {
  if (pdfium_use_ended()) throw std::runtime_error("PDFium has ended: the interpreter is exiting");
  if (end_arranged) return;
  end_arranged = true;
  try {
    arrange_end_at_exit();
  } catch (...) {
    end_arranged = false;
    throw;
  }
}

// A one-page PDF that shows a character in Helvetica, which it does not
// embed.
std::string text_in_a_substituted_font() {
  static const char* const kObjects[] = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 72 24]/Resources<</Font<</F1 4 0 R>>>>/Contents 5 0 R>>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
      "<</Length 30>>\nstream\nBT /F1 12 Tf 4 6 Td (Ab) Tj ET\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 6\n0000000000 65535 f \n";
  int number = 1;
  for (const char* object : kObjects) {
    const std::string offset = std::to_string(pdf.size());
    xref += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
    pdf += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  const std::string xref_offset = std::to_string(pdf.size());
  return pdf + xref + "trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n" + xref_offset + "\n%%EOF\n";
}

// What PDFium builds on the first text it reads and keeps until it ends:
// the list of the system's fonts, made by scanning every font folder when a
// font that is not embedded first needs a substitute, the standard fonts
// and the text page's tables. Built here, when the reserve can be had, so
// that the redaction check does not build it part way through a call, when
// the call's own work may have taken the memory left (PDFium then ends the
// process).
void read_text_in_a_substituted_font(const PdfiumApi& api) {
  require_pdfium_memory(kPdfiumStepReserve);
  const std::string pdf = text_in_a_substituted_font();
  ScopedPdfiumDocument document(api.FPDF_LoadMemDocument64(pdf.data(), pdf.size(), nullptr));
  if (!document) return;
  ScopedPdfiumPage page(api.FPDF_LoadPage(document.get(), 0));
  if (!page) return;
  PdfiumTextPage text;
  read_pdfium_text_page(api, page.get(), text);
}

const PdfiumApi& start_once(std::once_flag& started) {
  require_use_not_ended();
  const PdfiumApi& api = pdfium_api();
  std::call_once(started, [&api] { api.FPDF_InitLibrary(); });
  return api;
}

}  // namespace

bool pdfium_use_ended() {
  // After the exit handlers, another one may have ended PDFium.
  return use_ended.load(std::memory_order_acquire) || (Py_IsInitialized() && _Py_IsFinalizing());
}

void end_pdfium_use() {
  close_open_editor_docs();
  use_ended.store(true, std::memory_order_release);
}

const PdfiumApi& start_pdfium_for_rendering() {
  require_use_not_ended();
  const PdfiumApi& api = pdfium_api();
  std::call_once(rendering_started, [&api] {
    api.FPDF_InitLibrary();
    std::atexit(destroy_pdfium_at_exit);
  });
  return api;
}

const PdfiumApi& start_pdfium_for_drawings() { return start_once(drawings_started); }

const PdfiumApi& start_pdfium_for_editor() { return start_once(editor_started); }

const PdfiumApi& start_pdfium_for_redaction_check() {
  require_use_not_ended();
  const PdfiumApi& api = pdfium_api();
  std::call_once(redaction_check_started, [&api] {
    api.FPDF_InitLibrary();
    read_text_in_a_substituted_font(api);
  });
  return api;
}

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
