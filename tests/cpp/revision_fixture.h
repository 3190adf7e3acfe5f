// Test help for files with several revisions: sections appended one by one,
// each a classic table, a cross-reference stream or a hybrid table, with
// objects at offsets or in an (uncompressed) object stream.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "pdf/document.h"

namespace zeltest {

// Appends one section to `file` (started when empty): the objects at
// offsets, those in `packed` in one object stream (uncompressed), then a
// table ("table"), a cross-reference stream ("stream", hex-encoded), or a
// table whose /XRefStm names a stream listing the packed objects ("hybrid").
// Returns the number the object stream got (0 without one).
inline int append_section(std::string& file, const std::map<int, std::string>& objects, const std::set<int>& packed,
                   const std::string& kind, int& size) {
  int64_t prev = -1;
  if (file.empty()) {
    file = "%PDF-1.7\n";
  } else {
    prev = ZelExtract::find_startxref(file);
  }
  std::map<int, size_t> table;
  std::map<int, std::pair<int, int>> streamed;
  for (const auto& [n, body] : objects) {
    if (packed.count(n) != 0) continue;
    table[n] = file.size();
    file += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  int top = size - 1;
  for (const auto& entry : objects) top = std::max(top, entry.first);
  int holder = 0;
  if (!packed.empty()) {
    holder = ++top;
    std::string header, data;
    int index = 0;
    for (const int n : packed) {
      header += std::to_string(n) + " " + std::to_string(data.size()) + " ";
      data += objects.at(n) + "\n";
      streamed[n] = {holder, index++};
    }
    table[holder] = file.size();
    file += std::to_string(holder) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
            std::to_string(header.size()) + " /Length " + std::to_string(header.size() + data.size()) +
            " >>\nstream\n" + header + data + "\nendstream\nendobj\n";
  }
  const std::string links = prev >= 0 ? " /Prev " + std::to_string(prev) : "";
  std::string xref_stm;
  if (kind != "table") {
    const int number = ++top;
    std::map<int, std::string> rows;
    char hex[32];
    for (const auto& [n, entry] : streamed) {
      std::snprintf(hex, sizeof(hex), "02%08X%04X", entry.first, entry.second);
      rows[n] = hex;
    }
    if (kind == "stream") {
      for (const auto& [n, offset] : table) {
        std::snprintf(hex, sizeof(hex), "01%08zX0000", offset);
        rows[n] = hex;
      }
    }
    std::snprintf(hex, sizeof(hex), "01%08zX0000", file.size());
    rows[number] = hex;
    std::string index, data;
    int run_start = -1, run_length = 0;
    for (const auto& [n, row] : rows) {
      if (run_start >= 0 && run_start + run_length == n) {
        ++run_length;
      } else {
        if (run_start >= 0) index += std::to_string(run_start) + " " + std::to_string(run_length) + " ";
        run_start = n;
        run_length = 1;
      }
      data += row;
    }
    index += std::to_string(run_start) + " " + std::to_string(run_length);
    data += ">";
    const size_t at = file.size();
    file += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(top + 1) +
            " /W [1 4 2] /Index [" + index + "] /Root 1 0 R" + (kind == "stream" ? links : "") +
            " /Filter /ASCIIHexDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
            "\nendstream\nendobj\n";
    if (kind == "stream") {
      file += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
      size = top + 1;
      return holder;
    }
    xref_stm = " /XRefStm " + std::to_string(at);
  }
  const size_t xref_at = file.size();
  file += "xref\n";
  char row[32];
  for (const auto& [n, offset] : table) {
    std::snprintf(row, sizeof(row), "%010zu 00000 n \n", offset);
    file += std::to_string(n) + " 1\n" + row;
  }
  file += "trailer\n<< /Size " + std::to_string(top + 1) + " /Root 1 0 R" + links + xref_stm + " >>\nstartxref\n" +
          std::to_string(xref_at) + "\n%%EOF\n";
  size = top + 1;
  return holder;
}

}  // namespace zeltest
