/*
 * Reads a page's characters through PDFium's text page into PdfiumTextChar records: code point,
 * whether PDFium generated it, tight and loose boxes, origin, matrix axis and font size, plus what
 * the character's text object says about painting beyond the tight box. read_pdfium_text_page
 * drives the loop and calls read_char_place for each kept character. object_paint is asked only
 * when the text object changes, and its result is copied into each character of that run.
 */
#include "pdfium/pdfium_text_reading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdfium/pdfium_handles.h"

namespace Zelvarn {

namespace {

// Marks a box or origin PDFium could not give, so a caller can tell it from a real zero.
constexpr float kNoPlace = std::numeric_limits<float>::quiet_NaN();

std::array<float, 4> box_of(double left, double bottom, double right, double top) {
  return {static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right),
          static_cast<float>(top)};
}

// The place of character `index`, whose text `ch` holds.
void read_char_place(const PdfiumApi& api, FPDF_TEXTPAGE text_page, int index, PdfiumTextChar& ch) {
  double left = 0, right = 0, bottom = 0, top = 0;
  // PDFium hands back left, right, bottom, top; box_of reorders them to x0 y0 x1 y1.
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
  // When the matrix cannot be read, the axis keeps the struct's defaults of 1, 0.
  if (api.FPDFText_GetMatrix(text_page, index, &matrix)) {
    ch.axis_x = matrix.a;
    ch.axis_y = matrix.b;
  }
  ch.font_size = static_cast<float>(api.FPDFText_GetFontSize(text_page, index));
}

// What a character's text object tells of where its glyphs paint beyond
// their tight boxes.
struct ObjectPaint {
  float stroke_width = 0.f;
  int line_join = 0;
  bool tight_box_stated = false;
};

ObjectPaint object_paint(const PdfiumApi& api, FPDF_PAGEOBJECT object) {
  ObjectPaint paint;
  if (object == nullptr) return paint;
  const int mode = api.FPDFTextObj_GetTextRenderMode(object);
  // Of the PDF text render modes, only 1, 2, 5 and 6 stroke the glyph outline.
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  float width = 0.f;
  FS_MATRIX m{};
  if (strokes && api.FPDFPageObj_GetStrokeWidth(object, &width) && api.FPDFPageObj_GetMatrix(object, &m)) {
    // Takes the larger axis scale: with a=2, d=3 and no shear it is 3, so a width of 0.5 becomes
    // 1.5.
    const float scale = std::max(std::hypot(m.a, m.c), std::hypot(m.b, m.d));
    const float scaled = std::fabs(width) * scale;
    // A non-finite result leaves both stroke width and join at 0.
    if (std::isfinite(scaled)) {
      paint.stroke_width = scaled;
      paint.line_join = api.FPDFPageObj_GetLineJoin(object);
    }
  }
  const FPDF_FONT font = api.FPDFTextObj_GetFont(object);
  size_t program_bytes = 0;
  if (font != nullptr && api.FPDFFont_GetIsEmbedded(font) == 1) {
    // A null buffer asks only for the size; an embedded font with zero program bytes is taken as
    // stating its glyph boxes.
    api.FPDFFont_GetFontData(font, nullptr, 0, &program_bytes);
    paint.tight_box_stated = program_bytes == 0;
  }
  return paint;
}

}  // namespace

bool read_pdfium_text_page(const PdfiumApi& api, FPDF_PAGE page, PdfiumTextPage& out, PdfiumCharSkipped skipped) {
  FS_RECTF box{};
  if (!api.FPDF_GetPageBoundingBox(page, &box)) return false;
  ScopedPdfiumTextPage text_page(api.FPDFText_LoadPage(page));
  if (!text_page) return false;
  // Both fields are written only after the box and the text page are had, so a false return leaves
  // `out` untouched.
  out.bounding_box = {box.left, box.bottom, box.right, box.top};
  out.rotation = api.FPDFPage_GetRotation(page);
  const int count = api.FPDFText_CountChars(text_page.get());
  out.chars.clear();
  // A negative count reserves nothing, and the loop does not run.
  out.chars.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  // Characters of one text object follow each other: its paint is asked
  // once for them.
  FPDF_PAGEOBJECT last_object = nullptr;
  // Starts as the default paint, which is also what object_paint returns for a null object, so a
  // leading null object needs no call.
  ObjectPaint paint;
  for (int index = 0; index < count; ++index) {
    PdfiumTextChar ch;
    ch.code_point = api.FPDFText_GetUnicode(text_page.get(), index);
    ch.generated = api.FPDFText_IsGenerated(text_page.get(), index) == 1;
    // A skipped character leaves last_object unchanged, so the run's paint stays cached across it.
    if (skipped != nullptr && skipped(ch.code_point, ch.generated)) continue;
    read_char_place(api, text_page.get(), index, ch);
    const FPDF_PAGEOBJECT object = api.FPDFText_GetTextObject(text_page.get(), index);
    if (object != last_object) {
      paint = object_paint(api, object);
      last_object = object;
    }
    ch.stroke_width = paint.stroke_width;
    ch.line_join = paint.line_join;
    ch.tight_box_stated = paint.tight_box_stated;
    out.chars.push_back(ch);
  }
  return true;
}

}  // namespace Zelvarn
