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
struct NumberWriter {
  std::string& out;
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

// Which clusters need /ActualText: those the map cannot read back, and in
// left-to-right text also every cluster of several glyphs (a letter with
// marks, a split vowel sign): readers take a mark that shaping moved away
// from the pen for a gap between words. Right-to-left letters with marks
// that the map reads back stay without: readers turn right-to-left
// replacement text around as if it were drawn, so it cannot come back right
// from them, while the glyphs in visual order do.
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
    clusters.push_back({i, j, font, rtl, !reads_back || (!rtl && j - i > 1)});
    i = j;
  }
  return true;
}

// Pieces of a line: runs of one font and one direction. A left-to-right
// run with any cluster that needs /ActualText is wrapped whole (its words
// and spaces come back as one text); in a right-to-left run only the
// clusters that need it are, each on its own: shown right to left in the
// order of their text, a longer stretch would move the pen back across
// letters that readers then take for the start of another line.
bool plan_line(const LayoutLine& line, const FontSlot& primary, const std::vector<uint32_t>& code_points,
               LinePlan& plan) {
  std::vector<LineCluster> clusters;
  if (!line_clusters(line, primary, code_points, clusters)) return false;
  plan.pieces.clear();
  plan.glyph_by_glyph = true;
  for (size_t i = 0; i < clusters.size();) {
    size_t j = i + 1;
    while (j < clusters.size() && clusters[j].font == clusters[i].font &&
           clusters[j].right_to_left == clusters[i].right_to_left)
      ++j;
    bool run_needs = false;
    for (size_t k = i; k < j; ++k) {
      run_needs = run_needs || clusters[k].needs_actual_text;
      if (clusters[k].needs_actual_text || clusters[k].end - clusters[k].begin > 1) plan.glyph_by_glyph = false;
    }
    for (size_t k = i; k < j; ++k) {
      const bool rtl = clusters[k].right_to_left;
      const bool needs = rtl ? clusters[k].needs_actual_text : run_needs;
      LinePiece* last = plan.pieces.empty() ? nullptr : &plan.pieces.back();
      // Right to left, each cluster that needs it has a sequence of its own.
      if (last && k > i && last->needs_actual_text == needs && !(rtl && needs)) {
        last->end = clusters[k].end;
      } else {
        plan.pieces.push_back({clusters[k].begin, clusters[k].end, clusters[k].font, clusters[k].right_to_left, needs});
      }
    }
    i = j;
  }
  return true;
}

void write_font(NumberWriter& write, const std::string& font, float size, const std::string*& last_font) {
  if (last_font && font == *last_font) return;
  write.text(font);
  write.text(" ");
  write.number(size, 3);
  write.text(" Tf\n");
  last_font = &font;
}

// Glyph space to user space at display point (x, y): text runs along the
// frame, horizontally scaled by hl and sheared for synthetic italic. On a
// page shown as stored this is the text matrix insertion has always written.
void write_text_matrix(NumberWriter& write, const TextFrame& frame, float hl, float shear, float x, float y,
                       const InsertMatrix& to_user) {
  const auto [X, Y] = transform_point(x, y, to_user);
  if (!frame.turned) {
    write.number(hl, 4);
    write.text(" 0 ");
    write.number(shear, 4);
    write.text(" 1 ");
  } else {
    write.numbers({hl * frame.along_x, hl * frame.along_y, shear * frame.along_x + frame.up_x,
                   shear * frame.along_y + frame.up_y},
                  4);
    write.text(" ");
  }
  write.numbers({X, Y}, 3);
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

// The order a piece's glyphs are shown in. Glyphs that need /ActualText go
// in the order of the text they stand for (a vowel sign drawn before its
// consonant comes after it, a right-to-left cluster right to left): readers
// that pair shown glyphs with the replacement text in stream order then pair
// each glyph with its own characters. A glyph that stands for nothing (a
// cluster drawn with more glyphs than it has characters) goes last, so that
// it cannot shift the pairing of the glyphs after it. Other pieces go left
// to right.
std::vector<size_t> piece_order(const LayoutLine& line, const LinePiece& piece) {
  std::vector<size_t> order;
  for (size_t k = piece.begin; k < piece.end; ++k) order.push_back(k);
  if (!piece.needs_actual_text) return order;
  auto text_position = [&line](size_t k) {
    const PositionedGlyph& g = line.glyphs[k];
    return g.share_count == 0 ? UINT64_MAX : uint64_t{g.share_first};
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return text_position(a) < text_position(b); });
  return order;
}

