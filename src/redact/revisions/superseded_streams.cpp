#include "redact/revisions/superseded_streams.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <set>
#include <string_view>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"
#include "pdf/revisions.h"
#include "redact/revisions/earlier_revisions.h"
#include "redact/revisions/live_objects.h"
#include "redact/structure_and_resources/replacement_text.h"
#include "redact/structure_and_resources/resource_edits.h"

namespace ZelExtract {

namespace {

// Every "N G obj" header of the file, as (object number, offset of N). The
// keyword must stand as a word; the number must start the line or follow
// white space or a delimiter.
std::vector<std::pair<int, size_t>> object_headers(std::string_view bytes) {
  std::vector<std::pair<int, size_t>> headers;
  // Every "obj" in order, found by its 'j': far rarer than its 'o' in the
  // text of a file (names, strings), so the scan stops far less often.
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* from = begin + std::min<size_t>(2, bytes.size());
  while (from < end) {
    const char* j = static_cast<const char*>(std::memchr(from, 'j', static_cast<size_t>(end - from)));
    if (j == nullptr) break;
    from = j + 1;
    if (j[-2] != 'o' || j[-1] != 'b') continue;
    const size_t pos = static_cast<size_t>(j - 2 - begin);
    if (pos + 3 < bytes.size()) {
      const uint8_t after = static_cast<uint8_t>(bytes[pos + 3]);
      if (!is_c_space(after) && !is_token_delimiter(after)) continue;
    }
    size_t p = pos;
    auto skip_space_back = [&] {
      size_t skipped = 0;
      while (p > 0 && is_c_space(static_cast<uint8_t>(bytes[p - 1]))) --p, ++skipped;
      return skipped;
    };
    auto skip_digits_back = [&] {
      size_t skipped = 0;
      while (p > 0 && is_decimal_digit(static_cast<uint8_t>(bytes[p - 1])) && skipped < 10) --p, ++skipped;
      return skipped;
    };
    if (skip_space_back() == 0 || skip_digits_back() == 0 || skip_space_back() == 0 || skip_digits_back() == 0) {
      continue;
    }
    if (p > 0) {
      const uint8_t before = static_cast<uint8_t>(bytes[p - 1]);
      if (!is_c_space(before) && !is_token_delimiter(before)) continue;
    }
    int number = 0, generation = 0;
    if (!parse_obj_header(bytes.data() + p, bytes.data() + pos + 3, number, generation) || number <= 0) continue;
    headers.emplace_back(number, p);
  }
  return headers;
}

// Where one copy of an object lies: its stream data (when it has any, as
// the object reader finds it) and the end of the object.
struct CopyExtent {
  bool valid = false;
  size_t data_start = 0;
  size_t data_end = 0;
  size_t end = 0;
};

CopyExtent copy_extent(ZelPdfDocument& doc, int number, size_t offset) {
  CopyExtent extent;
  const std::string_view bytes = doc.text();
  ZelObjectLayout layout;
  if (!locate_object(bytes, offset, layout)) return extent;
  extent.valid = true;
  extent.end = std::min(bytes.size(), layout.end_keyword + 6);
  if (layout.stream_keyword == std::string_view::npos) return extent;
  const size_t data_start = layout.data_start;
  const ZelIndirectObject object = doc.parse_object_at(number, static_cast<int64_t>(offset));
  const size_t length = object.stream_data.size();
  if (length == 0 || data_start + length > bytes.size() ||
      std::memcmp(bytes.data() + data_start, object.stream_data.data(), length) != 0) {
    return extent;
  }
  extent.data_start = data_start;
  extent.data_end = data_start + length;
  const size_t e = bytes.find("endobj", extent.data_end);
  extent.end = e == std::string_view::npos ? bytes.size() : e + 6;
  return extent;
}

// The listed objects of the file (any revision's entries and the
// document's own offsets) and the cross-reference sections, with the extent
// of each, to tell an object of the file from a header quoted inside one.
struct ListedObjects {
  std::vector<size_t> offsets;  // sorted
  std::map<size_t, size_t> ends;

  size_t end_of(ZelPdfDocument& doc, size_t offset) {
    auto it = ends.find(offset);
    if (it == ends.end()) {
      // The number does not matter for the extent; 0 keeps the reader from
      // taking a /Length reference to the object itself for a loop.
      const CopyExtent e = copy_extent(doc, 0, offset);
      it = ends.emplace(offset, e.valid ? e.end : offset).first;
    }
    return it->second;
  }

  bool listed(size_t offset) const { return std::binary_search(offsets.begin(), offsets.end(), offset); }

