// What a file still uses once an update is appended: the objects reachable
// through references from its catalog, its document information and its
// pages, with the update's own objects read from their new text. Whatever
// else the document's bytes hold is no part of the newest revision, and
// redaction may blank it.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <set>
#include <string_view>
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
using ReachableObjects = std::unordered_map<int, ZelObjectPlace>;
ReachableObjects reachable_objects(ZelPdfDocument& doc, const ObjectTextMap& update, const std::set<int>& roots);

// Offsets in the document's bytes of the copies that the newest revision
// uses: for each reachable number not in `update`, where it stands, or the
// object stream holding it (unless `update` writes that stream's objects
// anew, every one it still serves).
std::set<int64_t> live_offsets(ZelPdfDocument& doc, const ObjectTextMap& update, const ReachableObjects& reachable);

// The object numbers of every "N G R" in the text, in order.
std::vector<int> references_in(std::string_view text);

// The number of the /Info dictionary that the newest trailer names; 0 when
// none.
int document_info_number(ZelPdfDocument& doc);

}  // namespace ZelExtract
