/*
 * Reads font dictionaries for the font loaders: the /Font dictionary of a resources text,
 * descriptors (a font's own, or a Type0 font's first descendant's), the first descendant object,
 * and decoded stream bytes. The bytes are cached per document under font_stream_mutex in a cache
 * bounded by total size that drops its oldest entries first. Small helpers normalise /BaseFont
 * names and subtype tokens.
 */
#include "fonts/font_dict.h"

#include <mutex>
#include <vector>

#include "pdf/dict_text.h"
#include "pdf/filters.h"
#include "pdf/resolved_values.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

std::string resources_font_text(ZelPdfDocument& doc, std::string_view resources_text) {
  if (resources_text.empty()) return {};
  return own_dict_value(doc, resources_text, "/Font");
}

namespace {

// A number below 1, an object without a stream, or empty stream data gives empty bytes. When
// decode_stream yields nothing, the raw stream bytes are returned instead, so data under a filter
// that fails to decode is still returned.
Bytes decode_object_stream(ZelPdfDocument& doc, int number) {
  if (number <= 0) return {};
  const ZelIndirectObject object = doc.get_object(number);
  if (!object.has_stream || object.stream_data.empty()) return {};
  Bytes decoded = decode_stream(object.stream_data, object.dict_text, &doc);
  if (decoded.empty()) return object.stream_data;
  return decoded;
}

}  // namespace

// Copies the shared bytes, so callers get a buffer of their own.
Bytes object_stream_bytes(ZelPdfDocument& doc, int number) { return *shared_object_stream_bytes(doc, number); }

std::shared_ptr<const Bytes> shared_object_stream_bytes(ZelPdfDocument& doc, int number) {
  {
    std::lock_guard<std::mutex> lock(doc.font_stream_mutex);
    const auto found = doc.font_stream_cache.find(number);
    if (found != doc.font_stream_cache.end()) return found->second;
  }
  // Decoded without the lock (a font program can take long to inflate); a
  // thread that decoded the same stream meanwhile wins.
  auto bytes = std::make_shared<const Bytes>(decode_object_stream(doc, number));
  // Declared before the lock, so it is destroyed after the lock is released: evicted buffers are
  // freed outside the mutex.
  std::vector<std::shared_ptr<const Bytes>> dropped;  // freed after letting go of the lock
  std::lock_guard<std::mutex> lock(doc.font_stream_mutex);
  const auto found = doc.font_stream_cache.find(number);
  if (found != doc.font_stream_cache.end()) return found->second;
  // A stream larger than the whole budget is returned without being cached, so every call decodes
  // it again. Otherwise the oldest entries are evicted until the bytes in use plus the new size
  // fit the budget.
  if (bytes->size() <= kFontStreamCacheBytes) {
    while (doc.font_stream_cache_bytes + bytes->size() > kFontStreamCacheBytes && !doc.font_stream_order.empty()) {
      // An order entry whose number is no longer in the cache is only popped and frees nothing.
      const auto oldest = doc.font_stream_cache.find(doc.font_stream_order.front());
      if (oldest != doc.font_stream_cache.end()) {
        doc.font_stream_cache_bytes -= oldest->second->size();
        dropped.push_back(std::move(oldest->second));
        doc.font_stream_cache.erase(oldest);
      }
      doc.font_stream_order.pop_front();
    }
    doc.font_stream_cache.emplace(number, bytes);
    doc.font_stream_order.push_back(number);
    doc.font_stream_cache_bytes += bytes->size();
  }
  return bytes;
}

// The reference is tried first; an inline dictionary is read only when there is no reference or
// its object has no dictionary text.
bool find_font_descriptor(ZelPdfDocument& doc, std::string_view font_text, std::string& out) {
  const int descriptor_ref = get_ref_value(font_text, "/FontDescriptor");
  if (descriptor_ref > 0) out = doc.get_object(descriptor_ref).dict_text;
  if (out.empty()) extract_dict_after_key(font_text, "/FontDescriptor", out);
  return !out.empty();
}

void load_font_descriptor(ZelPdfDocument& doc, std::string_view font_text, std::string& out) {
  find_font_descriptor(doc, font_text, out);
}

bool font_descriptor_text(ZelPdfDocument& doc, const ZelIndirectObject& font, std::string& out) {
  out.clear();
  if (find_font_descriptor(doc, font.dict_text, out)) return true;
  if (get_name_value(font.dict_text, "/Subtype") != "Type0") return false;
  const std::vector<int> descendants = doc.get_ref_array(font.dict_text, "/DescendantFonts");
  if (descendants.empty()) return false;
  const ZelIndirectObject descendant = doc.get_object(descendants.front());
  out.clear();
  return find_font_descriptor(doc, descendant.dict_text, out);
}

bool descendant_font_object(ZelPdfDocument& doc, const ZelIndirectObject& font,
                            ZelIndirectObject& out) {
  out = ZelIndirectObject{};
  if (get_name_value(font.dict_text, "/Subtype") != "Type0") return false;
  std::vector<int> descendants = doc.get_ref_array(font.dict_text, "/DescendantFonts");
  // Also accepts /DescendantFonts written as a single reference rather than as an array.
  if (descendants.empty()) {
    const int single = get_ref_value(font.dict_text, "/DescendantFonts");
    if (single > 0) descendants.push_back(single);
  }
  if (descendants.empty() || descendants.front() < 1) return false;
  out = doc.get_object(descendants.front());
  return out.number > 0 || !out.dict_text.empty() || !out.body_text.empty();
}

std::string font_base_name(std::string_view font_text) {
  return decode_pdf_name(get_name_value(font_text, "/BaseFont"));
}

std::string normalize_base_font_name(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  const size_t plus = name.find('+');
  // For example, "/ABCDEF+Arial" gives "Arial". A '+' at index 0, or after index 7, leaves the
  // name whole, so "+Foo" stays "+Foo".
  if (plus != std::string_view::npos && plus >= 1 && plus <= 7) name.remove_prefix(plus + 1);
  return std::string(name);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_type3_subtype(std::string_view text) {
  const std::string trimmed = trim_space(text);
  std::string_view s(trimmed);
  if (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s == "Type3" || s == "type3";
}

}  // namespace ZelExtract
