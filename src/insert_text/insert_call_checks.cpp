#include "insert_text/insert_call_checks.h"

#include <stdexcept>

#include "pdf/incremental_writer.h"

namespace Zelvarn {

void refuse_encrypted(const ZelExtract::ZelPdfDocument& doc) {
  if (doc.encrypted) throw std::runtime_error("Cannot insert into an encrypted document");
}

void refuse_without_catalog(ZelExtract::ZelPdfDocument& doc) {
  if (ZelExtract::update_root(doc) < 1)
    throw std::runtime_error("Cannot insert: the document has no catalog (/Root), so no update can be written");
}

void ensure_object_numbers(int64_t first, int64_t count) {
  if (first < 1 || first + count - 1 > INT32_MAX)
    throw std::runtime_error("Cannot insert: the document has no free object numbers left");
}

}  // namespace Zelvarn
