// Lines cut into spans of neighbouring characters that share font, size,
// colour, style, direction and kind; the UTF-8 encoders of every result text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/text_page.h"

namespace Zelvarn {

struct TextSpan {
  const std::string* font = &ZelExtract::no_font_name();  // the page's, which outlives the span
  float size = 0.f;
  float ascender = 0.f;
  float descender = 0.f;
  int32_t color = 0;
  uint8_t bold = 0, italic = 0, serif = 0;
  int32_t bidi = 0;
  uint8_t mono = 0;
  uint8_t synthetic = 0;
  int32_t wmode = 0;
  std::array<float, 4> bbox{};  // user space
  std::vector<const ZelExtract::ZelTextChar*> chars;  // into the page, which outlives the span
};

std::vector<TextSpan> group_line_spans(const ZelExtract::ZelTextLine& line);
int32_t span_flags(const TextSpan& span);
std::string span_text(const TextSpan& span);
// One character as UTF-8; empty for 0, surrogates and values above U+10FFFF
// (unlike append_utf8 of unicode/utf8.h, U+2028 and U+2029 stay as they are).
std::string codepoint_to_utf8(int32_t cp);

}  // namespace Zelvarn
