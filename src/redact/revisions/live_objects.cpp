#include "redact/revisions/live_objects.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/filters.h"
#include "pdf/pdf_text.h"
#include "pdf/sorted_map_walk.h"
#include "pdf/worker_threads.h"

namespace ZelExtract {

namespace {

// The part of an object's body that can hold references: a dictionary up to
// its closing ">>" (strings and comments passed over, so the stream data
// after it is left out), anything else up to "endobj" or the end.
std::string_view reference_text(std::string_view body) {
  size_t start = 0;
  while (start < body.size() && is_c_space(static_cast<uint8_t>(body[start]))) ++start;
  if (body.compare(start, 2, "<<") == 0) {
    const size_t end = string_aware_dict_end(body, start);
    if (end != std::string_view::npos) return body.substr(start, end - start);
  }
  const size_t end = body.find("endobj", start);
  return body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The body of an update object's text: past its "N G obj" header.
std::string_view update_body(std::string_view text) {
  const size_t obj = text.find("obj");
  return obj == std::string_view::npos ? std::string_view() : text.substr(obj + 3);
}

}  // namespace

std::vector<int> references_in(std::string_view text) {
  std::vector<int> found;
  append_references(text, found);
  return found;
}

void append_references(std::string_view text, std::vector<int>& found) {
  const size_t n = text.size();
  for (size_t i = text.find('R'); i != std::string_view::npos; i = text.find('R', i + 1)) {
    if (i + 1 < n && !is_token_end(static_cast<uint8_t>(text[i + 1]))) continue;
    size_t p = i;
    auto skip_space = [&] {
      const size_t from = p;
      while (p > 0 && is_c_space(static_cast<uint8_t>(text[p - 1]))) --p;
      return from - p;
    };
    auto skip_digits = [&] {
      const size_t from = p;
      while (p > 0 && is_decimal_digit(static_cast<uint8_t>(text[p - 1])) && from - p < 11) --p;
      return from - p;
    };
    if (skip_space() == 0 || skip_digits() == 0 || skip_space() == 0) continue;
    const size_t number_end = p;
    if (skip_digits() == 0) continue;
    if (p > 0 && !is_token_end(static_cast<uint8_t>(text[p - 1]))) continue;
    long long number = 0;
    for (size_t k = p; k < number_end; ++k) number = number * 10 + (text[k] - '0');
    if (number > 0 && number <= INT_MAX) found.push_back(static_cast<int>(number));
  }
}

int document_info_number(ZelPdfDocument& doc) {
  const std::string carried = update_trailer_entries(doc);
  const int info = get_ref_value(carried, "/Info");
  return info > 0 ? info : 0;
}

std::vector<std::string_view> object_stream_member_views(const ZelObjectStream& stream) {
  // A member ends where the nearest member after it begins, or with the
  // data. Members are usually listed in the order they stand, each ending
  // where the next one listed begins; otherwise the offsets sorted give
  // each one's end by one search.
  const std::vector<std::pair<int, int>>& pairs = stream.pairs;
  bool ascending = true;
  for (size_t i = 1; i < pairs.size() && ascending; ++i) ascending = pairs[i - 1].second < pairs[i].second;
  std::vector<int> offsets;
  if (!ascending) {
    offsets.reserve(pairs.size());
    for (const auto& p : pairs) offsets.push_back(p.second);
    std::sort(offsets.begin(), offsets.end());
  }
  const int64_t data_size = static_cast<int64_t>(stream.decoded_data.size());
  const int64_t first = stream.first_offset;
  std::vector<std::string_view> views(pairs.size());
  for (size_t position = 0; position < pairs.size(); ++position) {
    const int offset = pairs[position].second;
    if (offset < 0) continue;
    const int64_t start = first + offset;
    int64_t end = data_size;
    if (ascending) {
      if (position + 1 < pairs.size()) end = std::min(end, first + pairs[position + 1].second);
    } else {
      const auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
      if (next != offsets.end()) end = std::min(end, first + *next);
    }
    if (start >= end || end > data_size) continue;
    views[position] = std::string_view(reinterpret_cast<const char*>(stream.decoded_data.data()) + start,
                                       static_cast<size_t>(end - start));
  }
  return views;
}

namespace {

// The document's map of objects in object streams, looked up for every
// object a walk reaches: a tree of some hundred thousand nodes in a large
// manual, whose look-ups in the walk's order miss the caches at nearly every
// step. Copied into a table by number once; loading a stream adds entries to
// the map (its header's), and the table takes them as the map has them.
struct CompressedPlaces {
  struct Entry {
    bool present = false;
    std::pair<int, int> where;  // (stream, index)
  };
  std::vector<Entry> by_number;

