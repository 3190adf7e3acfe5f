// A page's decoded content (all its content streams joined) and its boxes
// with inheritance through /Parent.
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"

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
  static const ZelSharedBytes empty = std::make_shared<const std::vector<uint8_t>>();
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

}  // namespace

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

  const ZelIndirectObject page = get_object(page_objects[page_index]);
  // A /Contents that names one stream: the stream as read here, not read
  // again by the walk.
  std::optional<ZelIndirectObject> named;
  std::vector<int> refs = get_ref_array(page.dict_text, "/Contents", &named);
  const int named_number = named ? refs.front() : 0;
  if (refs.empty()) {
    const int single = get_ref_value(page.dict_text, "/Contents");
    if (single > 0) refs.push_back(single);
  }

  // Walk arrays of content references (and arrays of arrays) depth first in
  // first-seen order, with an explicit stack and a visited set.
  key.push_back(0);
  std::set<int> visited;
  std::vector<int> stack(refs.rbegin(), refs.rend());
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (n <= 0 || !visited.insert(n).second) continue;
    ZelIndirectObject object = n == named_number ? std::move(*named) : get_object(n);
    if (object.has_stream) {
      key.push_back(n);
      parts.push_back(content_part(*this, object));
      continue;
    }
    std::vector<int> nested = parse_ref_array(object.body_text);
    if (nested.empty()) nested = parse_ref_array(object.dict_text);
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) stack.push_back(*it);
  }
  if (parts.empty()) return empty_content();
  return shared_content(decoded_content, key, parts, true);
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
    const ZelIndirectObject node = get_object(n);
    const std::string& dict = node.dict_text;
    auto read_box = [&](const char* key, const char* lower_key, std::array<float, 4>& out) {
      std::string array_text;
      if (!dict_array_value(*this, dict, key, array_text) &&
          !dict_array_value(*this, dict, lower_key, array_text))
        return false;
      return parse_rect4(array_text, out);
    };
    if (!crop_found) crop_found = read_box("/CropBox", "/cropbox", crop);
    if (!media_found) media_found = read_box("/MediaBox", "/mediabox", media);
    if (!rotate_found) {
      const int value = get_int_value(dict, "/Rotate", -999);
      if (value != -999) {
        rotate = value;
        rotate_found = true;
      }
    }
    if (crop_found && media_found && rotate_found) break;
    n = get_ref_value(dict, "/Parent");
  }
  if (media_found) box.media_box = media;
  box.crop_box = crop_found ? crop : box.media_box;
  box.rotate = rotate_found ? rotate : 0;
  return box;
}

}  // namespace ZelExtract
