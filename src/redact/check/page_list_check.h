// Part of redaction's last check: the result must read, in this engine,
// with the pages the input reads with. A redaction update of a damaged file
// (a cross-reference this engine read past, two page trees) can make a
// reader take other objects for the pages than it took in the input, and a
// result that gains or loses pages is refused instead of returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf/document.h"

namespace Zelvarn {

// The first difference between the pages of `input` and of the redacted
// `image` as this engine reads them (how many, and each page's object);
// none when they read alike. The message starts "redaction check failed: ".
std::optional<std::string> redacted_page_list_difference(const ZelExtract::ZelPdfDocument& input,
                                                         const std::vector<uint8_t>& image);

}  // namespace Zelvarn
