// What redacted pages were in the earlier revisions of a file. An update may
// have given a page a new object number, kept the page object in an object
// stream, or pointed it at new content streams: each revision is read on its
// own (its catalog, its page tree at the same page index, the page's own
// object whatever index it had then, the content streams and forms those
// drew then), so every stream that once held the page's text is found,
// whatever object held the page at the time and wherever it stood.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "pdf/document.h"
#include "pdf/revisions.h"

namespace ZelExtract {

// The file's revisions, newest first (the newest without its entries: the
// document's own maps hold that view), and the offsets of their
// cross-reference sections.
struct RevisionHistory {
  std::vector<ZelRevision> revisions;
  std::set<int64_t> section_offsets;
  bool cut = false;  // the chain went on past kMaxRevisions
};

RevisionHistory read_history(ZelPdfDocument& doc);

// At most this many objects are read to follow the pages through the
// revisions; past it the history is given up (DrawnStreams::exhausted).
inline constexpr size_t kMaxHistoryReads = size_t{1} << 20;

// The copies of content streams and form XObjects (object number, offset of
// the copy's header) that the pages drew in some revision, the document's
// own view included; forms nested in forms are followed down to
// kMaxRedactFormDepth levels.
struct DrawnStreams {
  std::set<std::pair<int, int64_t>> copies;
  bool exhausted = false;  // not every revision could be followed (cut chain or bound reached)
};

DrawnStreams streams_drawn_in_revisions(ZelPdfDocument& doc, const RevisionHistory& history,
                                        const std::set<int>& page_indices);

// One copy of an object in the document's bytes: at a file offset, or in
// the copy of an object stream that starts at `stream_offset`.
struct ObjectCopyPlace {
  int number = 0;
  ZelObjectPlace place;
  int64_t stream_offset = -1;
  bool operator<(const ObjectCopyPlace& o) const {
    if (number != o.number) return number < o.number;
    if (place.offset != o.place.offset) return place.offset < o.place.offset;
    if (stream_offset != o.stream_offset) return stream_offset < o.stream_offset;
    return place.index < o.place.index;
  }
};

// Every distinct copy of `numbers` that some revision uses.
std::set<ObjectCopyPlace> copies_in_revisions(const RevisionHistory& history, const std::set<int>& numbers);

}  // namespace ZelExtract
