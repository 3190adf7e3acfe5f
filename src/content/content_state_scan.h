// What the content interpreter's state is when it reaches a point of a
// page's content, found by lexing alone: whether content drawn from that
// point on starts as if it were drawn alone. Used where content is appended
// to a page inside a "q" ... "Q" pair: the content before the appended part
// must neither swallow it (an operand, array, string or inline image that
// never ends) nor leave a state it inherits (a "Q" that pops the pair's
// saved state early, marked content left open, whose /ActualText would
// replace the appended text).
#pragma once

#include <cstddef>
#include <cstdint>

#include "content/colorspace.h"

namespace ZelExtract {

// True when the interpreter, run over `content`, reaches offset `mark`
// between two tokens with nothing pending, its first operator "q" saved the
// initial state, the last operator before the mark is the "Q" that restores
// exactly that state (no operator between them popped it), and no marked
// content is open there. The lexing, the inline image ends (which may
// depend on `color_spaces`) and the cap on saved states are the
// interpreter's own.
bool content_restores_start_at(const uint8_t* content, size_t size, size_t mark, const ZelColorSpaceMap& color_spaces);

}  // namespace ZelExtract
