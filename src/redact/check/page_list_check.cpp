/*
 * Reopens the redacted bytes and compares their page object list with the input's, returning a
 * message for the first difference in page count or in a page's object number, or nothing when
 * they match.
 */
#include "redact/check/page_list_check.h"

#include <memory>

namespace Zelvarn {

std::optional<std::string> redacted_page_list_difference(const ZelExtract::ZelPdfDocument& input,
                                                         const std::vector<uint8_t>& image) {
  const std::shared_ptr<ZelExtract::ZelPdfDocument> result = ZelExtract::open_document_bytes(image);
  // Bytes that do not open read as zero pages, so they fail the count unless the input lists none
  // too.
  const std::vector<int> none;
  const std::vector<int>& before = input.page_objects;
  const std::vector<int>& after = result ? result->page_objects : none;
  if (before.size() != after.size()) {
    return "redaction check failed: the redacted document reads with " + std::to_string(after.size()) +
           " pages, the input with " + std::to_string(before.size());
  }
  // The counts match here, so each index is valid in both lists.
  for (size_t page = 0; page < before.size(); ++page) {
    if (before[page] == after[page]) continue;
    return "redaction check failed: page " + std::to_string(page) + " of the redacted document reads from object " +
           std::to_string(after[page]) + ", the input's from object " + std::to_string(before[page]);
  }
  return std::nullopt;
}

}  // namespace Zelvarn
