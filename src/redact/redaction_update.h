// The update a redaction appends: every page's new content and the page
// object pointing at it (with the resources it now needs), a copy of each
// form placement that lost glyphs, the forms rewritten in place, the
// property lists and structure elements written again without their
// replacement text; then the superseded bytes scrubbed. The objects are
// numbered in page order, so the same redaction gives the same bytes
// whatever the threads did.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "redact/rewrite/form_copies.h"
#include "redact/revisions/superseded_streams.h"

namespace ZelExtract {

struct RedactionUpdate {
  ObjectTextMap replaced;
  ObjectTextMap added;
  ScrubPlan scrub;
};

// The update for the pages' new contents, the forms rewritten in place and
// what each page's rewrite asked of its resources (`edits`, by page; a page
// without an entry asks nothing). The `kept` pages keep their content and
// are written again as they stand (so an update whose pages are all kept
// still is one). Empty (both maps) when no page of the map can be written:
// the maps are empty, the document has no page list, or no page of them is
// in it.
RedactionUpdate plan_redaction_update(ZelPdfDocument& doc, const PageContentMap& contents,
                                      const RewrittenFormMap& in_place_forms,
                                      const std::map<int, RedactPageEdits>& edits, const std::set<int>& kept = {});

// The document's bytes followed by the update, scrubbed; empty when the plan
// is empty or the writer cannot append an update.
std::vector<uint8_t> write_redaction_update(ZelPdfDocument& doc, const RedactionUpdate& update);

}  // namespace ZelExtract
