#include "pdf/incremental_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/output_file.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

struct XrefEntry {
  int number;
  size_t offset;
  int generation;
};

bool ends_with_line_end(const std::string& out) {
  return !out.empty() && (out.back() == '\n' || out.back() == '\r');
}

// The trailer entries an update carries over from a trailer (or
// cross-reference stream) dictionary: its /ID and /Info, its own keys only,
// as written. An /ID or /Info inside a string or a nested dictionary is
// none of them, and a literal string of the /ID may hold a "]".
std::string carried_id_and_info(std::string_view dict) {
  std::string carried;
  const ParsedDict entries = parse_dict_entries(dict);
  const auto id = entries.find("ID");
  if (id != entries.end() && id->second.size() >= 2 && id->second.front() == '[' && id->second.back() == ']') {
    carried += " /ID " + id->second;
  }
  const auto info = entries.find("Info");
  int info_number = 0;
  if (info != entries.end() && parse_ref(info->second, info_number) && info_number > 0) {
    carried += " /Info " + info->second;
  }
  return carried;
}

// The dictionary of the newest trailer the bytes still hold, for a file
// whose objects were found by scanning: the last "trailer" keyword's, else
// the dictionary of the last cross-reference stream among the objects
// found (its "startxref" gone). Empty when there is neither.
std::string scanned_trailer_dict(ZelPdfDocument& doc, std::string_view bytes) {
  const size_t trailer = bytes.rfind("trailer");
  if (trailer != std::string_view::npos) {
    const size_t open = bytes.find("<<", trailer);
    const size_t end = open == std::string_view::npos ? open : string_aware_dict_end(bytes, open);
    if (end != std::string_view::npos) return std::string(bytes.substr(open, end - open));
  }
  std::vector<std::pair<int, int>> by_offset;  // (offset, number)
  by_offset.reserve(doc.xref_offsets.size());
  for (const auto& [number, offset] : doc.xref_offsets) by_offset.emplace_back(offset, number);
  std::sort(by_offset.begin(), by_offset.end());
  // Only the last few mentions of /XRef are tried: each costs a parse.
  size_t mention = bytes.size();
  for (int tries = 0; tries < 8 && mention > 0; ++tries) {
    mention = bytes.rfind("/XRef", mention - 1);
    if (mention == std::string_view::npos) break;
    const auto after = std::upper_bound(by_offset.begin(), by_offset.end(),
                                        std::make_pair(static_cast<int>(std::min<size_t>(mention, INT32_MAX)),
                                                       INT32_MAX));
    if (after == by_offset.begin()) break;
    const ZelIndirectObject object = doc.get_object(std::prev(after)->second);
    if (object.has_stream && is_xref_stream_dict(object.dict_text)) return object.dict_text;
  }
  return "";
}

// Whether the engine knows where object `number` is: in the file, or in an
// object stream.
bool object_found(ZelPdfDocument& doc, int number) {
  if (doc.xref_offsets.count(number) != 0) return true;
  std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
  return doc.compressed_objects.count(number) != 0;
}

// Root, the update's offset convention and the section it chains to, shared
// by every writer.
struct UpdateBasis {
  int root = 0;
  // What every offset the update writes counts from: the convention of the
  // file's own chain, or, for a file read by scanning, the "%PDF-" header,
  // where readers count from when bytes precede it.
  int64_t base = 0;
  // The /Prev value as the file writes it; -1 when the update's section
  // lists every object found (a file without a usable chain).
  int previous_xref = -1;
  bool whole_section = false;
  std::string carried;  // trailer entries carried over (/ID, /Info, /XRefStm)
};

bool common_start(ZelPdfDocument& doc, UpdateBasis& basis) {
  if (doc.size <= 0 || doc.data == nullptr) return false;
  // Appending clear objects to an encrypted file would corrupt it.
  if (doc.encrypted) return false;
  const std::string_view bytes = doc.text();
  basis.root = update_root(doc);
  if (basis.root < 1) return false;
  if (doc.xref_rebuilt) {
    // No section of the file lists what the engine read: the update's own
    // section lists all of it, and chains to nothing.
    basis.whole_section = true;
    basis.base = pdf_header_offset(bytes);
    basis.carried = carried_id_and_info(scanned_trailer_dict(doc, bytes));
    const int info = get_ref_value(basis.carried, "/Info");
    if (info > 0 && !object_found(doc, info)) {
      basis.carried.erase(basis.carried.find(" /Info "));
    }
    return true;
  }
  basis.base = doc.xref_offset_base;
  basis.previous_xref = find_startxref(bytes);
  if (basis.previous_xref == -1) return false;
  basis.carried = trailer_carry_over(bytes, basis.previous_xref, static_cast<int>(basis.base));
  return true;
}

