// Fetching indirect objects: parsing an object at a file offset, objects held
// in object streams, and the object cache. There is no object tree: an object
// is its dictionary text, body text and raw stream bytes.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <shared_mutex>
#include <thread>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"
#include "pdf/resource_limits.h"
#include "pdf/sorted_map_walk.h"
#include "pdf/worker_threads.h"

namespace ZelExtract {

namespace {

// Fewer object streams than this are left to lazy loading: starting threads
// costs more than decoding them.
constexpr size_t kParallelObjectStreamMinimum = 16;

// Objects fetched on this thread and not yet returned. A fetch that would
// re-enter one of them (an object stream whose /Length lies in itself, a ring
// of indirect /Length values), or go deeper than kMaxFetchDepth, gives the
// absent record instead of recursing.
//
// Each fetch in progress is an entry in the frame of the fetch itself, linked
// to the one it is nested in; the thread keeps only a pointer to the
// innermost. A plain pointer costs a new thread nothing: no memory on its
// first use and nothing to run at its exit, either of which the C runtime
// cannot report as an error (it ends the process when memory runs out).
struct InProgressEntry {
  const ZelPdfDocument* doc = nullptr;
  int number = 0;
  size_t depth = 0;  // entries from the outermost, this one included
  const InProgressEntry* outer = nullptr;
};
thread_local const InProgressEntry* t_fetches_in_progress = nullptr;
thread_local const InProgressEntry* t_streams_in_progress = nullptr;

// GCC warns that the guard stores the address of its own entry in a
// thread-local pointer (-Wdangling-pointer): it cannot see that the
// destructor puts the outer entry back before the entry's frame ends, so no
// pointer to a dead entry is ever left. A false alarm, silenced for this
// guard alone.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
struct InProgressGuard {
  const InProgressEntry*& innermost;
  InProgressEntry entry;
  bool entered = false;
  InProgressGuard(const InProgressEntry*& top, const ZelPdfDocument* doc, int number) : innermost(top) {
    const size_t depth = top == nullptr ? 0 : top->depth;
    if (depth >= kMaxFetchDepth) return;
    for (const InProgressEntry* e = top; e != nullptr; e = e->outer)
      if (e->doc == doc && e->number == number) return;
    entry = InProgressEntry{doc, number, depth + 1, top};
    innermost = &entry;
    entered = true;
  }
  InProgressGuard(const InProgressGuard&) = delete;
  InProgressGuard& operator=(const InProgressGuard&) = delete;
  ~InProgressGuard() {
    if (entered) innermost = entry.outer;
  }
};
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

ZelIndirectObject absent_record(int number) {
  ZelIndirectObject r;
  r.number = number;
  return r;
}

size_t find_from(std::string_view text, std::string_view needle, size_t from) {
  if (from > text.size()) return std::string_view::npos;
  return text.find(needle, from);
}

// Whether "endstream" follows `pos`, past whitespace.
bool endstream_follows(std::string_view bytes, size_t pos) {
  while (pos < bytes.size() && is_c_space(static_cast<uint8_t>(bytes[pos]))) ++pos;
  return bytes.compare(pos, 9, "endstream") == 0;
}

}  // namespace

bool is_object_present(const ZelIndirectObject& object) {
  if (object.has_stream || !object.dict_text.empty()) return true;
  return !trim_space(object.body_text).empty();
}

ZelIndirectObject ZelPdfDocument::get_object(int number) {
  if (number <= 0) return absent_record(number);
  if (const std::shared_ptr<const ZelIndirectObject> cached = object_cache.find(number)) return *cached;
  InProgressGuard guard(t_fetches_in_progress, this, number);
  if (!guard.entered) return absent_record(number);

  ZelIndirectObject result = absent_record(number);
  const int64_t offset = checked_object_offset(number);
  if (offset >= 0) {
    result = parse_object_at(number, offset);
    // A stream object is parsed again whenever it is asked for: its data is
    // a slice of the file, and what the engine keeps of a stream is its
    // decoded form (page content, font programs, form content), so the
    // cache would only hold a second copy of the file.
    if (is_object_present(result) && result.has_stream) return result;
    if (is_object_present(result)) {
      object_cache.store(number, std::make_shared<const ZelIndirectObject>(result));
      return result;
    }
  }
  result = get_compressed_object(number);
  if (is_object_present(result)) object_cache.store(number, std::make_shared<const ZelIndirectObject>(result));
  return result;
}

size_t find_header_keyword(std::string_view bytes, size_t offset) {
  if (offset >= bytes.size()) return std::string_view::npos;
  const size_t window_end = std::min(bytes.size(), offset + kObjectHeaderReach + 3);
  return bytes.substr(0, window_end).find("obj", offset);
}

bool locate_object(std::string_view bytes, size_t offset, ZelObjectLayout& layout) {
  const size_t obj_pos = find_header_keyword(bytes, offset);
  if (obj_pos == std::string_view::npos) return false;
  layout.header_keyword = obj_pos;
  size_t body_start = obj_pos + 3;
  while (body_start < bytes.size() && is_c_space(static_cast<uint8_t>(bytes[body_start]))) ++body_start;
  layout.body_start = body_start;
  layout.end_keyword = bytes.size();
  if (bytes.size() - body_start >= 6) {
    const size_t e = bytes.find("endobj", body_start);
    if (e != std::string_view::npos) layout.end_keyword = e;
  }
  // Only a "stream" that begins at or before the end of the object counts.
  const size_t stream_search_end = std::min(bytes.size(), layout.end_keyword + 6);
  const size_t stream_pos = bytes.substr(0, stream_search_end).find("stream", body_start);
  layout.stream_keyword = std::string_view::npos;
  layout.data_start = std::string_view::npos;
  if (stream_pos != std::string_view::npos && stream_pos <= layout.end_keyword) {
    layout.stream_keyword = stream_pos;
    size_t data_start = stream_pos + 6;
    if (data_start < bytes.size() && bytes[data_start] == '\r') ++data_start;
    if (data_start < bytes.size() && bytes[data_start] == '\n') ++data_start;
    layout.data_start = data_start;
  }
  return true;
}

ZelIndirectObject ZelPdfDocument::parse_object_at(int number, int64_t offset) {
  ZelIndirectObject record = absent_record(number);
  const std::string_view bytes = text();
  ZelObjectLayout layout;
  if (offset < 0 || !locate_object(bytes, static_cast<size_t>(offset), layout)) return record;
  const size_t start = static_cast<size_t>(offset);
  const size_t obj_pos = layout.header_keyword;

  const char* header = bytes.data() + start;
  int header_number = 0, header_generation = 0;
  if (parse_obj_header(header, bytes.data() + obj_pos + 3, header_number, header_generation)) {
    record.number = header_number;
    record.generation = header_generation;
  }

  const size_t body_start = layout.body_start;
  size_t end_obj = layout.end_keyword;

  if (layout.stream_keyword != std::string_view::npos) {
    const size_t stream_pos = layout.stream_keyword;
    record.dict_text = extract_first_dict(bytes.substr(body_start, stream_pos - body_start));

    const size_t data_start = layout.data_start;

    bool length_readable = false;
    int64_t length = 0;
    const std::string_view dict = record.dict_text;
    const size_t key_pos = find_whole_key(dict, "/Length");
    if (key_pos != std::string_view::npos) {
      size_t v = key_pos + 7;
      while (v < dict.size() && is_c_space(static_cast<uint8_t>(dict[v]))) ++v;
      const char* value = dict.data() + v;
      const char* value_end = dict.data() + dict.size();
      int ref_number = 0, ref_generation = 0;
      if (parse_reference(value, value_end, ref_number, ref_generation) && ref_number > 0 &&
          ref_number != number) {
        const ZelIndirectObject holder = get_object(ref_number);
        const char* b = holder.body_text.data();
        const char* b_end = b + holder.body_text.size();
        while (b < b_end && is_c_space(static_cast<uint8_t>(*b))) ++b;
        const char* digits_end = b;
        const int n = parse_int(b, b_end, &digits_end);
        if (digits_end != b) {
          length_readable = true;
          length = n;
        }
      } else {
        const char* digits_end = value;
        const int n = parse_int(value, value_end, &digits_end);
        if (digits_end != value) {
          length_readable = true;
          length = n;
        }
      }
    }

    size_t data_end;
    if (length_readable && length > 0 &&
        static_cast<int64_t>(data_start) + length <= static_cast<int64_t>(bytes.size())) {
      data_end = data_start + static_cast<size_t>(length);
      // A /Length that does not end where "endstream" follows is wrong: too
      // short it would cut the data, too long it would take in the keyword
      // and what follows. The keyword ends the data then.
      if (!endstream_follows(bytes, data_end)) {
        const size_t es = find_from(bytes, "endstream", data_start);
        if (es != std::string_view::npos) data_end = es;
      }
    } else {
      const size_t es = find_from(bytes, "endstream", data_start);
      if (es != std::string_view::npos) {
        data_end = es;
      } else if (length_readable && length == 0) {
        data_end = data_start;
      } else {
        data_end = bytes.size();
      }
    }

    if (data_end > data_start) {
      record.stream_data.assign(data + data_start, data + data_end);
      record.has_stream = true;
      const size_t e = find_from(bytes, "endobj", data_end);
      if (e != std::string_view::npos) end_obj = e;
    }
  }

  if (end_obj > body_start) record.body_text.assign(bytes.data() + body_start, end_obj - body_start);
  if (record.dict_text.empty()) record.dict_text = extract_first_dict(record.body_text);
  return record;
}

ZelIndirectObject ZelPdfDocument::get_compressed_object(int number) {
  ZelIndirectObject record = absent_record(number);
  const ZelObjectStream* found_stream = nullptr;
  int64_t index = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
    auto entry = compressed_objects.find(number);
    if (entry == compressed_objects.end()) return record;
    const int stream_number = entry->second.first;
    index = entry->second.second;
    if (object_streams.find(stream_number) == object_streams.end()) load_object_stream(stream_number);
    auto stream_it = object_streams.find(stream_number);
    if (stream_it == object_streams.end()) return record;
    found_stream = &stream_it->second;
  }
  // A loaded object stream never changes and keeps its place in the map
  // (entries are only added after opening), so it is read without the lock.
  const ZelObjectStream& stream = *found_stream;

