// PDFium brings a C++ runtime of its own, and when memory runs out (under a
// limit on the address space) its allocator throws. Such an exception is
// foreign to this module: no handler of a standard type matches it and
// pybind11 finds nothing to translate, so the call would return to Python
// with no error set (a SystemError). Every binding that calls PDFium runs its
// body through run_pdfium_call, which turns a foreign exception into
// MemoryError; the module's own exceptions pass unchanged. PDFium does not
// unwind its own state: what it held stays allocated, so a process that saw
// this error should be ended (the README's advice to render untrusted files
// in a worker process). Call with the interpreter lock held.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>
#include <utility>

#include <pybind11/pybind11.h>

namespace Zelvarn {

// Thrown as a std::bad_alloc, which pybind11 turns into MemoryError with
// this text: memory is exhausted at this point (PDFium keeps what it held),
// and the exception object comes from the runtime's emergency pool, where an
// error_already_set would need fresh allocations and fail as a bare
// std::bad_alloc.
struct PdfiumOutOfMemory : std::bad_alloc {
  const char* what() const noexcept override { return "PDFium ran out of memory"; }
};

[[noreturn]] inline void raise_pdfium_out_of_memory() { throw PdfiumOutOfMemory(); }

template <typename Body>
decltype(auto) run_pdfium_call(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception&) {
    throw;
  } catch (const abi::__forced_unwind&) {
    throw;  // a cancelled thread must finish unwinding
  } catch (...) {
    raise_pdfium_out_of_memory();
  }
}

}  // namespace Zelvarn
