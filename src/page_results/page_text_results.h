// Plain-text results of pages and the whole-document text on worker threads.
#pragma once

#include <memory>
#include <string>

#include "content/text_page.h"
#include "pdf/document.h"

namespace Zelvarn {

// The page's text: blocks in page order (reading order when `sort`), lines
// separated by "\n" unless joined (a joined line's final U+002D dropped),
// blocks separated by "\n". Throws "page_index out of range" like extract_page.
std::string page_plain_text(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, int page_index, bool sort);
std::string page_plain_text_of(const ZelExtract::PageText& page, bool sort);

// Every page's plain text (no sorting), pages separated by a form feed.
std::string all_pages_text(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc);
// "[" + every page's JSON text + "]", pages separated by ",".
std::string all_pages_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, bool include_chars, bool sort);

// Number of workers for `items` work items: the hardware thread count (4
// when unknown), never more than the items.
unsigned worker_count(int items);

}  // namespace Zelvarn