  if (index < 0 || index >= static_cast<int64_t>(stream.pairs.size()) ||
      stream.pairs[static_cast<size_t>(index)].first != number) {
    auto found = std::find_if(stream.pairs.begin(), stream.pairs.end(),
                              [number](const auto& p) { return p.first == number; });
    if (found == stream.pairs.end()) return record;
    index = found - stream.pairs.begin();
  }

  record.body_text = object_stream_member_text(stream, static_cast<size_t>(index));
  record.dict_text = extract_first_dict(record.body_text);
  return record;
}

std::string object_stream_member_text(const ZelObjectStream& stream, size_t position) {
  return trim_space(object_stream_member_view(stream, position));
}

std::string_view object_stream_member_view(const ZelObjectStream& stream, size_t position) {
  if (position >= stream.pairs.size()) return std::string_view();
  const int64_t offset = stream.pairs[position].second;
  if (offset < 0) return std::string_view();
  const int64_t data_size = static_cast<int64_t>(stream.decoded_data.size());
  const int64_t start = static_cast<int64_t>(stream.first_offset) + offset;
  int64_t end = data_size;
  for (const auto& p : stream.pairs) {
    if (p.second > offset) end = std::min(end, static_cast<int64_t>(stream.first_offset) + p.second);
  }
  if (start >= end || end > data_size) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(stream.decoded_data.data()) + start,
                          static_cast<size_t>(end - start));
}

