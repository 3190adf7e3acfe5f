// Rendering one page to RGBA pixels through PDFium.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Zelvarn {

// The largest rendering, in bytes (width x height x 4): 2 GiB.
inline constexpr size_t kMaxRenderBytes = size_t{1} << 31;

// Where the pixels go: given the byte count of the result, the caller's
// buffer of that size, or null when it cannot be had (the buffer may throw
// instead). PDFium draws straight into it, so a rendering holds one copy of
// the pixels, not two.
using RenderSampleBuffer = std::function<uint8_t*(size_t bytes)>;

struct RenderedPage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // always width * 4
  int32_t channels = 4;
  uint8_t* samples = nullptr;  // the caller's buffer: rows top first, pixels R, G, B, A
  size_t sample_bytes = 0;     // height * stride
};

// Renders page `page_index` of the PDF held in `pdf` (`pdf_size` bytes, alive
// and unchanged for the call) at `scale` pixels per point on white, annotations
// included, and keeps the pixels inside `clip` (x0, y0, x1, y1 in points from
// the top-left corner, corners in any order) or the whole page. Only the
// kept window is drawn, into the buffer `buffer` gives, at the place it has
// in the whole page's rendering. Opens and closes its own PDFium document,
// page and bitmap. Call with the interpreter lock held. False with `error`
// set on failure, a window of more than kMaxRenderBytes included (refused
// before the buffer is asked for).
bool render_page_to_bytes(const uint8_t* pdf, size_t pdf_size, int page_index, float scale,
                          const std::optional<std::array<float, 4>>& clip,
                          const RenderSampleBuffer& buffer, RenderedPage& out, std::string& error);

}  // namespace Zelvarn