// One piece as a single text object: one text matrix at the first glyph
// shown, then TJ with the adjustments that put every glyph where shaping
// placed it (positions are tracked with the widths /W gives, which are what
// readers and renderers advance by; glyphs that follow without adjustment
// share one string). A change of vertical offset closes the TJ and sets the
// text rise.
void write_piece_as_tj(NumberWriter& write, const LayoutLine& line, const LinePiece& piece,
                       const std::vector<GlyphPlace>& places, const std::vector<int>& widths, float size, float hl,
                       float shear, float base, const TextFrame& frame, const InsertMatrix& to_user) {
  const std::vector<size_t> order = piece_order(line, piece);
  const float origin = places[order.front()].x;
  write_text_matrix(write, frame, hl, shear, origin, base, to_user);
  float pen = 0;  // text space, before horizontal scaling
  float rise = 0;
  bool array_open = false, string_open = false;
  for (const size_t k : order) {
    if (places[k].rise != rise) {
      if (string_open) write.text(">");
      if (array_open) write.text("] TJ\n");
      array_open = string_open = false;
      write.number(places[k].rise, 3);
      write.text(" Ts\n");
      rise = places[k].rise;
    }
    if (!array_open) write.text("[");
    array_open = true;
    const float target = (places[k].x - origin) / hl;
    const float adjust = (pen - target) * 1000.0f / size;
    if (std::fabs(adjust) >= 0.0005f) {
      if (string_open) write.text(">");
      string_open = false;
      write.number(adjust, 3);
    }
    if (!string_open) write.text("<");
    string_open = true;
    write.text(glyph_code(line.glyphs[k].glyph_id));
    pen = target + static_cast<float>(widths[k]) * size / 1000.0f;
  }
  // Shown out of visual order, the pen ends inside the piece: move it to the
  // piece's end, where what follows starts and where readers put the rest
  // of the replacement text.
  if (piece.needs_actual_text) {
    const float adjust = (pen - (places[piece.end - 1].pen_after - origin) / hl) * 1000.0f / size;
    if (std::fabs(adjust) >= 0.0005f) {
      if (string_open) write.text(">");
      string_open = false;
      if (!array_open) write.text("[");
      array_open = true;
      write.number(adjust, 3);
    }
  }
  if (string_open) write.text(">");
  if (array_open) write.text("] TJ\n");
  if (rise != 0) write.text("0 Ts\n");
}

}  // namespace