std::string start_output(ZelPdfDocument& doc, size_t extra_reserve) {
  std::string out;
  out.reserve(static_cast<size_t>(doc.size) + extra_reserve + 1024);
  out.assign(reinterpret_cast<const char*>(doc.data), static_cast<size_t>(doc.size));
  if (!ends_with_line_end(out)) out.push_back('\n');
  return out;
}

std::string object_header(const ZelIndirectObject& object) {
  return std::to_string(object.number) + " " + std::to_string(object.generation) + " obj\n";
}

// A classic section cannot place an object inside an object stream: each
// packed object the scan found and the update does not replace is written
// out again whole, as the engine reads it.
void append_packed_objects(ZelPdfDocument& doc, std::string& out, std::vector<XrefEntry>& entries) {
  std::set<int> written;
  for (const XrefEntry& entry : entries) written.insert(entry.number);
  std::vector<int> packed;
  {
    std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
    for (const auto& entry : doc.compressed_objects) {
      if (doc.xref_offsets.count(entry.first) == 0 && written.count(entry.first) == 0) packed.push_back(entry.first);
    }
  }
  for (const int number : packed) {
    const ZelIndirectObject object = doc.get_object(number);
    if (object.body_text.empty()) continue;
    entries.push_back({number, out.size(), 0});
    out += std::to_string(number) + " 0 obj\n" + object.body_text + "\nendobj\n";
  }
}

// Entries for every object the scan found that the update does not write
// again, at the offsets found, with the generations of their headers.
void add_found_objects(ZelPdfDocument& doc, const UpdateBasis& basis, std::vector<XrefEntry>& entries) {
  std::set<int> written;
  for (const XrefEntry& entry : entries) written.insert(entry.number);
  const std::string_view bytes = doc.text();
  for (const auto& [number, offset] : doc.xref_offsets) {
    if (offset < basis.base || written.count(number) != 0) continue;
    const size_t start = static_cast<size_t>(offset);
    const size_t obj = find_header_keyword(bytes, start);
    int header_number = 0, generation = 0;
    if (obj == std::string_view::npos ||
        !parse_obj_header(bytes.data() + start, bytes.data() + obj + 3, header_number, generation) ||
        header_number != number) {
      continue;
    }
    entries.push_back({number, start, generation});
  }
}

void append_xref_and_trailer(std::string& out, std::vector<XrefEntry> entries, long long size_value,
                             const UpdateBasis& basis) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
  const size_t xref_offset = out.size();
  out += "xref\n";
  // A section that stands alone begins with the free head of the list.
  if (basis.whole_section) out += "0 1\n0000000000 65535 f \n";
  char row[64];
  size_t i = 0;
  while (i < entries.size()) {
    size_t j = i + 1;
    while (j < entries.size() && int64_t{entries[j].number} == int64_t{entries[j - 1].number} + 1) ++j;
    out += std::to_string(entries[i].number) + " " + std::to_string(j - i) + "\n";
    for (size_t k = i; k < j; ++k) {
      // The entry carries the generation the object's header was written with.
      std::snprintf(row, sizeof(row), "%010llu %05d n \n",
                    static_cast<unsigned long long>(entries[k].offset - static_cast<size_t>(basis.base)),
                    std::clamp(entries[k].generation, 0, 65535));
      out += row;
    }
    i = j;
  }
  out += "trailer\n<< /Size " + std::to_string(size_value) + " /Root " + std::to_string(basis.root) + " 0 R";
  if (!basis.whole_section) out += " /Prev " + std::to_string(basis.previous_xref);
  out += basis.carried + " >>\nstartxref\n" + std::to_string(xref_offset - static_cast<size_t>(basis.base)) +
         "\n%%EOF\n";
}

// Copied as bytes at once: a copy through the string's char iterators goes
// byte by byte, a few instructions for each byte of the whole file image.
std::vector<uint8_t> to_bytes(const std::string& s) {
  const auto* first = reinterpret_cast<const uint8_t*>(s.data());
  return std::vector<uint8_t>(first, first + s.size());
}

// End of the array starting at `open` ("["), nesting counted; the end of the
// text when it is not closed.
size_t array_end(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    else if (text[i] == ']' && --depth == 0) return i + 1;
  }
  return text.size();
}

