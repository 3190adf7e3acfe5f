// The entries of one cross-reference section, as the chain reader and the
// revision reader both walk them: a classic table's lines and a
// cross-reference stream's rows. Numbers outside 1..INT_MAX are passed over;
// what an entry means to a reader (which one wins, where offsets count
// from) stays with the reader.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

inline void skip_xref_space(std::string_view bytes, size_t& p) {
  while (p < bytes.size() && is_c_space(static_cast<uint8_t>(bytes[p]))) ++p;
}

// Walks a classic table from just after "xref": hands each in-use entry to
// `in_use(number, offset)` (offset >= 0) and returns the position after
// "trailer", or where the table stopped reading.
template <typename InUse>
size_t walk_xref_table(std::string_view bytes, size_t p, InUse in_use) {
  const char* base = bytes.data();
  const char* limit = base + bytes.size();
  while (p < bytes.size()) {
    skip_xref_space(bytes, p);
    if (p >= bytes.size()) break;
    if (bytes.compare(p, 7, "trailer") == 0) return p + 7;
    const char* end = base + p;
    const int first = parse_int(base + p, limit, &end);
    if (end == base + p) break;
    p = static_cast<size_t>(end - base);
    skip_xref_space(bytes, p);
    if (p >= bytes.size()) break;
    const int count = parse_int(base + p, limit, &end);
    if (end == base + p || count < 0) break;
    p = static_cast<size_t>(end - base);
    for (int64_t j = 0; j < count && p < bytes.size(); ++j) {
      skip_xref_space(bytes, p);
      size_t line_end = p;
      while (line_end < bytes.size() && bytes[line_end] != '\r' && bytes[line_end] != '\n') ++line_end;
      int entry_offset = 0, generation = 0;
      char type = 0;
      const int64_t n = int64_t{first} + j;
      if (parse_xref_entry(base + p, base + line_end, entry_offset, generation, type) && type == 'n' &&
          entry_offset >= 0 && n > 0 && n <= INT_MAX)
        in_use(static_cast<int>(n), entry_offset);
      p = line_end;
      while (p < bytes.size() && (bytes[p] == '\r' || bytes[p] == '\n')) ++p;
    }
  }
  return p;
}

// Walks the decoded rows of a cross-reference stream by its /W and /Index
// (/Size when /Index is missing): a row of type 1, or every row when /W
// gives no type field, goes to `in_use(number, offset)` with the offset as
// its low 32 bits give it (it may be negative); a row of type 2 whose
// stream and index fit an int goes to `compressed(number, stream, index)`.
template <typename InUse, typename Compressed>
void walk_xref_stream_rows(std::string_view dict, const std::vector<uint8_t>& data, InUse in_use,
                           Compressed compressed) {
  const std::vector<int> w = get_int_array_value(dict, "/W");
  if (w.size() < 3 || data.empty()) return;
  std::vector<int> index = get_int_array_value(dict, "/Index");
  if (index.empty()) {
    const int declared_size = get_int_value(dict, "/Size", -1);
    if (declared_size > 0) index = {0, declared_size};
  }
  const int w0 = w[0] < 1 ? 0 : w[0];
  const int w1 = w[1] < 1 ? 0 : w[1];
  const int w2 = w[2] < 1 ? 0 : w[2];
  // Rows of zero width would consume nothing and add nothing.
  if (int64_t{w0} + w1 + w2 <= 0) return;
  const auto field = [&data](size_t& cursor, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width && cursor < data.size(); ++i) value = (value << 8) | data[cursor++];
    return value;
  };
  size_t cursor = 0;
  for (size_t k = 0; k + 1 < index.size(); k += 2) {
    for (int64_t j = 0; j < index[k + 1] && cursor < data.size(); ++j) {
      const uint64_t type = field(cursor, w0);
      const uint64_t field2 = field(cursor, w1);
      const uint64_t field3 = field(cursor, w2);
      const int64_t n = int64_t{index[k]} + j;
      if (n <= 0 || n > INT_MAX) continue;
      if (w0 == 0 || type == 1) {
        in_use(static_cast<int>(n), static_cast<int32_t>(static_cast<uint32_t>(field2 & 0xFFFFFFFFu)));
      } else if (type == 2 && field2 <= 0x7FFFFFFFu && field3 <= 0x7FFFFFFFu) {
        compressed(static_cast<int>(n), static_cast<int>(field2), static_cast<int>(field3));
      }
    }
  }
}

}  // namespace ZelExtract