std::string request_content_text(const TextInsertRequest& request, FontSlot* primary,
                                  const TextContentContext& context, const InsertMatrix& to_user) {
  if (!primary) return {};
  if (!all_finite({request.x0, request.y0, request.x1, request.y1, request.size})) return {};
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
  float base = fitted.first_baseline;
  // Layout numbers its clusters in the text it was given.
  const std::vector<uint32_t> laid_out = decode_utf8_lenient(prepared.text);
  const TextFrame frame = text_frame(to_user);

  // How each line is written. A turned page shows every line as TJ: readers
  // put glyphs placed one by one along a turned baseline on lines of their
  // own. TJ places glyphs by the widths /W gives them, read from the fonts
  // the page workers share, so under the lock.
  std::vector<LinePlan> plans(lines.size());
  std::vector<std::vector<int>> widths(lines.size());
  bool any_tj = false;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (!plan_line(lines[l], *primary, laid_out, plans[l])) return {};
    if (frame.turned) plans[l].glyph_by_glyph = false;
    if (!plans[l].glyph_by_glyph) any_tj = true;
  }
  if (any_tj) {
    std::lock_guard<std::mutex> lock(context.shaping_mutex);
    for (size_t l = 0; l < lines.size(); ++l) {
      if (plans[l].glyph_by_glyph) continue;
      widths[l].assign(lines[l].glyphs.size(), 0);
      for (size_t k = 0; k < lines[l].glyphs.size(); ++k) {
        const FontSlot& slot = glyph_slot(lines[l].glyphs[k], *primary);
        widths[l][k] = pdf_glyph_width(slot.embedded_face ? slot.embedded_face : slot.face, lines[l].glyphs[k].glyph_id);
      }
    }
  }

  std::string out;
  NumberWriter write{out};
  const float r = static_cast<float>(request.r) / 255.0f;
  const float g = static_cast<float>(request.g) / 255.0f;
  const float b = static_cast<float>(request.b) / 255.0f;
  write.text("BT\n");
  write.numbers({r, g, b}, 3);
  write.text(" rg\n");

  const bool fake_italic = request.italic && !primary->italic;
  const bool fake_bold = request.bold && !primary->bold;
  if (fake_bold) {
    write.text("2 Tr\n");
    write.numbers({r, g, b}, 3);
    write.text(" RG\n");
    write.number(size * 0.03f, 4);
    write.text(" w\n");
  }
  const float shear = fake_italic ? 0.2125f : 0.0f;
  const bool rtl = has_right_to_left(prepared.code_points);
  const float lead = size * 1.2f;

  const std::string* last_font = nullptr;
  std::vector<GlyphPlace> places;
  for (size_t l = 0; l < lines.size(); ++l) {
    const LayoutLine& line = lines[l];
    float x = request.x0;
    if (rtl && line.width < w) x = request.x1 - line.width;
    // Fit spacing narrows each line that is too wide, and only those.
    float hl = 1.0f;
    if (context.fit_spacing && line.width > w && line.width > 0) hl = w / line.width;
    places.resize(line.glyphs.size());
    for (size_t k = 0; k < line.glyphs.size(); ++k) {
      places[k] = {x + line.glyphs[k].x_offset, line.glyphs[k].y_offset, x + hl * line.glyphs[k].x_advance};
      x += hl * line.glyphs[k].x_advance;
    }
    for (const LinePiece& piece : plans[l].pieces) {
      write_font(write, *piece.font, size, last_font);
      if (plans[l].glyph_by_glyph) {
        for (size_t k = piece.begin; k < piece.end; ++k) {
          // Shaping offsets grow upward, display y grows downward.
          write_text_matrix(write, frame, hl, shear, places[k].x, base - places[k].rise, to_user);
          write.text("<" + glyph_code(line.glyphs[k].glyph_id) + "> Tj\n");
        }
        continue;
      }
      std::string actual_text;
      if (piece.needs_actual_text) {
        std::vector<ClusterRange> clusters;
        for (size_t k = piece.begin; k < piece.end; ++k)
          clusters.emplace_back(line.glyphs[k].cluster, line.glyphs[k].cluster_end);
        actual_text = actual_text_string(laid_out, std::move(clusters));
      }
      if (!actual_text.empty()) write.text("/Span << /ActualText " + actual_text + " >> BDC\n");
      write_piece_as_tj(write, line, piece, places, widths[l], size, hl, shear, base, frame, to_user);
      if (!actual_text.empty()) write.text("EMC\n");
    }
    base += lead;
  }
  if (fake_bold) write.text("0 Tr\n");
  write.text("ET\n");
  if (!write.finite) return {};
  return out;
}

std::string text_page_content(const std::vector<TextInsertRequest>& requests,
                              const std::vector<FontSlot*>& primaries, const TextContentContext& context,
                              const InsertMatrix& to_user) {
  std::string out = kTextContentHead;
  for (size_t i = 0; i < requests.size(); ++i)
    out += request_content_text(requests[i], i < primaries.size() ? primaries[i] : nullptr, context, to_user);
  out += "Q\n";
  return out;
}

}  // namespace Zelvarn
