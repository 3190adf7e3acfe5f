// Linked into a second copy of the C++ test binary with the linker's --wrap
// for the two document openers: every document a test opens, from bytes or
// from a file, is also written to the folder named by ZELVARN_SEED_DUMP
// (file name: a hash of the bytes, so repeats collapse), then opened as usual.
// The tests' hand-written fixtures thus become the fuzzer's seeds without
// copying them out of the test sources.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pdf/document.h"

using ZelExtract::ZelPdfDocument;

extern "C" {
std::shared_ptr<ZelPdfDocument> __real__ZN10ZelExtract19open_document_bytesERKSt6vectorIhSaIhEE(
    const std::vector<uint8_t>& bytes);
std::shared_ptr<ZelPdfDocument>
__real__ZN10ZelExtract18open_document_fileERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::string& path);
}

namespace {

void dump_seed(const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("ZELVARN_SEED_DUMP");
  if (dir == nullptr || bytes.empty() || bytes.size() > 256 * 1024) return;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof(name), "test-%016llx.pdf", static_cast<unsigned long long>(hash));
  std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" {

std::shared_ptr<ZelPdfDocument> __wrap__ZN10ZelExtract19open_document_bytesERKSt6vectorIhSaIhEE(
    const std::vector<uint8_t>& bytes) {
  dump_seed(bytes);
  return __real__ZN10ZelExtract19open_document_bytesERKSt6vectorIhSaIhEE(bytes);
}

std::shared_ptr<ZelPdfDocument>
__wrap__ZN10ZelExtract18open_document_fileERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    std::ifstream in(path, std::ios::binary);
    if (in) dump_seed(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  return __real__ZN10ZelExtract18open_document_fileERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
      path);
}

}  // extern "C"
