// Loading the cross-reference chain: classic tables with their trailers,
// cross-reference streams and hybrid files, followed from the newest section
// through /XRefStm and /Prev; a scan for object headers when it gives nothing.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/pdf_text.h"
#include "pdf/xref_entries.h"

namespace ZelExtract {

namespace {

// The number after the last usable "startxref" at or before `before`.
int64_t startxref_value(std::string_view bytes) {
  if (bytes.size() <= 8) return -1;
  size_t search_end = bytes.size();
  while (true) {
    const size_t pos = bytes.substr(0, search_end).rfind("startxref");
    if (pos == std::string_view::npos) return -1;
    size_t p = pos + 9;
    skip_xref_space(bytes, p);
    const char* start = bytes.data() + p;
    const char* end = start;
    const int value = parse_int(start, bytes.data() + bytes.size(), &end);
    if (end != start && value >= 0) return value;
    if (pos == 0) return -1;
    // The previous occurrence must begin before this one.
    search_end = pos + 9 - 1;
  }
}

// A section begins exactly at `pos`: "xref" followed by white space or the
// end, or the header of an object whose dictionary says /Type /XRef.
bool section_begins_at(std::string_view bytes, size_t pos) {
  if (pos >= bytes.size()) return false;
  if (bytes.compare(pos, 4, "xref") == 0) {
    return pos + 4 >= bytes.size() || is_c_space(static_cast<uint8_t>(bytes[pos + 4]));
  }
  if (!is_decimal_digit(static_cast<uint8_t>(bytes[pos]))) return false;
  const size_t obj = find_header_keyword(bytes, pos);
  if (obj == std::string_view::npos) return false;
  int number = 0, generation = 0;
  if (!parse_obj_header(bytes.data() + pos, bytes.data() + obj + 3, number, generation) || number <= 0) return false;
  size_t dict_start = obj + 3;
  skip_xref_space(bytes, dict_start);
  std::string dict;
  return extract_dict_at(bytes, dict_start, dict) && is_xref_stream_dict(dict);
}

// Loads one section and, depth first, what its /XRefStm and /Prev reach.
// Every offset the chain gives (sections and entries) counts from `base`.
struct XrefSectionLoader {
  ZelPdfDocument& doc;
  std::string_view bytes;
  int64_t base = 0;
  std::set<int64_t> visited;
  std::vector<int64_t> pending;

  // Entries mostly arrive in increasing number (a section lists its objects
  // in order, and the newest section usually lists them all), so a number
  // above every one held is answered, and stored, without a search.
  bool has_any_entry(int n) const {
    const bool above_offsets = doc.xref_offsets.empty() || doc.xref_offsets.rbegin()->first < n;
    const bool above_compressed =
        doc.compressed_objects.empty() || doc.compressed_objects.rbegin()->first < n;
    return (!above_offsets && doc.xref_offsets.count(n) != 0) ||
           (!above_compressed && doc.compressed_objects.count(n) != 0);
  }

  void record_offset(int64_t n, int64_t offset) {
    if (n <= 0 || n > INT_MAX || has_any_entry(static_cast<int>(n))) return;
    if (offset >= 0) offset += base;
    if (offset > INT_MAX) return;
    doc.xref_offsets.emplace_hint(doc.xref_offsets.end(), static_cast<int>(n), static_cast<int>(offset));
  }

  // Follows /Root, then queues /XRefStm before /Prev so /XRefStm's chain is
  // loaded first (the stack pops it first).
  void follow_trailer(std::string_view trailer) {
    if (trailer.find("/Encrypt") != std::string_view::npos) doc.encrypted = true;
    if (doc.root_object < 1) {
      const int root = get_ref_value(trailer, "/Root");
      if (root > 0) doc.root_object = root;
    }
    const int prev = get_int_value(trailer, "/Prev", -1);
    const int xref_stm = get_int_value(trailer, "/XRefStm", -1);
    if (prev >= 0) pending.push_back(prev + base);
    if (xref_stm >= 0) pending.push_back(xref_stm + base);
  }

  // `first_offset` and what pending holds are positions in the bytes.
  void load_chain(int64_t first_offset) {
    pending.push_back(first_offset);
    while (!pending.empty()) {
      const int64_t offset = pending.back();
      pending.pop_back();
      load_section(offset);
    }
  }

  void load_section(int64_t offset) {
    if (offset < 0 || offset >= static_cast<int64_t>(bytes.size())) return;
    if (!visited.insert(offset).second) return;
    size_t p = static_cast<size_t>(offset);
    skip_xref_space(bytes, p);
    if (bytes.compare(p, 4, "xref") == 0 &&
        (p + 4 >= bytes.size() || is_c_space(static_cast<uint8_t>(bytes[p + 4])))) {
      load_table(p + 4);
    } else {
      load_stream(offset);
    }
  }

  void load_table(size_t p) {
    p = walk_xref_table(bytes, p, [this](int n, int offset) { record_offset(n, offset); });
    const std::string trailer = extract_first_dict(bytes.substr(std::min(p, bytes.size())));
    if (!trailer.empty()) follow_trailer(trailer);
  }

