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

#include <Python.h>
#include <pybind11/pybind11.h>

#include "pdfium/pdfium_editor.h"
#include "pdfium/pdfium_start.h"

namespace py = pybind11;

namespace Zelvarn {
namespace {

std::once_flag rendering_started;
std::once_flag drawings_started;
std::once_flag editor_started;
std::once_flag redaction_check_started;
std::once_flag end_arranged;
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
  std::call_once(end_arranged, arrange_end_at_exit);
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
