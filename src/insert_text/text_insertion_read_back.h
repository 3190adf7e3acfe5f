// What a text insertion returns, read back. Every page of the result must
// keep its text as extraction read it in the document, and every page the
// call drew on must show the text it drew, as itself (not as other text a
// damaged page's fonts make of it) and not hidden by what the page drew
// before it. The result's trailer must name the document information
// dictionary the document's names, standing for the same.
//
// Reading every page twice cost more than the insertion, so a page is read
// only where that cannot be shown from its objects: a page the call did not
// edit is kept when its box, its resources and its content streams stand for
// the same in the result (object_equivalence.h); an edited page when, in
// addition, its original streams come between the two wrappers and end with
// the interpreter's state as it began (content_state_scan.h), so the new
// stream draws as it would alone. Then only the new stream is read, alone.
// A damaged document (one that appended bytes can make read differently) is
// read page by page throughout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "insert_text/insert_requests.h"
#include "insert_text/insertion_read_back.h"
#include "pdf/document.h"

namespace Zelvarn {

// Whether `result` names a document information dictionary (Creator,
// Producer, dates, ...) that stands for the one the trailer of `doc` names,
// as the engine reads both; true when the document names none that reads
// as a dictionary. PDFium's re-save of a file whose cross-reference it
// rebuilt wrote the trailer's /Info reference without the object when
// nothing had loaded it.
bool keeps_document_information(ZelExtract::ZelPdfDocument& doc, ZelExtract::ZelPdfDocument& result);

// PDFium's re-save (`resaved`) when it keeps everything, else the engine's
// `image` when it does; otherwise the call fails with "Cannot insert: ..."
// naming the first page that fails: inserted text that would read as other
// text, inserted text hidden by the page's own content, or a page whose text
// would be lost; or naming the document information dictionary the result
// would not keep.
const std::vector<uint8_t>& checked_text_insertion_result(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                                          const TextRequestMap& requests,
                                                          const InsertionOutline& outline,
                                                          const std::vector<uint8_t>& image,
                                                          const std::optional<std::vector<uint8_t>>& resaved);

}  // namespace Zelvarn
