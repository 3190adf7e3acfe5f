// Placement of intake pieces: each piece continues the current line, opens a
// line in the current block or opens a block, decided from its distance to
// the previous character in units of its size. Glyphs printed twice at one
// place are merged, and a visible gap between letters gets a synthetic space.
#include <algorithm>
#include <cmath>
#include <utility>

#include "content/glyph_box.h"
#include "content/text_page.h"
#include "unicode/ucd.h"

namespace ZelExtract {

namespace {

struct Vec2 {
  float x = 0.f, y = 0.f;
};

Vec2 operator+(Vec2 p, Vec2 q) { return {p.x + q.x, p.y + q.y}; }
Vec2 operator-(Vec2 p, Vec2 q) { return {p.x - q.x, p.y - q.y}; }
Vec2 operator*(float k, Vec2 p) { return {k * p.x, k * p.y}; }
float dot(Vec2 p, Vec2 q) { return p.x * q.x + p.y * q.y; }
Vec2 vec(const std::array<float, 2>& p) { return {p[0], p[1]}; }
std::array<float, 2> arr(Vec2 p) { return {p.x, p.y}; }

std::array<float, 8> quad_of(Vec2 ul, Vec2 ur, Vec2 ll, Vec2 lr) {
  return {ul.x, ul.y, ur.x, ur.y, ll.x, ll.y, lr.x, lr.y};
}

// kStayWithGap: a gap lies between the previous piece's end and this one's
// start; kStayWithGapBefore: between this piece's end and the previous one's
// start (the piece was drawn before it, against the line's direction).
enum class Placement { kNewBlock, kNewLine, kStay, kStayWithGap, kStayWithGapBefore };

ZelTextLine* current_line(ZelTextPage& page) {
  if (page.blocks.empty()) return nullptr;
  ZelTextBlock& block = page.blocks.back();
  if (block.kind != 0 || block.lines.empty()) return nullptr;
  return &block.lines.back();
}

// Where a piece on the same line, by direction, stands relative to the
// previous one; may turn a right-to-left piece into direction 3 (drawn to the
// right of its predecessor). `along` measures from the previous piece's end
// to this one's start, `along_s` (negated) from this piece's end to the
// previous one's start: glyphs set one by one against the line's direction
// (mirrored text, right-to-left text drawn leftward) follow each other by
// the second.
Placement place_on_line(float along, float along_s, int32_t& dir) {
  if (dir == 0) {
    if (std::fabs(along) < 0.15f) return Placement::kStay;
    if (along > -0.8f && along < 0.f) return Placement::kStay;
    if (along > 0.f && along < 0.8f) return Placement::kStayWithGap;
    if (std::fabs(along_s) < 0.15f) return Placement::kStay;
    if (along_s > -0.8f && along_s < 0.f) return Placement::kStayWithGapBefore;
    return Placement::kNewLine;
  }
  if (std::fabs(along_s) < 0.15f) return Placement::kStay;
  if (std::fabs(along) < 0.15f) {
    dir = 3;
    return Placement::kStay;
  }
  if (along_s > -0.8f && along_s < 0.f) return Placement::kStayWithGapBefore;
  if (along > -0.8f && along < 0.f) return Placement::kStay;
  if (along > 0.f && along < 0.8f) {
    dir = 3;
    return Placement::kStayWithGap;
  }
  return Placement::kNewLine;
}

// Where a piece whose direction differs from the previous character's
// stands: on the line, with a word gap when 0.15 to 0.8 of its size separate
// it from the nearer end of the previous run (`run_low`..`run_high` along
// `u`). That run may have been drawn leftward, its glyph drawn last far from
// the end the piece meets. `from` and `to` receive the gap's ends along the
// line.
Placement place_after_direction_change(Vec2 start, Vec2 end, Vec2 run_low, Vec2 run_high, Vec2 u, float size,
                                       Vec2& from, Vec2& to) {
  Vec2 low = start, high = end;
  if (dot(end, u) < dot(start, u)) std::swap(low, high);
  const float beyond_high = (dot(low, u) - dot(run_high, u)) / size;
  const float before_low = (dot(run_low, u) - dot(high, u)) / size;
  float gap = before_low;
  from = high;
  to = run_low;
  if (beyond_high >= before_low) {
    gap = beyond_high;
    from = run_high;
    to = low;
  }
  return gap >= 0.15f && gap < 0.8f ? Placement::kStayWithGap : Placement::kStay;
}

// Whether a nonspacing mark stands where a line of its own starts: 0.8 of
// its size or more ahead of the previous character along a horizontal line
// like it, or as far below that character's baseline, where the lines that
// follow go. A producer that shows a right-to-left line from its left end
// draws each mark before its letter, so a line can start with a mark: it
// must not join the line shown before it. Marks stacked over their letter,
// or drawn back over letters already shown, stay attached.
bool mark_starts_line(const ZelTextPage& page, const ZelTextLine& line, Vec2 start, Vec2 u, float size,
                      int32_t wmode) {
  if (wmode != 0 || line.wmode != 0) return false;
  if (!(line.dir[0] * u.x + line.dir[1] * u.y >= 0.999f)) return false;
  const Vec2 gap = start - vec(page.last_end);
  const float ahead = dot(gap, u) / size;
  const float below = -(u.x * gap.y - u.y * gap.x) / size;
  return ahead >= 0.8f || below >= 0.8f;
}

// A mark set on its letter whose glyph has an advance of its own moves the
// letter's end to where that advance ends, when it ends ahead of it on the
// line (within a word gap): the next letter is drawn after the mark, and the
// mark's advance is no gap between words. A mark of no advance moves
// nothing, and neither does one drawn past a gap after its letter (TeX's
// \not before a relation set apart): that gap stays a gap.
void extend_by_mark_advance(ZelTextPage& page, Vec2 mark_start, Vec2 mark_end, Vec2 u, float size) {
  if (!(dot(mark_end - mark_start, u) > 0.f)) return;
  if (!(dot(mark_start - vec(page.last_end), u) / size < 0.15f)) return;
  const float ahead = dot(mark_end - vec(page.last_end), u) / size;
  if (!(ahead > 0.f && ahead < 0.8f)) return;
  page.last_end = arr(mark_end);
  if (dot(mark_end, u) > dot(vec(page.run_high), u)) page.run_high = arr(mark_end);
}

// Whether `at` lies at the end of the previous character's advance or
// along it, from its start to its end (within 0.1 of `size` of its end).
bool within_previous_advance(const ZelTextPage& page, Vec2 at, float size) {
  const Vec2 from_end = at - vec(page.last_end);
  if (std::sqrt(dot(from_end, from_end)) / size < 0.1f) return true;
  const Vec2 advance = vec(page.last_end) - vec(page.last_start);
  const float length2 = dot(advance, advance);
  if (!(length2 > 0.f)) return false;
  const float t = dot(at - vec(page.last_start), advance) / length2;
  return t >= 0.f && t <= 1.f;
}

// The match rule of the duplicate test, for one earlier character.
bool is_same_glyph(const ZelTextChar& ch, int32_t cp, std::array<float, 2> start, float size,
                   const std::string* font_name, uint32_t actual_text) {
  if (ch.cp != cp) return false;
  if (!can_be_printed_twice(ch.attached, ch.actual_text, kStandsWhereDrawn, actual_text)) return false;
  if (!(std::fabs(ch.origin[0] - start[0]) / size < 0.1f)) return false;
  if (!(std::fabs(ch.origin[1] - start[1]) / size < 0.1f)) return false;
  // Names the page interned are equal exactly when they are the same string.
  return ch.font == font_name || *ch.font == *font_name;
}

// The first match takes the new colour and becomes bold.
void mark_overprinted(std::vector<ZelTextChar>& chars, size_t i, int32_t color) {
  ZelTextChar& ch = chars[i];
  ch.color = color;
  if (ch.cp != 0x20) {
    ch.bold = 1;
  } else {
    // A space overprinted for fake bold is bold only next to bold text.
    const bool before_bold = i > 0 && chars[i - 1].bold;
    const bool after_bold = i + 1 < chars.size() && chars[i + 1].bold;
    if (before_bold || after_bold) ch.bold = 1;
  }
}

// Every character of every text block in page order; the first match wins.
bool scan_for_duplicate(ZelTextPage& page, int32_t cp, std::array<float, 2> start, float size,
                        const std::string* font_name, int32_t color, uint32_t actual_text) {
  for (ZelTextBlock& block : page.blocks) {
    if (block.kind != 0) continue;
    for (ZelTextLine& line : block.lines) {
      for (size_t i = 0; i < line.chars.size(); ++i) {
        if (!is_same_glyph(line.chars[i], cp, start, size, font_name, actual_text)) continue;
        mark_overprinted(line.chars, i, color);
        return true;
      }
    }
  }
  return false;
}

// The reach of the page-wide removal of duplicates around a character of
// `size` (Zelvarn::remove_duplicate_chars), for the indexed characters of a
// level whose largest size is `largest`: a tenth of the larger size of a
// pair, and a little more so that float rounding of its test cannot hide a
// pair.
double removal_reach(float size, float largest) {
  return 0.1001 * static_cast<double>(std::max(size, largest)) + 1e-30;
}

// Whether the removal could pair a character at `at` of `size` with an
// indexed one (a superset of its test, in double precision).
bool near_for_removal(const ZelGlyphPositionIndex::Entry& e, std::array<float, 2> at, float size) {
  const double limit = removal_reach(size, e.size);
  return std::fabs(static_cast<double>(e.x) - at[0]) <= limit && std::fabs(static_cast<double>(e.y) - at[1]) <= limit;
}

// The cells the removal's reach around a character at `at` of `size`
// touches; false when the index cannot answer for it (a size that is not a
// finite number among the indexed characters included).
bool plan_removal_query(ZelGlyphPositionIndex& index, std::array<float, 2> at, float size,
                        ZelCellQuery& query) {
  if (index.odd_size) return false;
  return plan_cell_query(index.grid, at[0], at[1], [size](float largest) { return removal_reach(size, largest); },
                         query);
}

// For a character about to be placed at `at` that the duplicate test did not
// look around: marks the page when the removal could pair it with a
// character already placed.
void note_possible_duplicate(ZelTextPage& page, int32_t cp, std::array<float, 2> at, float size) {
  if (page.may_hold_duplicates || cp == 0x20 || !page.detect_duplicates) return;
  ZelGlyphPositionIndex& index = page.glyph_index;
  sync_glyph_index(index, page.blocks);
  ZelCellQuery query;
  if (!index.usable || !std::isfinite(at[0]) || !std::isfinite(at[1]) || !plan_removal_query(index, at, size, query)) {
    page.may_hold_duplicates = true;
    return;
  }
  bool near = false;
  visit_cell_query(index.grid, query, cp, [&](uint32_t id) {
    near = near || near_for_removal(index.entries[id], at, size);
    return !near;
  });
  if (near) page.may_hold_duplicates = true;
}

}  // namespace

bool is_duplicate_glyph(ZelTextPage& page, int32_t cp, std::array<float, 2> start, float size,
                        const std::string* font_name, int32_t color, uint32_t actual_text) {
  // Whenever the test cannot use the index, the page-wide removal is left to
  // decide for itself.
  // A size that is not a positive number leaves the test to the scan (a
  // negative one turns the distance test around). With a positive size, a
  // start that is not finite is at an infinite or undefined distance from
  // every character.
  if (!(size > 0.f)) {
    page.may_hold_duplicates = true;
    return scan_for_duplicate(page, cp, start, size, font_name, color, actual_text);
  }
  if (!std::isfinite(start[0]) || !std::isfinite(start[1])) {
    page.may_hold_duplicates = true;
    return false;
  }
  ZelGlyphPositionIndex& index = page.glyph_index;
  sync_glyph_index(index, page.blocks);
  if (!index.usable) {
    page.may_hold_duplicates = true;
    return scan_for_duplicate(page, cp, start, size, font_name, color, actual_text);
  }
  // The walk also answers for the page-wide removal when it covers that
  // removal's (wider) reach: a character that is kept and has a near twin
  // of its code point marks the page.
  const bool watch = !page.may_hold_duplicates && cp != 0x20;
  ZelCellQuery query;
  bool check_near = watch && plan_removal_query(index, start, size, query);
  if (watch && !check_near) page.may_hold_duplicates = true;
  // A match lies within 0.1 size of the start (a little more for float
  // rounding of the test).
  const double reach = 0.1001 * static_cast<double>(size) + 1e-30;
  if (!check_near && !plan_cell_query(index.grid, start[0], start[1], [reach](float) { return reach; }, query)) {
    page.may_hold_duplicates = true;
    return scan_for_duplicate(page, cp, start, size, font_name, color, actual_text);
  }

  // The earliest matching entry over the cells the reach touches; entries
  // are numbered in page order, and each chain runs in that order. Cells
  // beyond the reach hold no match, so the wider walk finds the same one.
  const uint32_t none = kNoGlyphItem;
  uint32_t best = none;
  bool near = false;
  visit_cell_query(index.grid, query, cp, [&](uint32_t id) {
    if (id >= best) return false;
    const ZelGlyphPositionIndex::Entry& e = index.entries[id];
    if (check_near && !near && near_for_removal(e, start, size)) near = true;
    // The entry holds the character's origin: the distance test on it
    // spares reading characters that are too far.
    if (!(std::fabs(e.x - start[0]) / size < 0.1f) || !(std::fabs(e.y - start[1]) / size < 0.1f)) return true;
    ZelTextBlock& block = page.blocks[e.block];
    if (block.kind != 0) return true;
    if (!is_same_glyph(block.lines[e.line].chars[e.index], cp, start, size, font_name, actual_text)) return true;
    best = id;
    return false;
  });
  if (best == none) {
    if (near) page.may_hold_duplicates = true;
    return false;
  }
  const ZelGlyphPositionIndex::Entry& e = index.entries[best];
  mark_overprinted(page.blocks[e.block].lines[e.line].chars, e.index, color);
  return true;
}

namespace {

// Where one glyph stands: its size (the matrix's scale, a usable stand-in
// when that is degenerate), its direction along the line and up from it,
// and its start and end along that direction.
struct GlyphGeometry {
  float s = 1.f;        // size
  bool horizontal = true;
  Vec2 v, u, up;        // advance direction (unnormalised, unit) and up
  Vec2 start, end;
};

GlyphGeometry glyph_geometry(const ZelTextMatrix& trm, float width, const ZelGlyphStyle& style) {
  const float a = trm[0], b = trm[1], c = trm[2], d = trm[3];
  GlyphGeometry g;
  g.up = {c, d};
  // A size that is not a finite number (a matrix with overflowed or NaN
  // entries) counts as degenerate too, so that the distances measured in
  // units of it stay meaningful.
  auto usable = [](float size) { return size > 0.001f && std::isfinite(size); };
  g.s = std::sqrt(std::fabs(a * d - b * c));
  if (!usable(g.s)) g.s = style.font_size;
  if (!usable(g.s)) g.s = 1.f;
  g.horizontal = style.wmode == 0;
  g.v = g.horizontal ? Vec2{a, b} : Vec2{-c, -d};
  // The C library's hypotf works in double precision exactly so; the call
  // itself costs more than the sum, once per glyph.
  const float v_len = std::isfinite(g.v.x) && std::isfinite(g.v.y)
                          ? static_cast<float>(std::sqrt(static_cast<double>(g.v.x) * g.v.x +
                                                         static_cast<double>(g.v.y) * g.v.y))
                          : std::hypot(g.v.x, g.v.y);
  g.u = v_len > 0.f ? (1.f / v_len) * g.v : Vec2{};
  if (g.horizontal) {
    g.start = {trm[4], trm[5]};
    g.end = g.start + width * g.v;
  } else {
    g.end = {trm[4], trm[5]};
    g.start = g.end - width * g.v;
  }
  return g;
}

// Overprinted duplicates: true when the glyph is dropped. What is set at
// the end of a glyph goes with that glyph: every code point of a dropped
// glyph, and every mark drawn on it, is dropped with it, and kept with it.
// A mark set on a letter is never tested on its own: the same mark on the
// next letter may be drawn within a tenth of its size of where the one
// before was set.
bool dropped_as_duplicate(ZelTextPage& page, int32_t cp, bool joins_previous, const GlyphGeometry& g,
                          const ZelGlyphStyle& style) {
  if (!page.detect_duplicates) return false;
  if (joins_previous) return page.last_dropped;
  if (is_duplicate_glyph(page, cp, arr(g.start), g.s, style.font_name, style.color, style.actual_text)) {
    page.last_dropped = true;
    return true;
  }
  page.last_dropped = false;
  return false;
}

ZelTextChar make_text_char(int32_t code, int32_t bidi, Vec2 origin, float size, const ZelGlyphStyle& style) {
  ZelTextChar ch;
  ch.cp = code;
  ch.bidi = bidi;
  ch.origin = arr(origin);
  ch.size = size;
  ch.color = style.color;
  ch.bold = style.bold;
  ch.italic = style.italic;
  ch.serif = style.serif;
  ch.mono = style.mono;
  ch.font = style.font_name;
  ch.ascender = style.ascent;
  ch.descender = style.descent;
  ch.actual_text = style.actual_text;
  return ch;
}

// What the next character is placed against: the last one placed.
void remember_placed(ZelTextPage& page, int32_t code, int32_t bidi, uint8_t attached, uint32_t actual_text) {
  page.last_dir = bidi;
  page.last_cp = code;
  page.last_actual_text = actual_text;
  page.last_attached = attached;
  page.prev_line_block = static_cast<int>(page.blocks.size()) - 1;
  page.prev_line_index = static_cast<int>(page.blocks.back().lines.size()) - 1;
}

// A further code point of a glyph, or a mark, set at the end of the
// character before it with no width of its own.
void attach_to_previous(ZelTextPage& page, ZelTextLine& line, int32_t cp, int32_t dir, bool follow_up, bool mark,
                        const ZelTextMatrix& trm, const GlyphGeometry& g, const ZelGlyphStyle& style) {
  const Vec2 at = vec(page.last_end);
  note_possible_duplicate(page, cp, arr(at), g.s);
  ZelTextChar ch = make_text_char(cp, dir, at, g.s, style);
  const uint8_t how = follow_up ? kFurtherCodePoint : kMarkOnCharBefore;
  ch.attached = how;
  if (g.horizontal) {
    const Vec2 top = at + style.ascent * g.up, bottom = at + style.descent * g.up;
    ch.quad = quad_of(top, top, bottom, bottom);
  } else {
    const Vec2 top = at + Vec2{trm[0], trm[1]};
    ch.quad = quad_of(top, top, at, at);
  }
  line.chars.push_back(std::move(ch));
  if (mark && g.horizontal) extend_by_mark_advance(page, g.start, g.end, g.u, g.s);
  remember_placed(page, cp, dir, how, style.actual_text);
}

// Where the glyph goes against the line it may continue: on it (with or
// without a word gap before it, whose ends `space_from` and `space_to`
// get), on a new line, or in a new block; `kStay` with `*repeated` set
// when it is the glyph before drawn again where that one starts. May turn
// `dir` into direction 3 (place_on_line).
Placement placement_against_line(const ZelTextPage& page, const ZelTextLine& line, int32_t cp, int32_t& dir,
                                 float width, const GlyphGeometry& g, const ZelGlyphStyle& style, bool* repeated,
                                 Vec2& space_from, Vec2& space_to) {
  // A comparison with NaN fails, so a direction that is not a number
  // opens a block like a zero direction does.
  const float alignment = line.dir[0] * g.u.x + line.dir[1] * g.u.y;
  if (line.wmode != style.wmode || !(alignment >= 0.999f)) return Placement::kNewBlock;
  const Vec2 start = g.start, end = g.end, u = g.u;
  const float s = g.s;
  const Vec2 from_start = start - vec(page.last_start);
  // A glyph drawn again where the one before it starts, when the two can be
  // one glyph printed twice (letters one /ActualText gives may stand at one
  // place).
  const bool twice = cp == page.last_cp && can_be_printed_twice(page.last_attached, page.last_actual_text,
                                                                kStandsWhereDrawn, style.actual_text);
  if (twice && std::sqrt(dot(from_start, from_start)) / s < 0.1f) {
    *repeated = true;
    return Placement::kStay;
  }

  // Gaps are measured from where the glyph would stand without the spacing
  // the text state added after the glyph before it (the character spacing,
  // and the word spacing after a space): what a producer adds after every
  // glyph of letter-spaced text separates no words, and the space itself
  // marks a justified line's word gaps.
  Vec2 spaced_start = start, spaced_end = end, spaced_from_start = from_start;
  if (style.spacing_before != 0.f && g.horizontal) {
    const Vec2 spacing = style.spacing_before * g.v;
    spaced_start = start - spacing;
    spaced_end = end - spacing;
    spaced_from_start = from_start - spacing;
  }
  const Vec2 gap = spaced_start - vec(page.last_end);
  const float along = dot(gap, u) / s;
  const float perp = std::fabs(u.x * gap.y - u.y * gap.x) / s;
  if (perp < 0.8f) {
    if (dir != (page.last_dir & 1)) {
      return place_after_direction_change(spaced_start, spaced_end, vec(page.run_low), vec(page.run_high), u, s,
                                          space_from, space_to);
    }
    const float along_s = dot(spaced_from_start, u) / s + width;
    const Placement where = place_on_line(along, along_s, dir);
    if (where == Placement::kStayWithGap) {
      space_from = vec(page.last_end);
      space_to = start;
    } else if (where == Placement::kStayWithGapBefore) {
      space_from = end;
      space_to = vec(page.last_start);
    }
    return where;
  }
  if (perp <= 1.5f) {
    const bool indented = g.horizontal && start.x - page.line_start[0] > 0.5f;
    return (indented && !page.line_has_bullet) ? Placement::kNewBlock : Placement::kNewLine;
  }
  return Placement::kNewBlock;
}

// A new line (in a new block when `where` says so) for the glyph to start.
void open_line(ZelTextPage& page, Placement where, const ZelTextLine* line_before, int32_t cp,
               const ZelTextMatrix& trm, const GlyphGeometry& g, int32_t wmode) {
  if (where == Placement::kNewBlock) page.blocks.emplace_back();
  mark_hyphen_join(page);
  ZelTextLine fresh;
  fresh.dir = arr(g.u);
  fresh.wmode = wmode;
  fresh.mirrored = g.horizontal && trm[0] * trm[3] - trm[1] * trm[2] < 0.f;
  // Lines of a text run alike: room for as many characters as the line
  // before had (a few at least) saves the line's growth step by step.
  fresh.chars.reserve(std::max<size_t>(line_before != nullptr ? line_before->chars.size() : 0, 8));
  page.blocks.back().lines.push_back(std::move(fresh));
  page.line_start = arr(g.start);
  page.line_has_bullet = is_bullet_char(cp);
}

// The stretch of the line the run of one direction covers, and where the
// glyph just placed starts and ends, for the next glyph to be measured
// from.
void note_run_extent(ZelTextPage& page, bool opened, int32_t dir, const GlyphGeometry& g) {
  Vec2 low = g.start, high = g.end;
  if (dot(g.end, g.u) < dot(g.start, g.u)) std::swap(low, high);
  const int32_t run_dir = dir & 1;
  if (opened || run_dir != page.run_dir) {
    page.run_low = arr(low);
    page.run_high = arr(high);
    page.run_dir = run_dir;
  } else {
    if (dot(low, g.u) < dot(vec(page.run_low), g.u)) page.run_low = arr(low);
    if (dot(high, g.u) > dot(vec(page.run_high), g.u)) page.run_high = arr(high);
  }
  page.last_start = arr(g.start);
  page.last_end = arr(g.end);
}

}  // namespace

void append_text_char(ZelTextPage& page, int32_t cp, float width, const ZelTextMatrix& trm,
                      const ZelGlyphStyle& style, bool follow_up) {
  const GlyphGeometry g = glyph_geometry(trm, width, style);
  int32_t dir = style.direction < 0 ? 0 : (style.direction & 1);

  ZelTextLine* line = current_line(page);
  // Further code points of a glyph and nonspacing marks sit at the end of
  // the previous character with no width of their own; a mark drawn where
  // a line of its own would start is placed as a letter is.
  // No nonspacing mark comes before U+0300, where most text lies.
  const bool mark = !follow_up && is_nonspacing_mark(cp);
  const bool attaching =
      line != nullptr && (follow_up || (mark && !mark_starts_line(page, *line, g.start, g.u, g.s, style.wmode)));
  if (dropped_as_duplicate(page, cp, follow_up || attaching, g, style)) return;
  if (attaching) {
    attach_to_previous(page, *line, cp, dir, follow_up, mark, trm, g, style);
    return;
  }

  Placement where = Placement::kNewBlock;
  Vec2 space_from, space_to;  // the ends of a word gap, when there is one
  if (line != nullptr) {
    bool repeated = false;
    where = placement_against_line(page, *line, cp, dir, width, g, style, &repeated, space_from, space_to);
    if (repeated) return;
    if (mark && where != Placement::kNewBlock) where = Placement::kNewLine;
  }

  const bool opened = where == Placement::kNewBlock || where == Placement::kNewLine;
  if (opened) open_line(page, where, line, cp, trm, g, style.wmode);
  line = &page.blocks.back().lines.back();

  const bool gap = where == Placement::kStayWithGap || where == Placement::kStayWithGapBefore;
  if (gap && g.horizontal && cp != 0x20 && is_letter_like_char(page.last_cp) && !page.no_space_insertion) {
    // The space fills the gap itself, so that ordering by position puts it
    // between the two glyphs it separates.
    ZelTextChar space = make_text_char(0x20, dir, space_from, g.s, style);
    space.synthetic = 1;
    space.quad = quad_of(space_from + style.ascent * g.up, space_to + style.ascent * g.up,
                         space_from + style.descent * g.up, space_to + style.descent * g.up);
    line->chars.push_back(std::move(space));
  }

  ZelTextChar ch = make_text_char(cp, dir, g.start, g.s, style);
  // The box redaction tests its rectangles against (content/glyph_box.h).
  ch.quad = glyph_quad(trm, width, !g.horizontal, style.ascent, style.descent);
  // The duplicate test looked around the start of every glyph but a
  // further code point.
  if (follow_up) note_possible_duplicate(page, cp, arr(g.start), g.s);
  line->chars.push_back(std::move(ch));
  // A character of no width at the previous one's end is what an
  // /ActualText leaves over after a ligature glyph (the alef of a lam-alef);
  // one of no width drawn back within the previous glyph is a part of a
  // ligature that shaping placed there with no advance of its own. Either
  // way the next glyph is measured from the previous glyph, not from it, or
  // a right-to-left word would show a gap where that glyph ends.
  const bool leftover = !opened && width == 0.f && within_previous_advance(page, g.start, g.s);
  if (!leftover) note_run_extent(page, opened, dir, g);
  remember_placed(page, cp, dir, kStandsWhereDrawn, style.actual_text);
}

}  // namespace ZelExtract
