// A page's characters as PDFium's text page reads them, in the page's user
// space, for redaction's last check. Call with the interpreter lock held.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pdfium/pdfium_api.h"

namespace Zelvarn {

struct PdfiumTextChar {
  uint32_t code_point = 0;
  bool generated = false;          // made up by PDFium, not drawn
  std::array<float, 4> tight{};    // x0 y0 x1 y1 of FPDFText_GetCharBox
  std::array<float, 4> loose{};    // of FPDFText_GetLooseCharBox
  float origin_x = 0.f, origin_y = 0.f;
  float axis_x = 1.f, axis_y = 0.f;  // a and b of the character's matrix
  float font_size = 0.f;
  // Where its render mode strokes, the line width of its text object in
  // page space, scaled by the object's matrix (the CTM, times a text matrix
  // that scales: the stroke is drawn in user space, so this may overstate
  // it), and its line join (0 miter, 1 round, 2 bevel); 0 where it does not
  // stroke.
  float stroke_width = 0.f;
  int line_join = 0;
  // Its tight box is the box its font states, not its outline's: a Type 3
  // glyph's "d1" box, which its procedure may paint past (PDFium reads such
  // a font as embedded without a program).
  bool tight_box_stated = false;
};

struct PdfiumTextPage {
  std::array<float, 4> bounding_box{};  // FPDF_GetPageBoundingBox: media box cut by crop box
  int rotation = 0;                     // FPDFPage_GetRotation, quarter turns clockwise
  std::vector<PdfiumTextChar> chars;
};

// Whether a character, by its text and whether PDFium made it up, is of no
// use to the reader; PDFium is asked nothing more about it.
using PdfiumCharSkipped = bool (*)(uint32_t code_point, bool generated);

// Reads `page` into `out`, leaving out the characters `skipped` names (none
// when null). False when PDFium gives no text page or no box. A character
// whose box or origin PDFium cannot give has NaN there.
bool read_pdfium_text_page(const PdfiumApi& api, FPDF_PAGE page, PdfiumTextPage& out,
                           PdfiumCharSkipped skipped = nullptr);

}  // namespace Zelvarn
