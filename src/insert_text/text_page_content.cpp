#include "insert_text/text_page_content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "insert_text/cluster_read_back.h"
#include "insert_text/font_embedding.h"
#include "insert_text/insert_numbers.h"
#include "insert_text/text_fitting.h"
#include "insert_text/text_layout.h"
#include "insert_text/text_preparation.h"
#include "unicode/ucd.h"

namespace Zelvarn {

namespace {

// Appends numbers with a fixed count of decimals and remembers whether any
// of them was not finite, so the caller can drop the whole request.
// Sizes and places are written with `place_decimals`, enough for the size
// the text is set at (place_decimals).
struct NumberWriter {
  std::string& out;
  int place_decimals = 3;
  bool finite = true;

  void number(double value, int decimals) {
    if (!append_fixed(out, value, decimals)) finite = false;
  }
  void numbers(std::initializer_list<double> values, int decimals) {
    if (!append_fixed_numbers(out, values, decimals)) finite = false;
  }
  void text(std::string_view s) { out += s; }
};

bool is_right_to_left_class(int bidi_class) {
  return bidi_class == ZelExtract::kBidiR || bidi_class == ZelExtract::kBidiAL ||
         bidi_class == ZelExtract::kBidiRLE || bidi_class == ZelExtract::kBidiRLO;
}

bool has_right_to_left(const std::vector<uint32_t>& code_points) {
  for (const uint32_t cp : code_points)
    if (is_right_to_left_class(ZelExtract::bidi_class_of(cp))) return true;
  return false;
}

// The resource name a glyph is shown with. Only slots embedded in this call
// (every slot the resolve pass marked used) are named in the pages' /Font
// dictionaries; a name left from an earlier call must never be written.
// Below this size each line is one text object (TJ) rather than one per
// glyph: PDFium breaks glyphs placed one by one into lines of their own at
// such sizes.
constexpr float kSmallestGlyphByGlyphSize = 4.0f;
// Enough for the smallest size drawn (kSmallestDrawableSize) and the
// narrowing of a line to it.
constexpr int kMostPlaceDecimals = 8;

const std::string* glyph_font_name(const PositionedGlyph& glyph, const FontSlot& primary) {
  const FontSlot* slot = glyph.slot ? glyph.slot : &primary;
  if (!slot->used || slot->resource_name.empty()) return nullptr;
  return &slot->resource_name;
}

const FontSlot& glyph_slot(const PositionedGlyph& glyph, const FontSlot& primary) {
  return glyph.slot ? *glyph.slot : primary;
}

// The page workers lay out without recording: the slots' glyph_text maps
// stay as their ToUnicode maps were written.
std::vector<LayoutLine> layout_locked(const TextContentContext& context, const std::string& text,
                                      const SlotResolver& resolver, float size, float max_width) {
  std::lock_guard<std::mutex> lock(context.shaping_mutex);
  return layout_text_lines(text, resolver, size, max_width, false);
}

// Consecutive glyphs of a line (visual order) shown as one piece of content:
// [begin, end) in one font at one bidi level, either read back through the
// ToUnicode map or wrapped in marked content with /ActualText.
struct LinePiece {
  size_t begin = 0, end = 0;
  const std::string* font = nullptr;
  bool right_to_left = false;
  bool needs_actual_text = false;
};

// The pieces of one line, and whether the line can be written glyph by
// glyph, each glyph with its own text matrix, as text insertion always has:
// only when every cluster is one glyph that the map reads back. Readers put
// separately placed glyphs in order by where they stand, which marks and
// reordered signs (placed over or before their letters) do not survive.
struct LinePlan {
  std::vector<LinePiece> pieces;
  bool glyph_by_glyph = true;
};

// One cluster of a line: its glyphs [begin, end) in visual order.
struct LineCluster {
  size_t begin = 0, end = 0;
  const std::string* font = nullptr;
  bool right_to_left = false;
  bool needs_actual_text = false;
};

// Which clusters need /ActualText: those the map cannot read back, and every
// cluster of several glyphs (a letter with marks, a split vowel sign).
// Readers take a mark that shaping moved away from the pen for a gap
// between words, or, raised or lowered, for a line of its own; inside a
// sequence of its cluster it stays with its letter. A right-to-left
// cluster's glyphs are shown letter first (piece_order), so that no line
// starts with a mark.
// False when a glyph cannot be written (a font not embedded in this call,
// or an id beyond the two-byte codes).
bool line_clusters(const LayoutLine& line, const FontSlot& primary, const std::vector<uint32_t>& code_points,
                   std::vector<LineCluster>& clusters) {
  clusters.clear();
  const std::vector<PositionedGlyph>& glyphs = line.glyphs;
  for (size_t i = 0; i < glyphs.size();) {
    size_t j = i + 1;
    while (j < glyphs.size() && glyphs[j].cluster == glyphs[i].cluster && glyphs[j].slot == glyphs[i].slot) ++j;
    const std::string* font = glyph_font_name(glyphs[i], primary);
    // Two-byte codes under Identity-H: a larger id cannot be shown.
    for (size_t k = i; k < j; ++k)
      if (!font || glyphs[k].glyph_id > 0xFFFF || glyph_font_name(glyphs[k], primary) != font) return false;
    const bool rtl = (glyphs[i].level & 1) != 0;
    const bool reads_back = reads_back_through_map(&glyphs[i], j - i, code_points, rtl);
    clusters.push_back({i, j, font, rtl, !reads_back || j - i > 1});
    i = j;
  }
  return true;
}

// Where each glyph of a line is drawn along it, from the line's start in
// shaping's points: the pen before it and where it starts (the pen plus
// its offset), what readers order and measure text by.
struct GlyphSpan {
  float pen = 0;
  float start = 0;
};

std::vector<GlyphSpan> glyph_spans(const LayoutLine& line) {
  std::vector<GlyphSpan> spans(line.glyphs.size());
  float pen = 0;
  for (size_t k = 0; k < line.glyphs.size(); ++k) {
    spans[k] = {pen, pen + line.glyphs[k].x_offset};
    pen += line.glyphs[k].x_advance;
  }
  return spans;
}

// Decimals for the sizes and places of text set at `size`: three (what
// insertion has always written), more for small text, so that rounding
// never moves a glyph by more than a thousandth of the size.
int place_decimals(float size, int least = 3) {
  int decimals = least;
  double step = std::pow(10.0, -least);
  while (decimals < kMostPlaceDecimals && step > static_cast<double>(size) / 500.0) {
    ++decimals;
    step /= 10;
  }
  return decimals;
}

// Gaps narrower than this part of the font size between the end of a
// sequence's last glyph and the next glyph read as no gap.
constexpr float kSequenceGap = 0.05f;

// Whether a glyph draws anything: a space, or an empty glyph of a font
// without the character, does not. Reads the font the page workers share,
// so under the shaping lock.
bool glyph_has_ink(const PositionedGlyph& glyph, const FontSlot& primary) {
  const FontSlot& slot = glyph_slot(glyph, primary);
  hb_font_t* font = slot.embedded_hb_font ? slot.embedded_hb_font : slot.hb_font;
  hb_glyph_extents_t extents{};
  if (!font) return true;
  return hb_font_get_glyph_extents(font, glyph.glyph_id, &extents) && extents.width != 0 && extents.height != 0;
}

// Whether the glyphs [begin, end) of a line draw nothing (`ink` is empty
// when every glyph of the line draws).
bool draws_nothing(const std::vector<uint8_t>& ink, size_t begin, size_t end) {
  if (ink.empty()) return false;
  for (size_t k = begin; k < end; ++k)
    if (ink[k]) return false;
  return true;
}

// Whether a left-to-right sequence with /ActualText takes in the cluster
// that follows it, for readers that would otherwise read its text wrong:
// - pdftotext measures a sequence from its first glyph shown to the end of
//   its last, and spreads the text over that: a last glyph that ends short
//   of the next cluster (a mark drawn back over its letter) leaves a gap
//   that reads as a space inside the word;
// - PDFium reads a sequence's text at each of its text objects that does
//   not follow another one of the same sequence in the order of where they
//   start: a sequence drawn at several heights (a subscript, a raised mark)
//   is several text objects, and one that starts at or beyond the next
//   cluster would read the text twice.
bool sequence_takes_in(const LayoutLine& line, const LinePiece& sequence, const LineCluster& cluster,
                       const std::vector<GlyphSpan>& spans, float size) {
  const size_t last = sequence.end - 1;
  if (spans[cluster.begin].pen - (spans[last].start + line.glyphs[last].x_advance) > kSequenceGap * size) return true;
  bool several_heights = false, reaches = false;
  for (size_t k = sequence.begin; k < sequence.end; ++k) {
    several_heights = several_heights || line.glyphs[k].y_offset != line.glyphs[sequence.begin].y_offset;
    reaches = reaches || spans[k].start >= spans[cluster.begin].start;
  }
  return several_heights && reaches;
}

// Pieces of a line: runs of one font and one direction. Each cluster that
// needs /ActualText is a sequence of its own: every reader pairs the text
// of a sequence with the glyphs inside it, so a cluster's text goes with
// that cluster's glyphs alone (a longer text over a run is spread over its
// glyphs by each reader in its own way, and what is left lands at one
// place). Left to right, a sequence takes in what readers need with it
// (sequence_takes_in), and glyphs that draw nothing (`ink`) never stand
// alone beside a sequence: PDFium skips a text object that draws nothing,
// its text with it. On a turned page a left-to-right run with a cluster
// that needs /ActualText is one sequence as a whole: PDFium spreads the
// text of a sequence across a turned line rather than along it, so that
// sequences beside plain text on one turned line read as lines of their
// own.
void plan_line(const LayoutLine& line, const std::vector<LineCluster>& clusters, const std::vector<uint8_t>& ink,
               float size, bool turned, LinePlan& plan) {
  const std::vector<GlyphSpan> spans = glyph_spans(line);
  plan.pieces.clear();
  plan.glyph_by_glyph = true;
  for (size_t i = 0; i < clusters.size();) {
    size_t j = i + 1;
    while (j < clusters.size() && clusters[j].font == clusters[i].font &&
           clusters[j].right_to_left == clusters[i].right_to_left)
      ++j;
    const bool rtl = clusters[i].right_to_left;
    bool run_needs = false;
    for (size_t k = i; k < j; ++k) {
      run_needs = run_needs || clusters[k].needs_actual_text;
      if (clusters[k].needs_actual_text || clusters[k].end - clusters[k].begin > 1) plan.glyph_by_glyph = false;
    }
    const bool whole_run = turned && !rtl && run_needs;
    for (size_t k = i; k < j; ++k) {
      const LineCluster& cluster = clusters[k];
      const bool needs = whole_run || cluster.needs_actual_text;
      LinePiece* last = k > i ? &plan.pieces.back() : nullptr;
      bool joins = last && (whole_run || (!last->needs_actual_text && !needs));
      if (last && !joins && !rtl) {
        joins = draws_nothing(ink, last->begin, last->end) || draws_nothing(ink, cluster.begin, cluster.end) ||
                (last->needs_actual_text && sequence_takes_in(line, *last, cluster, spans, size));
      }
      if (joins) {
        last->end = cluster.end;
        last->needs_actual_text = last->needs_actual_text || needs;
      } else {
        plan.pieces.push_back({cluster.begin, cluster.end, cluster.font, rtl, needs});
      }
    }
    i = j;
  }
}

// The plans of a request's lines; false when a glyph cannot be written.
bool plan_lines(const std::vector<LayoutLine>& lines, const FontSlot& primary, const std::vector<uint32_t>& code_points,
                float size, bool turned, std::mutex& shaping_mutex, std::vector<LinePlan>& plans) {
  std::vector<std::vector<LineCluster>> clusters(lines.size());
  std::vector<std::vector<uint8_t>> ink(lines.size());
  bool any_sequence = false;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (!line_clusters(lines[l], primary, code_points, clusters[l])) return false;
    for (const LineCluster& cluster : clusters[l]) any_sequence = any_sequence || cluster.needs_actual_text;
  }
  if (any_sequence) {
    std::lock_guard<std::mutex> lock(shaping_mutex);
    for (size_t l = 0; l < lines.size(); ++l) {
      ink[l].resize(lines[l].glyphs.size());
      for (size_t k = 0; k < lines[l].glyphs.size(); ++k) ink[l][k] = glyph_has_ink(lines[l].glyphs[k], primary) ? 1 : 0;
    }
  }
  plans.assign(lines.size(), {});
  for (size_t l = 0; l < lines.size(); ++l) plan_line(lines[l], clusters[l], ink[l], size, turned, plans[l]);
  return true;
}

void write_font(NumberWriter& write, const std::string& font, float size, const std::string*& last_font) {
  if (last_font && font == *last_font) return;
  write.text(font);
  write.text(" ");
  write.number(size, write.place_decimals);
  write.text(" Tf\n");
  last_font = &font;
}

// Glyph space to user space at display point (x, y): text runs along the
// frame, horizontally scaled by hl and sheared for synthetic italic. On a
// page shown as stored this is the text matrix insertion has always written.
void write_text_matrix(NumberWriter& write, const TextFrame& frame, float hl, float shear, float x, float y,
                       const InsertMatrix& to_user) {
  const auto [X, Y] = transform_point(x, y, to_user);
  // A narrowing by fit spacing keeps its precision however small it is.
  const int scale_decimals = place_decimals(hl, 4);
  if (!frame.turned) {
    write.number(hl, scale_decimals);
    write.text(" 0 ");
    write.number(shear, 4);
    write.text(" 1 ");
  } else {
    write.numbers({hl * frame.along_x, hl * frame.along_y, shear * frame.along_x + frame.up_x,
                   shear * frame.along_y + frame.up_y},
                  scale_decimals);
    write.text(" ");
  }
  write.numbers({X, Y}, write.place_decimals);
  write.text(" Tm\n");
}

std::string glyph_code(uint32_t glyph_id) {
  char code[8];
  std::snprintf(code, sizeof(code), "%04X", static_cast<unsigned>(glyph_id));
  return code;
}

// Where a glyph of a line is drawn, in display space: its pen position along
// the line plus its shaping offsets.
struct GlyphPlace {
  float x = 0;     // pen + x offset
  float rise = 0;  // y offset, upward
  float pen_after = 0;  // the pen after the glyph's advance
};

// Differences below this many thousandths of the font size between where
// shaping puts a glyph and where the widths /W gives put it (rounding of the
// widths to whole thousandths) are carried to the next glyph instead of
// written: the position is never off by more, and glyphs follow each other
// in one string.
constexpr float kAdjustTolerance = 1.0f;

// The order a piece's glyphs are shown in, cluster by cluster in visual
// order. Inside a cluster that needs /ActualText the glyphs go left to right
// when they follow each other without adjustment (one string, which readers
// pair with the cluster's text as a whole), otherwise in the order of the
// text they stand for (a vowel sign drawn before its consonant after it, a
// right-to-left cluster right to left): readers pair each string with the
// text in stream order, and so pair each glyph with its own characters. A
// glyph that stands for nothing (a cluster drawn with more glyphs than it
// has characters) goes last in its cluster.
std::vector<size_t> piece_order(const LayoutLine& line, const LinePiece& piece, const std::vector<GlyphPlace>& places,
                                const std::vector<int>& widths, float size, float hl) {
  std::vector<size_t> order;
  for (size_t k = piece.begin; k < piece.end; ++k) order.push_back(k);
  if (!piece.needs_actual_text) return order;
  auto text_position = [&line](size_t k) {
    const PositionedGlyph& g = line.glyphs[k];
    return g.share_count == 0 ? uint64_t{g.cluster_end} * 2 - 1 : uint64_t{g.share_first} * 2;
  };
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && line.glyphs[order[j]].cluster == line.glyphs[order[i]].cluster) ++j;
    bool one_string = true;
    for (size_t k = i + 1; k < j && one_string; ++k) {
      const size_t a = order[k - 1], b = order[k];
      const float gap = (places[a].x + static_cast<float>(widths[a]) * size / 1000.0f * hl - places[b].x) / hl;
      one_string = std::fabs(gap * 1000.0f / size) < kAdjustTolerance && places[a].rise == places[b].rise;
    }
    // Right to left, a mark shown ahead of its letter would be read as the
    // letter's: the letter goes first whatever the strings.
    if (!one_string || piece.right_to_left)
      std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j),
                       [&](size_t a, size_t b) { return text_position(a) < text_position(b); });
    i = j;
  }
  return order;
}

