#include "pdfium/render_page.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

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

bool render_page_to_bytes(const uint8_t* pdf, size_t pdf_size, int page_index, float scale,
                          const std::optional<std::array<float, 4>>& clip,
                          const RenderSampleBuffer& buffer, RenderedPage& out, std::string& error) {
  out = RenderedPage{};
  if (!(scale > 0.0f)) {
    error = "scale must be > 0";
    return false;
  }
  const PdfiumApi& api = start_pdfium_for_rendering();

  unsigned long load_error = 0;
  ScopedPdfiumDocument document(load_pdfium_memory_document(api, pdf, pdf_size, load_error));
  if (!document) {
    error = "FPDF_LoadDocument failed, error=" + std::to_string(load_error);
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

  // The whole page's rendering is W x H pixels; only the window of it that
  // the result keeps is drawn.
  const float w = api.FPDF_GetPageWidthF(page.get());
  const float h = api.FPDF_GetPageHeightF(page.get());
  int W = 0;
  int H = 0;
  if (!bitmap_side(w, scale, W) || !bitmap_side(h, scale, H)) {
    error = "FPDFBitmap_CreateEx failed";
    return false;
  }
  int left = 0, top = 0, right = W, bottom = H;
  if (clip) {
    const float x0 = clamp_to_page((*clip)[0], w), x1 = clamp_to_page((*clip)[2], w);
    const float y0 = clamp_to_page((*clip)[1], h), y1 = clamp_to_page((*clip)[3], h);
    const float xmin = std::min(x0, x1), xmax = std::max(x0, x1);
    const float ymin = std::min(y0, y1), ymax = std::max(y0, y1);
    // Kept inside the page's bitmap, so the window never has a negative size.
    left = pixel_edge(std::floor(xmin * scale), W);
    top = pixel_edge(std::floor(ymin * scale), H);
    right = pixel_edge(std::ceil(xmax * scale), W);
    bottom = pixel_edge(std::ceil(ymax * scale), H);
    if (right <= left) right = std::min(left + 1, W);
    if (bottom <= top) bottom = std::min(top + 1, H);
  }

  const int width = right - left;
  const int height = bottom - top;
  // A bitmap's stride is an int.
  if (width > std::numeric_limits<int>::max() / 4) {
    error = "FPDFBitmap_CreateEx failed";
    return false;
  }
  const int stride = width * 4;
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // Refused before anything is allocated: a scale of 40 on an A4 page would
  // ask for 3.2 GB.
  if (bytes > kMaxRenderBytes) {
    error = "the bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels would take more than 2 GiB (" + std::to_string(bytes) + " bytes)";
    return false;
  }
  uint8_t* samples = buffer(bytes);
  if (samples == nullptr) {
    error = "FPDFBitmap_CreateEx failed";
    return false;
  }
  out.width = width;
  out.height = height;
  out.channels = 4;
  out.stride = stride;
  out.samples = samples;
  out.sample_bytes = bytes;
  if (bytes == 0) return true;  // a window on the page's edge: nothing to draw

  ScopedPdfiumBitmap bitmap(api.FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, samples, stride));
  if (!bitmap) {
    out = RenderedPage{};
    error = "FPDFBitmap_CreateEx failed";
    return false;
  }
  api.FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, 0xFFFFFFFFul);
  // The page placed so that the window's corner lands on the bitmap's.
  api.FPDF_RenderPageBitmap(bitmap.get(), page.get(), -left, -top, W, H, 0,
                            FPDF_ANNOT | FPDF_NO_CATCH);

  const int format = api.FPDFBitmap_GetFormat(bitmap.get());
  if (api.FPDFBitmap_GetBuffer(bitmap.get()) != samples ||
      api.FPDFBitmap_GetStride(bitmap.get()) != stride) {
    out = RenderedPage{};
    error = "FPDFBitmap_GetBuffer failed";
    return false;
  }
  // BGRA to RGBA in place.
  const bool has_alpha = format == FPDFBitmap_BGRA || format == FPDFBitmap_BGRA_Premul;
  for (size_t i = 0; i < bytes; i += 4) {
    const uint8_t blue = samples[i];
    samples[i] = samples[i + 2];
    samples[i + 2] = blue;
    if (!has_alpha) samples[i + 3] = 255;
  }
  return true;
}

}  // namespace Zelvarn