  void copy_all(ZelPdfDocument& doc) {
    std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
    std::fill(by_number.begin(), by_number.end(), Entry{});
    for (const auto& [n, where] : doc.compressed_objects) {
      if (n >= 0 && static_cast<size_t>(n) < by_number.size()) by_number[static_cast<size_t>(n)] = {true, where};
    }
  }

  // After the document loaded stream `number`, its map holding
  // `loaded_before` streams until then.
  void after_load(ZelPdfDocument& doc, int number, size_t loaded_before) {
    std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
    const auto loaded = doc.object_streams.find(number);
    if (loaded == doc.object_streams.end() || doc.object_streams.size() != loaded_before + 1) {
      // Other streams came with it (one holding the stream's /Length).
      copy_all(doc);
      return;
    }
    // Members mostly come by ascending number, their entries next to each
    // other in the map: each is looked for a few steps on from the one
    // before rather than by a search of the whole map.
    const auto& map = doc.compressed_objects;
    auto previous = map.end();
    for (const auto& pair : loaded->second.pairs) {
      const int n = pair.first;
      if (n < 0 || static_cast<size_t>(n) >= by_number.size()) continue;
      const auto it = lower_bound_after(map, previous, n);
      if (it == map.end()) continue;
      previous = it;
      if (it->first == n) by_number[static_cast<size_t>(n)] = {true, it->second};
    }
  }

  bool find(ZelPdfDocument& doc, int n, std::pair<int, int>& where) const {
    if (n >= 0 && static_cast<size_t>(n) < by_number.size()) {
      const Entry& e = by_number[static_cast<size_t>(n)];
      where = e.where;
      return e.present;
    }
    std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
    const auto it = doc.compressed_objects.find(n);
    if (it == doc.compressed_objects.end()) return false;
    where = it->second;
    return true;
  }
};

// The references of the members of every object stream the walk may read,
// read beforehand on worker threads, with the streams it is about to load
// one by one decoded there too: the walk reaches nearly every object of a
// file, so nearly every object stream, and decoding them and reading their
// members is most of its time. A stream the document holds already is read
// where it stands (a loaded stream never changes, nor moves in the map).
// Only a stream whose dictionary holds no reference is decoded ahead:
// reading and decoding it then depends on its bytes alone, so the copy made
// here is the one loading it would make. The walk still stores each stream
// at the moment it reaches it, in the same order as before (storing adds the
// stream's header entries to the document's map, where order can matter);
// a stream decoded ahead and never reached is dropped.
struct StreamsReadAhead {
  struct Decoded {
    const ZelObjectStream* loaded = nullptr;  // the document's own copy, for one it held already
    ZelObjectStream stream;  // else decoded here, moved into the document once reached
    // The references of member i (by position in the pairs), as
    // append_references reads its text: refs[starts[i]] to refs[starts[i + 1]].
    std::vector<int> refs;
    std::vector<size_t> starts;
    bool ok = false;
  };
  std::unordered_map<int, size_t> slot_of;  // stream number to its slot, until taken
  std::vector<Decoded> decoded;

  // Fewer streams than this are left to the walk: threads cost more.
  static constexpr size_t kMinimum = 16;

