// A page's decoded content (all its content streams joined) and its boxes
// with inheritance through /Parent.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "pdf/dict_entries.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

// A content stream as fetched: its raw data and its filter chain, read before
// any lock of the content store is taken (reading /DecodeParms may fetch
// objects).
struct ContentPart {
  std::vector<uint8_t> raw;
  std::vector<ZelFilterSpec> filters;
};

const ZelSharedBytes& empty_content() {
  // Never destroyed: threads a daemon thread of Python started may still
  // copy it while the process exits.
  static const ZelSharedBytes& empty = *new ZelSharedBytes(std::make_shared<const std::vector<uint8_t>>());
  return empty;
}

ContentPart content_part(ZelPdfDocument& doc, ZelIndirectObject& object) {
  return ContentPart{std::move(object.stream_data), get_stream_filters(object.dict_text, &doc)};
}

std::vector<uint8_t> decoded_or_raw(const ContentPart& part) {
  std::vector<uint8_t> decoded = decode_with_filters(part.raw, part.filters);
  if (decoded.empty()) return part.raw;
  return decoded;
}

// The decoded buffer with `extra` bytes appended (0 or a line feed), held
// at its size: the inflater's buffer can be far larger than what it made,
// and the result may be kept for a while.
void finish_content(std::vector<uint8_t>& bytes, bool line_feed) {
  const size_t size = bytes.size() + (line_feed ? 1 : 0);
  if (bytes.capacity() < size || bytes.capacity() - size > size / 8 + 4096) {
    std::vector<uint8_t> fitted;
    fitted.reserve(size);
    fitted.assign(bytes.begin(), bytes.end());
    bytes.swap(fitted);
  }
  if (line_feed) bytes.push_back('\n');
}

std::vector<uint8_t> decode_parts(std::vector<ContentPart>& parts, bool line_feeds) {
  if (parts.size() == 1) {
    std::vector<uint8_t> bytes = decoded_or_raw(parts.front());
    parts.front().raw = std::vector<uint8_t>();
    finish_content(bytes, line_feeds);
    return bytes;
  }
  std::vector<uint8_t> content;
  for (ContentPart& part : parts) {
    const std::vector<uint8_t> bytes = decoded_or_raw(part);
    part.raw = std::vector<uint8_t>();
    content.insert(content.end(), bytes.begin(), bytes.end());
    content.push_back('\n');
  }
  finish_content(content, false);
  return content;
}

// Keeps `bytes` among the newest results, dropping the oldest beyond the
// budget; what is dropped is freed outside the store's lock.
void keep_decoded(ZelDecodedContentStore& store, const ZelSharedBytes& bytes) {
  const size_t size = bytes->capacity();
  if (size == 0 || size > kDecodedContentBudget) return;
  std::vector<ZelSharedBytes> dropped;
  std::lock_guard<std::mutex> lock(store.mutex);
  store.kept.push_back(bytes);
  store.kept_bytes += size;
  while (store.kept_bytes > kDecodedContentBudget) {
    store.kept_bytes -= store.kept.front()->capacity();
    dropped.push_back(std::move(store.kept.front()));
    store.kept.pop_front();
  }
}

// The decoded content of the streams `key` names, from the store when some
// thread decoded it and still holds it (or the store kept it), else decoded
// here while other threads asking for it wait.
ZelSharedBytes shared_content(ZelDecodedContentStore& store, const std::vector<int>& key,
                              std::vector<ContentPart>& parts, bool line_feeds) {
  std::shared_ptr<ZelDecodedContentSlot> slot;
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    std::shared_ptr<ZelDecodedContentSlot>& entry = store.slots[key];
    if (!entry) entry = std::make_shared<ZelDecodedContentSlot>();
    slot = entry;
  }
  std::lock_guard<std::mutex> decoding(slot->mutex);
  if (slot->requests < 2) ++slot->requests;
  if (ZelSharedBytes bytes = slot->bytes.lock()) return bytes;
  ZelSharedBytes bytes = std::make_shared<const std::vector<uint8_t>>(decode_parts(parts, line_feeds));
  slot->bytes = bytes;
  if (slot->requests > 1) keep_decoded(store, bytes);
  return bytes;
}

