// Finishing a text page (boxes, right-to-left reading order, empty blocks
// dropped) and its plain text.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "content/text_page.h"
#include "unicode/bidi.h"
#include "unicode/ucd.h"
#include "unicode/utf8.h"

namespace ZelExtract {

namespace {

inline void widen(std::array<float, 4>& box, const std::array<float, 4>& other) {
  box[0] = std::min(box[0], other[0]);
  box[1] = std::min(box[1], other[1]);
  box[2] = std::max(box[2], other[2]);
  box[3] = std::max(box[3], other[3]);
}

bool has_right_to_left_char(const std::vector<ZelTextChar>& chars) {
  for (const ZelTextChar& ch : chars) {
    // Right-to-left classes begin with Hebrew at U+0590.
    if (ch.cp >= 0 && ch.cp < 0x590) continue;
    const int cls = bidi_class_of(static_cast<uint32_t>(ch.cp));
    if (cls == kBidiR || cls == kBidiAL || cls == kBidiRLE || cls == kBidiRLO) return true;
  }
  return false;
}

// A character that placement attached to the one before it (a further code
// point of the same glyph, or a nonspacing mark) has a quad of no width.
bool is_attached(const ZelTextChar& ch) {
  const auto& q = ch.quad;
  return q[0] == q[2] && q[1] == q[3] && q[4] == q[6] && q[5] == q[7];
}

bool is_strong_right_to_left(int32_t cp) {
  const int cls = bidi_class_of(static_cast<uint32_t>(cp));
  return cls == kBidiR || cls == kBidiAL;
}

// Sorts into visual order by where each character starts along its line:
// the lower-left corner measured along the line's direction (its x on a line
// that runs to the right, as most do; on a turned page, such as one shown
// upside down, the line runs another way in user space and x alone would
// read it backwards). A character and
// the characters attached to it move as one cluster keyed by the character:
// attached characters sit at the end of the glyph drawn before them, which
// for a right-to-left glyph is where the neighbouring letter begins, so a key
// of their own would let them change places with that letter.
// - Further code points of a glyph belong to the glyph before them.
// - A nonspacing mark belongs to the letter before it, except in a
//   right-to-left run drawn in visual order (its letters have direction 3):
//   there each mark is drawn before its letter and belongs to the next one,
//   and so does a right-to-left letter of no advance drawn to the right of
//   its predecessor (shaping gives the alef of some fonts' lam-alef no
//   advance and sets it over the lam, which visual order draws after it).
//   A mark that starts the line belongs to the right-to-left letter after it.
// Inside a cluster the letter and what follows it are laid out backwards when
// the letter is right-to-left, as visual order has them, so that the level
// reversal restores their text order (a lam-alef ligature gives lam, then
// alef). The keys are taken once; a NaN key sorts after every number so that
// the comparison stays a strict weak ordering.
void sort_by_left_edge(std::vector<ZelTextChar>& chars, const std::array<float, 2>& dir, bool horizontal) {
  const size_t n = chars.size();
  std::vector<uint8_t> attached(n, 0);
  for (size_t i = 0; i < n; ++i) attached[i] = is_attached(chars[i]) ? 1 : 0;
  // 2 marks a mark that goes with the next letter. A mark that one
  // /ActualText gives with the letter before it, or that the glyph before it
  // shows with its letter, stays with that letter.
  std::vector<size_t> owner(n, n);
  for (size_t i = 0, last = n; i < n; ++i) {
    if (!attached[i]) last = i;
    owner[i] = last;
  }
  size_t next_letter = n;
  for (size_t i = n; i-- > 0;) {
    if (!attached[i]) {
      next_letter = i;
    } else if (next_letter < n && chars[next_letter].bidi == 3 &&
               ((is_nonspacing_mark(chars[i].cp) && chars[i].attached != kFurtherCodePoint) ||
                (!chars[i].attached && chars[i].bidi == 3 && is_strong_right_to_left(chars[i].cp))) &&
               !(chars[i].actual_text != 0 && owner[i] < n && chars[owner[i]].actual_text == chars[i].actual_text)) {
      attached[i] = 2;
    }
  }
  // Nothing comes before the first character to attach it to: marks there
  // can only go with the right-to-left letter after them; anything else
  // there stands on its own.
  size_t leading = 0;
  while (leading < n && attached[leading] == 1) ++leading;
  bool leading_marks = leading > 0 && leading < n && chars[leading].bidi != 0;
  for (size_t i = 0; i < leading && leading_marks; ++i)
    leading_marks = is_nonspacing_mark(chars[i].cp);
  if (leading > 0) attached[0] = leading_marks ? 2 : 0;
  for (size_t i = 1; i < leading && leading_marks; ++i) attached[i] = 2;
  // Vertical lines, and lines without a usable direction, keep x.
  const bool along_x = !horizontal || !std::isfinite(dir[0]) || !std::isfinite(dir[1]) ||
                       (dir[0] == 0.f && dir[1] == 0.f) || (dir[0] == 1.f && dir[1] == 0.f);
  auto start_along_line = [&](const ZelTextChar& ch) {
    return along_x ? ch.quad[4] : ch.quad[4] * dir[0] + ch.quad[5] * dir[1];
  };

  struct Cluster {
    float key;
    std::vector<size_t> before;  // marks drawn ahead of their letter
    size_t letter;
    std::vector<size_t> after;  // the letter's further code points and marks
  };
  std::vector<Cluster> clusters;
  std::vector<size_t> pending;
  for (size_t i = 0; i < n; ++i) {
    if (attached[i] == 2) {
      pending.push_back(i);
    } else if (attached[i] == 1 && !clusters.empty()) {
      clusters.back().after.push_back(i);
    } else {
      const float x = start_along_line(chars[i]);
      clusters.push_back({std::isnan(x) ? INFINITY : x, std::move(pending), i, {}});
      pending.clear();
    }
  }
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& p, const Cluster& q) { return p.key < q.key; });
  std::vector<ZelTextChar> sorted;
  sorted.reserve(n);
  for (Cluster& c : clusters) {
    for (size_t i : c.before) sorted.push_back(std::move(chars[i]));
    const size_t at = sorted.size();
    const bool backwards = is_strong_right_to_left(chars[c.letter].cp);
    sorted.push_back(std::move(chars[c.letter]));
    for (size_t i : c.after) sorted.push_back(std::move(chars[i]));
    if (backwards) std::reverse(sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
  }
  chars = std::move(sorted);
}

// Reverses every maximal run of characters for which `in_run` holds.
template <typename Pred>
void reverse_runs(std::vector<ZelTextChar>& chars, Pred in_run) {
  size_t i = 0;
  while (i < chars.size()) {
    if (!in_run(chars[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < chars.size() && in_run(chars[j])) ++j;
    std::reverse(chars.begin() + static_cast<std::ptrdiff_t>(i),
                 chars.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
}

// The direction a line with right-to-left text reads in, from its
// characters in the order they were drawn: that of the direction most of its
// letters have, and on a tie that of the first strong character drawn. A
// producer that draws a line's runs from the left starts a Hebrew line that
// ends with a Latin word with that word, and an English line that starts
// with a bracketed Arabic word with the Arabic.
int line_base_direction(const std::vector<ZelTextChar>& chars) {
  int first = kBidiBaseAuto;
  size_t left_to_right = 0, right_to_left = 0;
  for (const ZelTextChar& ch : chars) {
    const int cls = bidi_class_of(static_cast<uint32_t>(ch.cp));
    if (cls == kBidiL) {
      ++left_to_right;
      if (first == kBidiBaseAuto) first = kBidiBaseLtr;
    } else if (cls == kBidiR || cls == kBidiAL) {
      ++right_to_left;
      if (first == kBidiBaseAuto) first = kBidiBaseRtl;
    }
  }
  if (left_to_right > right_to_left) return kBidiBaseLtr;
  if (right_to_left > left_to_right) return kBidiBaseRtl;
  return first;
}

// Gives each character of a line already in reading order its embedding
// level, as reordering would.
void set_levels_in_place(ZelTextLine& line, int base) {
  std::vector<int32_t> text(line.chars.size());
  for (size_t i = 0; i < line.chars.size(); ++i) text[i] = line.chars[i].cp;
  ZelBidiLevelContext context{text.data(), &line};
  bidi_fragment_text(text.data(), text.size(), base, set_bidi_levels, &context);
}

void order_line(ZelTextLine& line) {
  std::vector<ZelTextChar>& chars = line.chars;
  if (has_right_to_left_char(chars)) {
    int base = line_base_direction(chars);
    // A mirrored line runs right to left on the page, letter after letter in
    // the order shown: that order is the reading order already (an OCR
    // layer's Hebrew or Arabic words, with their numbers and Latin words as
    // recognised), and visual reordering would turn every word around.
    if (line.mirrored && line.wmode == 0) {
      set_levels_in_place(line, base);
      return;
    }
    sort_by_left_edge(chars, line.dir, line.wmode == 0);
    std::vector<int32_t> text(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) text[i] = chars[i].cp;
    ZelBidiLevelContext context{text.data(), &line};
    bidi_fragment_text(text.data(), text.size(), base, set_bidi_levels, &context);
    int32_t highest = 0;
    for (const ZelTextChar& ch : chars) highest = std::max(highest, ch.bidi);
    for (int32_t level = highest; level >= 1; --level) {
      reverse_runs(chars, [level](const ZelTextChar& ch) { return ch.bidi >= level; });
    }
  } else {
    reverse_runs(chars, [](const ZelTextChar& ch) { return ch.bidi == 3; });
  }
}

// How far a line reaches along `dir`: the lowest and highest projection of
// its characters' quad corners.
struct LineExtent {
  float low = INFINITY, high = -INFINITY;
};

LineExtent extent_along(const std::vector<ZelTextChar>& chars, const std::array<float, 2>& dir) {
  LineExtent extent;
  for (const ZelTextChar& ch : chars) {
    for (int i = 0; i < 8; i += 2) {
      const float at = ch.quad[i] * dir[0] + ch.quad[i + 1] * dir[1];
      extent.low = std::min(extent.low, at);
      extent.high = std::max(extent.high, at);
    }
  }
  return extent;
}

// The line that later lines of its block may continue, with what joining
// them needs to know of it, taken when first needed: most lines are never
// compared beyond their baseline.
struct JoinTarget {
  ZelTextLine* line = nullptr;
  bool measured = false;
  LineExtent extent;
  bool direction_known = false;
  bool right_to_left = false;
};

void measure(JoinTarget& target) {
  if (target.measured) return;
  target.extent = extent_along(target.line->chars, target.line->dir);
  target.measured = true;
}

bool holds_right_to_left(JoinTarget& target) {
  if (!target.direction_known) {
    target.right_to_left = has_right_to_left_char(target.line->chars);
    target.direction_known = true;
  }
  return target.right_to_left;
}

// Whether `next` continues the target line on its baseline: a producer that
// draws the runs of a line in visual order but the glyphs of a right-to-left
// run leftward from its right end starts each run (or the period between
// two) far from the glyph drawn last, and placement opens a line for it.
// Both horizontal with one direction, their first characters on one
// baseline (as placement tells it) and their extents meeting end to end, in
// either order, within 0.15 of the smaller size. Only lines with
// right-to-left text are joined: left-to-right pieces placed apart were drawn
// apart. `next_extent` receives the extent of `next` when it was measured.
bool continues_on_baseline(JoinTarget& target, const ZelTextLine& next, LineExtent& next_extent) {
  const ZelTextLine& line = *target.line;
  if (line.wmode != 0 || next.wmode != 0 || line.chars.empty() || next.chars.empty()) return false;
  const std::array<float, 2>& u = line.dir;
  if (!(u[0] * next.dir[0] + u[1] * next.dir[1] >= 0.999f)) return false;
  const ZelTextChar& first = line.chars.front();
  const ZelTextChar& next_first = next.chars.front();
  const float dx = next_first.origin[0] - first.origin[0];
  const float dy = next_first.origin[1] - first.origin[1];
  if (!(std::fabs(u[0] * dy - u[1] * dx) / next_first.size < 0.8f)) return false;
  // The direction first: most lines that share a baseline are Latin text
  // set apart, and that test spares measuring them.
  if (!holds_right_to_left(target) && !has_right_to_left_char(next.chars)) return false;
  measure(target);
  next_extent = extent_along(next.chars, u);
  const float reach = 0.15f * std::min(first.size, next_first.size);
  return std::fabs(next_extent.low - target.extent.high) < reach ||
         std::fabs(target.extent.low - next_extent.high) < reach;
}

// Joins each line of the block that continues the line before it on its
// baseline to that line; the joined line ends as the later one did.
void join_lines_on_one_baseline(std::vector<ZelTextLine>& lines) {
  if (lines.size() < 2) return;
  size_t kept = 0;
  JoinTarget target;
  target.line = &lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    LineExtent added;
    if (continues_on_baseline(target, lines[i], added)) {
      ZelTextLine& line = *target.line;
      target.extent.low = std::min(target.extent.low, added.low);
      target.extent.high = std::max(target.extent.high, added.high);
      // Only a line that holds right-to-left text, or is joined by one that
      // does, continues on its baseline.
      target.right_to_left = true;
      line.chars.insert(line.chars.end(), std::make_move_iterator(lines[i].chars.begin()),
                        std::make_move_iterator(lines[i].chars.end()));
      line.joined = lines[i].joined;
      continue;
    }
    ++kept;
    if (kept != i) lines[kept] = std::move(lines[i]);
    target = JoinTarget();
    target.line = &lines[kept];
  }
  lines.resize(kept + 1);
}

}  // namespace

void set_bidi_levels(const int32_t* fragment, size_t length, int level, int /*script*/,
                     void* context) {
  auto* ctx = static_cast<ZelBidiLevelContext*>(context);
  if (ctx == nullptr || ctx->line == nullptr || ctx->text == nullptr || fragment == nullptr) return;
  std::vector<ZelTextChar>& chars = ctx->line->chars;
  const std::ptrdiff_t offset = fragment - ctx->text;
  if (offset < 0 || static_cast<size_t>(offset) >= chars.size()) return;
  const size_t first = static_cast<size_t>(offset);
  const size_t end = first + std::min(length, chars.size() - first);
  for (size_t i = first; i < end; ++i) chars[i].bidi = level;
}

PageText finish_text_page(ZelTextPage& page) {
  mark_hyphen_join(page);

  for (ZelTextBlock& block : page.blocks) {
    join_lines_on_one_baseline(block.lines);
    for (ZelTextLine& line : block.lines) {
      line.bbox = {0.f, 0.f, 0.f, 0.f};
      for (size_t i = 0; i < line.chars.size(); ++i) {
        const std::array<float, 4> box = quad_box(line.chars[i].quad);
        if (i == 0) {
          line.bbox = box;
        } else {
          widen(line.bbox, box);
        }
      }
      order_line(line);
    }
    block.bbox = {0.f, 0.f, 0.f, 0.f};
    for (size_t i = 0; i < block.lines.size(); ++i) {
      if (i == 0) {
        block.bbox = block.lines[i].bbox;
      } else {
        widen(block.bbox, block.lines[i].bbox);
      }
    }
  }

  std::erase_if(page.blocks, [](const ZelTextBlock& block) { return block.lines.empty(); });
  page.prev_line_block = -1;
  page.prev_line_index = -1;

  PageText result;
  result.rect = page.rect;
  result.blocks = std::move(page.blocks);
  result.font_names = page.font_names;
  result.may_hold_duplicates = page.may_hold_duplicates || !page.detect_duplicates;
  page.blocks.clear();
  return result;
}

void append_blocks_plain_text(std::string& out, const std::vector<const ZelTextBlock*>& blocks,
                              bool (*drops_joined_last)(int32_t)) {
  // Written in place into room for the longest text the characters can
  // make (four bytes each, a line feed per line and block), then cut to
  // what was written: a page's text costs no growth step per byte.
  size_t most = 0;
  for (const ZelTextBlock* block : blocks) {
    for (const ZelTextLine& line : block->lines) most += 4 * line.chars.size() + 1;
    ++most;
  }
  const size_t start = out.size();
  out.resize(start + most);
  char* const base = out.data();
  char* w = base + start;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const std::vector<ZelTextLine>& lines = blocks[b]->lines;
    for (size_t l = 0; l < lines.size(); ++l) {
      const ZelTextLine& line = lines[l];
      size_t count = line.chars.size();
      if (line.joined && count > 0 && drops_joined_last(line.chars[count - 1].cp)) --count;
      for (size_t i = 0; i < count; ++i) w = put_utf8(w, line.chars[i].cp);
      if (l + 1 < lines.size() && !line.joined) *w++ = '\n';
    }
    if (b + 1 < blocks.size()) *w++ = '\n';
  }
  out.resize(static_cast<size_t>(w - base));
}

std::string text_page_to_plain(const PageText& page) {
  std::vector<const ZelTextBlock*> blocks;
  blocks.reserve(page.blocks.size());
  for (const ZelTextBlock& block : page.blocks) blocks.push_back(&block);
  std::string out;
  append_blocks_plain_text(out, blocks, is_hyphen_char);
  return out;
}

}  // namespace ZelExtract
