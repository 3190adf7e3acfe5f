/*
 * Checks that an edited document image keeps the text and the page tree of the original. Each
 * page's text is reduced to a sorted list of code points that leaves out blanks and synthetic
 * characters. A page counts as kept when its result's list includes the original's.
 * check_image_keeps_pages compares every page when appended bytes could change existing objects,
 * and only the edited pages otherwise; either way page workers take indices from an atomic
 * counter. check_image_draws_insertion reopens the image and confirms that each edited page's
 * /Contents ends with the new content object. read_back_needed tells whether a read-back is needed
 * at all.
 */
#include "insert_text/insertion_read_back.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

#include "content/page_text.h"
#include "fonts/font_program.h"
#include "insert_text/dict_text_edit.h"
#include "insert_text/insert_call_checks.h"
#include "insert_text/insert_workers.h"
#include "pdf/filters.h"
#include "pdf/page_order.h"
#include "pdf/resolved_values.h"

namespace Zelvarn {

namespace {

// Spaces and blanks: a page shows the same words whether a space between
// them is drawn or supplied by extraction.
bool is_left_out(const ZelExtract::ZelTextChar& c) { return c.synthetic != 0 || is_left_out_of_reading(c.cp); }

// The first page whose text `result` does not keep (0 when the page counts
// differ), -1 when it keeps them all.
int first_page_lost(const std::vector<PageCodePoints>& original, const std::vector<PageCodePoints>& result) {
  // A different page count is reported as page 0.
  if (result.size() != original.size()) return 0;
  for (size_t i = 0; i < original.size(); ++i)
    if (!keeps_code_points(result[i], original[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Every code point up to U+0020 (controls, space, and anything non-positive), no-break space and
// ideographic space.
bool is_left_out_of_reading(int32_t cp) { return cp <= 0x20 || cp == 0xA0 || cp == 0x3000; }

void refuse_lost_page(int page) {
  refuse_insertion("the result would not keep the text of page " + std::to_string(page) +
                   " (the file is damaged in a way the edit cannot follow)");
}

PageCodePoints page_code_points(ZelExtract::ZelPdfDocument& doc, int page_index) {
  const ZelExtract::ZelFontProgramScope keep_programs;
  return code_points_of(ZelExtract::build_page_text(ZelExtract::gather_page_inputs(doc, page_index), {false, true}));
}

PageCodePoints code_points_of(const ZelExtract::PageText& page) {
  PageCodePoints points;
  for (const ZelExtract::ZelTextBlock& block : page.blocks)
    for (const ZelExtract::ZelTextLine& line : block.lines)
      for (const ZelExtract::ZelTextChar& c : line.chars)
        if (!is_left_out(c)) points.push_back(c.cp);
  // Sorting lets std::includes compare the lists with repeats counted: an original "aa" needs two
  // 'a' in the result.
  std::sort(points.begin(), points.end());
  return points;
}

std::vector<PageCodePoints> all_page_code_points(ZelExtract::ZelPdfDocument& doc) {
  const std::vector<int> order = ZelExtract::pages_costliest_first(doc);
  // Results are stored by page index, so the vector is in page order whatever order the pages were
  // worked in.
  std::vector<PageCodePoints> pages(order.size());
  std::atomic<size_t> next{0};
  run_page_workers(insert_worker_count(0, static_cast<int>(order.size())), [&](const std::atomic<bool>& failed) {
    // Stops taking pages once another worker has failed.
    while (!failed) {
      const size_t k = next.fetch_add(1);
      if (k >= order.size()) return;
      const int page = order[k];
      pages[static_cast<size_t>(page)] = page_code_points(doc, page);
    }
  });
  return pages;
}

bool keeps_code_points(const PageCodePoints& whole, const PageCodePoints& part) {
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

void check_image_draws_insertion(const ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                                 const std::map<int, int>& content_numbers) {
  // With no image or no edited page there is nothing to read back.
  if (image.empty() || content_numbers.empty()) return;
  const std::shared_ptr<ZelExtract::ZelPdfDocument> again = ZelExtract::open_document_bytes(image);
  for (const auto& [page, content_number] : content_numbers) {
    const size_t at = static_cast<size_t>(page);
    // The page must keep the same object number in both documents, or the image's page tree reads
    // differently.
    if (at >= again->page_objects.size() || at >= doc.page_objects.size() ||
        again->page_objects[at] != doc.page_objects[at]) {
      refuse_insertion("the result would not read page " + std::to_string(page) +
                       " back (the page tree is damaged in a way the edit cannot follow)");
    }
    const ZelExtract::ZelIndirectObject page_object = again->get_object(again->page_objects[at]);
    const std::vector<int> contents = ZelExtract::own_ref_array(*again, object_dictionary_text(page_object), "/Contents");
    // The new content must be the last entry of /Contents, the stream drawn last.
    if (contents.empty() || contents.back() != content_number) {
      refuse_insertion("the result would not draw the new content of page " + std::to_string(page) +
                       " (its /Contents is damaged in a way the edit cannot follow)");
    }
  }
}

bool appended_bytes_can_change_objects(const ZelExtract::ZelPdfDocument& doc) {
  const std::string_view bytes = doc.text();
  // An object's end is searched forward: "endobj" from its body, "endstream"
  // from its data. A search that finds nothing runs to the end of the bytes,
  // and there an update would give it something to find.
  const size_t last_endobj = bytes.rfind("endobj");
  // Searching from just past the last "endobj" (6 bytes): an "obj" after it means some object's
  // end search runs to the end of the bytes.
  if (bytes.find("obj", last_endobj == std::string_view::npos ? 0 : last_endobj + 6) != std::string_view::npos)
    return true;
  const size_t last_endstream = bytes.rfind("endstream");
  // The same test for stream data, from just past the last "endstream" (9 bytes).
  if (bytes.find("stream", last_endstream == std::string_view::npos ? 0 : last_endstream + 9) !=
      std::string_view::npos)
    return true;
  // A header is looked for a little way past the offset that points at it.
  const int64_t reach = static_cast<int64_t>(ZelExtract::kObjectHeaderReach) + 3;
  for (const auto& entry : doc.xref_offsets) {
    const int64_t offset = entry.second;
    // An offset whose header search would run past the end, with no "obj" from that offset on,
    // could find a header in bytes appended later.
    if (offset >= 0 && offset + reach > static_cast<int64_t>(bytes.size()) &&
        bytes.find("obj", static_cast<size_t>(std::min<int64_t>(offset, static_cast<int64_t>(bytes.size())))) ==
            std::string_view::npos)
      return true;
  }
  return false;
}

bool read_back_needed(ZelExtract::ZelPdfDocument& doc) {
  // A document whose cross-reference was rebuilt, or whose offsets were scanned, always needs the
  // read-back.
  if (doc.xref_rebuilt) return true;
  {
    // offsets_scanned is read under the document's cache mutex, the lock that guards the
    // document's cached state.
    std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
    if (doc.offsets_scanned) return true;
  }
  return appended_bytes_can_change_objects(doc);
}

void check_image_keeps_pages(ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                             const std::vector<int>& edited) {
  if (image.empty()) return;
  const std::shared_ptr<ZelExtract::ZelPdfDocument> again = ZelExtract::open_document_bytes(image);
  // Any change in page count or page object numbers is refused as a loss on page 0.
  if (again->get_page_count() != doc.get_page_count() || again->page_objects != doc.page_objects)
    refuse_lost_page(0);
  // When appended bytes could change objects that were not edited, every page of both documents is
  // compared, not only the edited ones.
  if (appended_bytes_can_change_objects(doc)) {
    const int lost = first_page_lost(all_page_code_points(doc), all_page_code_points(*again));
    if (lost >= 0) refuse_lost_page(lost);
    return;
  }
  // Bytes rather than vector<bool>, so each worker writes its own element without sharing a word
  // with another.
  std::vector<char> kept(edited.size(), 0);
  std::atomic<size_t> next{0};
  run_page_workers(insert_worker_count(0, static_cast<int>(edited.size())), [&](const std::atomic<bool>& failed) {
    while (!failed) {
      const size_t k = next.fetch_add(1);
      if (k >= edited.size()) return;
      // The result's page must hold every code point of the original page, with repeats.
      kept[k] = keeps_code_points(page_code_points(*again, edited[k]), page_code_points(doc, edited[k])) ? 1 : 0;
    }
  });
  // After all workers end, the first edited page in list order that lost text is refused.
  for (size_t k = 0; k < edited.size(); ++k)
    if (!kept[k]) refuse_lost_page(edited[k]);
}

}  // namespace Zelvarn
