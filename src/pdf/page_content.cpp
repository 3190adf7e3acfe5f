// A page's decoded content (all its content streams joined) and its boxes
// with inheritance through /Parent.
#include <set>

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"

namespace ZelExtract {

namespace {

std::vector<uint8_t> decoded_or_raw(ZelPdfDocument& doc, const ZelIndirectObject& object) {
  std::vector<uint8_t> decoded = decode_stream(object.stream_data, object.dict_text, &doc);
  if (decoded.empty()) return object.stream_data;
  return decoded;
}

}  // namespace

std::vector<uint8_t> ZelPdfDocument::get_page_content(int page_index) {
  if (page_index < 0) return {};
  if (page_objects.empty()) {
    if (static_cast<size_t>(page_index) >= fallback_content_objects.size()) return {};
    const ZelIndirectObject object = get_object(fallback_content_objects[page_index]);
    if (!object.has_stream) return {};
    return decoded_or_raw(*this, object);
  }
  if (static_cast<size_t>(page_index) >= page_objects.size()) return {};

  const ZelIndirectObject page = get_object(page_objects[page_index]);
  std::vector<int> refs = get_ref_array(page.dict_text, "/Contents");
  if (refs.empty()) {
    const int single = get_ref_value(page.dict_text, "/Contents");
    if (single > 0) refs.push_back(single);
  }

  // Walk arrays of content references (and arrays of arrays) depth first in
  // first-seen order, with an explicit stack and a visited set.
  std::set<int> visited;
  std::vector<int> stream_objects;
  std::vector<int> stack(refs.rbegin(), refs.rend());
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (n <= 0 || !visited.insert(n).second) continue;
    const ZelIndirectObject object = get_object(n);
    if (object.has_stream) {
      stream_objects.push_back(n);
      continue;
    }
    std::vector<int> nested = parse_ref_array(object.body_text);
    if (nested.empty()) nested = parse_ref_array(object.dict_text);
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) stack.push_back(*it);
  }

  std::vector<uint8_t> content;
  for (const int n : stream_objects) {
    const ZelIndirectObject object = get_object(n);
    if (!object.has_stream) continue;
    const std::vector<uint8_t> bytes = decoded_or_raw(*this, object);
    content.insert(content.end(), bytes.begin(), bytes.end());
    content.push_back('\n');
  }
  return content;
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
