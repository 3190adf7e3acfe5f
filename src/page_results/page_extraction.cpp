/*
 * Checks the page index against the document's page count, builds that page's text, then removes
 * duplicated glyphs before returning it.
 */
#include "page_results/page_extraction.h"

#include <stdexcept>

#include "content/page_text.h"

namespace Zelvarn {

ZelExtract::PageText extract_page(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, int page_index) {
  if (page_index < 0 || page_index >= doc->get_page_count()) throw std::runtime_error("page_index out of range");
  ZelExtract::PageText page = ZelExtract::build_page_text(*doc, page_index);
  remove_duplicate_chars(page);
  return page;
}

}  // namespace Zelvarn