// The value a page tree node gives one of its box keys itself, read at the
// dictionary's own level (the last of a key written twice, as viewers take
// it; never a key of a nested dictionary): the proper key, else its
// lower-case spelling. In a dictionary that could not be read to its end,
// a key not met before reading stopped is looked for after that point.
std::string_view node_box_value(std::string_view dict, const DictEntries& read, const char* key,
                                const char* lower_key) {
  for (const bool search_rest : {false, true}) {
    for (const char* k : {key, lower_key}) {
      if (k == nullptr) continue;
      const OwnValue v = own_value_span(dict, read, k, search_rest);
      if (v.found) return dict.substr(v.start, v.end - v.start);
    }
  }
  return {};
}

// A box that display space cannot measure: a number, or its width or
// height, beyond half the float range (a number beyond the range reads as
// infinite). A quarter turn's rounding residue, added to the largest
// floats, would make infinite or NaN sizes and matrices of it; such a box
// stands for no page a viewer shows.
bool beyond_float_range(const std::array<float, 4>& box) {
  constexpr float kLimit = FLT_MAX / 2;
  for (const float v : box) {
    if (!(std::fabs(v) <= kLimit)) return true;
  }
  return !(box[2] - box[0] <= kLimit) || !(box[3] - box[1] <= kLimit);
}

// Four numbers of a box value (inline or by reference, its numbers given by
// reference followed), corners put in order: a box written from its upper
// right to its lower left is the same box to a viewer. A value that does
// not give four numbers, or a box beyond half the float range, leaves the
// box to the node's ancestors.
bool read_box_value(ZelPdfDocument& doc, std::string_view value, std::array<float, 4>& out) {
  std::string array_text;
  if (value.empty() || !value_array(doc, value, array_text)) return false;
  std::array<float, 4> box{};
  if (!parse_rect4(array_text, box)) return false;
  box = {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]), std::max(box[1], box[3])};
  if (beyond_float_range(box)) return false;
  out = box;
  return true;
}

// /Rotate of one node as an integer (a reference is followed); -999 counts
// as absent.
bool read_page_rotate(ZelPdfDocument& doc, std::string_view value, int& out) {
  if (value.empty()) return false;
  int number = 0, generation = 0;
  std::string text = trim_space(value);
  if (parse_reference(text.data(), text.data() + text.size(), number, generation) && number > 0) {
    const ZelIndirectObject object = doc.get_object(number);
    text = trim_space(!object.body_text.empty() ? object.body_text : object.dict_text);
  }
  const char* stop = nullptr;
  const int read = parse_int(text, &stop);
  if (stop == text.data() || read == -999) return false;
  out = read;
  return true;
}

// What node `n` gives itself, read once per document.
ZelPageNodeBoxes own_node_boxes(ZelPdfDocument& doc, int n) {
  {
    std::lock_guard<std::mutex> lock(doc.page_node_boxes_mutex);
    const auto known = doc.page_node_boxes.find(n);
    if (known != doc.page_node_boxes.end()) return known->second;
  }
  ZelPageNodeBoxes own;
  const ZelIndirectObject node = doc.get_object(n);
  const std::string dict = full_dictionary_text(node);
  const DictEntries read = read_dict_entries(dict);
  std::array<float, 4> box{};
  if (read_box_value(doc, node_box_value(dict, read, "/CropBox", "/cropbox"), box)) own.crop = box;
  if (read_box_value(doc, node_box_value(dict, read, "/MediaBox", "/mediabox"), box)) own.media = box;
  int rotate = 0;
  if (read_page_rotate(doc, node_box_value(dict, read, "/Rotate", nullptr), rotate)) own.rotate = rotate;
  own.parent = get_ref_value(dict, "/Parent");
  std::lock_guard<std::mutex> lock(doc.page_node_boxes_mutex);
  doc.page_node_boxes.emplace(n, own);
  return own;
}

