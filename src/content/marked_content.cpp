// Marked-content operators, and /ActualText given in place of the glyphs
// its sequence shows.
#include "content/marked_content.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "content/text_showing.h"
#include "content/text_string.h"
#include "unicode/ucd.h"

namespace ZelExtract {

namespace {

using Point = std::array<float, 2>;

// The replacement text of a marked-content operator's operands, numbered
// for the page when there is any.
ZelActualTextEntry actual_text_entry(ZelInterpreterState& state) {
  ZelActualTextEntry entry;
  entry.text = actual_text_of_marked_content(state.operands);
  if (!entry.text.empty()) entry.id = ++state.page->actual_text_count;
  return entry;
}

// A glyph's writing vector and the two ends of its advance along it, as
// placement measures them: horizontal glyphs start at the matrix's origin,
// vertical ones end there.
struct GlyphAdvance {
  Point v{}, start{}, end{};
};

GlyphAdvance advance_of(const ZelCoveredGlyph& glyph) {
  const ZelMatrix& m = glyph.trm;
  GlyphAdvance adv;
  if (glyph.style.wmode == 1) {
    adv.v = {-m[2], -m[3]};
    adv.end = {m[4], m[5]};
    adv.start = {adv.end[0] - glyph.width * adv.v[0], adv.end[1] - glyph.width * adv.v[1]};
  } else {
    adv.v = {m[0], m[1]};
    adv.start = {m[4], m[5]};
    adv.end = {adv.start[0] + glyph.width * adv.v[0], adv.start[1] + glyph.width * adv.v[1]};
  }
  return adv;
}

float dot(Point p, Point q) { return p[0] * q[0] + p[1] * q[1]; }
Point minus(Point p, Point q) { return {p[0] - q[0], p[1] - q[1]}; }

// Glyph `first` stretched over every later glyph that stands on its line
// (same writing mode and direction, within one font size of its baseline),
// from the lowest start to the highest end along its writing vector. A
// cluster's glyphs may run either way from the one that starts it (a
// right-to-left cluster is drawn leftward); a glyph on another line is left
// out.
ZelCoveredGlyph stretched_over_rest(const std::vector<ZelCoveredGlyph>& glyphs, size_t first) {
  ZelCoveredGlyph out = glyphs[first];
  const GlyphAdvance own = advance_of(out);
  const float length2 = dot(own.v, own.v);
  const float size = std::sqrt(std::fabs(out.trm[0] * out.trm[3] - out.trm[1] * out.trm[2]));
  if (!(length2 > 0.f) || !std::isfinite(length2) || !(size > 0.f) || !std::isfinite(size)) return out;
  const float length = std::sqrt(length2);
  float low = std::min(0.f, out.width), high = std::max(0.f, out.width);
  for (size_t k = first + 1; k < glyphs.size(); ++k) {
    if (glyphs[k].style.wmode != out.style.wmode) continue;
    const GlyphAdvance other = advance_of(glyphs[k]);
    if (!(dot(other.v, own.v) >= 0.999f * length * std::sqrt(dot(other.v, other.v)))) continue;
    const Point from = minus(other.start, own.start);
    if (!(std::fabs(from[0] * own.v[1] - from[1] * own.v[0]) / length <= size)) continue;
    const float t_start = dot(from, own.v) / length2;
    const float t_end = dot(minus(other.end, own.start), own.v) / length2;
    if (!std::isfinite(t_start) || !std::isfinite(t_end)) continue;
    low = std::min({low, t_start, t_end});
    high = std::max({high, t_start, t_end});
  }
  const Point start{own.start[0] + low * own.v[0], own.start[1] + low * own.v[1]};
  out.width = high - low;
  if (out.style.wmode == 1) {
    out.trm[4] = start[0] + out.width * own.v[0];
    out.trm[5] = start[1] + out.width * own.v[1];
  } else {
    out.trm[4] = start[0];
    out.trm[5] = start[1];
  }
  return out;
}

// The text at the current text position, with no width, unless that
// position lies outside the clip.
void give_at_text_position(ZelInterpreterState& state, const ZelActualTextEntry& entry) {
  const ZelGraphicsState& gs = state.gs;
  const ZelMatrix trm = horizontal_text_rendering_matrix(gs);
  if (gs.clip_valid &&
      glyph_outside_clip(trm, 0.f, gs.text.wmode == 1, gs.font.ascent, gs.font.descent, gs.clip)) {
    return;
  }
  for (int32_t cp : entry.text) {
    if (cp < 1 || cp > 0x10FFFF) continue;
    emit_text_char(state, cp, 0.f, trm, true, entry.id);
  }
}

bool is_nonspacing_mark(int32_t cp) {
  return cp > 0 && general_category_of(static_cast<uint32_t>(cp)) == kGcMn;
}

// The matrix at the end of a glyph's advance.
ZelMatrix end_of(const ZelCoveredGlyph& glyph) {
  ZelMatrix at = glyph.trm;
  if (glyph.style.wmode != 1) {
    const GlyphAdvance adv = advance_of(glyph);
    at[4] = adv.end[0];
    at[5] = adv.end[1];
  }
  return at;
}

// The text over the glyphs it covers (see give_actual_text). A nonspacing
// mark after another character of the text takes a glyph only when that
// glyph is itself a nonspacing mark by its own text; otherwise it stands
// with the character before it, whose glyph already shows it (a letter and
// its accent drawn as one glyph), so that the characters after it keep
// their own glyphs.
void give_over_glyphs(ZelInterpreterState& state, const ZelActualTextEntry& entry) {
  const std::vector<ZelCoveredGlyph>& glyphs = entry.glyphs;
  const std::vector<int32_t>& text = entry.text;
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> taken(text.size(), kNone);
  size_t next = 0, last_taker = kNone;
  for (size_t i = 0; i < text.size() && next < glyphs.size(); ++i) {
    if (i > 0 && is_nonspacing_mark(text[i]) && !is_nonspacing_mark(glyphs[next].own_cp)) continue;
    taken[i] = next++;
    last_taker = i;
  }
  const ZelCoveredGlyph* last = &glyphs.front();
  for (size_t i = 0; i < text.size(); ++i) {
    if (taken[i] == kNone) {
      // Beside the character before it, at the end of its glyph, with no
      // width.
      emit_styled_char(state, text[i], 0.f, end_of(*last), last->style, false, entry.id);
      continue;
    }
    last = &glyphs[taken[i]];
    if (i == last_taker && next < glyphs.size()) {
      const ZelCoveredGlyph stretched = stretched_over_rest(glyphs, taken[i]);
      emit_styled_char(state, text[i], stretched.width, stretched.trm, stretched.style, true, entry.id);
    } else {
      emit_styled_char(state, text[i], last->width, last->trm, last->style, true, entry.id);
    }
  }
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

void cover_shown_glyphs(ZelInterpreterState& state, ZelActualTextEntry& entry) {
  if (entry.given || state.glyphs.empty()) return;
  entry.shown = true;
  const ZelGlyphStyle style = current_glyph_style(state.gs);
  for (const ZelShownGlyph& glyph : state.glyphs) {
    if (!glyph.outside_clip) entry.glyphs.push_back({glyph.trm, glyph.width, glyph.first_cp, style});
  }
}

void give_actual_text(ZelInterpreterState& state, ZelActualTextEntry& entry) {
  if (entry.given || entry.text.empty()) return;
  entry.given = true;
  if (!entry.glyphs.empty()) {
    give_over_glyphs(state, entry);
  } else if (!entry.shown) {
    give_at_text_position(state, entry);
  }
  std::vector<ZelCoveredGlyph>().swap(entry.glyphs);
}

void handle_marked_content(ZelInterpreterState& state, std::string_view op) {
  if (op == "BDC") {
    if (ZelActualTextEntry* pending = innermost_actual_text(state)) give_actual_text(state, *pending);
    state.actual_text.push_back(actual_text_entry(state));
    if (!state.actual_text.back().text.empty()) state.actual_text_positions.push_back(state.actual_text.size() - 1);
  } else if (op == "BMC") {
    state.actual_text.emplace_back();
  } else if (op == "DP") {
    if (ZelActualTextEntry* pending = innermost_actual_text(state)) give_actual_text(state, *pending);
    ZelActualTextEntry entry = actual_text_entry(state);
    give_actual_text(state, entry);
  } else if (op == "EMC") {
    if (state.actual_text.empty()) return;
    ZelActualTextEntry entry = std::move(state.actual_text.back());
    state.actual_text.pop_back();
    give_actual_text(state, entry);
  }
  // "MP" carries no text.
}

void close_marked_content(ZelInterpreterState& state) {
  while (!state.actual_text.empty()) {
    ZelActualTextEntry entry = std::move(state.actual_text.back());
    state.actual_text.pop_back();
    give_actual_text(state, entry);
  }
}

}  // namespace ZelExtract
