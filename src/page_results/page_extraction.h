// From a page number to a finished text page: the one road every text getter
// takes.
#pragma once

#include <memory>

#include "content/text_page.h"
#include "pdf/document.h"

namespace Zelvarn {

// Throws std::runtime_error("page_index out of range") for a page outside
// the document.
ZelExtract::PageText extract_page(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, int page_index);
// Removes glyphs printed twice at (nearly) the same place, across lines and
// blocks; then lines left with only spaces and blocks left without lines.
void remove_duplicate_chars(ZelExtract::PageText& page);

}  // namespace Zelvarn
