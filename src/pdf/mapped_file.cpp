/*
 * Maps an input file read-only with open, fstat and mmap, and keeps the descriptor, mapping base
 * and length so close_mapped_file can release them in reverse order. A failed step leaves a null
 * view and records its message through win32_error_text. Moves hand the descriptor and mapping to
 * the target and reset the source, so only one object ever releases them.
 */
#include "pdf/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelExtract {

std::string win32_error_text(const char* call_name) {
  // errno is copied before anything else runs, so later calls cannot overwrite the error being
  // reported.
  const int err = errno;
  char buffer[256] = {0};
  // strerror_r may return its own buffer (GNU) or fill ours (XSI).
  const char* message = nullptr;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  message = strerror_r(err, buffer, sizeof(buffer) - 1);
#else
  message = (strerror_r(err, buffer, sizeof(buffer) - 1) == 0) ? buffer : "Unknown error";
#endif
  std::string text = call_name ? call_name : "";
  text += ": ";
  text += message ? message : "";
  text += "\n";  // the system message carries its line end
  return text;
}

ZelMappedFile::~ZelMappedFile() { close_mapped_file(); }

// Members start at their defaults, so the assignment's close_mapped_file has nothing to release
// here.
ZelMappedFile::ZelMappedFile(ZelMappedFile&& other) noexcept { *this = std::move(other); }

ZelMappedFile& ZelMappedFile::operator=(ZelMappedFile&& other) noexcept {
  if (this == &other) return *this;
  close_mapped_file();
  view = other.view;
  view_size = other.view_size;
  path = std::move(other.path);
  error_text = std::move(other.error_text);
  file_handle = other.file_handle;
  mapping_handle = other.mapping_handle;
  mapping_length = other.mapping_length;
  // The source is reset so that its destructor does not unmap or close what now belongs to this
  // object.
  other.view = nullptr;
  other.view_size = 0;
  other.path.clear();
  other.error_text.clear();
  other.file_handle = -1;
  other.mapping_handle = nullptr;
  other.mapping_length = 0;
  return *this;
}

void ZelMappedFile::map_file_readonly(const char* utf8_path) {
  path = utf8_path ? utf8_path : "";
  view = nullptr;
  view_size = 0;

  file_handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file_handle < 0) {
    error_text = win32_error_text("CreateFileW");
    file_handle = -1;
    return;
  }

  struct stat st {};
  // Returning here keeps the descriptor open and leaves error_text untouched; close_mapped_file
  // releases the descriptor.
  if (::fstat(file_handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    // Only regular, non-empty files are mapped; the caller falls back to a read.
    return;
  }

  const size_t length = static_cast<size_t>(st.st_size);
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file_handle, 0);
  if (base == MAP_FAILED) {
    error_text = win32_error_text("CreateFileMappingA");
    return;
  }
  mapping_handle = base;
  mapping_length = length;
  ::madvise(base, length, MADV_SEQUENTIAL);
  view = static_cast<const uint8_t*>(base);
  // Sizes of 4 GiB or more wrap: a 5 GiB file (0x140000000) gives 0x40000000.
  view_size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
}

void ZelMappedFile::close_mapped_file() {
  // Unmap the view, then release the mapping, then close the file.
  if (mapping_handle != nullptr) {
    ::munmap(mapping_handle, mapping_length);
  }
  view = nullptr;
  mapping_handle = nullptr;
  mapping_length = 0;
  if (file_handle != -1) {
    ::close(file_handle);
    file_handle = -1;
  }
  view_size = 0;
  path.clear();
  error_text.clear();
}

}  // namespace ZelExtract