// One glyph as TJ shows it: the adjustment before it (0 for none), in
// thousandths of the font size, and its rise.
struct ShownStep {
  size_t glyph = 0;
  float adjust = 0;
  float rise = 0;
};

// A run of clusters shown together: steps [begin, end), and the adjustment
// after them that brings the pen to their end (0 for none).
struct ShownSequence {
  size_t begin = 0, end = 0;
  float end_adjust = 0;
};

// Readers measure each sequence of marked content with /ActualText from its
// first glyph to its last. So a sequence ends wherever an adjustment or a
// change of rise falls between two clusters, and then moves the pen on to
// its own end, where the next cluster starts: the next sequence starts
// without an adjustment. Pieces without /ActualText are one sequence.
std::vector<ShownSequence> shown_sequences(const LayoutLine& line, const LinePiece& piece,
                                           const std::vector<size_t>& order, const std::vector<GlyphPlace>& places,
                                           const std::vector<int>& widths, float size, float hl, float origin,
                                           bool split, std::vector<ShownStep>& steps) {
  std::vector<ShownSequence> sequences;
  steps.clear();
  float pen = 0;  // text space, before horizontal scaling, as readers track it
  float seq_end = -INFINITY;
  auto close = [&]() {
    ShownSequence& seq = sequences.back();
    seq.end = steps.size();
    if (!piece.needs_actual_text) return;
    const float adjust = (pen - (seq_end - origin) / hl) * 1000.0f / size;
    if (std::fabs(adjust) >= kAdjustTolerance) {
      seq.end_adjust = adjust;
      pen -= adjust * size / 1000.0f;
    }
  };
  for (size_t i = 0; i < order.size(); ++i) {
    const size_t k = order[i];
    const float target = (places[k].x - origin) / hl;
    float adjust = (pen - target) * 1000.0f / size;
    if (std::fabs(adjust) < kAdjustTolerance) adjust = 0;
    const bool new_cluster = i > 0 && line.glyphs[k].cluster != line.glyphs[order[i - 1]].cluster;
    const bool breaks = adjust != 0 || (i > 0 && places[k].rise != places[order[i - 1]].rise);
    if (i == 0 || (split && piece.needs_actual_text && new_cluster && breaks)) {
      if (i > 0) {
        close();
        adjust = (pen - target) * 1000.0f / size;
        if (std::fabs(adjust) < kAdjustTolerance) adjust = 0;
      }
      sequences.push_back({steps.size(), steps.size(), 0});
      seq_end = -INFINITY;
    }
    pen = pen - adjust * size / 1000.0f + static_cast<float>(widths[k]) * size / 1000.0f;
    seq_end = std::max(seq_end, places[k].pen_after);
    steps.push_back({k, adjust, places[k].rise});
  }
  if (!sequences.empty()) close();
  return sequences;
}

