// Page range texts as a document's page import takes them: page numbers
// counted from 1 and ranges "a-b", separated by commas, with spaces allowed
// around each number ("1,3, 5 - 7").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ZelExtract {

// The range text written anew ("1,3,5-7": no spaces, no leading zeros, a
// range of one page as its number) when every page number in it lies within
// 1..page_count and every range runs upward; none for anything else: an
// empty text or item, a character other than digits, commas, hyphens and
// spaces, a number between two others without a hyphen, a number of 0 or
// past the count (however many digits it has), a range that runs downward.
std::optional<std::string> checked_page_range(std::string_view text, int page_count);

}  // namespace ZelExtract