  // `numbers` are the streams; `loaded` gives the document's copy of each
  // it holds (null for the others).
  void read(ZelPdfDocument& doc, const std::vector<int>& numbers, const std::vector<const ZelObjectStream*>& loaded) {
    if (numbers.size() < kMinimum) return;
    unsigned workers = std::thread::hardware_concurrency();
    if (workers <= 1) return;
    workers = std::min<unsigned>(workers, static_cast<unsigned>(numbers.size()));
    decoded.resize(numbers.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i = next.fetch_add(1); i < numbers.size(); i = next.fetch_add(1)) {
        try {
          if (loaded[i] != nullptr) {
            decoded[i].loaded = loaded[i];
            read_references(*loaded[i], decoded[i]);
            decoded[i].ok = true;
          } else {
            decoded[i].ok = read_alone(doc, numbers[i], decoded[i]);
          }
        } catch (...) {
          decoded[i] = Decoded{};
        }
      }
    };
    // The threads started and this one share the work.
    WorkerThreads threads;
    start_worker_threads(threads, workers - 1, [&work](size_t) { work(); });
    work();
    threads.join_all();
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (decoded[i].ok) slot_of.emplace(numbers[i], i);
    }
  }

  // The slot of the stream decoded ahead, its stream moved into `out`; -1
  // when there is none.
  int take(int number, ZelObjectStream& out) {
    const auto it = slot_of.find(number);
    if (it == slot_of.end() || decoded[it->second].loaded != nullptr) return -1;
    const size_t slot = it->second;
    out = std::move(decoded[slot].stream);
    slot_of.erase(it);
    return static_cast<int>(slot);
  }

  // The slot of the references read from `stream`, the document's copy of
  // stream `number` that it held already; -1 when there is none.
  int slot_of_loaded(int number, const ZelObjectStream* stream) const {
    const auto it = slot_of.find(number);
    return it != slot_of.end() && decoded[it->second].loaded == stream ? static_cast<int>(it->second) : -1;
  }

  // Appends the references of member `position` of the stream in `slot`.
  void append_member_references(int slot, size_t position, std::vector<int>& found) const {
    const Decoded& d = decoded[static_cast<size_t>(slot)];
    found.insert(found.end(), d.refs.begin() + static_cast<std::ptrdiff_t>(d.starts[position]),
                 d.refs.begin() + static_cast<std::ptrdiff_t>(d.starts[position + 1]));
  }

  // As ZelPdfDocument::read_object_stream reads it, for a stream whose
  // dictionary names no other object; false for any other.
  static bool read_alone(ZelPdfDocument& doc, int number, Decoded& out) {
    const int64_t offset = doc.checked_object_offset(number);
    if (offset < 0) return false;
    const ZelIndirectObject object = doc.parse_object_at(number, offset);
    if (!object.has_stream || object.dict_text.empty() || object.dict_text.find('R') != std::string::npos) {
      return false;
    }
    std::vector<uint8_t> data = decode_stream(object.stream_data, object.dict_text, &doc);
    if (data.empty()) data = object.stream_data;
    if (!read_object_stream_data(std::move(data), object.dict_text, out.stream)) return false;
    read_references(out.stream, out);
    return true;
  }

  static void read_references(const ZelObjectStream& stream, Decoded& out) {
    const std::vector<std::string_view> views = object_stream_member_views(stream);
    out.starts.reserve(views.size() + 1);
    for (const std::string_view view : views) {
      out.starts.push_back(out.refs.size());
      append_references(view, out.refs);
    }
    out.starts.push_back(out.refs.size());
  }
};

// The tables by number cover the numbers in use, but no more than a few
// times as many numbers as the file has objects: a file may number an
// object near the int limit, and the numbers past the tables go to sets.
void size_reach_tables(ZelPdfDocument& doc, const ObjectTextMap& update, ReachableObjects& reached) {
  int highest = doc.max_object_number();
  if (!update.empty()) highest = std::max(highest, update.rbegin()->first);
  size_t objects = doc.xref_offsets.size() + update.size();
  {
    std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
    objects += doc.compressed_objects.size();
  }
  const size_t table = std::min(static_cast<size_t>(std::max(highest, 0)) + 1, 4 * objects + 4096);
  reached.flags.assign(table, 0);
  reached.objects.reserve(std::min(table, objects + 1));
}

// An object stream the walk reads from: the stream (a loaded stream never
// changes and keeps its place in the document's map) and the text of each
// member.
struct StreamMembers {
  const ZelObjectStream* stream = nullptr;
  std::vector<std::string_view> views;
  int ahead_slot = -1;  // where its members' references were read ahead, if they were
};

// What the walk from the roots keeps while it runs.
struct ReferenceWalk {
  ZelPdfDocument& doc;
  std::string_view bytes;
  ReachableObjects& reached;
  // The cross-reference's offsets, sorted, and its numbers: only a number it
  // lists can stand at an offset (checked_object_offset looks no further).
  std::vector<int64_t> offsets{};
  std::vector<uint8_t> listed{};
  std::unordered_map<int, StreamMembers> members{};  // by stream number
  CompressedPlaces compressed{};
  StreamsReadAhead ahead{};
  std::vector<int> pending{};

