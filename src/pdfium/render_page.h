// Rendering one page to RGBA pixels through PDFium.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zelvarn {

struct RenderedPage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // always width * 4
  int32_t channels = 4;
  std::vector<uint8_t> samples;  // rows top first, pixels R, G, B, A
};

// Renders page `page_index` of the document a Document record stands for
// (its `path` and `data`) at `scale` pixels per point on white, annotations
// included, and keeps the pixels inside `clip` (x0, y0, x1, y1 in points from
// the top-left corner, corners in any order) or the whole page. Opens and
// closes its own PDFium document, page and bitmap. Call with the interpreter
// lock held. False with `error` set on failure.
bool render_page_to_bytes(const std::string& path, const std::vector<uint8_t>& data,
                          int page_index, float scale,
                          const std::optional<std::array<float, 4>>& clip, RenderedPage& out,
                          std::string& error);

}  // namespace Zelvarn