// End of an indirect reference "N G R" at `pos` (whitespace allowed before
// the R); npos when none stands there. With `require_valid`, N must be
// positive and G non-negative.
size_t reference_end(std::string_view text, size_t pos, bool require_valid) {
  const char* base = text.data();
  const char* limit = base + text.size();
  const char* end1 = base + pos;
  const int number = parse_int(base + pos, limit, &end1);
  if (end1 == base + pos || (require_valid && number <= 0)) return std::string_view::npos;
  const char* end2 = end1;
  const int generation = parse_int(end1, limit, &end2);
  if (end2 == end1 || (require_valid && generation < 0)) return std::string_view::npos;
  const char* r = end2;
  while (r < limit && is_c_space(static_cast<uint8_t>(*r))) ++r;
  if (r < limit && *r == 'R') return static_cast<size_t>(r + 1 - base);
  return std::string_view::npos;
}

}  // namespace

namespace {

// The dictionary text with " /Contents `reference` " added at `at`.
std::string contents_entry_at(std::string_view dict, size_t at, std::string_view reference) {
  std::string out(dict.substr(0, at));
  out += " /Contents ";
  out += reference;
  out += " ";
  out += dict.substr(at);
  return out;
}

}  // namespace

std::string append_contents_entry(std::string_view dict, std::string_view reference) {
  if (dict.size() < 2) return std::string(dict);
  const size_t last = dict.rfind(">>");
  if (last == std::string_view::npos) return std::string(dict);
  return contents_entry_at(dict, last, reference);
}

namespace {

// The old /Contents value of a page dictionary that cannot be read to its
// end, found as the key search finds it (a /Contents followed by what can
// start a value); the value's extent in `start` and `end`, false when there
// is none.
bool damaged_contents_value(std::string_view page_dict, size_t& start, size_t& end) {
  const std::string_view key = "/Contents";
  size_t pos = 0;
  while ((pos = page_dict.find(key, pos)) != std::string_view::npos) {
    const size_t after = pos + key.size();
    if (after < page_dict.size()) {
      const uint8_t c = static_cast<uint8_t>(page_dict[after]);
      if (is_c_space(c) || c == '%' || c == '[' || c == '<' || c == '/' || is_decimal_digit(c)) break;
    }
    pos = after;
  }
  if (pos == std::string_view::npos) return false;
  const size_t v = skip_text_space_and_comments(page_dict, pos + key.size(), page_dict.size());
  size_t value_end = v;
  if (v < page_dict.size() && page_dict[v] == '[') {
    value_end = array_end(page_dict, v);
  } else if (const size_t ref = reference_end(page_dict, v, true); ref != std::string_view::npos) {
    value_end = ref;
  } else {
    while (value_end < page_dict.size() && !is_c_space(static_cast<uint8_t>(page_dict[value_end])) &&
           page_dict[value_end] != '/' && page_dict[value_end] != '>')
      ++value_end;
  }
  if (value_end <= v) return false;
  start = v;
  end = value_end;
  return true;
}

}  // namespace

std::string replace_contents_value(std::string_view page_dict, std::string_view reference) {
  const DictEntries read = read_dict_entries(page_dict);
  if (read.complete()) {
    // Every /Contents of the dictionary's own level names the new stream,
    // whichever of them a reader takes.
    if (find_entry(read.entries, "Contents") != nullptr) return set_dict_entry(page_dict, "Contents", reference);
    // Added before the dictionary's own ">>", or before a last key without
    // a value, which would take the added key for its value.
    return contents_entry_at(page_dict, new_entry_position(read), reference);
  }
  size_t start = 0, end = 0;
  if (const DictEntrySpan* e = find_entry(read.entries, "Contents"); e != nullptr && e->value_end > e->value_start) {
    start = e->value_start;
    end = e->value_end;
  } else if (!damaged_contents_value(page_dict, start, end)) {
    return append_contents_entry(page_dict, reference);
  }
  return replace_span(page_dict, start, end, reference);
}

