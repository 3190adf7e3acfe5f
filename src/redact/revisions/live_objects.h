// What a file still uses once an update is appended: the objects reachable
// through references from its catalog, its document information and its
// pages, with the update's own objects read from their new text. Whatever
// else the document's bytes hold is no part of the newest revision, and
// redaction may blank it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/revisions.h"

namespace ZelExtract {

// Objects reachable from `roots` (and the document's root and pages), each
// with where the document keeps it (no place for an object of `update` or
// one the document does not have); an object of `update` is read from its
// text there, any other from where the document finds it. References are
// read from every object's text before its stream data (a reference inside
// a string counts too: that only keeps more).
struct ReachableObjects {
  std::vector<std::pair<int, ZelObjectPlace>> objects;  // in the order reached
  // Whether a number was reached: flags by number below the flags' size
  // (the numbers the document and the update use, up to a few times the
  // count of its objects), a set above it.
  std::vector<uint8_t> flags;
  std::unordered_set<int> beyond_flags;

  bool reaches(int number) const {
    if (number >= 0 && static_cast<size_t>(number) < flags.size()) return flags[static_cast<size_t>(number)] != 0;
    return beyond_flags.count(number) != 0;
  }
};
ReachableObjects reachable_objects(ZelPdfDocument& doc, const ObjectTextMap& update, const std::set<int>& roots);

// Offsets in the document's bytes of the copies that the newest revision
// uses, sorted, each once: for each reachable number not in `update`, where
// it stands, or the object stream holding it (unless `update` writes that
// stream's objects anew, every one it still serves).
std::vector<int64_t> live_offsets(ZelPdfDocument& doc, const ObjectTextMap& update, const ReachableObjects& reachable);

// The text of every member of an object stream, by position in its pairs,
// as object_stream_member_view gives each (read for all members at once,
// where that function looks through every pair for each member).
std::vector<std::string_view> object_stream_member_views(const ZelObjectStream& stream);

// The object numbers of every "N G R" in the text, in order.
std::vector<int> references_in(std::string_view text);
// The same, appended to `found`.
void append_references(std::string_view text, std::vector<int>& found);

// The number of the /Info dictionary that the newest trailer names; 0 when
// none.
int document_info_number(ZelPdfDocument& doc);

}  // namespace ZelExtract
