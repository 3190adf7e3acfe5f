// The engine side of the redaction methods: pages redacted on worker
// threads, their results merged, and the new file image built. Nothing
// here touches Python.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "redact/rewrite/form_copies.h"

namespace Zelvarn {

using RedactRects = std::vector<std::array<float, 4>>;
// Page index to its rectangles in display space, in ascending page order.
using PageRectsMap = std::map<int, RedactRects>;

// What the update writes: each redacted page's new content, what each
// page's rewrite asks of the update (copies of the form placements that lost
// glyphs, new resource names, property lists and marked content whose
// replacement text goes), and the forms rewritten in place (those that draw
// themselves, which have no one placement to copy).
struct RedactedPages {
  ZelExtract::PageContentMap contents;
  // Pages left as they are: a content stream the engine cannot decode, and
  // no rectangle on the page.
  std::set<int> kept;
  ZelExtract::RewrittenFormMap forms;
  std::map<int, ZelExtract::RedactPageEdits> edits;
};

// Redacts every page of the map, `workers` threads at once (0: one per
// hardware thread, at most one per page). A form placement that loses
// glyphs gets its own copy; every other placement, on this page or another,
// keeps the form as it is. A form drawn inside itself is rewritten in place
// instead, losing the glyphs under the rectangles of every page that draws
// it, rewritten in ascending page order, so the result does not depend on
// the threads. A page whose forms exceed the work limit, or any error on a
// worker, fails the call once every worker has stopped (the error of the
// lowest page).
RedactedPages redact_pages_content(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                   const PageRectsMap& page_rects_map, unsigned workers = 0);

// The document's bytes followed by the update, with the streams the update
// supersedes scrubbed; empty when the writer cannot build an update, and
// then `refusal` (when given) says why: no page asked for, no page asked
// for in the document (naming them), an encrypted document, one without a
// page tree or without a trailer to append to.
std::vector<uint8_t> redacted_document_bytes(ZelExtract::ZelPdfDocument& doc, const RedactedPages& pages,
                                             std::string* refusal = nullptr);

}  // namespace Zelvarn
