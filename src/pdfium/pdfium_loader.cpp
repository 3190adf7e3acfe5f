// Opens the PDFium shared library on first use. The module itself never links
// against PDFium, so it imports and extracts text where PDFium is absent; only
// the calls that need PDFium fail, with a message naming what is missing.
//
// Where the library is looked for, in order:
//   1. the file named by the environment variable ZELVARN_PDFIUM_LIBRARY
//      (when set, nothing else is tried, so a wrong value is reported);
//   2. libpdfium.so in the folder of the pypdfium2_raw package, located by
//      importlib without importing it (pypdfium2 ships the library there);
//   3. the plain name libpdfium.so, resolved by the dynamic linker.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "pdfium/pdfium_api.h"

namespace py = pybind11;

namespace Zelvarn {
namespace {

constexpr const char* kLibraryName = "libpdfium.so";
constexpr const char* kPathVariable = "ZELVARN_PDFIUM_LIBRARY";

std::atomic<const PdfiumApi*> loaded_api{nullptr};
std::mutex load_mutex;

// Folders of the pypdfium2_raw package, found without importing it (an
// import would load the library a second time through another binding).
std::vector<std::string> pypdfium2_raw_folders() {
  std::vector<std::string> folders;
  try {
    py::object spec = py::module_::import("importlib.util").attr("find_spec")("pypdfium2_raw");
    if (spec.is_none()) return folders;
    py::object locations = spec.attr("submodule_search_locations");
    if (locations.is_none()) return folders;
    for (py::handle folder : locations) folders.push_back(py::str(folder).cast<std::string>());
  } catch (const py::error_already_set& error) {
    // Memory running out is no missing package: MemoryError, not a
    // misleading "not found".
    if (error.matches(PyExc_MemoryError)) throw;
    // A broken installation counts as no package; the error says what to do.
  }
  return folders;
}

std::string dl_error_text() {
  const char* text = dlerror();
  return text ? std::string(text) : std::string("unknown error");
}

// Resolves every function or throws naming the first one missing.
std::unique_ptr<PdfiumApi> resolve_functions(void* handle, const std::string& where) {
  auto api = std::make_unique<PdfiumApi>();
#define ZEL_PDFIUM_RESOLVE(result, name, params)                                          \
  api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name));                \
  if (api->name == nullptr)                                                               \
    throw std::runtime_error("The PDFium library " + where + " lacks the function " #name);
  ZEL_PDFIUM_FUNCTIONS(ZEL_PDFIUM_RESOLVE)
#undef ZEL_PDFIUM_RESOLVE
  return api;
}

const PdfiumApi* open_library(const std::vector<std::string>& candidates, bool from_variable) {
  std::string last_error;
  for (const std::string& candidate : candidates) {
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      last_error = dl_error_text();
      continue;
    }
    try {
      return resolve_functions(handle, candidate).release();
    } catch (...) {
      dlclose(handle);
      throw;
    }
  }
  if (from_variable) {
    throw std::runtime_error(std::string("Cannot load the PDFium library named by ") +
                             kPathVariable + " (" + candidates.front() + "): " + last_error);
  }
  throw std::runtime_error(
      std::string("PDFium library not found: install the pypdfium2 package (its pypdfium2_raw "
                  "folder holds libpdfium.so) or set ") +
      kPathVariable + " to the path of libpdfium.so (" + last_error + ")");
}

}  // namespace

const PdfiumApi& pdfium_api() {
  if (const PdfiumApi* api = loaded_api.load(std::memory_order_acquire)) return *api;

  // Ask Python first, without holding load_mutex: the lookup may release the
  // interpreter lock, and another thread could then wait here for it.
  std::vector<std::string> candidates;
  bool from_variable = false;
  const char* variable = std::getenv(kPathVariable);
  if (variable != nullptr && variable[0] != '\0') {
    candidates.emplace_back(variable);
    from_variable = true;
  } else {
    for (const std::string& folder : pypdfium2_raw_folders()) {
      std::filesystem::path file = std::filesystem::path(folder) / kLibraryName;
      std::error_code ec;
      if (std::filesystem::is_regular_file(file, ec)) candidates.push_back(file.string());
    }
    candidates.emplace_back(kLibraryName);
  }

  std::lock_guard<std::mutex> lock(load_mutex);
  if (const PdfiumApi* api = loaded_api.load(std::memory_order_acquire)) return *api;
  // The table lives as long as the process: PDFium is never unloaded.
  const PdfiumApi* api = open_library(candidates, from_variable);
  loaded_api.store(api, std::memory_order_release);
  return *api;
}

}  // namespace Zelvarn
