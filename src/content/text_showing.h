// Text showing: one shown string split into character codes, each given its
// width, position, clip status and Unicode text, the text matrix advanced,
// and the visible glyphs handed to the text page (through the ActualText
// alignment when marked content gives replacement text).
#pragma once

#include <cstdint>
#include <vector>

#include "content/interpreter_state.h"

namespace ZelExtract {

// Starts a text-showing operator ("Tj", "TJ", "'", '"'; `array` holds the
// items of a "TJ", else is null). Its tracking, the spacing that separates
// none of its words, is the character spacing the text state adds after
// every glyph, less the most any of its TJ offsets takes back, and none
// when that leaves nothing: letter-spaced text adds the spacing after every
// glyph alike, while a producer that sets a large character spacing and
// pulls glyphs back by TJ offsets places its words by the two together.
void begin_text_operator(ZelInterpreterState& state, const std::vector<ZelContentToken>* array);

// Shows one string of "Tj", "TJ", "'" or '"'.
void show_text_string(ZelInterpreterState& state, const std::vector<uint8_t>& bytes);

// True when the glyph box (from `ascent` above to `descent` below the
// baseline, `width` long in the writing direction) lies wholly outside the
// clip; a box that only touches the clip counts as outside. A degenerate
// matrix or writing direction is never outside.
bool glyph_outside_clip(const ZelMatrix& trm, float width, bool vertical, float ascent,
                        float descent, const ZelRect& clip);

// 1 for R, AL and AN; the previous direction for CS, NSM, BN, B, S, WS and
// ON; 0 for every other class.
int bidi_direction_of(int bidi_class, int previous);

// The values 1..0x10FFFF outside the surrogates, in order; the raw code
// alone when none is left.
std::vector<int32_t> filter_unicode_values(int32_t raw_code, const std::vector<int32_t>& cps);

// How a glyph shown now looks: the current font, size, colour and style;
// its direction is left for the emission to work out.
ZelGlyphStyle current_glyph_style(const ZelGraphicsState& gs);

// Adds one code point to the text page as a glyph of `style`, numbered
// with the /ActualText that gives it (`actual_text`, 0 for none); its
// direction follows from the code point and the direction state, which it
// updates. Code points below 1 or above 0x10FFFF become U+FFFD.
void emit_styled_char(ZelInterpreterState& state, int32_t cp, float width, const ZelMatrix& trm,
                      ZelGlyphStyle style, bool first, uint32_t actual_text);

// emit_styled_char with the current style.
void emit_text_char(ZelInterpreterState& state, int32_t cp, float width, const ZelMatrix& trm,
                    bool first, uint32_t actual_text = 0);

}  // namespace ZelExtract