  int64_t at_offset(int n) const {
    if (static_cast<size_t>(n) < listed.size() && listed[static_cast<size_t>(n)] == 0) return int64_t{-1};
    return doc.checked_object_offset(n);
  }

  // Whether `n` is reached now for the first time (it is then marked).
  bool first_reach(int n) {
    if (static_cast<size_t>(n) < reached.flags.size()) {
      uint8_t& flag = reached.flags[static_cast<size_t>(n)];
      if (flag != 0) return false;
      flag = 1;
      return true;
    }
    return reached.beyond_flags.insert(n).second;
  }

  void visit(std::string_view text) { append_references(text, pending); }
};

void list_cross_reference(ReferenceWalk& walk) {
  walk.offsets.reserve(walk.doc.xref_offsets.size());
  walk.listed.assign(walk.reached.flags.size(), 0);
  for (const auto& [n, offset] : walk.doc.xref_offsets) {
    walk.offsets.push_back(offset);
    if (n >= 0 && static_cast<size_t>(n) < walk.listed.size()) walk.listed[static_cast<size_t>(n)] = 1;
  }
  std::sort(walk.offsets.begin(), walk.offsets.end());
}

// The object streams the walk may read, each once, read ahead.
void read_object_streams_ahead(ReferenceWalk& walk) {
  ZelPdfDocument& doc = walk.doc;
  walk.compressed.by_number.resize(walk.reached.flags.size());
  walk.compressed.copy_all(doc);
  std::vector<int> streams;
  std::unordered_set<int> seen;
  for (const CompressedPlaces::Entry& e : walk.compressed.by_number) {
    if (e.present && e.where.first > 0 && seen.insert(e.where.first).second) streams.push_back(e.where.first);
  }
  std::vector<const ZelObjectStream*> loaded(streams.size(), nullptr);
  {
    std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
    for (size_t i = 0; i < streams.size(); ++i) {
      const auto it = doc.object_streams.find(streams[i]);
      if (it != doc.object_streams.end()) loaded[i] = &it->second;
    }
  }
  walk.ahead.read(doc, streams, loaded);
}

// An object the document keeps at `offset`: its references are read from
// its text, up to where the next object the cross-reference lists begins,
// so that an object without "endobj" does not take in its neighbours.
void visit_at_offset(ReferenceWalk& walk, size_t entry, int64_t offset) {
  const std::string_view bytes = walk.bytes;
  // Where the body starts, as locate_object finds it (without looking for
  // the object's end, through all of a stream's data).
  const size_t header_keyword = find_header_keyword(bytes, static_cast<size_t>(offset));
  if (header_keyword == std::string_view::npos) return;
  size_t body_start = header_keyword + 3;
  while (body_start < bytes.size() && is_c_space(static_cast<uint8_t>(bytes[body_start]))) ++body_start;
  walk.reached.objects[entry].second.offset = offset;
  const auto next = std::upper_bound(walk.offsets.begin(), walk.offsets.end(), offset);
  const size_t limit =
      next == walk.offsets.end() ? bytes.size() : std::max<size_t>(static_cast<size_t>(*next), body_start);
  walk.visit(reference_text(bytes.substr(body_start, limit - body_start)));
}

// The members of object stream `number`, the stream stored in the
// document as loading it would store it (from its copy decoded ahead, when
// there is one); null when it cannot be loaded.
StreamMembers* stream_members(ReferenceWalk& walk, int number) {
  auto known = walk.members.find(number);
  if (known != walk.members.end()) return &known->second;
  ZelPdfDocument& doc = walk.doc;
  int ahead_slot = -1;
  std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
  if (doc.object_streams.count(number) == 0) {
    const size_t loaded_before = doc.object_streams.size();
    ZelObjectStream decoded;
    ahead_slot = walk.ahead.take(number, decoded);
    if (ahead_slot >= 0) {
      std::lock_guard<std::recursive_mutex> stream_lock(doc.object_stream_mutex);
      doc.store_object_stream(number, std::move(decoded));
    } else {
      doc.load_object_stream(number);
    }
    if (doc.object_streams.size() != loaded_before) walk.compressed.after_load(doc, number, loaded_before);
  }
  const auto loaded = doc.object_streams.find(number);
  if (loaded == doc.object_streams.end()) return nullptr;
  if (ahead_slot < 0) ahead_slot = walk.ahead.slot_of_loaded(number, &loaded->second);
  return &walk.members.emplace(number, StreamMembers{&loaded->second, {}, ahead_slot}).first->second;
}

// An object in an object stream: read from the document's copy of the
// stream, without keeping the object in its cache.
void visit_in_object_stream(ReferenceWalk& walk, size_t entry, int n) {
  std::pair<int, int> where;
  if (!walk.compressed.find(walk.doc, n, where)) return;
  ZelObjectPlace& place = walk.reached.objects[entry].second;
  place.stream = where.first;
  place.index = where.second;
  int64_t index = place.index;
  StreamMembers* stream = stream_members(walk, place.stream);
  if (stream == nullptr) return;
  const std::vector<std::pair<int, int>>& pairs = stream->stream->pairs;
  if (index < 0 || static_cast<size_t>(index) >= pairs.size() || pairs[static_cast<size_t>(index)].first != n) {
    const auto found = std::find_if(pairs.begin(), pairs.end(), [n](const auto& p) { return p.first == n; });
    if (found == pairs.end()) return;
    index = found - pairs.begin();
  }
  if (stream->ahead_slot >= 0) {
    walk.ahead.append_member_references(stream->ahead_slot, static_cast<size_t>(index), walk.pending);
    return;
  }
  if (stream->views.empty()) stream->views = object_stream_member_views(*stream->stream);
  walk.visit(stream->views[static_cast<size_t>(index)]);
}

}  // namespace

