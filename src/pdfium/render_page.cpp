#include "pdfium/render_page.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "pdfium/pdfium_handles.h"
#include "pdfium/pdfium_start.h"

namespace Zelvarn {
namespace {

// Pixels along one side: the single-precision product rounded half away
// from zero, at least 1. False when it does not fit a bitmap side (a huge or
// non-finite scale), which is reported as the bitmap's failure.
bool bitmap_side(float points, float scale, int& pixels) {
  const float product = points * scale;
  if (!std::isfinite(product) || std::fabs(product) >= 2147483647.0f) return false;
  pixels = std::max(1, static_cast<int>(std::lroundf(product)));
  return true;
}

// A clip coordinate limited to [0, extent]; a NaN counts as 0.
float clamp_to_page(float value, float extent) {
  if (!(value >= 0.0f)) return 0.0f;
  return value > extent ? extent : value;
}

// A pixel edge limited to [0, limit], computed before any integer conversion.
int pixel_edge(double value, int limit) {
  if (!(value >= 0.0)) return 0;
  return value >= static_cast<double>(limit) ? limit : static_cast<int>(value);
}

}  // namespace

bool render_page_to_bytes(const std::string& path, const std::vector<uint8_t>& data,
                          int page_index, float scale,
                          const std::optional<std::array<float, 4>>& clip, RenderedPage& out,
                          std::string& error) {
  out = RenderedPage{};
  if (!(scale > 0.0f)) {
    error = "scale must be > 0";
    return false;
  }
  const PdfiumApi& api = start_pdfium_for_rendering();

  ScopedPdfiumDocument document(load_pdfium_document_of_record(api, path, data));
  if (!document) {
    error = "FPDF_LoadDocument failed, error=" + std::to_string(api.FPDF_GetLastError());
    return false;
  }
  if (page_index < 0 || page_index >= api.FPDF_GetPageCount(document.get())) {
    error = "page_index out of range";
    return false;
  }
  ScopedPdfiumPage page(api.FPDF_LoadPage(document.get(), page_index));
  if (!page) {
    error = "FPDF_LoadPage failed, error=" + std::to_string(api.FPDF_GetLastError());
    return false;
  }

  const float w = api.FPDF_GetPageWidthF(page.get());
  const float h = api.FPDF_GetPageHeightF(page.get());
  int W = 0;
  int H = 0;
  ScopedPdfiumBitmap bitmap;
  if (bitmap_side(w, scale, W) && bitmap_side(h, scale, H)) {
    bitmap.reset(api.FPDFBitmap_CreateEx(W, H, FPDFBitmap_BGRA, nullptr, 0));
  }
  if (!bitmap) {
    error = "FPDFBitmap_CreateEx failed";
    return false;
  }
  api.FPDFBitmap_FillRect(bitmap.get(), 0, 0, W, H, 0xFFFFFFFFul);
  api.FPDF_RenderPageBitmap(bitmap.get(), page.get(), 0, 0, W, H, 0, FPDF_ANNOT | FPDF_NO_CATCH);

  int left = 0, top = 0, right = W, bottom = H;
  if (clip) {
    const float x0 = clamp_to_page((*clip)[0], w), x1 = clamp_to_page((*clip)[2], w);
    const float y0 = clamp_to_page((*clip)[1], h), y1 = clamp_to_page((*clip)[3], h);
    const float xmin = std::min(x0, x1), xmax = std::max(x0, x1);
    const float ymin = std::min(y0, y1), ymax = std::max(y0, y1);
    // Kept inside the bitmap, so the window never has a negative size.
    left = pixel_edge(std::floor(xmin * scale), W);
    top = pixel_edge(std::floor(ymin * scale), H);
    right = pixel_edge(std::ceil(xmax * scale), W);
    bottom = pixel_edge(std::ceil(ymax * scale), H);
    if (right <= left) right = std::min(left + 1, W);
    if (bottom <= top) bottom = std::min(top + 1, H);
  }

  const int format = api.FPDFBitmap_GetFormat(bitmap.get());
  const int stride = api.FPDFBitmap_GetStride(bitmap.get());
  const auto* pixels = static_cast<const uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap.get()));
  if (pixels == nullptr || stride <= 0 ||
      static_cast<size_t>(stride) < static_cast<size_t>(W) * 4u) {
    error = "FPDFBitmap_GetBuffer failed";
    return false;
  }

  const size_t row_bytes = static_cast<size_t>(right - left) * 4u;
  const size_t rows = static_cast<size_t>(bottom - top);
  out.width = right - left;
  out.height = bottom - top;
  out.channels = 4;
  out.stride = out.width * 4;
  out.samples.resize(row_bytes * rows);
  const bool has_alpha = format == FPDFBitmap_BGRA || format == FPDFBitmap_BGRA_Premul;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* from = pixels + (static_cast<size_t>(top) + r) * static_cast<size_t>(stride) +
                          static_cast<size_t>(left) * 4u;
    uint8_t* to = out.samples.data() + r * row_bytes;
    for (size_t x = 0; x < row_bytes; x += 4) {
      to[x + 0] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x + 0];
      to[x + 3] = has_alpha ? from[x + 3] : 255;
    }
  }
  return true;
}

}  // namespace Zelvarn