std::string remove_dict_key(std::string_view dict, std::string_view key) {
  const DictEntries read = read_dict_entries(dict);
  if (read.complete()) {
    // The key's entries of the dictionary's own level, each taken out
    // whole (a space left where the bytes around it would join).
    std::string_view bare = key;
    if (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
    std::string out(dict);
    for (auto e = read.entries.rbegin(); e != read.entries.rend(); ++e) {
      if (entry_key_is(*e, bare)) out = replace_span(out, e->key_start, e->value_end, "");
    }
    return out;
  }
  const size_t pos = dict.find(key);
  if (pos == std::string_view::npos) return std::string(dict);
  size_t v = skip_text_space_and_comments(dict, pos + key.size(), dict.size());
  auto is_value_end = [](char c) {
    return is_c_space(static_cast<uint8_t>(c)) || c == '/' || c == '<' || c == '>' || c == '[';
  };
  size_t end = v;
  if (v < dict.size() && dict[v] == '[') {
    end = array_end(dict, v);
  } else if (v < dict.size() && dict[v] == '/') {
    end = v + 1;
    while (end < dict.size() && !is_value_end(dict[end])) ++end;
  } else if (const size_t ref = reference_end(dict, v, false); ref != std::string_view::npos) {
    end = ref;
  } else {
    while (end < dict.size() && !is_value_end(dict[end])) ++end;
  }
  return replace_span(dict, pos, end, "");
}

int update_root(ZelPdfDocument& doc) {
  if (doc.size <= 0 || doc.data == nullptr) return 0;
  const std::string_view bytes = doc.text();
  int root = doc.root_object;
  if (root < 1) {
    const size_t trailer = bytes.rfind("trailer");
    if (trailer != std::string_view::npos) root = get_ref_value(bytes.substr(trailer), "/Root");
    if (root < 1) root = get_ref_value(bytes, "/Root");
  }
  // A section that lists every object must not name a catalog it lacks.
  if (root >= 1 && doc.xref_rebuilt && !object_found(doc, root)) return 0;
  return root < 1 ? 0 : root;
}

std::string trailer_carry_over(std::string_view bytes, int previous_xref_offset, int base) {
  if (previous_xref_offset < 0 || base < 0 ||
      int64_t{previous_xref_offset} + base >= static_cast<int64_t>(bytes.size()))
    return "";
  size_t p = static_cast<size_t>(previous_xref_offset) + static_cast<size_t>(base);
  while (p < bytes.size() && is_c_space(static_cast<uint8_t>(bytes[p]))) ++p;
  const bool classic = bytes.compare(p, 4, "xref") == 0;
  size_t dict_start = std::string_view::npos;
  if (classic) {
    const size_t trailer = bytes.find("trailer", p);
    if (trailer == std::string_view::npos) return "";
    dict_start = bytes.find("<<", trailer);
  } else {
    // A cross-reference stream: an object whose dictionary says so. Anything
    // else at the offset (a damaged file) carries nothing.
    const size_t obj = find_header_keyword(bytes, p);
    if (obj == std::string_view::npos) return "";
    dict_start = bytes.find("<<", obj);
    if (dict_start == std::string_view::npos) return "";
    const size_t dict_end = string_aware_dict_end(bytes, dict_start);
    if (dict_end == std::string_view::npos) return "";
    if (!is_xref_stream_dict(bytes.substr(dict_start, dict_end - dict_start))) return "";
  }
  std::string carried;
  if (dict_start != std::string_view::npos) {
    const size_t dict_end = string_aware_dict_end(bytes, dict_start);
    if (dict_end != std::string_view::npos) carried = carried_id_and_info(bytes.substr(dict_start, dict_end - dict_start));
  }
  // Written as the file writes its offsets, as /Prev is.
  if (!classic) carried += " /XRefStm " + std::to_string(previous_xref_offset);
  return carried;
}

std::string update_trailer_entries(ZelPdfDocument& doc) {
  UpdateBasis basis;
  return common_start(doc, basis) ? basis.carried : "";
}

std::vector<uint8_t> build_incremental_update_with_objects(ZelPdfDocument& doc,
                                                           const ObjectTextMap& replaced_objects,
                                                           const ObjectTextMap& new_objects) {
  UpdateBasis basis;
  if (!common_start(doc, basis)) return {};
  size_t text_bytes = 0;
  for (const auto& e : replaced_objects) text_bytes += e.second.size() + 1;
  for (const auto& e : new_objects) text_bytes += e.second.size() + 1;
  std::string out = start_output(doc, text_bytes + 64 * (replaced_objects.size() + new_objects.size()));

  std::vector<XrefEntry> entries;
  auto append_object = [&](int number, const std::string& text) {
    int header_number = 0, generation = 0;
    if (!parse_obj_header(text.data(), text.data() + text.size(), header_number, generation))
      generation = 0;
    entries.push_back({number, out.size(), generation});
    out += text;
    if (!text.empty() && text.back() != '\n') out.push_back('\n');
  };
  for (const auto& [number, text] : replaced_objects) append_object(number, text);
  long long highest = doc.max_object_number();
  for (const auto& [number, text] : new_objects) {
    append_object(number, text);
    highest = std::max<long long>(highest, number);
  }
  if (entries.empty()) return {};
  if (basis.whole_section) {
    append_packed_objects(doc, out, entries);
    add_found_objects(doc, basis, entries);
  }
  append_xref_and_trailer(out, std::move(entries), highest + 1, basis);
  return to_bytes(out);
}

std::vector<uint8_t> save_multiple_pages_content_incremental_to_bytes(
    ZelPdfDocument& doc, const PageContentMap& page_contents, const RewrittenFormMap& rewritten_forms) {
  if (page_contents.empty() || doc.page_objects.empty()) return {};
  UpdateBasis basis;
  if (!common_start(doc, basis)) return {};

  size_t payload = 0;
  for (const auto& e : page_contents) payload += e.second.size() + 4096;
  for (const auto& e : rewritten_forms) payload += e.second.size() + 4096;
  std::string out = start_output(doc, payload);

  // Each page gets a new object number above every one in use; a file that
  // already uses numbers up to the int limit leaves none.
  if (int64_t{doc.max_object_number()} + static_cast<int64_t>(page_contents.size()) > INT32_MAX) return {};
  // Counted in 64 bits: after the last number handed out, the next one may
  // lie past the int range.
  int64_t next_free = int64_t{doc.max_object_number()} + 1;
  std::vector<XrefEntry> entries;
  for (const auto& [page_index, content] : page_contents) {
    if (page_index < 0 || static_cast<size_t>(page_index) >= doc.page_objects.size()) continue;
    const ZelIndirectObject page = doc.get_object(doc.page_objects[page_index]);
    const std::string page_dict = full_dictionary_text(page);
    if (page.number <= 0 || page_dict.empty()) continue;
    const int content_number = static_cast<int>(next_free++);
    const std::string rewritten = replace_contents_value(page_dict, std::to_string(content_number) + " 0 R");

    entries.push_back({content_number, out.size(), 0});
    out += std::to_string(content_number) + " 0 obj\n<< /Length " + std::to_string(content.size()) +
           " >>\nstream\n";
    out.append(reinterpret_cast<const char*>(content.data()), content.size());
    if (content.empty() || !ends_with_line_end(out)) out.push_back('\n');
    out += "endstream\nendobj\n";

    entries.push_back({page.number, out.size(), page.generation});
    out += object_header(page);
    out += rewritten;
    if (rewritten.empty() || !ends_with_line_end(out)) out.push_back('\n');
    out += "endobj\n";
  }

  for (const auto& [number, data] : rewritten_forms) {
    const ZelIndirectObject object = doc.get_object(number);
    std::string dict = full_dictionary_text(object);
    if (object.number <= 0 || dict.empty()) continue;
    dict = remove_dict_key(dict, "/Length");
    dict = remove_dict_key(dict, "/Filter");
    const DictEntries read = read_dict_entries(dict);
    const size_t last = read.complete() ? new_entry_position(read) : dict.rfind(">>");
    if (last != std::string::npos) dict.insert(last, " /Length " + std::to_string(data.size()) + " ");

    entries.push_back({object.number, out.size(), object.generation});
    out += object_header(object);
    out += dict;
    if (dict.empty() || !ends_with_line_end(out)) out.push_back('\n');
    out += "stream\n";
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
    if (data.empty() || !ends_with_line_end(out)) out.push_back('\n');
    out += "endstream\nendobj\n";
  }

  if (entries.empty()) return {};
  if (basis.whole_section) {
    append_packed_objects(doc, out, entries);
    add_found_objects(doc, basis, entries);
  }
  append_xref_and_trailer(out, std::move(entries), next_free, basis);
  return to_bytes(out);
}

bool save_multiple_pages_content_incremental(ZelPdfDocument& doc, const PageContentMap& page_contents,
                                             const std::string& output_path,
                                             const RewrittenFormMap& rewritten_forms) {
  if (output_path.empty() || output_path.find('\0') != std::string::npos) return false;
  return write_file_image(doc, save_multiple_pages_content_incremental_to_bytes(doc, page_contents, rewritten_forms),
                          output_path);
}

bool write_file_image(ZelPdfDocument& doc, const std::vector<uint8_t>& image, const std::string& output_path,
                      std::string* refusal) {
  std::string why;
  bool written = false;
  // Nothing to write touches nothing, whatever the path names.
  if (!image.empty()) written = replace_output_file(output_path, image.data(), image.size(), &doc.file, why);
  if (refusal) *refusal = std::move(why);
  return written;
}

// The object's dictionary as written, delimited by a scanner that knows
// strings, so a hexadecimal string right before ">>" does not cut it short.
}  // namespace ZelExtract
