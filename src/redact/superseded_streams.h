// Scrubbing what a redaction update supersedes. The update appends the
// redacted page contents and forms, but the document's own bytes, copied in
// front of it, still hold the old streams with the redacted text, and so may
// copies of them from earlier revisions of the file. Their data is
// overwritten with filler of the same length, so every offset of the file
// stays valid and the incremental layout is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"

namespace ZelExtract {

// [begin, end) ranges of the document's bytes holding stream data that the
// update makes unreachable: the old content streams of the redacted pages
// (unless a page left alone still draws them), the old data of every
// rewritten form, and every earlier copy of those objects and of the
// content streams that earlier copies of the redacted page objects named.
// Sorted and without overlaps.
std::vector<std::pair<size_t, size_t>> superseded_stream_ranges(ZelPdfDocument& doc,
                                                                const PageContentMap& page_contents,
                                                                const RewrittenFormMap& rewritten_forms);

// Overwrites those ranges of `image` (the document's bytes followed by the
// update) with filler: each stream's data becomes white space.
void scrub_superseded_streams(ZelPdfDocument& doc, const PageContentMap& page_contents,
                              const RewrittenFormMap& rewritten_forms, std::vector<uint8_t>& image);

}  // namespace ZelExtract
