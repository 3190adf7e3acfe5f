// Matrices, rectangles and the text state that the redaction rewriter
// follows to know where each glyph lands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/box_through_matrix.h"

namespace ZelExtract {

// a b c d e f, mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
using RedactMatrix = std::array<float, 6>;
// x0 y0 x1 y1.
using RedactRect = std::array<float, 4>;

inline constexpr RedactMatrix kRedactIdentity{1.f, 0.f, 0.f, 1.f, 0.f, 0.f};

struct RedactFontTables;

// Values of the text state that a form takes over from the "Do" that draws
// it, as long as the form has not set them itself (bits of `from_do`).
inline constexpr uint8_t kRedactFontFromDo = 1;  // font and size
inline constexpr uint8_t kRedactTcFromDo = 2;
inline constexpr uint8_t kRedactTwFromDo = 4;

struct RedactTextState {
  RedactMatrix tm = kRedactIdentity;   // text matrix
  RedactMatrix tlm = kRedactIdentity;  // text line matrix
  float size = 12.f;                   // font size
  float tz = 100.f;                    // horizontal scaling, percent
  float tc = 0.f;                      // character spacing
  float tw = 0.f;                      // word spacing
  float ts = 0.f;                      // text rise
  float tl = 0.f;                      // leading
  std::string font_name;               // resource name, without slash
  // The tables that hold `font_name`: null for those of the stream that
  // runs, else those of the stream whose "Do" handed the font on.
  const RedactFontTables* font_tables = nullptr;
  uint8_t from_do = 0;  // kRedact...FromDo bits
  int render_mode = 0;  // Tr, 0 to 7; 4 to 7 add the glyphs to the clip
};

// m × n: first m, then n.
RedactMatrix concat_matrix(const RedactMatrix& m, const RedactMatrix& n);
// Moves the line matrix by (tx, ty) in its own space; the text matrix follows.
void move_text_line(RedactTextState& state, float tx, float ty);
// Bounding box of the images of the four corners, by the one rule every
// box mapped through a matrix follows (content/box_through_matrix.h).
inline RedactRect transform_rect_bbox(const RedactRect& rect, const RedactMatrix& m) {
  return box_through_matrix(rect, m);
}
// True when the rectangles meet; touching edges count.
inline bool rects_meet(const RedactRect& a, const RedactRect& b) {
  return (a[2] < b[2] ? a[2] : b[2]) >= (a[0] > b[0] ? a[0] : b[0]) &&
         (a[3] < b[3] ? a[3] : b[3]) >= (a[1] > b[1] ? a[1] : b[1]);
}

}  // namespace ZelExtract
