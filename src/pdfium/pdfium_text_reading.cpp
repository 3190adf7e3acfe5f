#include "pdfium/pdfium_text_reading.h"

#include <limits>

#include "pdfium/pdfium_handles.h"

namespace Zelvarn {

namespace {

constexpr float kNoPlace = std::numeric_limits<float>::quiet_NaN();

std::array<float, 4> box_of(double left, double bottom, double right, double top) {
  return {static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right),
          static_cast<float>(top)};
}

PdfiumTextChar read_char(const PdfiumApi& api, FPDF_TEXTPAGE text_page, int index) {
  PdfiumTextChar ch;
  ch.code_point = api.FPDFText_GetUnicode(text_page, index);
  ch.generated = api.FPDFText_IsGenerated(text_page, index) == 1;
  double left = 0, right = 0, bottom = 0, top = 0;
  ch.tight = api.FPDFText_GetCharBox(text_page, index, &left, &right, &bottom, &top)
                 ? box_of(left, bottom, right, top)
                 : std::array<float, 4>{kNoPlace, kNoPlace, kNoPlace, kNoPlace};
  FS_RECTF loose{};
  ch.loose = api.FPDFText_GetLooseCharBox(text_page, index, &loose)
                 ? std::array<float, 4>{loose.left, loose.bottom, loose.right, loose.top}
                 : std::array<float, 4>{kNoPlace, kNoPlace, kNoPlace, kNoPlace};
  double x = 0, y = 0;
  if (api.FPDFText_GetCharOrigin(text_page, index, &x, &y)) {
    ch.origin_x = static_cast<float>(x);
    ch.origin_y = static_cast<float>(y);
  } else {
    ch.origin_x = ch.origin_y = kNoPlace;
  }
  FS_MATRIX matrix{};
  if (api.FPDFText_GetMatrix(text_page, index, &matrix)) {
    ch.axis_x = matrix.a;
    ch.axis_y = matrix.b;
  }
  ch.font_size = static_cast<float>(api.FPDFText_GetFontSize(text_page, index));
  return ch;
}

}  // namespace

bool read_pdfium_text_page(const PdfiumApi& api, FPDF_PAGE page, PdfiumTextPage& out) {
  FS_RECTF box{};
  if (!api.FPDF_GetPageBoundingBox(page, &box)) return false;
  ScopedPdfiumTextPage text_page(api.FPDFText_LoadPage(page));
  if (!text_page) return false;
  out.bounding_box = {box.left, box.bottom, box.right, box.top};
  out.rotation = api.FPDFPage_GetRotation(page);
  const int count = api.FPDFText_CountChars(text_page.get());
  out.chars.clear();
  out.chars.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int index = 0; index < count; ++index) out.chars.push_back(read_char(api, text_page.get(), index));
  return true;
}

}  // namespace Zelvarn
