// Read-only mapping of an input file. POSIX mmap stands in for the Windows
// file-mapping calls; the step names recorded in error_text keep the names of
// those calls so a failure reads the same on every platform.
#pragma once

#include <cstdint>
#include <string>

namespace ZelExtract {

struct ZelMappedFile {
  const uint8_t* view = nullptr;   // base of the mapped view; null when not mapped
  uint32_t view_size = 0;          // low 32 bits of the file size; 0 when not mapped
  std::string path;                // the UTF-8 path the caller passed
  std::string error_text;          // "<call>: <system message>" of the last failed step
  int file_handle = -1;            // file descriptor; -1 when none
  void* mapping_handle = nullptr;  // the mapping (same address as view); null when none
  size_t mapping_length = 0;       // bytes mapped, needed by munmap

  ZelMappedFile() = default;
  ~ZelMappedFile();
  ZelMappedFile(const ZelMappedFile&) = delete;
  ZelMappedFile& operator=(const ZelMappedFile&) = delete;
  ZelMappedFile(ZelMappedFile&& other) noexcept;
  ZelMappedFile& operator=(ZelMappedFile&& other) noexcept;

  void map_file_readonly(const char* utf8_path);
  void close_mapped_file();
};

// "<call_name>: <strerror(errno)>\n" for the calling thread's last error.
std::string win32_error_text(const char* call_name);

}  // namespace ZelExtract