// The clusters a sequence shows, as ranges of the laid out text.
std::vector<ClusterRange> sequence_clusters(const LayoutLine& line, const std::vector<ShownStep>& steps,
                                            const ShownSequence& seq) {
  std::vector<ClusterRange> clusters;
  for (size_t i = seq.begin; i < seq.end; ++i) {
    const PositionedGlyph& g = line.glyphs[steps[i].glyph];
    clusters.emplace_back(g.cluster, g.cluster_end);
  }
  return clusters;
}

// One piece as one text object: one text matrix at the first glyph shown,
// then TJ with the adjustments that put every glyph where shaping placed it
// (positions are tracked with the widths /W gives, which are what readers
// and renderers advance by; glyphs that follow without adjustment share one
// string). A change of vertical offset closes the TJ and sets the text rise.
// A piece that needs /ActualText is shown in marked-content sequences, each
// with the text of its clusters: a left-to-right piece in one, left to
// right (readers measure a sequence from its first glyph shown to its last,
// and put a run shown left to right in its place on the line), a
// right-to-left one cluster by cluster as piece_order puts them, a sequence
// ending wherever an adjustment falls between two clusters.
void write_piece_as_tj(NumberWriter& write, const LayoutLine& line, const LinePiece& piece,
                       const std::vector<uint32_t>& code_points, const std::vector<GlyphPlace>& places,
                       const std::vector<int>& widths, float size, float hl, float shear, float base,
                       const TextFrame& frame, const InsertMatrix& to_user) {
  std::vector<size_t> order;
  for (size_t k = piece.begin; k < piece.end; ++k) order.push_back(k);
  std::vector<ShownStep> steps;
  std::vector<ShownSequence> sequences =
      shown_sequences(line, piece, order, places, widths, size, hl, places[order.front()].x, false, steps);
  // Right to left, readers put each character where its glyph stands, so
  // the glyphs are always shown in the order of their text.
  if (piece.needs_actual_text && piece.right_to_left) {
    order = piece_order(line, piece, places, widths, size, hl);
    sequences = shown_sequences(line, piece, order, places, widths, size, hl, places[order.front()].x, true, steps);
  }
  const float origin = places[order.front()].x;

  write_text_matrix(write, frame, hl, shear, origin, base, to_user);
  float rise = 0;
  for (const ShownSequence& seq : sequences) {
    std::string actual_text;
    if (piece.needs_actual_text) actual_text = actual_text_string(code_points, sequence_clusters(line, steps, seq));
    if (!actual_text.empty()) write.text("/Span << /ActualText " + actual_text + " >> BDC\n");
    bool array_open = false, string_open = false;
    for (size_t i = seq.begin; i < seq.end; ++i) {
      const ShownStep& step = steps[i];
      if (step.rise != rise) {
        if (string_open) write.text(">");
        if (array_open) write.text("] TJ\n");
        array_open = string_open = false;
        write.number(step.rise, write.place_decimals);
        write.text(" Ts\n");
        rise = step.rise;
      }
      if (!array_open) write.text("[");
      array_open = true;
      if (step.adjust != 0) {
        if (string_open) write.text(">");
        string_open = false;
        write.number(step.adjust, 3);
      }
      if (!string_open) write.text("<");
      string_open = true;
      write.text(glyph_code(line.glyphs[step.glyph].glyph_id));
    }
    if (string_open) write.text(">");
    if (seq.end_adjust != 0) {
      if (!array_open) write.text("[");
      array_open = true;
      write.number(seq.end_adjust, 3);
    }
    if (array_open) write.text("] TJ\n");
    if (!actual_text.empty()) write.text("EMC\n");
  }
  if (rise != 0) write.text("0 Ts\n");
}

