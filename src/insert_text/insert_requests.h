// Requests of text and rectangle insertion, grouped by page.
//
// The JSON reader of the bindings fills them (defaults applied there); text
// insertion and rectangle insertion read them. Coordinates are in insertion
// display space: points from the top-left corner of the page's crop box as
// shown, y growing downward. Maps are ordered so every loop runs in ascending
// page order, and in request order within a page.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Zelvarn {

struct TextInsertRequest {
    std::string text;  // UTF-8; LF breaks lines, CR is dropped
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float size = 12;
    int r = 0, g = 0, b = 0;  // 0..255, clamped to 0..255 when written
    bool bold = false;
    bool italic = false;
    bool multiline = false;  // break into lines that fit x1 - x0
    std::string font_family;  // empty: no preference
};

struct RectInsertRequest {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // already grown by the request's pad
    int r = 0, g = 0, b = 0;                // clamped to 0..255 when written
    float pad = 0;  // what the box was grown by: a pad that turns it inside out is refused
};

using TextRequestMap = std::map<int, std::vector<TextInsertRequest>>;
using RectRequestMap = std::map<int, std::vector<RectInsertRequest>>;

}  // namespace Zelvarn
