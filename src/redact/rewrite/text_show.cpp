#include "redact/rewrite/text_show.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/glyph_box.h"
#include "redact/tokens/writers.h"

namespace ZelExtract {

namespace {

constexpr int kMaxCodeBytes = 4;

template <typename Table>
const typename Table::mapped_type* find_font(const Table* table, const std::string& name) {
  if (table == nullptr) return nullptr;
  const auto it = table->find(name);
  return it == table->end() ? nullptr : &it->second;
}

uint32_t read_code(const uint8_t* p, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | p[i];
  return value;
}

// Table keys are signed: a code past the int range has no entry of its own.
bool code_key(uint32_t code, int32_t& key) {
  if (code > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
  key = static_cast<int32_t>(code);
  return true;
}

// The font's values that stay the same for every glyph of one show.
struct ShowFont {
  int longest_code = 1;
  const CodeSpaceRanges* ranges = nullptr;
  const ZelGlyphWidths* widths = nullptr;
  float ascent = 0.8f;
  float descent = -0.2f;
  bool vertical = false;
  RedactVerticalFont vertical_defaults;
  // What extraction places a glyph of vertical writing by, for its box.
  const W2MetricsMap* box_w2 = nullptr;
  float default_width = 0.55f;
};

ShowFont show_font(const RedactFontTables& fonts, const std::string& name) {
  ShowFont f;
  int bytes = 1;
  if (const int* n = find_font(fonts.code_bytes, name); n != nullptr && *n > 0) bytes = *n;
  if (const CodeSpaceRangesPtr* r = find_font(fonts.codespaces, name); r != nullptr && *r && !(*r)->empty()) {
    f.ranges = r->get();
    for (const ZelCodeSpaceRange& range : **r) bytes = std::max(bytes, range.byte_count);
  }
  f.longest_code = std::clamp(bytes, 1, kMaxCodeBytes);
  if (const GlyphWidthsPtr* w = find_font(fonts.widths, name); w != nullptr && *w) f.widths = w->get();
  f.default_width = font_default_width(f.widths);
  if (const ZelFontVerticalMetrics* m = find_font(fonts.vertical_metrics, name)) {
    f.ascent = m->ascent;
    f.descent = m->descent;
    f.vertical = m->wmode == 1;
  }
  if (f.vertical) {
    if (const RedactVerticalFont* v = find_font(fonts.vertical_fonts, name)) f.vertical_defaults = *v;
    if (const W2MetricsMapPtr* w2 = find_font(fonts.w2, name); w2 != nullptr && *w2) f.box_w2 = w2->get();
  }
  return f;
}

// The code at `p` with `left` bytes remaining; `length` gets its byte count.
uint32_t next_code(const ShowFont& font, const uint8_t* p, size_t left, int& length) {
  const int k = static_cast<int>(std::min<size_t>(static_cast<size_t>(font.longest_code), left));
  if (k > 1 && font.ranges != nullptr) {
    for (int n = k; n >= 1; --n) {
      const uint32_t value = read_code(p, n);
      for (const ZelCodeSpaceRange& range : *font.ranges) {
        if (code_in_range(range, value, n)) {
          length = n;
          return value;
        }
      }
    }
    length = 1;
    return p[0];
  }
  if (k > 1) {
    length = k;
    return read_code(p, k);
  }
  length = 1;
  return p[0];
}

// Vertical metrics of one code: advance w1, vertical origin (vx, vy).
ZelW2Metrics vertical_glyph_metrics(const ShowFont& font, uint32_t code, float width) {
  ZelW2Metrics m{font.vertical_defaults.w1, width / 2.f, font.vertical_defaults.vy};
  if (const W2MetricsMap* w2 = font.vertical_defaults.w2.get()) {
    int32_t key = 0;
    if (code_key(code, key)) {
      const auto it = w2->find(key);
      if (it != w2->end()) m = it->second;
    }
  }
  return m;
}

// A glyph's box as it is tested: shrunk by a tenth of its width and height
// on every side, so that a rectangle grazing a neighbour leaves it alone.
RedactRect shrunk_by_a_tenth(RedactRect r) {
  const float dx = (r[2] - r[0]) * 0.1f;
  const float dy = (r[3] - r[1]) * 0.1f;
  r[0] += dx;
  r[2] -= dx;
  r[1] += dy;
  r[3] -= dy;
  return r;
}

// The text rendering matrix of one show, less the glyph's own position:
// its linear part is the same for every glyph, and each glyph's origin
// follows from the text matrix's translation.
struct ShowMatrix {
  float a, b, c, d;          // scale × text matrix × CTM, linear part
  float ma, mb, mc, md;      // text matrix × CTM, linear part
  RedactMatrix ctm;

  ShowMatrix(float sx, float sy, const RedactMatrix& tm, const RedactMatrix& ctm_in) : ctm(ctm_in) {
    ma = tm[0] * ctm[0] + tm[1] * ctm[2];
    mb = tm[0] * ctm[1] + tm[1] * ctm[3];
    mc = tm[2] * ctm[0] + tm[3] * ctm[2];
    md = tm[2] * ctm[1] + tm[3] * ctm[3];
    a = sx * ma;
    b = sx * mb;
    c = sy * mc;
    d = sy * md;
  }

  // The band a show's glyphs share: the glyph-space rectangle (x0, y0)-(x1,
  // y1) under [sx 0 0 sy ex ey] × text matrix × CTM, as the bounding box of
  // its four corners.
  RedactRect box(const RedactMatrix& tm, float ex, float ey, float x0, float y0, float x1, float y1) const {
    const float me = tm[4] * ctm[0] + tm[5] * ctm[2] + ctm[4];
    const float mf = tm[4] * ctm[1] + tm[5] * ctm[3] + ctm[5];
    const float e = ex * ma + ey * mc + me;
    const float f = ex * mb + ey * md + mf;
    const float ax0 = x0 * a, ax1 = x1 * a, cy0 = y0 * c, cy1 = y1 * c;
    const float bx0 = x0 * b, bx1 = x1 * b, dy0 = y0 * d, dy1 = y1 * d;
    return {e + std::min(ax0, ax1) + std::min(cy0, cy1), f + std::min(bx0, bx1) + std::min(dy0, dy1),
            e + std::max(ax0, ax1) + std::max(cy0, cy1), f + std::max(bx0, bx1) + std::max(dy0, dy1)};
  }
};

// The box a glyph is tested by: the bounding box of the quad extraction
// reports for it, shrunk.
RedactRect glyph_test_box(const ZelGlyphQuad& q) {
  return shrunk_by_a_tenth({std::min(std::min(q[0], q[2]), std::min(q[4], q[6])),
                           std::min(std::min(q[1], q[3]), std::min(q[5], q[7])),
                           std::max(std::max(q[0], q[2]), std::max(q[4], q[6])),
                           std::max(std::max(q[1], q[3]), std::max(q[5], q[7]))});
}

// How far past its outline a glyph's paint reaches on the page, along the
// page's axes: for a render mode that strokes, the stroke's reach in user
// space (renderers stroke text in user space, not scaled by the text
// matrix; content/stroke_reach.h), mapped by the CTM; nothing otherwise.
struct StrokeReach {
  float x = 0.f, y = 0.f;
};
StrokeReach text_stroke_reach(int render_mode, const ZelStrokeStyle& style, const RedactMatrix& ctm) {
  const bool strokes = render_mode == 1 || render_mode == 2 || render_mode == 5 || render_mode == 6;
  if (!strokes) return {};
  // A glyph's outline is closed: its stroke has joins and no caps.
  ZelStrokeStyle closed = style;
  closed.line_cap = 0;
  const float reach = stroke_reach(closed);
  return {reach * std::hypot(ctm[0], ctm[2]), reach * std::hypot(ctm[1], ctm[3])};
}

RedactRect grown(const RedactRect& r, const StrokeReach& reach) {
  return {r[0] - reach.x, r[1] - reach.y, r[2] + reach.x, r[3] + reach.y};
}

inline bool hits_any(const RedactRect& box, const std::vector<RedactRect>& rects) {
  for (const RedactRect& r : rects) {
    if (rects_meet(box, r)) return true;
  }
  return false;
}

}  // namespace

bool redact_font_is_vertical(const RedactFontTables& fonts, const std::string& font_name) {
  const ZelFontVerticalMetrics* m = find_font(fonts.vertical_metrics, font_name);
  return m != nullptr && m->wmode == 1;
}

RedactTextStateKey redact_text_state_key(const RedactTextState& state, const RedactFontTables& running) {
  const ShowFont font = show_font(redact_state_fonts(state, running), state.font_name);
  RedactTextStateKey key;
  key.widths = font.widths;
  key.ranges = font.ranges;
  key.longest_code = font.longest_code;
  key.ascent = font.ascent;
  key.descent = font.descent;
  key.vertical = font.vertical;
  key.vy = font.vertical_defaults.vy;
  key.w1 = font.vertical_defaults.w1;
  key.w2 = font.vertical_defaults.w2.get();
  key.size = state.size;
  key.tc = state.tc;
  key.tw = state.tw;
  return key;
}

bool redact_text_states_agree(const RedactTextStateKey& a, const RedactTextStateKey& b, uint8_t used) {
  if ((used & kRedactFontFromDo) != 0) {
    RedactTextStateKey font_a = a, font_b = b;
    font_a.tc = font_b.tc = 0.f;
    font_a.tw = font_b.tw = 0.f;
    if (!(font_a == font_b)) return false;
  }
  if ((used & kRedactTcFromDo) != 0 && !(a.tc == b.tc)) return false;
  if ((used & kRedactTwFromDo) != 0 && !(a.tw == b.tw)) return false;
  return true;
}

namespace {

// The elements of a rewritten show as glyphs are kept or removed: the kept
// glyphs' bytes run together into strings, and the removed glyphs'
// displacement (in units of the font size) gathers into one number between
// them.
struct ShowElements {
  std::vector<TJElement> elements;
  std::vector<uint8_t> kept;
  double pending = 0.0;  // displacement of the removed glyphs since the last kept one
  size_t removed_count = 0;