// The horizontal scaling that fits a line too wide for its box, its slant
// (`lean`, points, both sides) taken in: 0 or below when the slant alone
// fills it.
float narrowing(const LayoutLine& line, float w, float lean) { return (w - lean) / line.width; }

// The narrowest scaling fit spacing gives any line (1 when it narrows
// none): too wide lines are narrowed, the slant of synthesised italic taken
// in (narrowing does not shorten it), so their glyphs are as wide as text
// set at the size times the narrowing.
float narrowest_scaling(const std::vector<LayoutLine>& lines, bool fit_spacing, float w, float lean) {
  float narrowest = 1.0f;
  if (fit_spacing)
    for (const LayoutLine& line : lines)
      if (line.width + lean > w && line.width > 0) narrowest = std::min(narrowest, narrowing(line, w, lean));
  return narrowest;
}

// The widths /W gives the glyphs of each line written as TJ (none for a
// line written glyph by glyph). A turned page shows every line as TJ:
// readers put glyphs placed one by one along a turned baseline on lines of
// their own; so does text too small to place glyph by glyph. The widths are
// read from the fonts the page workers share, so under the lock.
std::vector<std::vector<int>> tj_glyph_widths(const std::vector<LayoutLine>& lines, std::vector<LinePlan>& plans,
                                              const FontSlot& primary, bool turned, float size,
                                              std::mutex& shaping_mutex) {
  std::vector<std::vector<int>> widths(lines.size());
  bool any_tj = false;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (turned || size < kSmallestGlyphByGlyphSize) plans[l].glyph_by_glyph = false;
    if (!plans[l].glyph_by_glyph) any_tj = true;
  }
  if (!any_tj) return widths;
  std::lock_guard<std::mutex> lock(shaping_mutex);
  for (size_t l = 0; l < lines.size(); ++l) {
    if (plans[l].glyph_by_glyph) continue;
    widths[l].assign(lines[l].glyphs.size(), 0);
    for (size_t k = 0; k < lines[l].glyphs.size(); ++k) {
      const FontSlot& slot = glyph_slot(lines[l].glyphs[k], primary);
      widths[l][k] = pdf_glyph_width(slot.embedded_face ? slot.embedded_face : slot.face, lines[l].glyphs[k].glyph_id);
    }
  }
  return widths;
}

