// The revisions of a file: each section of the cross-reference chain read on
// its own (a classic table together with the cross-reference stream its
// /XRefStm names, or a cross-reference stream), newest first, and the
// objects as any one revision sees them. The document's own maps give only
// the newest view; this is what an editor needs to find what an object was
// before the last update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/document.h"

namespace ZelExtract {

// Where one revision keeps an object: at a file offset, or at a position in
// an object stream.
struct ZelObjectPlace {
  int64_t offset = -1;  // the object's header, when it stands in the file
  int stream = 0;       // the object stream holding it, when offset is -1
  int index = -1;       // its position in that stream's header
  bool at_offset() const { return offset >= 0; }
  bool operator==(const ZelObjectPlace& other) const {
    return offset == other.offset && stream == other.stream && index == other.index;
  }
  bool operator!=(const ZelObjectPlace& other) const { return !(*this == other); }
};

using ZelPlaceMap = std::map<int, ZelObjectPlace>;

// One revision: the objects its own sections list as in use (the table's
// entries win over those of its /XRefStm stream, as when the chain is
// loaded) and the /Root its trailer names (0 when none).
struct ZelRevision {
  std::vector<int64_t> section_offsets;
  ZelPlaceMap entries;
  int root = 0;
};

// At most this many revisions are read; a longer chain is cut (newest kept).
inline constexpr size_t kMaxRevisions = 4096;

// The revisions of the document's chain, newest first; empty when the chain
// gives none (a file whose objects were found by scanning). `cut` (may be
// null) is set when the chain went on past kMaxRevisions. Without
// `newest_entries` the newest revision's entries are left out (the
// document's own maps hold that view), and its sections are not decoded.
std::vector<ZelRevision> read_revisions(ZelPdfDocument& doc, bool* cut = nullptr, bool newest_entries = true);

// An object as one revision holds it: its dictionary and body text, without
// stream data (a stream's body text ends before its "stream" keyword).
struct ZelRevisionObject {
  bool present = false;
  bool has_stream = false;
  ZelObjectPlace place;
  std::string dict_text;
  std::string body_text;
};

// Reads objects through one view of the file: `places` (object number to
// place), or, without places, the document's own newest view. Object
// streams are decoded once per copy (by the offset of that copy) and kept
// for the reader's life.
struct ZelRevisionReader {
  ZelPdfDocument* doc = nullptr;
  const ZelPlaceMap* places = nullptr;
  std::map<int64_t, std::shared_ptr<const ZelObjectStream>> streams;  // by the stream copy's offset
  size_t decoded_bytes = 0;  // kept in `streams`, bounded by kMaxRevisionStreamBytes
};

inline constexpr size_t kMaxRevisionStreamBytes = size_t{256} << 20;

// The place of `number` in the reader's view (offset -1 and stream 0 when
// it has none).
ZelObjectPlace revision_place(ZelRevisionReader& reader, int number);
ZelRevisionObject revision_object(ZelRevisionReader& reader, int number);
// The object stream copy whose header starts at `offset`, decoded (null when
// it is no readable object stream, or when the reader's bound is reached).
std::shared_ptr<const ZelObjectStream> revision_object_stream(ZelRevisionReader& reader, int number, int64_t offset);
// Dictionary and body of the object whose header starts at `offset`, the
// body of a stream object cut before its "stream" keyword.
ZelRevisionObject object_text_at(const ZelPdfDocument& doc, int64_t offset);

}  // namespace ZelExtract
