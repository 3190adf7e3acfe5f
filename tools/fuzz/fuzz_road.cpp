// The road a fuzz input takes: open from bytes, count pages, and for the
// first few pages gather content, box, fonts, colour spaces and forms,
// extract the text page and turn it into JSON and plain text; then write
// small incremental updates and open what they give. Shared by the fuzz
// driver and the replay of committed findings in the tests.
#include "fuzz_road.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bindings/page_extraction.h"
#include "bindings/page_json.h"
#include "bindings/page_text_results.h"
#include "content/colorspace.h"
#include "content/form_xobject.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"

namespace zelfuzz {

namespace {

using ZelExtract::ZelPdfDocument;

constexpr int kMaxPages = 4;

[[noreturn]] void fail(const std::string& what) { throw FuzzFinding(what); }

// Small edits through both incremental writers, then the result is opened
// and its first page extracted again (the writers' output is a new input).
void exercise_writers(const std::shared_ptr<ZelPdfDocument>& doc, int pages) {
  ZelExtract::PageContentMap contents;
  contents[0] = {'B', 'T', ' ', '/', 'F', '1', ' ', '9', ' ', 'T', 'f', ' ', '(', 'z', ')', ' ', 'T', 'j', ' ', 'E', 'T'};
  if (pages > 1) contents[pages - 1] = {'q', ' ', 'Q'};
  ZelExtract::RewrittenFormMap forms;
  if (pages > 0) {
    ZelExtract::ZelFormXObjectMapPtr page_forms = doc->get_page_form_xobjects(0);
    if (page_forms)
      for (const auto& [name, form] : *page_forms)
        if (form.object_number > 0) {
          forms[form.object_number] = {'0', ' ', 'g'};
          break;
        }
  }
  std::vector<std::vector<uint8_t>> outputs;
  outputs.push_back(ZelExtract::save_multiple_pages_content_incremental_to_bytes(*doc, contents, forms));

  const int next = static_cast<int>(std::clamp<int64_t>(int64_t{doc->max_object_number()} + 1, 1, 2147483647));
  ZelExtract::ObjectTextMap replaced;
  if (doc->root_object > 0)
    replaced[doc->root_object] = std::to_string(doc->root_object) + " 0 obj\n" +
                                 doc->get_object(doc->root_object).body_text + "\nendobj\n";
  ZelExtract::ObjectTextMap added;
  added[next] = std::to_string(next) + " 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
  outputs.push_back(ZelExtract::build_incremental_update_with_objects(*doc, replaced, added));

  for (const auto& bytes : outputs) {
    if (bytes.empty()) continue;
    auto again = ZelExtract::open_document_bytes(bytes);
    if (again->get_page_count() > 0) {
      ZelExtract::PageText page = Zelvarn::extract_page(again, 0);
      (void)Zelvarn::page_plain_text_of(page, false);
    }
  }
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
    uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (size_t k = 1; k <= n; ++k) {
      const uint8_t d = static_cast<uint8_t>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t min_of[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_of[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool has_invalid_font_name(const ZelExtract::PageText& page) {
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines)
      for (const auto& ch : line.chars)
        if (!valid_utf8(ch.font)) return true;
  return false;
}

}  // namespace

void run_road(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::shared_ptr<ZelPdfDocument> doc = ZelExtract::open_document_bytes(bytes);
  if (!doc) fail("open_document_bytes gave null");
  const int count = doc->get_page_count();
  if (count < 0) fail("negative page count");
  const int pages = std::min(count, kMaxPages);
  for (int i = 0; i < pages; ++i) {
    (void)doc->get_page_content(i);
    (void)doc->get_page_box(i);
    (void)doc->get_page_font_vertical_metrics(i);
    (void)doc->get_page_colorspaces(i);
    (void)doc->get_page_form_xobjects(i);
    ZelExtract::PageText page = Zelvarn::extract_page(doc, i);
    nlohmann::json tree = Zelvarn::page_to_json(page, i, true, true);
    try {
      (void)Zelvarn::serialize_page_json(tree);
    } catch (const nlohmann::json::type_error& e) {
      // A font name as written in the file may be any bytes, and then the
      // serialiser refuses it (the documented error); the text of the
      // characters is always valid UTF-8, so any other refusal is a finding.
      if (!has_invalid_font_name(page)) fail("page " + std::to_string(i) + " JSON: " + e.what());
    }
    (void)Zelvarn::page_to_json(page, i, false, false);
    (void)Zelvarn::page_plain_text_of(page, true);
    (void)Zelvarn::page_plain_text_of(page, false);
  }
  // Out-of-range pages give the documented error, nothing else.
  for (int outside : {-1, count}) {
    try {
      (void)Zelvarn::extract_page(doc, outside);
      fail("extract_page accepted a page outside the document");
    } catch (const std::runtime_error&) {
    }
  }
  (void)doc->get_page_content(count);
  (void)doc->get_page_box(-1);
  exercise_writers(doc, pages);
}

}  // namespace zelfuzz