// What writing the lines of one request keeps from line to line.
struct RequestWriting {
  NumberWriter& write;
  const TextInsertRequest& request;
  const FontSlot& primary;
  const TextFrame& frame;
  const InsertMatrix& to_user;
  const std::vector<uint32_t>& laid_out;  // the code points layout numbers its clusters in
  float size = 0.f;
  float r = 0.f, g = 0.f, b = 0.f;
  bool stroking = false;  // "2 Tr" in force
  const std::string* last_font = nullptr;
  std::vector<GlyphPlace> places{};
};

// Synthesised bold: the glyphs stroked in the fill colour as well as
// filled, or no longer.
void set_synthetic_bold(RequestWriting& w, bool fake_bold) {
  if (fake_bold == w.stroking) return;
  if (fake_bold) {
    w.write.text("2 Tr\n");
    w.write.numbers({w.r, w.g, w.b}, 3);
    w.write.text(" RG\n");
    w.write.number(w.size * 0.03f, std::max(4, w.write.place_decimals));
    w.write.text(" w\n");
  } else {
    w.write.text("0 Tr\n");
  }
  w.stroking = fake_bold;
}

// One line from `x` on its baseline `base`, each glyph's advance scaled by
// `hl`. Bold and italic are synthesised for the glyphs of each font that
// lacks the style itself, so a run set in a fallback font gets what it
// needs whatever the request's first font is. A piece holds the glyphs of
// one font, so it is styled as a whole.
void write_request_line(RequestWriting& w, const LayoutLine& line, const LinePlan& plan,
                        const std::vector<int>& widths, float x, float hl, float base) {
  w.places.resize(line.glyphs.size());
  for (size_t k = 0; k < line.glyphs.size(); ++k) {
    w.places[k] = {x + line.glyphs[k].x_offset, line.glyphs[k].y_offset, x + hl * line.glyphs[k].x_advance};
    x += hl * line.glyphs[k].x_advance;
  }
  for (const LinePiece& piece : plan.pieces) {
    if (piece.begin >= piece.end) continue;
    const FontSlot& slot = glyph_slot(line.glyphs[piece.begin], w.primary);
    set_synthetic_bold(w, w.request.bold && !slot.bold);
    const float shear = w.request.italic && !slot.italic ? kSyntheticItalicShear : 0.0f;
    write_font(w.write, *piece.font, w.size, w.last_font);
    if (plan.glyph_by_glyph) {
      for (size_t k = piece.begin; k < piece.end; ++k) {
        // Shaping offsets grow upward, display y grows downward.
        write_text_matrix(w.write, w.frame, hl, shear, w.places[k].x, base - w.places[k].rise, w.to_user);
        w.write.text("<" + glyph_code(line.glyphs[k].glyph_id) + "> Tj\n");
      }
      continue;
    }
    write_piece_as_tj(w.write, line, piece, w.laid_out, w.places, widths, w.size, hl, shear, base, w.frame,
                      w.to_user);
  }
}

}  // namespace

