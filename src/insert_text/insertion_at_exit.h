// Text insertion when the process exits. HarfBuzz frees, in handlers of its
// own that run as the process exits, the FreeType library that every slot
// font reads its glyphs through. A daemon thread's insertion call runs
// without the interpreter lock, so it can still be shaping then: those
// handlers must not run while an insertion call or a measuring pass is in
// flight, and none may start after them.
#pragma once

#include <chrono>

namespace Zelvarn {

// Marks the process as exiting, waits for the insertion call and the
// shaping pass in flight to end (at most `patience`), then keeps the font
// cache's locks for good, so no call or measuring pass starts again. Called
// once, at the end of the interpreter's finalisation, before the C library's
// exit handlers run.
void hold_text_insertion_for_exit(std::chrono::milliseconds patience);

// Throws std::runtime_error("text insertion stopped: the process is
// exiting") once hold_text_insertion_for_exit has begun: checked by a call
// as it takes the font cache and by its page workers before each page, so
// work in flight ends at its next step rather than at its end.
void stop_if_exiting();

}  // namespace Zelvarn
