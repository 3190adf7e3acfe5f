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

// Which glyph each character of a text takes, in text order: the glyph
// whose box it gets (a first piece), or, for a character that stands beside
// the one before it, the glyph at whose end it stands with no width.
struct PlannedChar {
  int32_t cp = 0;
  size_t glyph = 0;
  bool first = true;
};

// Glyphs take the text in order. A glyph whose own text is what comes next
// takes all of it, as it would without the replacement (a ligature glyph
// takes its letters); any other glyph takes the next character, except
// that a nonspacing mark after another character takes a glyph only when
// that glyph is itself a nonspacing mark by its own text: otherwise the
// glyph before it already shows it (a letter and its accent drawn as one
// glyph). Characters left when the glyphs run out stand at the end of the
// last glyph. `used` gets the number of glyphs that took text.
std::vector<PlannedChar> plan_text_over_glyphs(const ZelActualTextEntry& entry, size_t& used) {
  const std::vector<ZelCoveredGlyph>& glyphs = entry.glyphs;
  const std::vector<int32_t>& text = entry.text;
  std::vector<PlannedChar> plan;
  plan.reserve(text.size());
  size_t next = 0, last = 0;
  for (size_t i = 0; i < text.size();) {
    if (next == glyphs.size()) {
      plan.push_back({text[i++], last, false});
      continue;
    }
    const ZelCoveredGlyph& glyph = glyphs[next];
    const int32_t* own = entry.own_text.data() + glyph.own_first;
    const auto at = text.begin() + static_cast<std::ptrdiff_t>(i);
    if (glyph.own_count <= text.size() - i && std::equal(own, own + glyph.own_count, at)) {
      for (uint32_t m = 0; m < glyph.own_count; ++m) plan.push_back({text[i + m], next, m == 0});
      i += glyph.own_count;
      last = next++;
    } else if (i > 0 && is_nonspacing_mark(text[i]) && !is_nonspacing_mark(own[0])) {
      plan.push_back({text[i++], last, false});
    } else {
      plan.push_back({text[i++], next, true});
      last = next++;
    }
  }
  used = next;
  return plan;
}

// The text over the glyphs it covers (see give_actual_text).
void give_over_glyphs(ZelInterpreterState& state, const ZelActualTextEntry& entry) {
  const std::vector<ZelCoveredGlyph>& glyphs = entry.glyphs;
  size_t used = 0;
  const std::vector<PlannedChar> plan = plan_text_over_glyphs(entry, used);
  // The last character to take a glyph's box also takes those of the
  // glyphs no character took.
  size_t stretched_at = plan.size();
  if (used < glyphs.size()) {
    for (size_t i = plan.size(); i-- > 0;) {
      if (plan[i].first) {
        stretched_at = i;
        break;
      }
    }
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlannedChar& c = plan[i];
    const ZelCoveredGlyph& glyph = glyphs[c.glyph];
    if (!c.first) {
      emit_styled_char(state, c.cp, 0.f, end_of(glyph), glyph.style, false, entry.id);
    } else if (i == stretched_at) {
      const ZelCoveredGlyph stretched = stretched_over_rest(glyphs, c.glyph);
      emit_styled_char(state, c.cp, stretched.width, stretched.trm, stretched.style, true, entry.id);
    } else {
      emit_styled_char(state, c.cp, glyph.width, glyph.trm, glyph.style, true, entry.id);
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
    if (glyph.outside_clip) continue;
    const uint32_t own_first = static_cast<uint32_t>(entry.own_text.size());
    entry.own_text.insert(entry.own_text.end(), state.glyph_cps.begin() + glyph.first_index,
                          state.glyph_cps.begin() + glyph.first_index + glyph.count);
    entry.glyphs.push_back({glyph.trm, glyph.width, own_first, glyph.count, style});
    entry.glyphs.back().style.spacing_before = glyph.spacing_before;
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
  std::vector<int32_t>().swap(entry.own_text);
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
