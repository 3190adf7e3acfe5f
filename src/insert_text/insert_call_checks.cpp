/*
 * Checks that an insertion call runs before it writes: each returns quietly when the document
 * allows the edit, or throws std::runtime_error with a "Cannot insert" message that ends the call.
 */
#include "insert_text/insert_call_checks.h"

#include <stdexcept>
#include <string>

#include "insert_text/insert_numbers.h"

#include "pdf/incremental_writer.h"

namespace Zelvarn {

void refuse_encrypted(const ZelExtract::ZelPdfDocument& doc) {
  if (doc.encrypted) throw std::runtime_error("Cannot insert into an encrypted document");
}

void refuse_without_catalog(ZelExtract::ZelPdfDocument& doc) {
  // Object numbers start at 1, so a result of 0 or below means no catalog was found.
  if (ZelExtract::update_root(doc) < 1)
    throw std::runtime_error("Cannot insert: the document has no catalog (/Root), so no update can be written");
}

void ensure_object_numbers(int64_t first, int64_t count) {
  // The sum is taken in 64 bits, so it cannot overflow. For example, first 2147483640 and count 10
  // give a last number of 2147483649, which is above INT32_MAX and throws.
  if (first < 1 || first + count - 1 > INT32_MAX)
    throw std::runtime_error("Cannot insert: the document has no free object numbers left");
}

void refuse_insertion(const std::string& why) { throw std::runtime_error("Cannot insert: " + why); }

void refuse_pages_without_object(const ZelExtract::ZelPdfDocument& doc, int page) {
  // Only an index the document counts, but for which page_objects has no entry, is refused.
  if (page < 0 || page >= doc.get_page_count()) return;
  if (static_cast<size_t>(page) < doc.page_objects.size()) return;
  refuse_insertion("page " + std::to_string(page) +
                   " has no page object (the page tree cannot be read; its content was found by scanning)");
}

int object_number_after_key(std::string_view text, std::string_view key, int holder_number) {
  try {
    // parse_stoi throws invalid_argument or out_of_range, both derived from logic_error. Control
    // then reaches the [[noreturn]] refuse_insertion, so no return value is needed after it.
    return parse_stoi(text);
  } catch (const std::logic_error&) {
    // invalid_argument and out_of_range alike: the number is unusable.
  }
  refuse_insertion("the value of " + std::string(key) +
                   (holder_number > 0 ? " in object " + std::to_string(holder_number) : std::string(" of a page")) +
                   " is not an object number");
}

}  // namespace Zelvarn