ReachableObjects reachable_objects(ZelPdfDocument& doc, const ObjectTextMap& update, const std::set<int>& roots) {
  ReachableObjects reached;
  size_reach_tables(doc, update, reached);
  ReferenceWalk walk{doc, doc.text(), reached};
  list_cross_reference(walk);
  read_object_streams_ahead(walk);

  walk.pending.assign(roots.begin(), roots.end());
  if (doc.root_object > 0) walk.pending.push_back(doc.root_object);
  walk.pending.insert(walk.pending.end(), doc.page_objects.begin(), doc.page_objects.end());
  while (!walk.pending.empty()) {
    const int n = walk.pending.back();
    walk.pending.pop_back();
    if (n <= 0 || !walk.first_reach(n)) continue;
    reached.objects.emplace_back(n, ZelObjectPlace{});
    const size_t entry = reached.objects.size() - 1;
    const auto written = update.find(n);
    if (written != update.end()) {
      walk.visit(reference_text(update_body(written->second)));
      continue;
    }
    const int64_t offset = walk.at_offset(n);
    if (offset >= 0) {
      visit_at_offset(walk, entry, offset);
    } else {
      visit_in_object_stream(walk, entry, n);
    }
  }
  return reached;
}

std::vector<int64_t> live_offsets(ZelPdfDocument& doc, const ObjectTextMap& update, const ReachableObjects& reachable) {
  std::vector<int64_t> live;
  live.reserve(reachable.objects.size());
  std::unordered_set<int> streams;  // whose offset is taken already
  for (const auto& [n, place] : reachable.objects) {
    if (place.at_offset()) {
      if (update.count(n) == 0) live.push_back(place.offset);
    } else if (place.stream > 0 && update.count(n) == 0 && update.count(place.stream) == 0 &&
               streams.insert(place.stream).second) {
      const int64_t offset = doc.checked_object_offset(place.stream);
      if (offset >= 0) live.push_back(offset);
    }
  }
  std::sort(live.begin(), live.end());
  live.erase(std::unique(live.begin(), live.end()), live.end());
  return live;
}

}  // namespace ZelExtract
