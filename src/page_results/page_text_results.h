// Plain-text results of pages and the whole-document text on worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/text_page.h"
#include "pdf/document.h"

namespace Zelvarn {

// The page's text: blocks in page order (reading order when `sort`), lines
// separated by "\n" unless joined (a joined line's final U+002D dropped),
// blocks separated by "\n". Throws "page_index out of range" like extract_page.
std::string page_plain_text(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, int page_index, bool sort);
std::string page_plain_text_of(const ZelExtract::PageText& page, bool sort);

// One page's part of a whole-document result: its UTF-8 text as its worker
// wrote it, with its length in code points and its largest code point
// (`valid` is false when the text is not well-formed UTF-8).
struct ZelTextPiece {
  std::string text;
  size_t code_points = 0;
  uint32_t largest = 0;
  bool valid = true;
};

// A whole-document result: `prefix`, the pages' pieces in page order with
// `separator` between them, `suffix` (all three ASCII). Each page is written
// into its piece as it finishes; whoever takes the result joins the pieces
// into its own string, dropping each once copied, so the text is never held
// twice over.
struct ZelDocumentText {
  std::string prefix, separator, suffix;
  std::vector<ZelTextPiece> pieces;
};

// Every page's plain text (no sorting), pages separated by a form feed.
ZelDocumentText all_pages_text_pieces(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc);
// "[" + every page's JSON text + "]", pages separated by ",".
ZelDocumentText all_pages_json_pieces(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, bool include_chars,
                                      bool sort);
// The result as one string; the pieces are emptied.
std::string join_document_text(ZelDocumentText& text);

std::string all_pages_text(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc);
std::string all_pages_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, bool include_chars, bool sort);

// Number of workers for `items` work items: the hardware thread count (4
// when unknown), never more than the items.
unsigned worker_count(int items);

}  // namespace Zelvarn