  void load_stream(int64_t offset) {
    const ZelIndirectObject object = doc.parse_object_at(0, offset);
    if (!object.has_stream || object.dict_text.empty()) return;
    const std::string& dict = object.dict_text;
    if (dict.find("/Encrypt") != std::string::npos) doc.encrypted = true;
    if (!is_xref_stream_dict(dict)) return;

    std::vector<uint8_t> data = decode_stream(object.stream_data, dict, nullptr);
    if (data.empty()) data = object.stream_data;
    walk_xref_stream_rows(
        dict, data, [this](int n, int32_t offset) { record_offset(n, offset); },
        [this](int n, int stream, int index) {
          if (has_any_entry(n)) return;
          doc.compressed_objects.emplace_hint(doc.compressed_objects.end(), n, std::pair<int, int>{stream, index});
          doc.xref_compressed_numbers.emplace_hint(doc.xref_compressed_numbers.end(), n);
        });
    follow_trailer(dict);
  }
};

// Hands every "N G obj" header that starts a line to `found` (number, line
// start), in file order. "endobj" never counts (the byte before its "obj" is
// 'd'), nor does a header that follows other text on its line.
template <typename Found>
void for_each_object_header(std::string_view bytes, Found found) {
  size_t line_start = 0;
  size_t scanned = 0;
  size_t i = 1;
  while (i + 4 <= bytes.size()) {
    const size_t pos = bytes.find("obj", i);
    if (pos == std::string_view::npos || pos + 4 > bytes.size()) break;
    for (; scanned < pos; ++scanned) {
      if (bytes[scanned] == '\n' || bytes[scanned] == '\r') line_start = scanned + 1;
    }
    const uint8_t before = static_cast<uint8_t>(bytes[pos - 1]);
    if (is_pdf_whitespace(before)) {
      int number = 0, generation = 0;
      if (parse_obj_header(bytes.data() + line_start, bytes.data() + pos + 3, number, generation) &&
          number > 0) {
        found(number, static_cast<int64_t>(line_start));
      }
    }
    i = pos + 1;
  }
}

// Hands every "N G obj" header to `found` (number, where N starts), in file
// order, wherever it stands: after other text on its line too ("6 6 0 obj"
// holds one, at its second "6"), as a reader that rebuilds a damaged file's
// cross-reference by its tokens finds it.
template <typename Found>
void for_each_header_anywhere(std::string_view bytes, Found found) {
  constexpr size_t kMostDigits = 10;
  auto digits_before = [&bytes](size_t end) {
    size_t start = end;
    while (start > 0 && end - start <= kMostDigits && is_decimal_digit(static_cast<uint8_t>(bytes[start - 1]))) --start;
    return start;
  };
  for (size_t pos = bytes.find("obj", 1); pos != std::string_view::npos; pos = bytes.find("obj", pos + 1)) {
    if (pos + 3 < bytes.size() && !is_pdf_whitespace(static_cast<uint8_t>(bytes[pos + 3])) &&
        !is_token_delimiter(static_cast<uint8_t>(bytes[pos + 3]))) {
      continue;  // "objects", not a header
    }
    size_t end = pos;
    while (end > 0 && is_pdf_whitespace(static_cast<uint8_t>(bytes[end - 1]))) --end;
    if (end == pos) continue;  // "endobj", or a keyword run on to the generation
    const size_t generation_start = digits_before(end);
    if (generation_start == end || end - generation_start > kMostDigits) continue;
    size_t number_end = generation_start;
    while (number_end > 0 && is_pdf_whitespace(static_cast<uint8_t>(bytes[number_end - 1]))) --number_end;
    if (number_end == generation_start) continue;
    const size_t number_start = digits_before(number_end);
    if (number_start == number_end || number_end - number_start > kMostDigits) continue;
    if (number_start > 0 && !is_pdf_whitespace(static_cast<uint8_t>(bytes[number_start - 1])) &&
        !is_token_delimiter(static_cast<uint8_t>(bytes[number_start - 1]))) {
      continue;
    }
    int number = 0, generation = 0;
    if (parse_obj_header(bytes.data() + number_start, bytes.data() + pos + 3, number, generation) && number > 0) {
      found(number, static_cast<int64_t>(number_start));
    }
  }
}

// Records every header that starts a line; the first (oldest) occurrence of
// a number wins.
void rebuild_by_scanning(ZelPdfDocument& doc, std::string_view bytes) {
  for_each_object_header(bytes, [&doc](int number, int64_t offset) {
    if (doc.xref_offsets.count(number) == 0) doc.xref_offsets[number] = static_cast<int>(offset);
  });
}

// What the sections of a file read by scanning would have said: the objects
// its object streams hold (no header in the file gives them; loading each
// stream, in file order, registers its members as any load does) and
// whether it is encrypted (a trailer, or a cross-reference stream, left in
// the file that names /Encrypt).
void read_scanned_dictionaries(ZelPdfDocument& doc, std::string_view bytes) {
  const size_t trailer = bytes.rfind("trailer");
  if (trailer != std::string_view::npos && extract_first_dict(bytes.substr(trailer)).find("/Encrypt") != std::string::npos)
    doc.encrypted = true;
  std::vector<std::pair<int, int>> by_offset;  // (offset, number)
  by_offset.reserve(doc.xref_offsets.size());
  for (const auto& [number, offset] : doc.xref_offsets) by_offset.emplace_back(offset, number);
  std::sort(by_offset.begin(), by_offset.end());
  for (const auto& [offset, number] : by_offset) {
    const size_t obj = find_header_keyword(bytes, static_cast<size_t>(offset));
    if (obj == std::string_view::npos) continue;
    size_t dict_start = obj + 3;
    skip_xref_space(bytes, dict_start);
    if (bytes.compare(dict_start, 2, "<<") != 0) continue;
    std::string dict;
    if (!extract_dict_at(bytes, dict_start, dict)) continue;
    if (is_xref_stream_dict(dict)) {
      if (dict.find("/Encrypt") != std::string::npos) doc.encrypted = true;
      continue;
    }
    if (get_name_value(dict, "/Type") != "ObjStm") continue;
    doc.load_object_stream(number);
  }
}

// Whether the object header within reach of `offset` (as parse_object_at
// finds it) names object `number`.
bool header_names_object(std::string_view bytes, int64_t offset, int number) {
  if (offset < 0 || offset >= static_cast<int64_t>(bytes.size())) return false;
  const size_t start = static_cast<size_t>(offset);
  const size_t obj_pos = find_header_keyword(bytes, start);
  if (obj_pos == std::string_view::npos) return false;
  int header_number = 0, header_generation = 0;
  return parse_obj_header(bytes.data() + start, bytes.data() + obj_pos + 3, header_number,
                          header_generation) &&
         header_number == number;
}

}  // namespace

int find_startxref(std::string_view text) {
  const int64_t value = startxref_value(text);
  return value < 0 ? -1 : static_cast<int>(value);
}

bool is_xref_stream_dict(std::string_view dict) {
  return get_name_value(dict, "/Type") == "XRef" || dict.find("/Type/XRef") != std::string_view::npos ||
         dict.find("/Type /XRef") != std::string_view::npos;
}

int pdf_header_offset(std::string_view bytes) {
  const size_t header = bytes.substr(0, 1024).find("%PDF-");
  return header == std::string_view::npos ? 0 : static_cast<int>(header);
}

int chain_offset_base(std::string_view bytes, int64_t first_section) {
  const int header = pdf_header_offset(bytes);
  if (header <= 0 || first_section < 0 || first_section >= static_cast<int64_t>(bytes.size())) return 0;
  const size_t counted_from_start = static_cast<size_t>(first_section);
  if (section_begins_at(bytes, counted_from_start)) return 0;
  return section_begins_at(bytes, counted_from_start + static_cast<size_t>(header)) ? header : 0;
}

int64_t ZelPdfDocument::checked_object_offset(int number) {
  const auto entry = xref_offsets.find(number);
  if (entry == xref_offsets.end()) return -1;
  const std::string_view bytes = text();
  if (header_names_object(bytes, entry->second, number)) return entry->second;
  // The table points at another object, or at none: a table whose offsets
  // are all shifted would otherwise have every object read as its
  // neighbour. The file's own headers say where the object is.
  std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
  if (!offsets_scanned) {
    for_each_object_header(bytes, [this](int n, int64_t offset) { scanned_offsets[n] = offset; });
    offsets_scanned = true;
  }
  const auto scanned = scanned_offsets.find(number);
  return scanned == scanned_offsets.end() ? -1 : scanned->second;
}

std::vector<int64_t> ZelPdfDocument::object_header_copies(int number) {
  std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
  if (!header_copies_scanned) {
    for_each_header_anywhere(text(), [this](int n, int64_t offset) { header_copies[n].push_back(offset); });
    header_copies_scanned = true;
  }
  const auto found = header_copies.find(number);
  return found == header_copies.end() ? std::vector<int64_t>() : found->second;
}

void ZelPdfDocument::load_xref() {
  xref_offsets.clear();
  object_cache.clear();
  page_node_boxes.clear();
  object_streams.clear();
  compressed_objects.clear();
  xref_compressed_numbers.clear();
  scanned_offsets.clear();
  offsets_scanned = false;
  header_copies.clear();
  header_copies_scanned = false;
  root_object = 0;
  xref_offset_base = 0;
  xref_rebuilt = false;
  if (size <= 0) return;
  const std::string_view bytes = text();

  if (bytes.size() > 8) {
    const int64_t start = startxref_value(bytes);
    if (start >= 0) {
      xref_offset_base = chain_offset_base(bytes, start);
      XrefSectionLoader loader{*this, bytes, xref_offset_base, {}, {}};
      loader.load_chain(start + xref_offset_base);
    }
  }
  if (xref_offsets.empty() && bytes.size() > 4) {
    xref_offset_base = 0;
    xref_rebuilt = true;
    rebuild_by_scanning(*this, bytes);
    read_scanned_dictionaries(*this, bytes);
  }
}

}  // namespace ZelExtract
