// The page tree (page, blocks, lines, spans, characters) as a JSON value,
// all geometry in display space. Touches no Python object.
#pragma once

#include <nlohmann/json.hpp>

#include "content/text_page.h"

namespace Zelvarn {

nlohmann::json page_to_json(const ZelExtract::PageText& page, int page_index, bool include_chars, bool sort);
// Compact, UTF-8 as itself; invalid UTF-8 (only a font name can hold it) is
// written as U+FFFD.
std::string serialize_page_json(const nlohmann::json& tree);
// The same text as serialize_page_json(page_to_json(...)), written directly.
std::string page_json_text(const ZelExtract::PageText& page, int page_index, bool include_chars, bool sort);

}  // namespace Zelvarn
