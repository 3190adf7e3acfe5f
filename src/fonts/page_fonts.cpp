// The common head of the per-page font loaders: the page's resources found
// through the page tree and its /Font dictionary read as a name-to-object map.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "fonts/font_dict.h"
#include "pdf/dict_entries.h"
#include "pdf/dict_text.h"
#include "pdf/resolved_values.h"
#include "pdf/document.h"

namespace ZelExtract {

// Reads only what never changes after opening and objects through get_object,
// so it runs without the document's lock.
std::string ZelPdfDocument::page_resources_text(int page_index) {
  std::string resources;
  if (page_index < 0 || static_cast<size_t>(page_index) >= page_objects.size()) return resources;
  // A node seen twice ends the walk, so a /Parent loop cannot spin.
  std::unordered_set<int> visited;
  int current = page_objects[static_cast<size_t>(page_index)];
  while (current > 0) {
    if (!visited.insert(current).second) break;
    const ZelIndirectObject node = get_object(current);
    const std::string dict = full_dictionary_text(node);
    resources = own_dict_value(*this, dict, "/Resources");
    if (!resources.empty()) break;
    current = get_ref_value(dict, "/Parent");
  }
  return resources;
}

namespace {

NameRefMap read_page_font_refs(ZelPdfDocument& doc, int page_index) {
  const std::string resources = doc.page_resources_text(page_index);
  if (resources.empty()) return {};
  const std::string font_text = resources_font_text(doc, resources);
  if (font_text.empty()) return {};
  return parse_name_ref_map(font_text);
}

}  // namespace

NameRefMap ZelPdfDocument::get_page_font_refs(int page_index) {
  // Pages outside the page list are not kept (they all read as empty).
  if (page_index < 0 || static_cast<size_t>(page_index) >= page_objects.size()) return read_page_font_refs(*this, page_index);
  std::shared_ptr<const NameRefMap> cached;
  {
    std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
    const auto found = page_font_refs_cache.find(page_index);
    if (found != page_font_refs_cache.end()) cached = found->second;
  }
  if (cached) return *cached;
  // Read without the lock; a thread that read the same page meanwhile got
  // the same map.
  auto refs = std::make_shared<const NameRefMap>(read_page_font_refs(*this, page_index));
  {
    std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
    page_font_refs_cache.emplace(page_index, refs);
  }
  return *refs;
}

}  // namespace ZelExtract