std::string request_content_text(const TextInsertRequest& request, FontSlot* primary,
                                  const TextContentContext& context, const InsertMatrix& to_user,
                                  std::optional<UndrawableText>* undrawable) {
  if (!primary) return {};
  if (!all_finite({request.x0, request.y0, request.x1, request.y1, request.size})) return {};
  // A size of 0 draws nothing visible and a negative one mirrors the glyphs.
  if (!(request.size > 0)) return {};
  const float w = request.x1 - request.x0;
  const float h = request.y1 - request.y0;
  if (!(w > 0) || !(h > 0)) return {};

  const PreparedText prepared = prepare_request_text(request.text);
  const SlotResolver resolver = resolve_slot_lambda(context.fonts, request);
  const float max_width = request.multiline ? w : kUnlimitedLineWidth;
  const FittedText fitted = fit_text_to_box(request, *primary, context.fit_spacing, [&](float at_size) {
    return layout_locked(context, prepared.text, resolver, at_size, max_width);
  });
  const std::vector<LayoutLine>& lines = fitted.lines;
  if (lines.empty()) return {};
  const float size = fitted.size;
  // Synthesised italic leans the ascent right of the advances and the
  // descent left of them: each line starts `slant_lead` inside its box.
  const float overhang = fitted.slant_overhang;
  const float lean = fitted.slant_overhang + fitted.slant_lead;
  const float narrowest = narrowest_scaling(lines, context.fit_spacing, w, lean);
  if (narrowest > 0 && !(size * narrowest >= kSmallestDrawableSize)) {
    if (undrawable) *undrawable = UndrawableText{0, size * narrowest, 1.0f};
    return {};
  }
  if (!(narrowest >= kNarrowestScale)) {
    if (undrawable) *undrawable = UndrawableText{0, size, narrowest};
    return {};
  }
  float base = fitted.first_baseline;
  // Layout numbers its clusters in the text it was given.
  const std::vector<uint32_t> laid_out = decode_utf8_lenient(prepared.text);
  const TextFrame frame = text_frame(to_user);

  // How each line is written: glyph by glyph, or as TJ by the widths /W
  // gives its glyphs.
  std::vector<LinePlan> plans;
  if (!plan_lines(lines, *primary, laid_out, size, frame.turned, context.shaping_mutex, plans)) return {};
  const std::vector<std::vector<int>> widths =
      tj_glyph_widths(lines, plans, *primary, frame.turned, size, context.shaping_mutex);

  std::string out;
  NumberWriter write{out, place_decimals(size)};
  RequestWriting writing{write, request, *primary, frame, to_user, laid_out};
  writing.size = size;
  writing.r = colour_fraction(request.r);
  writing.g = colour_fraction(request.g);
  writing.b = colour_fraction(request.b);
  write.text("BT\n");
  write.numbers({writing.r, writing.g, writing.b}, 3);
  write.text(" rg\n");

  const bool rtl = has_right_to_left(prepared.code_points);
  const float lead = size * 1.2f;
  for (size_t l = 0; l < lines.size(); ++l) {
    const LayoutLine& line = lines[l];
    float x = request.x0 + fitted.slant_lead;
    if (rtl && line.width + lean < w) x = request.x1 - line.width - overhang;
    // Fit spacing narrows each line that is too wide, and only those.
    float hl = 1.0f;
    if (context.fit_spacing && line.width + lean > w && line.width > 0) hl = narrowing(line, w, lean);
    write_request_line(writing, line, plans[l], widths[l], x, hl, base);
    base += lead;
  }
  if (writing.stroking) write.text("0 Tr\n");
  write.text("ET\n");
  if (!write.finite) return {};
  return out;
}

std::string text_page_content(const std::vector<TextInsertRequest>& requests,
                              const std::vector<FontSlot*>& primaries, const TextContentContext& context,
                              const InsertMatrix& to_user, std::vector<size_t>* drawn,
                              std::optional<UndrawableText>* undrawable) {
  std::string out = kTextContentHead;
  for (size_t i = 0; i < requests.size(); ++i) {
    std::optional<UndrawableText> why;
    const std::string text = request_content_text(requests[i], i < primaries.size() ? primaries[i] : nullptr,
                                                  context, to_user, &why);
    if (why) why->item = i;
    if (undrawable && why && !*undrawable) *undrawable = why;
    if (drawn && !text.empty()) drawn->push_back(i);
    out += text;
  }
  out += "Q\n";
  return out;
}

}  // namespace Zelvarn
