// The module entry: a version check, then multi-phase initialisation whose
// exec step registers the doc string, the function and the classes once per
// module name and interpreter.
#include <chrono>
#include <mutex>

#include <pybind11/pybind11.h>

#include "bindings/document_binding.h"
#include "bindings/editor_binding.h"
#include "bindings/text_width_binding.h"
#include "bindings/version_check.h"
#include "insert_text/insertion_at_exit.h"

namespace py = pybind11;

namespace {

int module_exec(PyObject* module_object);

// Runs at the end of the interpreter's finalisation, before the C library's
// exit handlers, among them HarfBuzz's, which free what a daemon thread's
// text insertion may still be shaping with.
void hold_insertion_at_exit() { Zelvarn::hold_text_insertion_for_exit(std::chrono::seconds(30)); }

void bind_module(py::module_& m) {
  m.attr("__doc__") = "Zelvarn Python bridge (Pybind11)";
  Zelvarn::bind_measure_text_width(m);
  Zelvarn::bind_document_class(m);
  Zelvarn::bind_editor_class(m);
}

int module_exec(PyObject* module_object) {
  try {
    py::detail::ensure_internals();
    auto m = py::reinterpret_borrow<py::module_>(module_object);
    if (!py::detail::get_cached_module(py::str(m.attr("__spec__").attr("name")))) {
      static std::once_flag at_exit_once;
      std::call_once(at_exit_once, [] { Py_AtExit(hold_insertion_at_exit); });
      bind_module(m);
      py::detail::cache_completed_module(m);
    }
    return 0;
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
  return -1;
}

PyModuleDef_Slot* module_slots() {
  static py::detail::slots_array slots;
  static std::once_flag once;
  std::call_once(once, [] { slots = py::detail::init_slots(&module_exec); });
  return slots.data();
}

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_zelvarn_core() {
  const char* version = Py_GetVersion();
  if (!Zelvarn::python_version_matches(version, "3.11")) {
    PyErr_Format(PyExc_ImportError,
                 "Python version mismatch: module was compiled for Python %s, but the interpreter "
                 "version is incompatible: %s.",
                 "3.11", version);
    return nullptr;
  }
  try {
    py::detail::ensure_internals();
    static PyModuleDef definition{PyModuleDef_HEAD_INIT, "zelvarn_core", nullptr, 0, nullptr,
                                  module_slots(), nullptr, nullptr, nullptr};
    return PyModuleDef_Init(&definition);
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
  return nullptr;
}
