// Scrubbing what a redaction update supersedes. The update appends the
// redacted pages' new content, the form copies and the objects it writes
// again, but the document's own bytes, copied in front of it, still hold the
// old streams with the redacted text, and so may copies of them from earlier
// revisions of the file, and old copies of the objects whose replacement
// text the update drops. Those bytes are overwritten with filler of the same
// length (white space), so every offset of the file stays valid and the
// incremental layout is kept. Nothing that the newest revision still uses is
// touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"

namespace ZelExtract {

// What the update supersedes.
struct ScrubRequest {
  std::set<int> redacted_pages;  // page indices: every content stream and form these pages drew in any revision
  std::set<int> stream_numbers;  // streams (forms rewritten or copied): every copy of them
  std::set<int> text_numbers;    // objects whose every copy loses its /ActualText, /Alt and /E entries
  int info = 0;                  // the document information dictionary the update's trailer names
};

// What scrubbing changes: [begin, end) ranges of the document's bytes to
// fill (sorted, without overlaps), and the objects the update must write
// anew because the object stream holding them is blanked (an object stream
// is compressed: a copy inside it cannot be blanked on its own, so the
// whole stream becomes white space once every object it still serves is
// written in the update; objects that lose replacement text are written
// without it).
struct ScrubPlan {
  std::vector<std::pair<size_t, size_t>> ranges;
  ObjectTextMap rewritten;
};

// `update` holds every object the update writes (replaced and new), by
// number. A copy is spared when the newest revision, with the update in
// place, still reaches it through references from the catalog, the
// document information or the pages.
ScrubPlan plan_scrubbing(ZelPdfDocument& doc, const ObjectTextMap& update, const ScrubRequest& request);

// Fills the plan's ranges of `image` (the document's bytes followed by the
// update) with white space.
void apply_scrubbing(const ScrubPlan& plan, size_t document_size, std::vector<uint8_t>& image);

}  // namespace ZelExtract
