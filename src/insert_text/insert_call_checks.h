// What every insertion call checks before it writes anything.
#pragma once

#include <cstdint>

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

}  // namespace Zelvarn