  // A header that no revision lists counts as an (earlier) object of the
  // file only when it lies outside every listed object and its own extent
  // runs into none.
  bool stands_alone(ZelPdfDocument& doc, size_t offset, size_t extent_end) {
    const auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
    if (next != offsets.begin() && end_of(doc, *(next - 1)) > offset) return false;
    return next == offsets.end() || *next >= extent_end;
  }
};

ListedObjects listed_objects(ZelPdfDocument& doc, const RevisionHistory& history) {
  ListedObjects listed;
  for (const auto& entry : doc.xref_offsets) {
    if (entry.second >= 0) listed.offsets.push_back(static_cast<size_t>(entry.second));
  }
  for (const ZelRevision& r : history.revisions) {
    for (const auto& entry : r.entries) {
      if (entry.second.at_offset()) listed.offsets.push_back(static_cast<size_t>(entry.second.offset));
    }
  }
  for (const int64_t o : history.section_offsets) listed.offsets.push_back(static_cast<size_t>(o));
  std::sort(listed.offsets.begin(), listed.offsets.end());
  listed.offsets.erase(std::unique(listed.offsets.begin(), listed.offsets.end()), listed.offsets.end());
  return listed;
}

// The ranges of an object's dictionary (before any stream data) whose keys
// are in `keys`, as positions in the file.
void dictionary_entry_ranges(std::string_view bytes, size_t offset, const std::set<std::string>& keys,
                             std::vector<std::pair<size_t, size_t>>& ranges) {
  ZelObjectLayout layout;
  if (!locate_object(bytes, offset, layout)) return;
  const size_t end = layout.stream_keyword != std::string_view::npos ? layout.stream_keyword : layout.end_keyword;
  if (end <= layout.body_start) return;
  const std::string_view body = bytes.substr(layout.body_start, end - layout.body_start);
  for (const DictEntrySpan& e : dict_entry_spans(body)) {
    if (keys.count(decode_pdf_name(e.key)) != 0) {
      ranges.emplace_back(layout.body_start + e.key_start, layout.body_start + e.value_end);
    }
  }
}

// The replacement-text entries of the object at `offset` (its whole text
// before any stream data), as positions in the file.
void replacement_text_ranges_at(std::string_view bytes, size_t offset, std::vector<std::pair<size_t, size_t>>& ranges) {
  ZelObjectLayout layout;
  if (!locate_object(bytes, offset, layout)) return;
  const size_t end = layout.stream_keyword != std::string_view::npos ? layout.stream_keyword : layout.end_keyword;
  if (end <= layout.body_start) return;
  for (const auto& [a, b] : replacement_text_ranges(bytes.substr(layout.body_start, end - layout.body_start))) {
    ranges.emplace_back(layout.body_start + a, layout.body_start + b);
  }
}

// The object's text with its replacement-text entries blanked.
std::string without_replacement_text(std::string text) {
  for (const auto& [a, b] : replacement_text_ranges(text)) std::fill(text.begin() + a, text.begin() + b, ' ');
  return text;
}

int64_t final_stream_of(ZelPdfDocument& doc, int number) {
  std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
  const auto it = doc.compressed_objects.find(number);
  return it == doc.compressed_objects.end() ? 0 : it->second.first;
}

// Every copy of the streams that held what the pages drew.
struct StreamCopies {
  bool exhausted = false;  // the history could not be followed to its end
  std::set<std::pair<int, int64_t>> at_offsets;
  // Copies no revision lists: earlier objects of the same numbers, or, when
  // the history could not be followed to its end, every stream the newest
  // revision does not use (no cross-reference stream among them).
  std::vector<std::pair<int, size_t>> unlisted;
};

StreamCopies superseded_stream_copies(ZelPdfDocument& doc, const RevisionHistory& history,
                                      const ListedObjects& listed, const std::vector<std::pair<int, size_t>>& headers,
                                      const ScrubRequest& request) {
  const DrawnStreams drawn = streams_drawn_in_revisions(doc, history, request.redacted_pages);
  StreamCopies copies;
  copies.exhausted = drawn.exhausted;
  copies.at_offsets = drawn.copies;
  std::set<int> stream_numbers = request.stream_numbers;
  for (const auto& copy : drawn.copies) stream_numbers.insert(copy.first);
  for (const ObjectCopyPlace& c : copies_in_revisions(history, request.stream_numbers)) {
    if (c.place.at_offset()) copies.at_offsets.emplace(c.number, c.place.offset);
  }
  for (const int n : request.stream_numbers) {
    const int64_t offset = doc.checked_object_offset(n);
    if (offset >= 0) copies.at_offsets.emplace(n, offset);
  }
  for (const auto& [number, offset] : headers) {
    if (!drawn.exhausted && stream_numbers.count(number) == 0) continue;
    if (listed.listed(offset)) {
      if (drawn.exhausted) copies.at_offsets.emplace(number, static_cast<int64_t>(offset));
      continue;
    }
    copies.unlisted.emplace_back(number, offset);
  }
  return copies;
}

// Every copy of the objects that held replacement texts: those the
// revisions list (at an offset or in an object stream), and headers of the
// same numbers that no revision lists.
struct TextCopies {
  std::set<ObjectCopyPlace> listed;
  std::vector<size_t> unlisted;
};

TextCopies replacement_text_copies(ZelPdfDocument& doc, const RevisionHistory& history, const ListedObjects& listed,
                                   const std::vector<std::pair<int, size_t>>& headers, const ScrubRequest& request,
                                   ZelRevisionReader& reader) {
  TextCopies copies;
  copies.listed = copies_in_revisions(history, request.text_numbers);
  for (const int n : request.text_numbers) {
    ObjectCopyPlace copy;
    copy.number = n;
    copy.place = revision_place(reader, n);
    if (!copy.place.at_offset()) {
      if (copy.place.stream <= 0) continue;
      copy.stream_offset = doc.checked_object_offset(copy.place.stream);
      if (copy.stream_offset < 0) continue;
    }
    copies.listed.insert(copy);
  }
  for (const auto& [number, offset] : headers) {
    if (request.text_numbers.count(number) != 0 && !listed.listed(offset)) copies.unlisted.push_back(offset);
  }
  return copies;
}

// Object streams holding a copy that still has replacement text, where
// that copy is not the one the newest revision uses.
std::set<std::pair<int, int64_t>> object_streams_to_blank(ZelPdfDocument& doc, const ObjectTextMap& update,
                                                          const ReachableObjects& reachable, ZelRevisionReader& reader,
                                                          const std::set<ObjectCopyPlace>& text_copies) {
  std::set<std::pair<int, int64_t>> blank_streams;
  for (const ObjectCopyPlace& c : text_copies) {
    if (c.place.at_offset()) continue;
    const std::shared_ptr<const ZelObjectStream> stream = revision_object_stream(reader, c.place.stream, c.stream_offset);
    if (!stream) continue;
    bool holds = false;
    for (size_t i = 0; i < stream->pairs.size() && !holds; ++i) {
      if (stream->pairs[i].first == c.number) holds = !replacement_text_ranges(object_stream_member_text(*stream, i)).empty();
    }
    if (!holds) continue;
    const bool in_use = reachable.reaches(c.number) && update.count(c.number) == 0 &&
                        final_stream_of(doc, c.number) == c.place.stream &&
                        doc.checked_object_offset(c.place.stream) == c.stream_offset;
    if (!in_use) blank_streams.emplace(c.place.stream, c.stream_offset);
  }
  return blank_streams;
}

// A blanked stream that the newest revision reads objects from: those
// objects are written anew (without their replacement text, where they
// held one).
void rewrite_members_of_blanked(ZelPdfDocument& doc, const ObjectTextMap& update, const ScrubRequest& request,
                                const std::set<std::pair<int, int64_t>>& blank_streams, ObjectTextMap& rewritten) {
  for (const auto& [number, offset] : blank_streams) {
    if (doc.checked_object_offset(number) != offset) continue;
    std::vector<int> members;
    {
      std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
      for (const auto& entry : doc.compressed_objects) {
        if (entry.second.first == number) members.push_back(entry.first);
      }
    }
    for (const int m : members) {
      if (update.count(m) != 0) continue;
      std::string body = doc.get_object(m).body_text;
      if (body.empty()) continue;
      if (request.text_numbers.count(m) != 0) body = without_replacement_text(std::move(body));
      rewritten[m] = std::to_string(m) + " 0 obj\n" + body + "\nendobj\n";
    }
  }
}

// What is blanked, as positions in the file: the data of every stream copy
// and the replacement-text entries of every object copy that the newest
// revision does not use (`spared` says which it does), and the data and
// the object-stream keys of the object streams to blank.
template <typename Spared>
std::vector<std::pair<size_t, size_t>> superseded_ranges(ZelPdfDocument& doc, const RevisionHistory& history,
                                                         ListedObjects& listed, const StreamCopies& streams,
                                                         const TextCopies& texts,
                                                         const std::set<std::pair<int, int64_t>>& blank_streams,
                                                         const Spared& spared) {
  const std::string_view bytes = doc.text();
  std::vector<std::pair<size_t, size_t>> ranges;
  auto add_stream_data = [&](int number, size_t offset, bool check_alone) {
    const CopyExtent e = copy_extent(doc, number, offset);
    if (!e.valid || e.data_end <= e.data_start) return;
    if (check_alone && !listed.stands_alone(doc, offset, e.end)) return;
    if (streams.exhausted) {
      // Past the history's bound every unused stream goes, but never a
      // cross-reference stream: older sections may still list live objects.
      ZelObjectLayout layout;
      if (locate_object(bytes, offset, layout) && layout.stream_keyword != std::string_view::npos &&
          is_xref_stream_dict(extract_first_dict(bytes.substr(layout.body_start, layout.stream_keyword - layout.body_start)))) {
        return;
      }
    }
    ranges.emplace_back(e.data_start, e.data_end);
  };
  for (const auto& [number, offset] : streams.at_offsets) {
    if (!spared(offset)) add_stream_data(number, static_cast<size_t>(offset), false);
  }
  for (const auto& [number, offset] : streams.unlisted) {
    if (!spared(static_cast<int64_t>(offset))) add_stream_data(number, offset, true);
  }
  for (const ObjectCopyPlace& c : texts.listed) {
    if (c.place.at_offset() && !spared(c.place.offset)) {
      replacement_text_ranges_at(bytes, static_cast<size_t>(c.place.offset), ranges);
    }
  }
  for (const size_t offset : texts.unlisted) {
    if (spared(static_cast<int64_t>(offset))) continue;
    const CopyExtent e = copy_extent(doc, 0, offset);
    if (e.valid && listed.stands_alone(doc, offset, e.end)) replacement_text_ranges_at(bytes, offset, ranges);
  }
  // Never destroyed: a daemon thread's redaction may still run at exit.
  static const std::set<std::string>& kObjectStreamKeys =
      *new std::set<std::string>{"Type", "N", "First", "Filter", "DecodeParms", "Extends"};
  for (const auto& [number, offset] : blank_streams) {
    if (history.section_offsets.count(offset) != 0) continue;
    const CopyExtent e = copy_extent(doc, number, static_cast<size_t>(offset));
    if (!e.valid || e.data_end <= e.data_start) continue;
    ranges.emplace_back(e.data_start, e.data_end);
    // What is left is a plain stream of white space.
    dictionary_entry_ranges(bytes, static_cast<size_t>(offset), kObjectStreamKeys, ranges);
  }
  return ranges;
}

// The ranges in order, those that meet or touch merged. Stream data that
// runs over a cross-reference section is not data any reader takes for a
// stream (a "stream" read inside "endstream" of a damaged object, say):
// blanking it would blank the section too.
std::vector<std::pair<size_t, size_t>> merged_ranges(std::vector<std::pair<size_t, size_t>> ranges,
                                                     const RevisionHistory& history, size_t document_size) {
  auto reaches_a_section = [&history](const std::pair<size_t, size_t>& r) {
    const auto section = history.section_offsets.lower_bound(static_cast<int64_t>(r.first));
    return section != history.section_offsets.end() && *section < static_cast<int64_t>(r.second);
  };
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& r : ranges) {
    if (r.second > document_size || r.first >= r.second || reaches_a_section(r)) continue;
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace

ScrubPlan plan_scrubbing(ZelPdfDocument& doc, const ObjectTextMap& update, const ScrubRequest& request) {
  ScrubPlan plan;
  if (doc.data == nullptr || doc.size <= 0) return plan;
  const std::string_view bytes = doc.text();
  const RevisionHistory history = read_history(doc);
  const ReachableObjects reachable = reachable_objects(doc, update, {request.info});
  ListedObjects listed = listed_objects(doc, history);
  const std::vector<std::pair<int, size_t>> headers = object_headers(bytes);

  const StreamCopies streams = superseded_stream_copies(doc, history, listed, headers, request);
  ZelRevisionReader reader;
  reader.doc = &doc;
  const TextCopies texts = replacement_text_copies(doc, history, listed, headers, request, reader);
  const std::set<std::pair<int, int64_t>> blank_streams =
      object_streams_to_blank(doc, update, reachable, reader, texts.listed);
  rewrite_members_of_blanked(doc, update, request, blank_streams, plan.rewritten);

  // The update with the objects written anew; a copy of the update's texts
  // (all the pages' new content) only when there are such objects.
  ObjectTextMap with_rewritten;
  if (!plan.rewritten.empty()) {
    with_rewritten = update;
    with_rewritten.insert(plan.rewritten.begin(), plan.rewritten.end());
  }
  const ObjectTextMap& written = plan.rewritten.empty() ? update : with_rewritten;
  const std::vector<int64_t> live = live_offsets(doc, written, reachable);
  auto spared = [&](int64_t offset) {
    return offset < 0 || std::binary_search(live.begin(), live.end(), offset) ||
           history.section_offsets.count(offset) != 0;
  };
  plan.ranges = merged_ranges(superseded_ranges(doc, history, listed, streams, texts, blank_streams, spared), history,
                              static_cast<size_t>(doc.size));
  return plan;
}

void apply_scrubbing(const ScrubPlan& plan, size_t document_size, std::vector<uint8_t>& image) {
  if (image.size() < document_size) return;
  for (const auto& [begin, end] : plan.ranges) {
    if (end > document_size || begin >= end) continue;
    std::memset(image.data() + begin, ' ', end - begin);
  }
}

}  // namespace ZelExtract
