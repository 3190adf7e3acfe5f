// Opening a document from a path or from bytes: reading the file, the
// cross-reference chain, the catalog, the page list, and fallback pages for
// files without a usable page tree.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "pdf/dict_entries.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

namespace {

// A file cut before its trailer names no /Root anywhere; its catalog is
// still the object that says /Type /Catalog, in the file or in one of its
// object streams. The first such object (by
// number) whose page tree gives pages becomes the root, else the first one.
void find_catalog_by_type(ZelPdfDocument& doc) {
  // Numbers standing in the file and numbers packed in object streams.
  std::set<int> numbers;
  for (const auto& entry : doc.xref_offsets) numbers.insert(entry.first);
  for (const auto& entry : doc.compressed_objects) numbers.insert(entry.first);
  int first_catalog = 0;
  for (const int n : numbers) {
    if (get_name_value(doc.get_object(n).dict_text, "/Type") != "Catalog") continue;
    if (first_catalog == 0) first_catalog = n;
    doc.root_object = n;
    doc.load_page_list();
    if (!doc.page_objects.empty()) return;
  }
  doc.root_object = first_catalog;
  doc.page_objects.clear();
}

// Steps shared by both openers once the bytes are in place.
void finish_opening(ZelPdfDocument& doc) {
  doc.load_xref();
  if (doc.root_object <= 0) {
    const std::string_view bytes = doc.text();
    if (bytes.size() > 6) {
      const size_t trailer = bytes.rfind("trailer");
      if (trailer != std::string_view::npos)
        doc.root_object = get_ref_value(bytes.substr(trailer), "/Root");
    }
    if (doc.root_object <= 0) doc.root_object = get_ref_value(bytes, "/Root");
  }
  if (doc.root_object > 0) {
    doc.load_page_list();
  } else {
    find_catalog_by_type(doc);
  }
  if (doc.page_objects.empty()) doc.scan_orphan_content_streams();
}

}  // namespace

std::shared_ptr<ZelPdfDocument> open_document_file(const std::string& utf8_path,
                                                   ZelFileReadStatus& status) {
  auto doc = std::make_shared<ZelPdfDocument>();
  status = read_regular_file(utf8_path, kMaxDocumentBytes, doc->file, doc->owned_bytes);
  if (status != ZelFileReadStatus::ok) return nullptr;
  doc->data = doc->owned_bytes.data();
  doc->size = static_cast<int>(doc->owned_bytes.size());
  finish_opening(*doc);
  return doc;
}

std::shared_ptr<ZelPdfDocument> open_document_file(const std::string& utf8_path) {
  ZelFileReadStatus status = ZelFileReadStatus::ok;
  return open_document_file(utf8_path, status);
}

std::shared_ptr<ZelPdfDocument> open_document_bytes(const std::vector<uint8_t>& bytes) {
  // Every offset is an int: a larger buffer is refused, never read in part.
  if (bytes.size() > kMaxDocumentBytes) return nullptr;
  return open_document_bytes(std::vector<uint8_t>(bytes));
}

std::shared_ptr<ZelPdfDocument> open_document_bytes(std::vector<uint8_t>&& bytes) {
  if (bytes.size() > kMaxDocumentBytes) return nullptr;
  auto doc = std::make_shared<ZelPdfDocument>();
  doc->owned_bytes = std::move(bytes);
  doc->data = doc->owned_bytes.data();
  doc->size = static_cast<int>(doc->owned_bytes.size());
  finish_opening(*doc);
  return doc;
}

// Whether a page-tree node is a page: its /Type is /Page, not /Pages.
bool is_page_node(const std::string& dict) {
  const size_t type_pos = dict.find("/Type");
  if (type_pos == std::string::npos) return false;
  const size_t page_pos = dict.find("/Page", type_pos);
  return page_pos != std::string::npos && (page_pos + 5 >= dict.size() || dict[page_pos + 5] != 's');
}

namespace {

// Walks the page tree a level at a time, decoding the object streams that
// hold each level's nodes together on worker threads, so that the walk in
// page order finds them decoded. Only the streams' decoding runs in
// parallel; what the walk finds is the same.
void prefetch_page_tree(ZelPdfDocument& doc, int pages) {
  std::vector<int> level{pages};
  std::set<int> seen{pages};
  for (size_t depth = 0; depth < kMaxFetchDepth && !level.empty(); ++depth) {
    doc.prefetch_object_streams(level);
    std::vector<int> next;
    for (const int n : level) {
      const std::string dict = full_dictionary_text(doc.get_object(n));
      if (dict.empty() || is_page_node(dict)) continue;
      for (const int kid : doc.get_ref_array(dict, "/Kids")) {
        if (kid >= 1 && seen.insert(kid).second) next.push_back(kid);
      }
    }
    level = std::move(next);
  }
}

}  // namespace

void ZelPdfDocument::load_page_list() {
  page_objects.clear();
  if (root_object <= 0) return;
  const ZelIndirectObject catalog = get_object(root_object);
  const int pages = get_ref_value(catalog.dict_text, "/Pages");
  if (pages <= 0) return;
  if (!compressed_objects.empty()) prefetch_page_tree(*this, pages);
  std::set<int> visited;
  collect_pages(pages, visited);
}

// Depth first in /Kids order with an explicit stack, so a deep or cyclic
// tree cannot exhaust the thread's stack.
void ZelPdfDocument::collect_pages(int number, std::set<int>& visited) {
  std::vector<int> stack{number};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (n < 1 || !visited.insert(n).second) continue;
    // Read with strings in mind: a "<<" or ">>" inside a string of the
    // node does not end or open its dictionary.
    const std::string dict = full_dictionary_text(get_object(n));
    if (dict.empty()) continue;
    if (is_page_node(dict)) {
      page_objects.push_back(n);
      continue;
    }
    const std::vector<int> kids = get_ref_array(dict, "/Kids");
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

bool looks_like_page_content(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              std::min<size_t>(bytes.size(), 4096));
  auto has = [&](const char* s) { return head.find(s) != std::string_view::npos; };
  return has("BT") && has("ET") && (has("Tj") || has("TJ") || has("Tf") || has("Td") || has("Tm"));
}

void ZelPdfDocument::scan_orphan_content_streams() {
  fallback_content_objects.clear();
  std::vector<int> numbers;
  numbers.reserve(xref_offsets.size());
  for (const auto& entry : xref_offsets) numbers.push_back(entry.first);
  for (const int n : numbers) {
    const ZelIndirectObject object = get_object(n);
    if (!object.has_stream) continue;
    std::vector<uint8_t> decoded = decode_stream(object.stream_data, object.dict_text, this);
    if (decoded.empty()) decoded = object.stream_data;
    if (looks_like_page_content(decoded)) fallback_content_objects.push_back(n);
  }
}

int ZelPdfDocument::get_page_count() const {
  if (!page_objects.empty()) return static_cast<int>(page_objects.size());
  return static_cast<int>(fallback_content_objects.size());
}

int ZelPdfDocument::max_object_number() {
  int highest = 0;
  if (!xref_offsets.empty()) highest = std::max(highest, xref_offsets.rbegin()->first);
  {
    std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
    if (!compressed_objects.empty()) highest = std::max(highest, compressed_objects.rbegin()->first);
  }
  for (const int n : page_objects) highest = std::max(highest, n);
  return std::max(highest, root_object);
}

}  // namespace ZelExtract
