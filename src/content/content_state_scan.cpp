#include "content/content_state_scan.h"

#include <algorithm>
#include <climits>
#include <string>

#include "content/content_lexer.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

namespace {

// The parts of the interpreter's state that outlive a "Q": its saved-state
// stack (by depth: the values do not matter here), the saves beyond the cap
// that "Q" matches first, and the marked content open.
struct ScannedState {
  size_t saved = 0;
  int unsaved_saves = 0;
  size_t marked = 0;
  size_t operators = 0;
  bool start_popped = false;  // the first operator's saved state restored
  bool popped_by_last = false;  // ... by the last operator seen
};

// The interpreter's "q", "Q" and marked content, on depths alone.
void apply_operator(ScannedState& state, const std::string& op) {
  const bool first = state.operators++ == 0;
  state.popped_by_last = false;
  if (op == "q") {
    if (state.saved < kMaxSavedGraphicsStates) ++state.saved;
    else ++state.unsaved_saves;
    if (first) return;
  } else if (op == "Q") {
    if (state.unsaved_saves > 0) {
      --state.unsaved_saves;
    } else if (state.saved > 0) {
      --state.saved;
      if (state.saved == 0) {
        state.popped_by_last = !state.start_popped;
        state.start_popped = true;
      }
    }
  } else if (op == "BDC" || op == "BMC") {
    ++state.marked;
  } else if (op == "EMC") {
    if (state.marked > 0) --state.marked;
  }
  // The first operator must save the state the content starts with.
  if (first) state.start_popped = true;
}

}  // namespace

bool content_restores_start_at(const uint8_t* content, size_t size, size_t mark,
                               const ZelColorSpaceMap& color_spaces) {
  if (content == nullptr || mark == 0 || mark > size || mark > static_cast<size_t>(INT_MAX)) return false;
  // The interpreter's loop, over the whole content: a token that runs past
  // the mark is seen as one.
  const int length = static_cast<int>(std::min<size_t>(size, static_cast<size_t>(INT_MAX)));
  const uint8_t* begin = content;
  const uint8_t* end = content + length;
  const int stop = static_cast<int>(mark);
  ScannedState state;
  ZelContentToken operand;
  bool pending = false;
  int pos = 0;
  while (pos < length) {
    skip_content_space(begin, end, pos);
    if (pos >= stop) break;
    if (parse_operand(begin, end, pos, operand)) {
      pending = true;
      continue;
    }
    if (pos >= length) break;
    if (is_token_delimiter(begin[pos])) {
      ++pos;
      continue;
    }
    const std::string op = read_regular_token(begin, end, pos);
    pending = false;
    if (op.empty()) {
      ++pos;
      continue;
    }
    apply_operator(state, op);
    if (op == "BI") skip_inline_image(begin, end, pos, &color_spaces);
  }
  return pos == stop && !pending && state.popped_by_last && state.saved == 0 && state.unsaved_saves == 0 &&
         state.marked == 0;
}

}  // namespace ZelExtract
