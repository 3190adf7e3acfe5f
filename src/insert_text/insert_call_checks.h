// What every insertion call checks before it writes anything, and how an
// edit that cannot be made ends the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/document.h"

namespace Zelvarn {

// Appending unencrypted objects to an encrypted file would corrupt it (the
// reader would try to decrypt them): such a document is refused with
// std::runtime_error("Cannot insert into an encrypted document").
void refuse_encrypted(const ZelExtract::ZelPdfDocument& doc);

// An update names the document's catalog: a document without one (nothing
// but stray objects, or bytes that hold no object at all) is refused with
// std::runtime_error("Cannot insert: the document has no catalog (/Root),
// so no update can be written").
void refuse_without_catalog(ZelExtract::ZelPdfDocument& doc);

// Throws std::runtime_error when `count` new objects numbered from `first`
// would pass the largest object number (a damaged cross-reference can claim
// numbers up to the int limit).
void ensure_object_numbers(int64_t first, int64_t count);

// Ends the call with std::runtime_error("Cannot insert: " + why): an edit
// that cannot be made on a damaged page tree fails the call rather than
// return a file that lacks what was asked for.
[[noreturn]] void refuse_insertion(const std::string& why);

// Why a call that has pages to edit fails when the incremental writer gives
// nothing: returning the document's bytes would drop what was asked for.
inline constexpr const char* kNoUpdateMessage =
    "the document has no usable trailer (/Root or startxref) to append an update to";

// Refuses a request for a page that the document counts but that has no page
// object to edit (pages found by scanning for content streams when the page
// tree cannot be read). Pages outside the count are skipped, as always.
void refuse_pages_without_object(const ZelExtract::ZelPdfDocument& doc, int page);

// Reads the object number that follows a key in a page-tree object's text,
// for the edits of insertion; a number that does not fit a 32-bit int, or
// none, refuses the insertion naming the key and the object (when
// `holder_number` is above 0).
int object_number_after_key(std::string_view text, std::string_view key, int holder_number);

}  // namespace Zelvarn
