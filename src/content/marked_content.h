// Marked content and ActualText: the stack of pending replacement texts of
// the open marked-content sequences, their emission, and the alignment of
// shown glyphs with the innermost pending text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "content/interpreter_state.h"

namespace ZelExtract {

// "BDC", "BMC", "DP", "MP" and "EMC" with the run's current operands.
void handle_marked_content(ZelInterpreterState& state, std::string_view op);

// Emits every code point of `entry` at the current text position with
// `width` (callers pass 0), unless that position lies outside the clip;
// the entry is emptied either way. Every character the alignment or the
// emission adds carries the entry's number.
void emit_actual_text(ZelInterpreterState& state, ZelActualTextEntry& entry, float width);

// The innermost entry with code points left, or null.
ZelActualTextEntry* innermost_actual_text(ZelInterpreterState& state);

// Emits the shown glyphs of one string (state.glyphs) lined up with `entry`,
// and removes from the entry what they accounted for.
void align_actual_text(ZelInterpreterState& state, ZelActualTextEntry& entry);

// At the end of a content stream: every entry, innermost first, emitted.
void close_marked_content(ZelInterpreterState& state);

}  // namespace ZelExtract