bool ZelPdfDocument::read_object_stream(int stream_number, ZelObjectStream& stream) {
  const int64_t offset = checked_object_offset(stream_number);
  if (offset < 0) return false;

  InProgressGuard guard(t_streams_in_progress, this, stream_number);
  if (!guard.entered) return false;

  const ZelIndirectObject object = parse_object_at(stream_number, offset);
  if (!object.has_stream || object.dict_text.empty()) return false;

  std::vector<uint8_t> decoded = decode_stream(object.stream_data, object.dict_text, this);
  if (decoded.empty()) decoded = object.stream_data;
  return read_object_stream_data(std::move(decoded), object.dict_text, stream);
}

bool read_object_stream_data(std::vector<uint8_t> decoded, std::string_view dict_text, ZelObjectStream& stream) {
  if (decoded.empty()) return false;
  const int count = get_int_value(dict_text, "/N", -1);
  const int first = get_int_value(dict_text, "/First", -1);
  if (count <= 0 || first < 0 || static_cast<size_t>(first) > decoded.size()) return false;

  // The header is the first /First bytes, read as text up to a NUL.
  const char* header = reinterpret_cast<const char*>(decoded.data());
  size_t header_len = static_cast<size_t>(first);
  const void* nul = std::memchr(header, 0, header_len);
  if (nul != nullptr) header_len = static_cast<size_t>(static_cast<const char*>(nul) - header);
  const char* p = header;
  const char* end = header + header_len;

  stream.first_offset = first;
  stream.pairs.clear();
  for (int read = 0; read < count; ++read) {
    while (p < end && is_c_space(static_cast<uint8_t>(*p))) ++p;
    if (p >= end) break;
    const char* after = p;
    const int object_number = parse_int(p, end, &after);
    if (after == p) break;
    p = after;
    while (p < end && is_c_space(static_cast<uint8_t>(*p))) ++p;
    if (p >= end) break;
    const int object_offset = parse_int(p, end, &after);
    if (after == p) break;
    p = after;
    if (object_number > 0 && object_offset >= 0) stream.pairs.emplace_back(object_number, object_offset);
  }
  if (stream.pairs.empty()) return false;
  stream.decoded_data = std::move(decoded);
  return true;
}

