// Reading the cross-reference chain section by section, and objects as one
// revision of the file holds them.
#include "pdf/revisions.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>
#include <string_view>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/filters.h"
#include "pdf/pdf_text.h"
#include "pdf/xref_entries.h"

namespace ZelExtract {

namespace {

// What one section says: its in-use entries (the first entry of a number
// wins, as in the loader) and the links of its trailer.
struct Section {
  // Object number to place; emplace keeps the first entry given for a number, so a later row for
  // the same number in one section changes nothing.
  ZelPlaceMap entries;
  int root = 0;
  // Both links are the trailer's raw values, -1 when absent; read_revisions adds the document's
  // offset base before using them.
  int64_t prev = -1;
  int64_t xref_stm = -1;
};

// /Root is taken only when it is a positive reference, while /Prev and /XRefStm are overwritten on
// every call, with -1 when the trailer lacks them.
void read_trailer(std::string_view trailer, Section& section) {
  const int root = get_ref_value(trailer, "/Root");
  if (root > 0) section.root = root;
  section.prev = get_int_value(trailer, "/Prev", -1);
  section.xref_stm = get_int_value(trailer, "/XRefStm", -1);
}

// `p` stands just past the "xref" keyword. Without entries the rows are not parsed: reading jumps
// to the "trailer" keyword, or to the end when there is none, which leaves the trailer empty and
// both links at -1.
void read_table(std::string_view bytes, size_t p, Section& section, bool with_entries) {
  if (!with_entries) {
    const size_t trailer = bytes.find("trailer", p);
    p = trailer == std::string_view::npos ? bytes.size() : trailer + 7;
  }
  if (with_entries) {
    // walk_xref_table returns the position after the rows it read, so the first dictionary from
    // there on is taken as the trailer.
    p = walk_xref_table(bytes, p, [&section](int n, int offset) {
      ZelObjectPlace place;
      place.offset = offset;
      section.entries.emplace(n, place);
    });
  }
  // The min keeps substr from throwing when the walk or the keyword search ends past the bytes.
  const std::string trailer = extract_first_dict(bytes.substr(std::min(p, bytes.size())));
  if (!trailer.empty()) read_trailer(trailer, section);
}

bool read_stream_section(ZelPdfDocument& doc, int64_t offset, Section& section, bool with_entries) {
  // Object number 0 is passed, so any header at the offset is accepted; whether it is a
  // cross-reference stream is decided by its /Type alone, written as a name value or with or
  // without a space.
  const ZelIndirectObject object = doc.parse_object_at(0, offset);
  if (!object.has_stream || object.dict_text.empty()) return false;
  const std::string& dict = object.dict_text;
  const bool is_xref_stream = get_name_value(dict, "/Type") == "XRef" ||
                              dict.find("/Type/XRef") != std::string::npos ||
                              dict.find("/Type /XRef") != std::string::npos;
  if (!is_xref_stream) return false;
  // Only the trailer links are read from the stream dictionary, and the stream is never decoded.
  if (!with_entries) {
    read_trailer(dict, section);
    return true;
  }
  // A null document means no indirect /Length or /DecodeParms is looked up; when decoding gives
  // nothing, the raw stream bytes are walked instead.
  std::vector<uint8_t> data = decode_stream(object.stream_data, dict, nullptr);
  if (data.empty()) data = object.stream_data;
  walk_xref_stream_rows(
      dict, data,
      [&section](int n, int32_t offset) {
        // A negative offset can be no position in the file, so the row is dropped.
        if (offset < 0) return;
        ZelObjectPlace place;
        place.offset = offset;
        section.entries.emplace(n, place);
      },
      [&section](int n, int stream, int index) {
        ZelObjectPlace place;
        place.stream = stream;
        place.index = index;
        section.entries.emplace(n, place);
      });
  read_trailer(dict, section);
  return true;
}

bool read_section(ZelPdfDocument& doc, int64_t offset, Section& section, bool with_entries) {
  const std::string_view bytes = doc.text();
  // The "xref" keyword must be followed by whitespace or the end of the bytes, so a longer word
  // starting with it is read as an object instead. The stream form is parsed at the original
  // offset, not at the skipped position.
  if (offset < 0 || offset >= static_cast<int64_t>(bytes.size())) return false;
  size_t p = static_cast<size_t>(offset);
  skip_xref_space(bytes, p);
  if (bytes.compare(p, 4, "xref") == 0 && (p + 4 >= bytes.size() || is_c_space(static_cast<uint8_t>(bytes[p + 4])))) {
    read_table(bytes, p + 4, section, with_entries);
    return true;
  }
  return read_stream_section(doc, offset, section, with_entries);
}

// The header at `offset` names object `number`.
bool header_names(std::string_view bytes, int64_t offset, int number) {
  // The bytes from `offset` up to and including "obj" must parse as "N G obj" with N equal to
  // `number`, so an entry pointing at some other object gives nothing.
  if (offset < 0 || offset >= static_cast<int64_t>(bytes.size())) return false;
  const size_t obj = find_header_keyword(bytes, static_cast<size_t>(offset));
  if (obj == std::string_view::npos) return false;
  int header_number = 0, generation = 0;
  return parse_obj_header(bytes.data() + offset, bytes.data() + obj + 3, header_number, generation) &&
         header_number == number;
}

// The document's own decoded copy of object stream `number`, when it has
// loaded one (loading it here would add the stream's entries to the
// document's map) from the copy at `offset`; null otherwise. Only for a
// stream whose dictionary holds no reference: reading and decoding it then
// depends on its bytes alone, so the document's copy is what decoding it
// here would give (a /Length or /DecodeParms looked up through the document
// could otherwise lead back into the stream while the document loaded it).
const ZelObjectStream* document_copy_of_stream(ZelPdfDocument& doc, int number, int64_t offset,
                                               std::string_view dict_text) {
  // Any 'R' byte at all, even one inside a name, rejects the stream. The offset must also be the
  // one the document itself uses, or its copy could come from different bytes.
  if (dict_text.empty() || dict_text.find('R') != std::string_view::npos) return nullptr;
  if (doc.checked_object_offset(number) != offset) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
  const auto it = doc.object_streams.find(number);
  return it == doc.object_streams.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<ZelRevision> read_revisions(ZelPdfDocument& doc, bool* cut, bool newest_entries) {
  if (cut != nullptr) *cut = false;
  std::vector<ZelRevision> revisions;
  // An empty, tiny or rebuilt cross-reference gives no chain to read, and an empty list is
  // returned.
  if (doc.data == nullptr || doc.size <= 8 || doc.xref_rebuilt) return revisions;
  // Offsets in the chain count from where opening found they do; every
  // offset below is a position in the bytes.
  const int64_t base = doc.xref_offset_base;
  std::set<int64_t> visited;
  const int64_t newest = find_startxref(doc.text());
  // For example, with a base of 100 and a startxref of 5000, the newest section is read at 5100.
  int64_t next = newest < 0 ? -1 : newest + base;
  // The visited set ends the walk when a /Prev leads back to a section already read, so a cyclic
  // chain stops.
  while (next >= 0 && visited.insert(next).second) {
    if (revisions.size() >= kMaxRevisions) {
      if (cut != nullptr) *cut = true;
      break;
    }
    // Only the newest revision can go without entries, and only when `newest_entries` is false.
    const bool with_entries = newest_entries || !revisions.empty();
    Section main;
    // An unreadable section ends the chain; the revisions already read are kept.
    if (!read_section(doc, next, main, with_entries)) break;
    ZelRevision revision;
    revision.section_offsets.push_back(next);
    revision.entries = std::move(main.entries);
    revision.root = main.root;
    int64_t prev = main.prev;
    // A hybrid file's table names the stream that lists its compressed
    // objects: one revision, the table's entries first.
    const int64_t xref_stm = main.xref_stm < 0 ? -1 : main.xref_stm + base;
    // The stream's offset is also marked visited, so a later /Prev pointing at it ends the walk.
    // Since insert keeps existing keys, the table's entries win.
    if (xref_stm >= 0 && visited.insert(xref_stm).second) {
      Section hidden;
      if (read_section(doc, xref_stm, hidden, with_entries)) {
        revision.section_offsets.push_back(xref_stm);
        revision.entries.insert(hidden.entries.begin(), hidden.entries.end());
        if (revision.root == 0) revision.root = hidden.root;
        if (prev < 0) prev = hidden.prev;
      }
    }
    // Only file offsets are shifted; places inside object streams are not. For example, an entry
    // at 2000 with a base of 100 becomes 2100.
    if (base != 0) {
      for (auto& entry : revision.entries) {
        if (entry.second.at_offset()) entry.second.offset += base;
      }
    }
    revisions.push_back(std::move(revision));
    next = prev < 0 ? -1 : prev + base;
  }
  return revisions;
}

ZelRevisionObject object_text_at(const ZelPdfDocument& doc, int64_t offset) {
  ZelRevisionObject object;
  const std::string_view bytes = doc.text();
  ZelObjectLayout layout;
  // A negative offset, or one where no object can be located, gives an object that is not present.
  if (offset < 0 || !locate_object(bytes, static_cast<size_t>(offset), layout)) return object;
  object.place.offset = offset;
  const size_t end = layout.stream_keyword != std::string_view::npos ? layout.stream_keyword : layout.end_keyword;
  object.has_stream = layout.stream_keyword != std::string_view::npos;
  // When the end keyword comes at or before the body start, the body stays empty.
  if (end > layout.body_start) object.body_text.assign(bytes.substr(layout.body_start, end - layout.body_start));
  object.dict_text = extract_first_dict(object.body_text);
  object.present = object.has_stream || !trim_space(object.body_text).empty();
  return object;
}

ZelObjectPlace revision_place(ZelRevisionReader& reader, int number) {
  ZelObjectPlace place;
  if (reader.doc == nullptr || number <= 0) return place;
  // With a place map only the map is consulted, and a missing number gives the empty place.
  // Otherwise the document's offset is tried first, then its compressed-object table under the
  // cache lock.
  if (reader.places != nullptr) {
    const auto it = reader.places->find(number);
    return it == reader.places->end() ? place : it->second;
  }
  ZelPdfDocument& doc = *reader.doc;
  place.offset = doc.checked_object_offset(number);
  if (place.offset >= 0) return place;
  std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
  const auto it = doc.compressed_objects.find(number);
  if (it != doc.compressed_objects.end()) {
    place.stream = it->second.first;
    place.index = it->second.second;
  }
  return place;
}

std::shared_ptr<const ZelObjectStream> revision_object_stream(ZelRevisionReader& reader, int number, int64_t offset) {
  // Failures are cached as null too, so a bad copy is never parsed twice.
  const auto known = reader.streams.find(offset);
  if (known != reader.streams.end()) return known->second;
  std::shared_ptr<const ZelObjectStream> result;
  // The bound is checked before decoding, so the stream that crosses it still loads. For example,
  // a 20 MiB stream loads at 250 MiB kept; after that, uncached copies give null.
  if (reader.decoded_bytes < kMaxRevisionStreamBytes && header_names(reader.doc->text(), offset, number)) {
    const ZelIndirectObject object = reader.doc->parse_object_at(number, offset);
    if (const ZelObjectStream* own = document_copy_of_stream(*reader.doc, number, offset, object.dict_text)) {
      // Not owned: the document keeps it for its life, which is longer
      // than the reader's.
      result = std::shared_ptr<const ZelObjectStream>(std::shared_ptr<const ZelObjectStream>(), own);
      reader.decoded_bytes += own->decoded_data.size();
    } else if (object.has_stream && !object.dict_text.empty()) {
      // Here the document is passed, so indirect filter parameters are resolved through it.
      std::vector<uint8_t> decoded = decode_stream(object.stream_data, object.dict_text, reader.doc);
      if (decoded.empty()) decoded = object.stream_data;
      auto stream = std::make_shared<ZelObjectStream>();
      if (read_object_stream_data(std::move(decoded), object.dict_text, *stream)) {
        reader.decoded_bytes += stream->decoded_data.size();
        result = std::move(stream);
      }
    }
  }
  reader.streams.emplace(offset, result);
  return result;
}

ZelRevisionObject revision_object(ZelRevisionReader& reader, int number) {
  ZelRevisionObject object;
  const ZelObjectPlace place = revision_place(reader, number);
  if (place.at_offset()) {
    if (!header_names(reader.doc->text(), place.offset, number)) return object;
    return object_text_at(*reader.doc, place.offset);
  }
  // A stream number of zero or below, or an object naming itself as its own stream, gives nothing.
  // The stream itself must stand at a file offset, so streams held inside streams are not
  // followed.
  if (place.stream <= 0 || place.stream == number) return object;
  const ZelObjectPlace stream_place = revision_place(reader, place.stream);
  if (!stream_place.at_offset()) return object;
  const std::shared_ptr<const ZelObjectStream> stream = revision_object_stream(reader, place.stream, stream_place.offset);
  if (!stream) return object;
  size_t position = static_cast<size_t>(std::max(place.index, 0));
  // The stated index is used only when it holds this number. For example, with index 3 where
  // pairs[3] is object 12, a search for 15 finds it at position 5.
  if (place.index < 0 || position >= stream->pairs.size() || stream->pairs[position].first != number) {
    const auto found = std::find_if(stream->pairs.begin(), stream->pairs.end(),
                                    [number](const auto& p) { return p.first == number; });
    if (found == stream->pairs.end()) return object;
    position = static_cast<size_t>(found - stream->pairs.begin());
  }
  object.place = place;
  object.body_text = object_stream_member_text(*stream, position);
  object.dict_text = extract_first_dict(object.body_text);
  // A compressed member has no stream of its own, so has_stream stays false.
  object.present = !object.body_text.empty();
  return object;
}

}  // namespace ZelExtract
