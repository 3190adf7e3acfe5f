// What the content interpreter's state is when it reaches a point of a
// page's content, found by lexing alone: whether content drawn from that
// point on starts as if it were drawn alone. Used where content is appended
// to a page inside a "q" ... "Q" pair: the content before the appended part
// must neither swallow it (an operand, array, string or inline image that
// never ends) nor leave a state it inherits (a "Q" that pops the pair's
// saved state early, marked content left open, whose /ActualText would
// replace the appended text).
//
// The lexing is the interpreter's (content_lexer.h) without keeping what
// it reads: operands are stepped over where they end, strings are not
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// What content leaves open at its end, or closes that it did not open, of
// the state that outlives it in the interpreter and in other readers: saved
// graphics states, a text object and marked content. Content appended
// after it starts clean only when each of these is made up for around it.
struct ZelContentBalance {
  // "Q"s met while none of the content's own "q"s is open: each restores
  // a state saved before the content (readers ignore one with nothing to
  // restore).
  size_t unmatched_restores = 0;
  // The content's "q"s still open at its end.
  size_t open_saves = 0;
  // A "BT" with no "ET" after it.
  bool text_object_open = false;
  // "BDC"/"BMC" with no "EMC" after them.
  size_t open_marked_content = 0;
  // A path built ("m", "l", "re", ...) and neither painted nor ended by
  // "n". A path is no part of the saved state: readers keep it past "Q",
  // and the next painting operator paints it with its own.
  bool path_open = false;
  // The content ends inside a token (a string, array, dictionary or inline
  // image that never closes, as a stream cut short leaves it): whatever
  // follows it is read as part of that token, and nothing appended is
  // drawn. No stream can make up for it.
  bool hides_what_follows = false;

  bool balanced() const {
    return unmatched_restores == 0 && open_saves == 0 && !text_object_open && open_marked_content == 0 &&
           !path_open;
  }
};

// The balance of `content` read whole, lexed as the interpreter lexes it
// (an inline image ends where `color_spaces` says); the saved states are
// counted without the interpreter's cap, as other readers count them.
// Whatever follows the content is taken to start after a line feed, as
// page content joins its streams.
ZelContentBalance content_balance(const uint8_t* content, size_t size, const ZelColorSpaceMap& color_spaces);

// One content stream as the scan sees it, lexed alone, so that a stream
// that several pages (or both wrappers of every page) join is lexed once.
struct ZelStreamStateSteps {
  // Every token ends before the line feed that follows the stream where
  // page content joins it, and the stream holds no inline image (whose end
  // may depend on what follows): the stream lexes the same wherever it is
  // joined. Otherwise nothing else here counts.
  bool self_contained = false;
  // The stream holds a token; its last token is an operand (it waits for an
  // operator of a later stream).
  bool has_tokens = false;
  bool ends_with_operand = false;
  size_t joined_size = 0;  // the stream and its line feed
  // The operators that matter, in order: 'q', 'Q', 'B' (BDC or BMC), 'E'
  // (EMC), and 'o' for a run of any others.
  std::vector<char> steps;
};

// Lexes `stream` (decoded) followed by a line feed, as page content joins
// it.
ZelStreamStateSteps stream_state_steps(std::vector<uint8_t> stream);

// What content_restores_start_at tells for content made of these streams
// (each followed by a line feed) with the mark where they end, whatever
// follows; false when one of them is not self-contained, or when the mark
// lies beyond the interpreter's positions.
bool streams_restore_start(std::span<const ZelStreamStateSteps* const> streams);

}  // namespace ZelExtract
