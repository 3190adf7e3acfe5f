// Test PDFs written as readable text. A template shows the objects; this
// helper fills in what a reader should not have to count:
//   "/Length #"       the byte length of the stream data of the same object
//   "xref\n#"         a classic cross-reference table for every "N G obj"
//                     header that starts a line (one section, objects 0..max)
//   "startxref\n#"    the offset of the last "xref" keyword at a line start
//   "@OFFSET:N@"      the offset of object N's header (for /Prev, /XRefStm)
// Stream data runs from after "stream\n" to just before "\nendstream".
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document.h"

namespace zeltest {

inline std::string fill_stream_lengths(std::string text) {
  size_t pos = 0;
  while ((pos = text.find("/Length #", pos)) != std::string::npos) {
    const size_t data_start_kw = text.find("stream\n", pos);
    const size_t data_start = data_start_kw + 7;
    const size_t data_end = text.find("\nendstream", data_start);
    const std::string len = std::to_string(data_end - data_start);
    text.replace(pos + 8, 1, len);
    pos += 8 + len.size();
  }
  return text;
}

inline std::map<int, size_t> object_offsets(const std::string& text) {
  std::map<int, size_t> offsets;
  size_t line = 0;
  while (line < text.size()) {
    int number = 0, generation = 0;
    char tail[8] = {0};
    if (std::sscanf(text.c_str() + line, "%d %d %3s", &number, &generation, tail) == 3 &&
        std::string(tail) == "obj" && number > 0 && text.compare(line, 1, " ") != 0)
      offsets[number] = line;
    const size_t nl = text.find('\n', line);
    if (nl == std::string::npos) break;
    line = nl + 1;
  }
  return offsets;
}

inline std::string build_pdf(std::string_view tpl) {
  std::string text = fill_stream_lengths(std::string(tpl));
  // Offset markers are fixed width (10 digits) so replacing them moves nothing.
  {
    std::string probe = text;
    size_t pos = 0;
    while ((pos = probe.find("@OFFSET:", pos)) != std::string::npos) {
      const size_t end = probe.find('@', pos + 1);
      probe.replace(pos, end - pos + 1, "0000000000");
      pos += 10;
    }
    const std::map<int, size_t> offsets = object_offsets(probe);
    pos = 0;
    while ((pos = text.find("@OFFSET:", pos)) != std::string::npos) {
      const size_t end = text.find('@', pos + 1);
      const int n = std::stoi(text.substr(pos + 8, end - pos - 8));
      char buf[16];
      std::snprintf(buf, sizeof(buf), "%010zu", offsets.count(n) ? offsets.at(n) : size_t{0});
      text.replace(pos, end - pos + 1, buf);
      pos += 10;
    }
  }
  size_t xref_pos = text.find("xref\n#");
  if (xref_pos != std::string::npos) {
    const std::map<int, size_t> offsets = object_offsets(text.substr(0, xref_pos));
    const int max_number = offsets.empty() ? 0 : offsets.rbegin()->first;
    std::string table = "xref\n0 " + std::to_string(max_number + 1) + "\n0000000000 65535 f \n";
    char row[32];
    for (int n = 1; n <= max_number; ++n) {
      if (offsets.count(n)) std::snprintf(row, sizeof(row), "%010zu 00000 n \n", offsets.at(n));
      else std::snprintf(row, sizeof(row), "0000000000 65535 f \n");
      table += row;
    }
    // Drop the "#" line's own newline: the table ends with one.
    size_t replace_len = 6;
    if (xref_pos + 6 < text.size() && text[xref_pos + 6] == '\n') replace_len = 7;
    text.replace(xref_pos, replace_len, table);
  }
  size_t sx = text.find("startxref\n#");
  if (sx != std::string::npos) {
    size_t last_xref = std::string::npos;
    size_t p = 0;
    while ((p = text.find("\nxref\n", p)) != std::string::npos && p < sx) last_xref = ++p;
    text.replace(sx + 10, 1, std::to_string(last_xref == std::string::npos ? 0 : last_xref));
  }
  return text;
}

// Writes `content` to a file under a per-process folder of the temp folder
// (tests run in parallel processes) and returns its path; `name` is UTF-8.
inline std::filesystem::path write_temp_file(const std::string& folder, const std::string& name,
                                             const std::string& content) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (folder + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path p = dir / fs::u8path(name);
  // A folder of an earlier process with the same id may hold a FIFO of that
  // name, and opening it for writing would wait for a reader for good.
  std::error_code error;
  const fs::file_status status = fs::symlink_status(p, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) fs::remove(p, error);
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

inline std::vector<uint8_t> to_bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::string as_text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline bool qpdf_available() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// qpdf --check exit code for the given bytes (0 = clean, 3 = warnings).
inline int qpdf_check(const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  // CTest runs tests in parallel processes: one file per process and call.
  static int calls = 0;
  const fs::path p = fs::temp_directory_path() /
                     ("zelvarn_qpdf_check_" + std::to_string(::getpid()) + "_" + std::to_string(++calls) + ".pdf");
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  const std::string cmd = "qpdf --check '" + p.string() + "' >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  fs::remove(p);
  return WEXITSTATUS(status);
}

}  // namespace zeltest