void ZelPdfDocument::store_object_stream(int stream_number, ZelObjectStream&& stream) {
  if (object_streams.count(stream_number) != 0) return;
  // Members are mostly listed by ascending number, and their entries stand
  // next to each other in the map: each is looked for a few steps on from
  // the one before (a search of a large map per member misses the caches at
  // nearly every node), and a new one is put in at the place found.
  auto previous = compressed_objects.end();
  for (size_t position = 0; position < stream.pairs.size(); ++position) {
    const int object_number = stream.pairs[position].first;
    auto at = lower_bound_after(compressed_objects, previous, object_number);
    // A cross-reference entry that names another stream is newer
    // information than this stream's header: only entries that already
    // name this stream (or came from other stream headers) are repointed.
    const std::pair<int, int> entry{stream_number, static_cast<int>(position)};
    if (at == compressed_objects.end() || at->first != object_number) {
      at = compressed_objects.emplace_hint(at, object_number, entry);
    } else if (at->second.first == stream_number || xref_compressed_numbers.count(object_number) == 0) {
      at->second = entry;
    }
    previous = at;
  }
  object_streams.emplace(stream_number, std::move(stream));
}

void ZelPdfDocument::load_object_stream(int stream_number) {
  std::lock_guard<std::recursive_mutex> cache_lock(document_cache_mutex);
  std::lock_guard<std::recursive_mutex> stream_lock(object_stream_mutex);
  if (object_streams.count(stream_number) != 0) return;
  ZelObjectStream stream;
  if (read_object_stream(stream_number, stream)) store_object_stream(stream_number, std::move(stream));
}

void ZelPdfDocument::prefetch_object_streams(const std::vector<int>& object_numbers) {
  std::vector<int> streams;
  {
    std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
    std::set<int> listed;
    for (const int n : object_numbers) {
      const auto entry = compressed_objects.find(n);
      if (entry == compressed_objects.end()) continue;
      const int stream_number = entry->second.first;
      if (object_streams.count(stream_number) == 0 && listed.insert(stream_number).second) {
        streams.push_back(stream_number);
      }
    }
  }
  if (streams.size() < kParallelObjectStreamMinimum) return;
  unsigned workers = std::thread::hardware_concurrency();
  if (workers <= 1) return;
  workers = std::min<unsigned>(workers, static_cast<unsigned>(streams.size()));

  // Each worker reads whole streams without any lock held; a stream that
  // fails to read (or a worker that fails) is left to the lazy path.
  std::vector<ZelObjectStream> read(streams.size());
  std::vector<char> ok(streams.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < streams.size(); i = next.fetch_add(1)) {
      try {
        ok[i] = read_object_stream(streams[i], read[i]) ? 1 : 0;
      } catch (...) {
        ok[i] = 0;
      }
    }
  };
  // The threads started and this one share the work.
  WorkerThreads threads;
  start_worker_threads(threads, workers - 1, [&work](size_t) { work(); });
  work();
  threads.join_all();

  // Stored in the order the objects named them, one stream after another as
  // lazy loading stores them.
  std::lock_guard<std::recursive_mutex> cache_lock(document_cache_mutex);
  std::lock_guard<std::recursive_mutex> stream_lock(object_stream_mutex);
  for (size_t i = 0; i < streams.size(); ++i) {
    if (ok[i]) store_object_stream(streams[i], std::move(read[i]));
  }
}

std::vector<int> ZelPdfDocument::get_ref_array(std::string_view text, std::string_view key,
                                               std::optional<ZelIndirectObject>* referenced) {
  const size_t pos = find_value_after_key(text, key);
  if (pos == std::string_view::npos) return {};
  return value_ref_array(*this, text.substr(pos), referenced);
}

bool dict_array_value(ZelPdfDocument& doc, std::string_view text, std::string_view key,
                      std::string& out) {
  const size_t pos = find_value_after_key(text, key);
  if (pos == std::string_view::npos) return false;
  return value_array(doc, text.substr(pos), out);
}

}  // namespace ZelExtract
