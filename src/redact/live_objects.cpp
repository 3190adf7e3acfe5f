/*
 * Finds which objects of a document are still reached and where each one lives. references_in
 * picks "N G R" references out of text by working backward from each "R". reachable_objects starts
 * from the given roots, the catalog and the pages, and follows references outward. It reads an
 * object from the update map when it is there, and otherwise from the file bytes or from its
 * object stream. live_offsets turns the result into the file offsets still in use.
 */
#include "redact/live_objects.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

// The part of an object's body that can hold references: a dictionary up to
// its closing ">>" (strings and comments passed over, so the stream data
// after it is left out), anything else up to "endobj" or the end.
std::string_view reference_text(std::string_view body) {
  size_t start = 0;
  while (start < body.size() && is_c_space(static_cast<uint8_t>(body[start]))) ++start;
  if (body.compare(start, 2, "<<") == 0) {
    // When the dictionary never closes, the text up to "endobj" is used instead.
    const size_t end = string_aware_dict_end(body, start);
    if (end != std::string_view::npos) return body.substr(start, end - start);
  }
  const size_t end = body.find("endobj", start);
  return body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The body of an update object's text: past its "N G obj" header.
std::string_view update_body(std::string_view text) {
  // Text without "obj" gives an empty view, which adds no references.
  const size_t obj = text.find("obj");
  return obj == std::string_view::npos ? std::string_view() : text.substr(obj + 3);
}

}  // namespace

std::vector<int> references_in(std::string_view text) {
  std::vector<int> found;
  const size_t n = text.size();
  // Each "R" that ends a token is a candidate. From it the code steps backward over space,
  // generation digits, space and object-number digits, and the number must begin the text or
  // follow a token end. For "12 0 R" this yields 12.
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
    // The R is skipped when any of the space before it, the generation digits or the space before
    // them is missing.
    if (skip_space() == 0 || skip_digits() == 0 || skip_space() == 0) continue;
    const size_t number_end = p;
    if (skip_digits() == 0) continue;
    // A number glued to another token character, as in "a12 0 R", is not taken.
    if (p > 0 && !is_token_end(static_cast<uint8_t>(text[p - 1]))) continue;
    long long number = 0;
    for (size_t k = p; k < number_end; ++k) number = number * 10 + (text[k] - '0');
    if (number > 0 && number <= INT_MAX) found.push_back(static_cast<int>(number));
  }
  return found;
}

int document_info_number(ZelPdfDocument& doc) {
  const std::string carried = update_trailer_entries(doc);
  const int info = get_ref_value(carried, "/Info");
  return info > 0 ? info : 0;
}

ReachableObjects reachable_objects(ZelPdfDocument& doc, const ObjectTextMap& update, const std::set<int>& roots) {
  const std::string_view bytes = doc.text();
  std::vector<int64_t> offsets;
  offsets.reserve(doc.xref_offsets.size());
  for (const auto& entry : doc.xref_offsets) offsets.push_back(entry.second);
  std::sort(offsets.begin(), offsets.end());

  ReachableObjects reached;
  reached.reserve(doc.xref_offsets.size() + doc.compressed_objects.size());
  // Pending is a stack. Repeated numbers are harmless because the emplace into reached refuses any
  // number already seen, so each object is read at most once.
  std::vector<int> pending(roots.begin(), roots.end());
  if (doc.root_object > 0) pending.push_back(doc.root_object);
  pending.insert(pending.end(), doc.page_objects.begin(), doc.page_objects.end());
  auto visit = [&](std::string_view text) {
    const std::vector<int> refs = references_in(text);
    pending.insert(pending.end(), refs.begin(), refs.end());
  };
  while (!pending.empty()) {
    const int n = pending.back();
    pending.pop_back();
    if (n <= 0) continue;
    const auto [entry, inserted] = reached.emplace(n, ZelObjectPlace{});
    if (!inserted) continue;
    const auto written = update.find(n);
    // An object the update rewrites is read from its new text, not from the file.
    if (written != update.end()) {
      visit(reference_text(update_body(written->second)));
      continue;
    }
    const int64_t offset = doc.checked_object_offset(n);
    if (offset >= 0) {
      ZelObjectLayout layout;
      if (!locate_object(bytes, static_cast<size_t>(offset), layout)) continue;
      entry->second.offset = offset;
      // The object ends where the next one the cross-reference lists begins,
      // so that an object without "endobj" does not take in its neighbours.
      const auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
      const size_t limit =
          next == offsets.end() ? bytes.size() : std::max<size_t>(static_cast<size_t>(*next), layout.body_start);
      visit(reference_text(bytes.substr(layout.body_start, limit - layout.body_start)));
      continue;
    }
    // In an object stream: read from the document's copy of the stream,
    // without keeping the object in its cache.
    const ZelObjectStream* stream = nullptr;
    int64_t index = -1;
    {
      // The lock guards the compressed-object table and the stream cache while the stream is
      // looked up or loaded.
      std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
      const auto it = doc.compressed_objects.find(n);
      if (it == doc.compressed_objects.end()) continue;
      entry->second.stream = it->second.first;
      entry->second.index = it->second.second;
      if (doc.object_streams.count(it->second.first) == 0) doc.load_object_stream(it->second.first);
      const auto loaded = doc.object_streams.find(entry->second.stream);
      if (loaded == doc.object_streams.end()) continue;
      stream = &loaded->second;
      index = entry->second.index;
    }
    // A loaded object stream never changes and keeps its place in the map.
    if (index < 0 || static_cast<size_t>(index) >= stream->pairs.size() ||
        stream->pairs[static_cast<size_t>(index)].first != n) {
      const auto found = std::find_if(stream->pairs.begin(), stream->pairs.end(),
                                      [n](const auto& p) { return p.first == n; });
      if (found == stream->pairs.end()) continue;
      index = found - stream->pairs.begin();
    }
    visit(object_stream_member_view(*stream, static_cast<size_t>(index)));
  }
  return reached;
}

// Objects the update replaces are skipped. A stored object adds its own offset, and an
// object-stream member adds its stream's offset, which is looked up once per stream. That offset
// is left out when the update replaces the stream or the stream has no checked offset.
std::set<int64_t> live_offsets(ZelPdfDocument& doc, const ObjectTextMap& update, const ReachableObjects& reachable) {
  std::set<int64_t> live;
  std::map<int, int64_t> stream_offsets;
  for (const auto& [n, place] : reachable) {
    if (update.count(n) != 0) continue;
    if (place.at_offset()) {
      live.insert(place.offset);
    } else if (place.stream > 0 && update.count(place.stream) == 0) {
      auto known = stream_offsets.find(place.stream);
      if (known == stream_offsets.end()) {
        known = stream_offsets.emplace(place.stream, doc.checked_object_offset(place.stream)).first;
      }
      if (known->second >= 0) live.insert(known->second);
    }
  }
  return live;
}

}  // namespace ZelExtract