  void flush_kept() {
    if (kept.empty()) return;
    TJElement e;
    e.kind = 0;
    e.bytes = std::move(kept);
    elements.push_back(std::move(e));
    kept.clear();
  }
  void flush_displacement() {
    if (pending == 0.0) return;
    TJElement e;
    e.kind = 1;
    e.number = static_cast<float>(-1000.0 * pending);
    e.removal = true;
    elements.push_back(std::move(e));
    pending = 0.0;
  }
  void keep(const uint8_t* code_bytes, size_t length) {
    flush_displacement();
    kept.insert(kept.end(), code_bytes, code_bytes + length);
  }
  void remove(double displacement) {
    flush_kept();
    pending += displacement;
    ++removed_count;
  }
};

// Whether any glyph of the show may meet a rectangle. Horizontal text whose
// baseline runs along a device axis keeps every glyph box in one band
// across that axis: when no rectangle meets the band, no glyph of the show
// can be removed. The band holds every glyph's box (shrunk as it is tested)
// and, where the font has ink to measure, every glyph's ink as it is tested:
// whole, and grown by the stroke.
bool show_may_meet_rects(const ShowMatrix& matrix, const RedactTextState& state, const ShowFont& font,
                         const ZelFontInk* ink, const StrokeReach& stroke, const std::vector<RedactRect>& rects) {
  const bool along_x = matrix.b == 0.f && matrix.mb == 0.f;
  const bool along_y = matrix.a == 0.f && matrix.ma == 0.f;
  if (font.vertical || (!along_x && !along_y)) return true;
  RedactRect band = shrunk_by_a_tenth(matrix.box(state.tm, 0.f, state.ts, 0.f, font.descent, 0.f, font.ascent));
  if (ink != nullptr) {
    const RedactRect ink_band = grown(matrix.box(state.tm, 0.f, state.ts, 0.f, ink->lowest, 0.f, ink->highest), stroke);
    band = {std::min(band[0], ink_band[0]), std::min(band[1], ink_band[1]), std::max(band[2], ink_band[2]),
            std::max(band[3], ink_band[3])};
  }
  for (const RedactRect& r : rects) {
    if (along_x ? (r[3] >= band[1] && r[1] <= band[3]) : (r[2] >= band[0] && r[0] <= band[2])) return true;
  }
  return false;
}

// One glyph of a show where renderers draw it.
struct ShownGlyph {
  // The glyph's own advance, in units of the font size: a removed glyph is
  // replaced by its advance as renderers take it, which for vertical
  // writing follows /DW2.
  float advance_units = 0.f;
  // Glyph space to the page, for the ink test and the clip's glyphs (glyph
  // space to text space alone when neither needs it).
  RedactMatrix glyph_to_page = kRedactIdentity;
};

ShownGlyph place_glyph(const ShowFont& font, const RedactTextState& state, const RedactMatrix& ctm, uint32_t code,
                       float w, bool to_page) {
  const float size = state.size;
  const float th = state.tz / 100.f;
  ShownGlyph glyph;
  // The origin (text space, from the text position) places its outline
  // where renderers draw it.
  float origin_x = 0.f, origin_y = state.ts;
  if (font.vertical) {
    const ZelW2Metrics v = vertical_glyph_metrics(font, code, w);
    glyph.advance_units = v.w1y;
    origin_x = -v.vx * size * th;
    origin_y = -v.vy * size + state.ts;
  } else {
    glyph.advance_units = w;
  }
  const RedactMatrix glyph_space{size * th, 0.f, 0.f, size, origin_x, origin_y};
  glyph.glyph_to_page = to_page ? concat_matrix(glyph_space, concat_matrix(state.tm, ctm)) : glyph_space;
  return glyph;
}

// Whether the glyph meets a rectangle (`hits` says whether a box on the
// page does): its ink where the font has ink to measure (the outline
// wherever it is drawn, whatever the render mode, and its stroke), else the
// box extraction reports for it (content/glyph_box.h), shrunk.
template <typename Hits>
bool glyph_hits(const ShowFont& font, const RedactTextState& state, const RedactMatrix& ctm, uint32_t code, float w,
                const ShownGlyph& glyph, ZelFontInk* ink, const StrokeReach& stroke, const Hits& hits) {
  const float size = state.size;
  const float th = state.tz / 100.f;
  ZelInkBox ink_box;
  if (ink != nullptr && glyph_ink_box(*ink, code, ink_box)) {
    const RedactRect drawn =
        grown(transform_rect_bbox({ink_box.x0, ink_box.y0, ink_box.x1, ink_box.y1}, glyph.glyph_to_page), stroke);
    return hits(drawn);
  }
  if (font.vertical) {
    const ZelW2Metrics placed = glyph_vertical_metrics(font.box_w2, font.default_width, code);
    const ZelGlyphMatrix trm = vertical_glyph_matrix(size, state.ts, placed, state.tm, ctm);
    return hits(glyph_test_box(glyph_quad(trm, -placed.w1y, true, font.ascent, font.descent)));
  }
  const ZelGlyphMatrix trm = horizontal_glyph_matrix(size, th, state.ts, state.tm, ctm);
  return hits(glyph_test_box(glyph_quad(trm, w, false, font.ascent, font.descent)));
}

// The text position past the glyph: its advance, the character spacing and
// `word` (the word spacing, where it applies).
void advance_text_position(RedactTextState& state, bool vertical, float advance_units, float w, float word) {
  const float size = state.size;
  const float th = state.tz / 100.f;
  if (vertical) {
    const float ty = advance_units * size + state.tc + word;
    state.tm[4] += ty * state.tm[2];
    state.tm[5] += ty * state.tm[3];
  } else {
    const float tx = (w * size + state.tc + word) * th;
    state.tm[4] += tx * state.tm[0];
    state.tm[5] += tx * state.tm[1];
  }
}

}  // namespace

std::vector<TJElement> rewrite_text_show(const std::vector<uint8_t>& bytes, RedactTextState& state,
                                         const RedactMatrix& ctm, const std::vector<RedactRect>& rects,
                                         const RedactFontTables& fonts, size_t* removed,
                                         std::vector<RedactClipGlyph>* clip_glyphs, const RedactGlyphJudge* judge,
                                         ZelFontInk* ink, const ZelStrokeStyle& stroke_style) {
  const ShowFont font = show_font(fonts, state.font_name);
  const StrokeReach stroke = ink != nullptr ? text_stroke_reach(state.render_mode, stroke_style, ctm) : StrokeReach{};
  const float size = state.size;
  const float th = state.tz / 100.f;
  // The displacement of a removed glyph is its advance divided by the size;
  // a size of about 0 moves nothing whatever the number, so 1 stands in.
  const double s = std::fabs(size) > 0.001f ? static_cast<double>(size) : 1.0;

  const ShowMatrix matrix(size * th, size, state.tm, ctm);
  bool check = judge != nullptr || !rects.empty();
  if (check && judge == nullptr) check = show_may_meet_rects(matrix, state, font, ink, stroke, rects);
  const auto hits = [&](const RedactRect& box) {
    return judge != nullptr ? judge->remove(judge->context, box) : hits_any(box, rects);
  };
  ShowElements out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    int length = 1;
    const uint32_t code = next_code(font, bytes.data() + pos, bytes.size() - pos, length);
    const float w = glyph_width_of_code(font.widths, code);
    // Word spacing applies to the single-byte code 32 only, in either
    // writing mode, as renderers apply it.
    const float word = (code == 32 && length == 1) ? state.tw : 0.f;
    const ShownGlyph glyph = place_glyph(font, state, ctm, code, w, (check && ink != nullptr) || clip_glyphs != nullptr);
    const bool remove = check && glyph_hits(font, state, ctm, code, w, glyph, ink, stroke, hits);
    if (clip_glyphs != nullptr) clip_glyphs->push_back({code, glyph.glyph_to_page, remove, 0});
    if (remove) {
      out.remove(static_cast<double>(glyph.advance_units) + (static_cast<double>(state.tc) + word) / s);
    } else {
      out.keep(bytes.data() + pos, static_cast<size_t>(length));
    }
    advance_text_position(state, font.vertical, glyph.advance_units, w, word);
    pos += static_cast<size_t>(length);
  }
  out.flush_kept();
  out.flush_displacement();
  if (removed != nullptr) *removed = out.removed_count;
  return std::move(out.elements);
}

namespace {

bool is_number_or_empty_string(const TJElement& e) { return e.kind == 1 || e.bytes.empty(); }

}  // namespace

void merge_removal_runs(std::vector<TJElement>& elements) {
  size_t out = 0;
  for (size_t i = 0; i < elements.size();) {
    if (!is_number_or_empty_string(elements[i])) {
      if (out != i) elements[out] = std::move(elements[i]);
      ++out;
      ++i;
      continue;
    }
    size_t end = i;
    bool removal = false;
    double sum = 0.0;
    size_t empty_strings = 0;
    while (end < elements.size() && is_number_or_empty_string(elements[end])) {
      if (elements[end].kind == 1) {
        removal = removal || elements[end].removal;
        sum += static_cast<double>(elements[end].number);
      } else {
        ++empty_strings;
      }
      ++end;
    }
    if (!removal) {
      for (; i < end; ++i, ++out) {
        if (out != i) elements[out] = std::move(elements[i]);
      }
      continue;
    }
    if (sum != 0.0) {
      TJElement merged;
      merged.kind = 1;
      merged.number = static_cast<float>(sum);
      merged.removal = true;
      elements[out++] = std::move(merged);
    }
    // The run held a number at least, so the sum and its empty strings fit in its place.
    for (size_t k = 0; k < empty_strings; ++k) elements[out++] = TJElement{};
    i = end;
  }
  elements.resize(out);
}

void apply_tj_number(RedactTextState& state, double n, bool vertical) {
  const float t = static_cast<float>(-n * static_cast<double>(state.size) * 0.001);
  if (vertical) {
    state.tm[4] += t * state.tm[2];
    state.tm[5] += t * state.tm[3];
  } else {
    const float tx = t * state.tz / 100.f;
    state.tm[4] += tx * state.tm[0];
    state.tm[5] += tx * state.tm[1];
  }
}

void write_text_show(std::string& out, const std::vector<TJElement>& elements) {
  if (elements.empty()) return;
  out.push_back('[');
  const TJElement* previous = nullptr;
  for (const TJElement& e : elements) {
    // A number glued to the number of the show before it stays one run of bytes.
    const bool glued = e.glued && previous != nullptr && previous->kind == 1 && !previous->text.empty();
    if (previous != nullptr && !glued) out.push_back(' ');
    previous = &e;
    if (e.kind == 0) {
      write_hex_string(out, e.bytes);
    } else if (!e.text.empty()) {
      out += e.text;
    } else {
      out += format_number(e.number);
    }
  }
  out += "] TJ\n";
}

}  // namespace ZelExtract
