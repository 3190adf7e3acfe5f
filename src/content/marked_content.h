// Marked content and ActualText: the stack of open marked-content sequences
// with their replacement texts, the glyphs each text covers, and how the
// text is given in their place.
#pragma once

#include <string_view>

#include "content/interpreter_state.h"

namespace ZelExtract {

// "BDC", "BMC", "DP", "MP" and "EMC" with the run's current operands.
void handle_marked_content(ZelInterpreterState& state, std::string_view op);

// The innermost open sequence with replacement text (given or not), or
// null.
ZelActualTextEntry* innermost_actual_text(ZelInterpreterState& state);

// Takes the shown glyphs of one string (state.glyphs) into `entry`: they
// add no text of their own; until the entry's text is given, the visible
// ones are kept for it to stand on.
void cover_shown_glyphs(ZelInterpreterState& state, ZelActualTextEntry& entry);

// Gives the entry's text once, in place of the glyphs it covers, which take
// it in order: a glyph whose own text comes next takes all of it, any other
// glyph the next character (a nonspacing mark stands with the character
// before it unless that glyph is a mark too); the last character to take a
// glyph also takes the boxes of the glyphs beyond the text on its line, and
// characters beyond the glyphs follow at the end of the last glyph. With no
// glyph shown the text stands at the current text position, unless that
// lies outside the clip; when every glyph shown lay outside the clip nothing
// is given.
void give_actual_text(ZelInterpreterState& state, ZelActualTextEntry& entry);

// At the end of a content stream: every entry, innermost first, given.
void close_marked_content(ZelInterpreterState& state);

}  // namespace ZelExtract
