// Marked-content operators, emission of pending ActualText and the
// alignment of shown glyphs with it.
#include "content/marked_content.h"

#include <utility>

#include "content/text_showing.h"
#include "content/text_string.h"

namespace ZelExtract {

namespace {

// The replacement text of a marked-content operator's operands, numbered
// for the page when there is any.
ZelActualTextEntry actual_text_entry(ZelInterpreterState& state) {
  ZelActualTextEntry entry;
  entry.text = actual_text_of_marked_content(state.operands);
  if (!entry.text.empty()) entry.id = ++state.page->actual_text_count;
  return entry;
}

}  // namespace

ZelActualTextEntry* innermost_actual_text(ZelInterpreterState& state) {
  std::vector<size_t>& positions = state.actual_text_positions;
  while (!positions.empty()) {
    const size_t at = positions.back();
    if (at < state.actual_text.size() && !state.actual_text[at].text.empty()) return &state.actual_text[at];
    positions.pop_back();
  }
  return nullptr;
}

void emit_actual_text(ZelInterpreterState& state, ZelActualTextEntry& entry, float width) {
  if (entry.text.empty()) return;
  const ZelGraphicsState& gs = state.gs;
  const ZelMatrix trm = horizontal_text_rendering_matrix(gs);
  const bool outside = gs.clip_valid && glyph_outside_clip(trm, width, gs.text.wmode == 1,
                                                           gs.font.ascent, gs.font.descent, gs.clip);
  if (!outside) {
    for (int32_t cp : entry.text) {
      if (cp < 1 || cp > 0x10FFFF) continue;
      emit_text_char(state, cp, width, trm, true, entry.id);
    }
  }
  entry.text.clear();
}

void handle_marked_content(ZelInterpreterState& state, std::string_view op) {
  if (op == "BDC") {
    if (ZelActualTextEntry* pending = innermost_actual_text(state)) {
      emit_actual_text(state, *pending, 0.f);
    }
    state.actual_text.push_back(actual_text_entry(state));
    if (!state.actual_text.back().text.empty()) state.actual_text_positions.push_back(state.actual_text.size() - 1);
  } else if (op == "BMC") {
    state.actual_text.emplace_back();
  } else if (op == "DP") {
    if (ZelActualTextEntry* pending = innermost_actual_text(state)) {
      emit_actual_text(state, *pending, 0.f);
    }
    ZelActualTextEntry entry = actual_text_entry(state);
    emit_actual_text(state, entry, 0.f);
  } else if (op == "EMC") {
    if (state.actual_text.empty()) return;
    ZelActualTextEntry entry = std::move(state.actual_text.back());
    state.actual_text.pop_back();
    emit_actual_text(state, entry, 0.f);
  }
  // "MP" carries no text.
}

void close_marked_content(ZelInterpreterState& state) {
  while (!state.actual_text.empty()) {
    ZelActualTextEntry entry = std::move(state.actual_text.back());
    state.actual_text.pop_back();
    emit_actual_text(state, entry, 0.f);
  }
}

void align_actual_text(ZelInterpreterState& state, ZelActualTextEntry& actual) {
  const std::vector<ZelShownGlyph>& glyphs = state.glyphs;
  std::vector<int32_t>& entry = actual.text;
  const uint32_t id = actual.id;
  const size_t g = glyphs.size();
  const size_t a = entry.size();
  auto emit_as_itself = [&state, id](const ZelShownGlyph& glyph) {
    emit_text_char(state, glyph.first_cp, glyph.width, glyph.trm, true, id);
  };

  // Prefix: glyphs whose text starts as the replacement text does.
  size_t p = 0;
  while (p < g && p < a && glyphs[p].first_cp == entry[p]) ++p;
  for (size_t i = 0; i < p; ++i) {
    if (!glyphs[i].outside_clip) emit_as_itself(glyphs[i]);
  }
  if (p == g) {
    entry.erase(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(p));
    return;
  }

  // Suffix: glyphs whose text ends as the replacement text does.
  size_t j = g, k = a;
  while (k > p && j > p && glyphs[j - 1].first_cp == entry[k - 1]) {
    --j;
    --k;
  }

  // Middle: each visible glyph takes the next code point left, if any.
  size_t n = p;
  for (size_t i = p; i < j; ++i) {
    const ZelShownGlyph& glyph = glyphs[i];
    if (glyph.outside_clip) continue;
    if (n < k) {
      emit_text_char(state, entry[n], glyph.width, glyph.trm, true, id);
      ++n;
    } else {
      emit_text_char(state, glyph.first_cp, glyph.width, glyph.trm, false, id);
    }
  }

  if (j == g) {
    entry.erase(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(n));
    return;
  }

  // The code points the middle left over stand at the end of the glyph before
  // the suffix; when the suffix starts the string there is no such glyph, and
  // they stand at the first glyph's own position.
  if (n < k) {
    ZelMatrix at;
    if (j > 0) {
      const ZelShownGlyph& before = glyphs[j - 1];
      at = before.trm;
      if (state.gs.text.wmode == 1) {
        // The advance runs along the writing vector (-c, -d).
        at[4] -= before.width * at[2];
        at[5] -= before.width * at[3];
      } else {
        at[4] += before.width * at[0];
        at[5] += before.width * at[1];
      }
    } else {
      at = glyphs[0].trm;
    }
    for (size_t i = n; i < k; ++i) emit_text_char(state, entry[i], 0.f, at, false, id);
  }
  for (size_t i = j; i < g; ++i) {
    if (!glyphs[i].outside_clip) emit_as_itself(glyphs[i]);
  }
  entry.clear();
}

}  // namespace ZelExtract
