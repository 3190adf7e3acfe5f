#include "redact/check/reading_comparison.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

#include "redact/rewrite/geometry.h"
#include "unicode/utf8.h"

namespace Zelvarn {

namespace {

// How far a glyph clear of the rectangles may stand from its place in the
// input, on every edge of its tight box.
constexpr float kEdgeTolerance = 0.1f;
// How far a glyph's tight box (its ink) is grown before it counts as clear:
// redaction takes a glyph whose ink meets a rectangle, and the reader's
// outline bounds may differ from ours by its rounding.
constexpr float kClearMargin = 0.5f;
// How far a kept glyph's tight box may reach into a rectangle before its
// ink counts as left under it: the reader's outline bounds and ours differ
// by their rounding.
constexpr float kInkMargin = 0.5f;
// The drift one removed glyph may cause, in ems of its font.
constexpr float kDriftPerRemovedGlyph = 0.001f;
// Glyphs whose baselines lie closer than this many ems share a line.
constexpr float kSameLineAcross = 0.6f;
// Two lines run the same way when their unit vectors agree this well.
constexpr float kSameDirection = 0.999f;
// A line runs along an axis of the page when its unit vector agrees this
// well with the axis (about a degree).
constexpr float kAxisAligned = 0.9998f;
// Origins closer than this, in points, are one.
constexpr float kSameOrigin = 0.001f;
// A glyph advancing the pen by less than this, in points, does not advance it.
constexpr float kNoAdvance = 0.01f;

// The White_Space characters of Unicode that are no control codes. Tab,
// line feed and carriage return stay weighed: the reader shows a glyph its
// font gives no text as its code, and a Type 3 glyph drawn at code 9, 10 or
// 13 reads as that control code.
bool is_space_character(uint32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The reader reports a hyphen at a line's end as U+0002 or as "-", and
// which of the two may change when the text after it goes.
uint32_t matching_text(uint32_t cp) { return cp == 0x02 ? '-' : cp; }

Box4 ordered(const Box4& b) {
  return {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

bool contains(const Box4& rect, float x, float y) {
  const Box4 r = ordered(rect);
  return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

bool meets(const Box4& a, const Box4& rect) { return ZelExtract::rects_meet(a, ordered(rect)); }

Box4 united(const Box4& a, const Box4& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

bool finite_box(const Box4& b) {
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

// Whether the glyph moves the pen on. Its loose box spans its advance along
// the line; that span is read where the line runs along an axis of the page,
// and a glyph on a slanted line is taken to advance.
bool advances_pen(const CheckedGlyph& g) {
  if (std::fabs(g.along_x) >= kAxisAligned) return g.loose[2] - g.loose[0] >= kNoAdvance;
  if (std::fabs(g.along_y) >= kAxisAligned) return g.loose[3] - g.loose[1] >= kNoAdvance;
  return true;
}

// Where the glyph stands for the leak test: its outline's centre, or, for
// a glyph that does not advance the pen (an accent or a shading drawn over
// its neighbours), its origin.
std::pair<float, float> leak_point(const CheckedGlyph& g) {
  if (!g.advances) return {g.origin_x, g.origin_y};
  return {(g.tight[0] + g.tight[2]) / 2.f, (g.tight[1] + g.tight[3]) / 2.f};
}

// The glyph's ink as the reader gives it, for the leak test: its tight box
// within its loose box (the reader gives a substitute font's glyph a box
// wider than the glyph it draws, but not past its advance), shrunk by
// kInkMargin on every side. None where the tight box is one its font states
// (a Type 3 glyph's "d1" box: its procedure decides where it paints), for a
// glyph that does not advance the pen (its loose box spans nothing; its
// origin stands for it), for one on a slanted line (the upright box round a
// slanted glyph holds far more than its ink) and where nothing is left of it.
std::optional<Box4> ink_box(const CheckedGlyph& g) {
  if (g.tight_box_stated || !g.advances) return std::nullopt;
  if (std::fabs(g.along_x) < kAxisAligned && std::fabs(g.along_y) < kAxisAligned) return std::nullopt;
  const Box4 box{std::max(g.tight[0], g.loose[0]) + kInkMargin, std::max(g.tight[1], g.loose[1]) + kInkMargin,
                 std::min(g.tight[2], g.loose[2]) - kInkMargin, std::min(g.tight[3], g.loose[3]) - kInkMargin};
  if (!(box[0] <= box[2] && box[1] <= box[3])) return std::nullopt;
  return box;
}

bool same_origin(const CheckedGlyph& a, const CheckedGlyph& b) {
  return std::fabs(a.origin_x - b.origin_x) <= kSameOrigin && std::fabs(a.origin_y - b.origin_y) <= kSameOrigin;
}

// Where the glyph may paint: its tight box, with its loose box where the
// tight box is one its font states, grown by the reach of its stroke.
Box4 paint_box(const CheckedGlyph& g) {
  const Box4 b = g.tight_box_stated ? united(g.tight, g.loose) : g.tight;
  const float r = std::isfinite(g.stroke_reach) && g.stroke_reach > 0.f ? g.stroke_reach : 0.f;
  return {b[0] - r, b[1] - r, b[2] + r, b[3] + r};
}

bool clear_of_rects(const CheckedGlyph& g, const std::vector<Box4>& rects) {
  const Box4 paint = paint_box(g);
  const Box4 grown{paint[0] - kClearMargin, paint[1] - kClearMargin, paint[2] + kClearMargin,
                   paint[3] + kClearMargin};
  return std::none_of(rects.begin(), rects.end(), [&grown](const Box4& r) { return meets(grown, r); });
}

// Which glyphs of `input` lie clear of the rectangles. Glyphs that share
// one origin stand or fall together: the reader gives every character of
// a replacement text (/ActualText) the origin of the text it replaces and
// a share of its box, and the whole replacement goes when any glyph under
// it does.
std::vector<bool> clear_glyphs(const std::vector<CheckedGlyph>& input, const std::vector<Box4>& rects) {
  std::vector<bool> clear(input.size());
  for (size_t i = 0; i < input.size(); ++i) clear[i] = clear_of_rects(input[i], rects);
  size_t start = 0;
  while (start < input.size()) {
    size_t end = start + 1;
    while (end < input.size() && same_origin(input[end], input[start])) ++end;
    const bool all_clear = std::all_of(clear.begin() + static_cast<std::ptrdiff_t>(start),
                                       clear.begin() + static_cast<std::ptrdiff_t>(end), [](bool c) { return c; });
    std::fill(clear.begin() + static_cast<std::ptrdiff_t>(start), clear.begin() + static_cast<std::ptrdiff_t>(end),
              all_clear);
    start = end;
  }
  return clear;
}

// Whether `g` stands on the line of `other`, at or after it.
bool on_line_after(const CheckedGlyph& g, const CheckedGlyph& other) {
  if (g.along_x * other.along_x + g.along_y * other.along_y < kSameDirection) return false;
  const float dx = g.origin_x - other.origin_x, dy = g.origin_y - other.origin_y;
  const float across = std::fabs(other.along_x * dy - other.along_y * dx);
  return across <= kSameLineAcross * std::max(g.em, other.em) && other.along_x * dx + other.along_y * dy >= 0.f;
}

// The first glyphs of the replacement texts (glyphs sharing one origin, as
// in clear_glyphs) that are not clear of the rectangles. Once one goes, the
// glyphs it stood for read as they are drawn: the reader gave it the box of
// the first of them only, so they may show anywhere along its line after it.
std::vector<const CheckedGlyph*> fallen_replacements(const std::vector<CheckedGlyph>& input,
                                                     const std::vector<bool>& is_clear) {
  std::vector<const CheckedGlyph*> heads;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = start + 1;
    while (end < input.size() && same_origin(input[end], input[start])) ++end;
    if (end - start > 1 && !is_clear[start]) heads.push_back(&input[start]);
    start = end;
  }
  return heads;
}

// How far `g` may have moved along its line: a thousandth of an em for each
// glyph of `removed` that stands before it on that line.
float allowed_drift(const CheckedGlyph& g, const std::vector<const CheckedGlyph*>& removed) {
  float drift = 0.f;
  for (const CheckedGlyph* r : removed) {
    if (g.along_x * r->along_x + g.along_y * r->along_y < kSameDirection) continue;
    const float dx = r->origin_x - g.origin_x, dy = r->origin_y - g.origin_y;
    const float across = std::fabs(g.along_x * dy - g.along_y * dx);
    if (across > kSameLineAcross * std::max(g.em, r->em)) continue;
    if (g.along_x * dx + g.along_y * dy < 0.f) drift += kDriftPerRemovedGlyph * r->em;
  }
  return drift;
}

// The result's glyphs by text, then by the left edge of their tight box,
// each matched at most once.
struct IndexedGlyph {
  uint32_t text = 0;  // matching_text of its code point
  float x0 = 0.f;
  const CheckedGlyph* glyph = nullptr;
  bool matched = false;
};

// A type of its own, so that sorting and searching call it inline.
struct IndexOrder {
  bool operator()(const IndexedGlyph& a, const IndexedGlyph& b) const {
    return a.text != b.text ? a.text < b.text : a.x0 < b.x0;
  }
};

std::vector<IndexedGlyph> index_result(const std::vector<CheckedGlyph>& result) {
  std::vector<IndexedGlyph> index;
  index.reserve(result.size());
  for (const CheckedGlyph& g : result) index.push_back({matching_text(g.code_point), g.tight[0], &g, false});
  std::sort(index.begin(), index.end(), IndexOrder{});
  return index;
}

// Takes the unmatched glyph of the result nearest to `g` within the
// tolerances; false when there is none.
bool take_match(std::vector<IndexedGlyph>& index, const CheckedGlyph& g, float drift) {
  const float tolerance_x = kEdgeTolerance + drift * std::fabs(g.along_x);
  const float tolerance_y = kEdgeTolerance + drift * std::fabs(g.along_y);
  const IndexedGlyph probe{matching_text(g.code_point), g.tight[0] - tolerance_x, nullptr, false};
  IndexedGlyph* best = nullptr;
  float best_distance = 0.f;
  for (auto it = std::lower_bound(index.begin(), index.end(), probe, IndexOrder{});
       it != index.end() && it->text == probe.text && it->x0 <= g.tight[0] + tolerance_x; ++it) {
    if (it->matched) continue;
    float distance = 0.f;
    bool within = true;
    for (int edge = 0; edge < 4 && within; ++edge) {
      const float off = std::fabs(it->glyph->tight[edge] - g.tight[edge]);
      within = off <= (edge % 2 == 0 ? tolerance_x : tolerance_y);
      distance += off;
    }
    if (within && (best == nullptr || distance < best_distance)) {
      best = &*it;
      best_distance = distance;
    }
  }
  if (best == nullptr) return false;
  best->matched = true;
  return true;
}

GlyphFinding finding_of(GlyphFault fault, const CheckedGlyph& g) { return {fault, g.code_point, g.tight}; }

void append_number(std::string& out, float v) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  out.append(buf, result.ptr);
}

// "\"A\" (U+0041)", or the code point alone for a control code.
std::string glyph_text(uint32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
  const std::string digits = hex;
  const bool printable = ZelExtract::is_encodable_code_point(static_cast<int32_t>(cp)) && cp >= 0x20 &&
                         !(cp >= 0x7F && cp <= 0x9F);
  if (!printable) return "U+" + digits;
  std::string text = "\"";
  ZelExtract::encode_utf8(text, cp);
  return text + "\" (U+" + digits + ")";
}

}  // namespace

bool skipped_by_redaction_check(uint32_t code_point, bool generated) {
  return generated || is_space_character(code_point);
}

std::vector<CheckedGlyph> checked_glyphs(const TextPageReading& page) {
  const int turns = page.quarter_turns >= 0 && page.quarter_turns <= 3 ? page.quarter_turns : 0;
  const Matrix6 m = turned_box_matrix(ordered(page.page_box), turns * 90);
  std::vector<CheckedGlyph> glyphs;
  glyphs.reserve(page.chars.size());
  for (const TextPageChar& ch : page.chars) {
    if (skipped_by_redaction_check(ch.code_point, ch.generated)) continue;
    CheckedGlyph g;
    g.code_point = ch.code_point;
    g.tight = transform_rect(ordered(ch.tight), m);
    g.loose = transform_rect(ordered(ch.loose), m);
    std::tie(g.origin_x, g.origin_y) = transform_point(ch.origin_x, ch.origin_y, m);
    // A glyph placed nowhere on the page draws nothing there.
    if (!finite_box(g.tight) || !finite_box(g.loose) || !std::isfinite(g.origin_x) || !std::isfinite(g.origin_y)) {
      continue;
    }
    g.tight_box_stated = ch.tight_box_stated;
    g.stroke_reach = ch.stroke_reach;
    const float ax = m[0] * ch.axis_x + m[2] * ch.axis_y;
    const float ay = m[1] * ch.axis_x + m[3] * ch.axis_y;
    const float scale = std::hypot(ax, ay);
    g.em = std::fabs(ch.font_size);
    if (scale > 0.f && std::isfinite(scale)) {
      g.along_x = ax / scale;
      g.along_y = ay / scale;
      g.em *= scale;
    }
    g.advances = advances_pen(g);
    glyphs.push_back(g);
  }
  return glyphs;
}

std::optional<GlyphFinding> find_leaked_glyph(const std::vector<CheckedGlyph>& result, const std::vector<Box4>& rects) {
  for (const CheckedGlyph& g : result) {
    const auto [x, y] = leak_point(g);
    const std::optional<Box4> ink = ink_box(g);
    for (const Box4& r : rects) {
      if (contains(r, x, y) || (ink && meets(*ink, r))) return finding_of(GlyphFault::kLeak, g);
    }
  }
  return std::nullopt;
}

std::optional<GlyphFinding> find_damaged_glyph(const std::vector<CheckedGlyph>& input,
                                               const std::vector<CheckedGlyph>& result,
                                               const std::vector<Box4>& rects) {
  const std::vector<bool> is_clear = clear_glyphs(input, rects);
  std::vector<const CheckedGlyph*> clear;
  std::vector<const CheckedGlyph*> near;
  for (size_t i = 0; i < input.size(); ++i) (is_clear[i] ? clear : near).push_back(&input[i]);
  std::vector<IndexedGlyph> index = index_result(result);
  // Most glyphs stand where they stood; the drift is weighed only for
  // those that do not.
  std::vector<const CheckedGlyph*> moved;
  for (const CheckedGlyph* g : clear) {
    if (!take_match(index, *g, 0.f)) moved.push_back(g);
  }
  // A glyph near a rectangle that the result keeps in its place was not
  // removed, and makes nothing after it drift.
  std::vector<const CheckedGlyph*> removed;
  for (const CheckedGlyph* g : near) {
    if (!take_match(index, *g, 0.f)) removed.push_back(g);
  }
  for (const CheckedGlyph* g : moved) {
    if (!take_match(index, *g, allowed_drift(*g, removed))) return finding_of(GlyphFault::kDamage, *g);
  }
  std::vector<uint32_t> unmatched_texts;
  for (const IndexedGlyph& entry : index) {
    if (!entry.matched && (unmatched_texts.empty() || unmatched_texts.back() != entry.text)) {
      unmatched_texts.push_back(entry.text);  // in order: the index is sorted by text
    }
  }
  if (unmatched_texts.empty()) return std::nullopt;
  // The glyphs near a rectangle that the result keeps after one removed
  // before them on their line; the drift is weighed only for those whose
  // text the result still holds unmatched.
  for (const CheckedGlyph* g : removed) {
    if (std::binary_search(unmatched_texts.begin(), unmatched_texts.end(), matching_text(g->code_point))) {
      take_match(index, *g, allowed_drift(*g, removed));
    }
  }
  // Whatever of the result is still unmatched was not in the input there,
  // unless it shows where a replacement text went.
  std::vector<const CheckedGlyph*> unmatched;
  for (const IndexedGlyph& entry : index) {
    if (!entry.matched) unmatched.push_back(entry.glyph);
  }
  if (unmatched.empty()) return std::nullopt;
  std::sort(unmatched.begin(), unmatched.end());  // the result's order
  const std::vector<const CheckedGlyph*> fallen = fallen_replacements(input, is_clear);
  for (const CheckedGlyph* g : unmatched) {
    const bool revealed =
        std::any_of(fallen.begin(), fallen.end(), [g](const CheckedGlyph* head) { return on_line_after(*g, *head); });
    if (!revealed) return finding_of(GlyphFault::kStray, *g);
  }
  return std::nullopt;
}

std::string redaction_check_message(int page_index, const GlyphFinding& finding) {
  static constexpr const char* kWouldDo[] = {"leave ", "move or remove ", "put "};
  std::string message = "redaction check failed: page " + std::to_string(page_index) + ": the redaction would ";
  message += kWouldDo[static_cast<int>(finding.fault)];
  message += glyph_text(finding.code_point) + " at (";
  for (int k = 0; k < 4; ++k) {
    if (k > 0) message += ", ";
    append_number(message, finding.box[k]);
  }
  static constexpr const char* kWhere[] = {") under a redaction rectangle", "), clear of the redaction rectangles",
                                           "), where the page held no such character"};
  message += kWhere[static_cast<int>(finding.fault)];
  return message;
}

}  // namespace Zelvarn