// Hands the content streams of page object `page_number` to `on_stream`
// in drawing order: arrays of references (and arrays of arrays) are walked
// depth first, each array object once. A stream met again is handed on
// again when `each_listing` (with a null object: as renderers draw it, once
// per listing); otherwise only its first listing counts. The object, given
// the first time, may be moved from.
template <typename OnStream>
void walk_page_contents(ZelPdfDocument& doc, int page_number, bool each_listing, OnStream&& on_stream) {
  const ZelIndirectObject page = doc.get_object(page_number);
  // The /Contents of the page dictionary's own level (an annotation's
  // /Contents text or a longer key before it is none); one that names one
  // stream gives the stream as read here, not read again by the walk.
  std::optional<ZelIndirectObject> named;
  std::vector<int> refs = own_ref_array(doc, full_dictionary_text(page), "/Contents", &named);
  const int named_number = named ? refs.front() : 0;

  // An explicit stack and a visited set.
  std::set<int> visited;
  std::set<int> streams;
  std::vector<int> stack(refs.rbegin(), refs.rend());
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (n <= 0) continue;
    if (streams.count(n) != 0) {
      if (each_listing) on_stream(n, static_cast<ZelIndirectObject*>(nullptr));
      continue;
    }
    if (!visited.insert(n).second) continue;
    ZelIndirectObject object = n == named_number ? std::move(*named) : doc.get_object(n);
    if (object.has_stream) {
      streams.insert(n);
      on_stream(n, &object);
      continue;
    }
    std::vector<int> nested = parse_ref_array(object.body_text);
    if (nested.empty()) nested = parse_ref_array(object.dict_text);
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

ZelPageContentStreams ZelPdfDocument::get_page_content_streams(int page_index) {
  ZelPageContentStreams out;
  if (page_index < 0 || static_cast<size_t>(page_index) >= page_objects.size()) return out;
  walk_page_contents(*this, page_objects[page_index], true, [&](int number, ZelIndirectObject* object) {
    out.listing.push_back(number);
    if (object != nullptr) out.objects.emplace(number, std::move(*object));
  });
  return out;
}

ZelSharedBytes ZelPdfDocument::get_page_content_shared(int page_index) {
  if (page_index < 0) return empty_content();
  std::vector<int> key;
  std::vector<ContentPart> parts;
  if (page_objects.empty()) {
    // A fallback page is its stream as decoded, without a line feed.
    if (static_cast<size_t>(page_index) >= fallback_content_objects.size()) return empty_content();
    const int number = fallback_content_objects[static_cast<size_t>(page_index)];
    ZelIndirectObject object = get_object(number);
    if (!object.has_stream) return empty_content();
    key = {1, number};
    parts.push_back(content_part(*this, object));
    return shared_content(decoded_content, key, parts, false);
  }
  if (static_cast<size_t>(page_index) >= page_objects.size()) return empty_content();

  key.push_back(0);
  walk_page_contents(*this, page_objects[page_index], false, [&](int number, ZelIndirectObject* object) {
    key.push_back(number);
    parts.push_back(content_part(*this, *object));
  });
  if (parts.empty()) return empty_content();
  return shared_content(decoded_content, key, parts, true);
}

std::vector<std::pair<int, ZelIndirectObject>> ZelPdfDocument::page_content_streams(int page_index) {
  std::vector<std::pair<int, ZelIndirectObject>> streams;
  if (page_index < 0 || static_cast<size_t>(page_index) >= page_objects.size()) return streams;
  walk_page_contents(*this, page_objects[static_cast<size_t>(page_index)], false,
                     [&](int number, ZelIndirectObject* object) { streams.emplace_back(number, std::move(*object)); });
  return streams;
}

std::vector<uint8_t> decoded_content_stream(ZelPdfDocument& doc, int number) {
  return decoded_content_stream(doc, doc.get_object(number));
}

std::vector<uint8_t> decoded_content_stream(ZelPdfDocument& doc, const ZelIndirectObject& object) {
  std::vector<uint8_t> decoded = decode_stream(object.stream_data, object.dict_text, &doc);
  if (decoded.empty()) return object.stream_data;
  return decoded;
}

std::vector<uint8_t> ZelPdfDocument::get_page_content(int page_index) {
  return *get_page_content_shared(page_index);
}

ZelPageBox ZelPdfDocument::get_page_box(int page_index) {
  ZelPageBox box;
  if (page_index < 0 || page_objects.empty() || static_cast<size_t>(page_index) >= page_objects.size())
    return box;

  std::array<float, 4> crop{}, media{};
  bool crop_found = false, media_found = false, rotate_found = false;
  int rotate = 0;
  std::set<int> visited;
  int n = page_objects[page_index];
  while (n >= 1) {
    if (!visited.insert(n).second) break;
    const ZelPageNodeBoxes own = own_node_boxes(*this, n);
    if (!crop_found && own.crop) {
      crop = *own.crop;
      crop_found = true;
    }
    if (!media_found && own.media) {
      media = *own.media;
      media_found = true;
    }
    if (!rotate_found && own.rotate) {
      rotate = *own.rotate;
      rotate_found = true;
    }
    if (crop_found && media_found && rotate_found) break;
    n = own.parent;
  }
  if (media_found) box.media_box = media;
  box.crop_box = crop_found ? crop : box.media_box;
  box.rotate = rotate_found ? rotate : 0;
  return box;
}

}  // namespace ZelExtract
