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
//
// A library that is there but does not load is reported with the dynamic
// loader's own message, as MemoryError where memory is why; "not found" is
// said only when no candidate exists.
#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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

// A library that could not be loaded, with the loader's message, raised as
// MemoryError (pybind11 translates std::bad_alloc with its text).
struct PdfiumLoadShortOfMemory : std::bad_alloc {
  std::string text;
  explicit PdfiumLoadShortOfMemory(std::string message) : text(std::move(message)) {}
  const char* what() const noexcept override { return text.c_str(); }
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The dynamic linker's "not found" for a bare name; any other failure means
// a file was there and did not load.
bool names_no_file(const std::string& reason) { return contains(reason, "No such file or directory"); }

// Whether memory is why the library did not load. The loader says so for
// its own allocations; where it only says that mapping a segment failed
// (glibc gives no reason then: a lack of address space, or a file system
// mounted without execution), the address space is tried: a library needs
// about its file's size mapped, and where not even twice that can be
// reserved, memory is why.
bool memory_is_why(const std::string& reason, const std::string& candidate) {
  std::string lower = reason;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (contains(lower, "cannot allocate memory") || contains(lower, "out of memory")) return true;
  if (!contains(lower, "failed to map segment") && !contains(lower, "cannot map zero-fill pages")) return false;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(candidate, ec);
  const size_t probe = ec || size == 0 || size > SIZE_MAX / 2 ? size_t{64} << 20 : static_cast<size_t>(size) * 2;
  void* reserved = mmap(nullptr, probe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) return errno == ENOMEM;
  munmap(reserved, probe);
  return false;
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
  std::string not_found;
  // The first candidate that is there and does not load: (candidate, reason).
  std::optional<std::pair<std::string, std::string>> failed;
  for (const std::string& candidate : candidates) {
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::string reason = dl_error_text();
      if (!from_variable && names_no_file(reason)) {
        not_found = std::move(reason);
      } else if (!failed) {
        failed.emplace(candidate, std::move(reason));
      }
      continue;
    }
    try {
      return resolve_functions(handle, candidate).release();
    } catch (...) {
      dlclose(handle);
      throw;
    }
  }
  if (failed) {
    const auto& [candidate, reason] = *failed;
    const std::string message =
        from_variable ? std::string("Cannot load the PDFium library named by ") + kPathVariable + " (" + candidate +
                            "): " + reason
                      : "Cannot load the PDFium library: " + reason;
    if (memory_is_why(reason, candidate)) throw PdfiumLoadShortOfMemory(message);
    throw std::runtime_error(message);
  }
  throw std::runtime_error(
      std::string("PDFium library not found: install the pypdfium2 package (its pypdfium2_raw "
                  "folder holds libpdfium.so) or set ") +
      kPathVariable + " to the path of libpdfium.so (" + not_found + ")");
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
