// Insertion requests read from JSON: an object whose keys are page numbers
// in decimal (or an array: element i holds page i; or null: no pages), each
// holding that page's items. Every failure is thrown as
// std::runtime_error("JSON parse error: " + the failure's message), before
// anything else has been done: the JSON library's message for text that is
// no JSON, else where and what, e.g. page "0", item 1: "color" must be a
// list of three numbers (it is missing).
#pragma once

#include <string_view>

#include "insert_text/insert_requests.h"

namespace Zelvarn {

TextRequestMap parse_text_requests_json(std::string_view json_text);
RectRequestMap parse_rect_requests_json(std::string_view json_text);

}  // namespace Zelvarn
