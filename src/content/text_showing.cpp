// Text showing: codes, widths, positions, clip test, Unicode text, advance
// and emission of the glyphs of one shown string.
#include "content/text_showing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/glyph_box.h"
#include "content/marked_content.h"
#include "fonts/encodings.h"
#include "unicode/ucd.h"

namespace ZelExtract {

namespace {

constexpr int32_t kReplacementChar = 0xFFFD;
// Codes are read big-endian from at most this many bytes.
constexpr int kMaxCodeBytes = 4;

uint32_t read_code(const uint8_t* p, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | p[i];
  return value;
}

// The next code at `p` with `remaining` bytes left; `length` gets its size.
uint32_t next_code(const ZelCurrentFont& font, const uint8_t* p, size_t remaining, int& length) {
  const int bytes_per_code = std::min(font.code_bytes, kMaxCodeBytes);
  if (bytes_per_code < 2 || remaining < 2) {
    length = 1;
    return p[0];
  }
  const int longest = static_cast<int>(std::min<size_t>(static_cast<size_t>(bytes_per_code), remaining));
  if (font.codespaces != nullptr && !font.codespaces->empty()) {
    for (int n = longest; n >= 1; --n) {
      const uint32_t value = read_code(p, n);
      for (const ZelCodeSpaceRange& range : *font.codespaces) {
        if (code_in_range(range, value, n)) {
          length = n;
          return value;
        }
      }
    }
    length = 1;
    return p[0];
  }
  length = longest;
  return read_code(p, longest);
}

// Table keys are signed; a code beyond the int32 range has no entry (and
// must not meet the negative keys that carry defaults).
bool code_key(uint32_t code, int32_t& key) {
  if (code > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
  key = static_cast<int32_t>(code);
  return true;
}

// Appends the glyph's text to `out`: the code-to-Unicode entry cleaned up,
// or the raw code.
void glyph_text(const ZelCurrentFont& font, uint32_t code, std::vector<int32_t>& out) {
  const int32_t raw = static_cast<int32_t>(code);
  const size_t start = out.size();
  int32_t key = 0;
  if (font.tounicode != nullptr && code_key(code, key)) {
    const auto it = font.tounicode->find(key);
    if (it != font.tounicode->end() && !it->second.empty()) {
      bool usable = true;
      for (int32_t v : it->second) {
        if (v >= 8 && v <= 13) v = 32;
        if (v >= 0x80 && v <= 0x9F) {
          const uint16_t mapped = cp1252_high_table[static_cast<size_t>(v - 0x80)];
          if (mapped != 0) v = mapped;
        }
        if (v >= 0 && v <= 31) {
          usable = false;
          break;
        }
        if (v >= 1 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) out.push_back(v);
      }
      if (usable && out.size() > start) return;
      out.resize(start);
    }
  }
  out.push_back(raw);
}

}  // namespace

const std::string& unknown_font_name() {
  static const std::string name = "Unknown";
  return name;
}

ZelMatrix horizontal_text_rendering_matrix(const ZelGraphicsState& gs) {
  const ZelTextState& ts = gs.text;
  const float th = ts.horizontal_scaling / 100.f;
  const ZelMatrix scale{ts.font_size * th, 0.f, 0.f, ts.font_size, 0.f, ts.rise};
  return multiply_matrix(multiply_matrix(scale, ts.tm), gs.ctm);
}

namespace {

// True when the full test below surely answers "not outside" because the
// glyph's origin lies strictly inside the clip: the box's corners lie on
// either side of the origin along the glyph's normal (the origin is the
// start or, in vertical writing, the end of the advance), so the computed
// box holds it. Only for moderate finite values, which keep every product of
// the full test finite (no overflow to an infinity times zero).
bool origin_inside_clip(const ZelMatrix& trm, float width, float up, float down, const ZelRect& clip) {
  constexpr float kModerate = 1e18f;
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(trm[static_cast<size_t>(i)]) <= kModerate)) return false;
  }
  if (!(std::fabs(width) <= kModerate && up <= kModerate && down <= kModerate)) return false;
  const float e = trm[4], f = trm[5];
  return e > clip[0] && e < clip[2] && f > clip[1] && f < clip[3];
}

}  // namespace

bool glyph_outside_clip(const ZelMatrix& trm, float width, bool vertical, float ascent,
                        float descent, const ZelRect& clip) {
  const float up = (std::isfinite(ascent) && ascent > 0.01f) ? ascent : 0.8f;
  const float down = (std::isfinite(-descent) && -descent > 0.01f) ? -descent : 0.2f;
  if (origin_inside_clip(trm, width, up, down, clip)) return false;
  const float a = trm[0], b = trm[1], c = trm[2], d = trm[3], e = trm[4], f = trm[5];
  const float s = std::sqrt(std::fabs(a * d - b * c));
  if (!(s > 0.f)) return false;
  const float dx = vertical ? -c : a;
  const float dy = vertical ? -d : b;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.f)) return false;
  const float ux = dx / length, uy = dy / length;
  const float nx = -uy, ny = ux;
  float start_x = e, start_y = f, end_x = e, end_y = f;
  if (vertical) {
    start_x = e - width * dx;
    start_y = f - width * dy;
  } else {
    end_x = e + width * dx;
    end_y = f + width * dy;
  }
  const float ux_up = up * s * nx, uy_up = up * s * ny;
  const float ux_down = down * s * nx, uy_down = down * s * ny;
  const float xs[4] = {start_x + ux_up, start_x - ux_down, end_x + ux_up, end_x - ux_down};
  const float ys[4] = {start_y + uy_up, start_y - uy_down, end_y + uy_up, end_y - uy_down};
  const float x0 = std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3]));
  const float x1 = std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]));
  const float y0 = std::min(std::min(ys[0], ys[1]), std::min(ys[2], ys[3]));
  const float y1 = std::max(std::max(ys[0], ys[1]), std::max(ys[2], ys[3]));
  return clip[0] >= x1 || clip[1] >= y1 || x0 >= clip[2] || y0 >= clip[3];
}

int bidi_direction_of(int bidi_class, int previous) {
  switch (bidi_class) {
    case kBidiR:
    case kBidiAL:
    case kBidiAN:
      return 1;
    case kBidiCS:
    case kBidiNSM:
    case kBidiBN:
    case kBidiB:
    case kBidiS:
    case kBidiWS:
    case kBidiON:
      return previous;
    default:
      return 0;
  }
}

std::vector<int32_t> filter_unicode_values(int32_t raw_code, const std::vector<int32_t>& cps) {
  std::vector<int32_t> kept;
  kept.reserve(cps.size());
  for (int32_t v : cps) {
    if (v >= 1 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) kept.push_back(v);
  }
  if (kept.empty()) kept.push_back(raw_code);
  return kept;
}

ZelGlyphStyle current_glyph_style(const ZelGraphicsState& gs) {
  const ZelCurrentFont& font = gs.font;
  ZelGlyphStyle style;
  style.font_name = gs.text.font_name;
  style.font_size = gs.text.font_size;
  style.color = static_cast<int32_t>(text_color(gs));
  style.bold = font.bold;
  style.italic = font.italic;
  style.serif = font.serif;
  style.mono = font.mono;
  style.wmode = gs.text.wmode;
  style.ascent = font.ascent;
  style.descent = font.descent;
  return style;
}

void emit_styled_char(ZelInterpreterState& state, int32_t cp, float width, const ZelMatrix& trm,
                      ZelGlyphStyle style, bool first, uint32_t actual_text) {
  if (cp < 1 || cp > 0x10FFFF) cp = kReplacementChar;
  ZelGraphicsState& gs = state.gs;
  gs.direction = bidi_direction_of(bidi_class_of(static_cast<uint32_t>(cp)), gs.direction);
  style.direction = gs.direction;
  style.actual_text = actual_text;
  add_text_char(*state.page, cp, width, trm, style, first);
}

void emit_text_char(ZelInterpreterState& state, int32_t cp, float width, const ZelMatrix& trm,
                    bool first, uint32_t actual_text) {
  emit_styled_char(state, cp, width, trm, current_glyph_style(state.gs), first, actual_text);
}

void begin_text_operator(ZelInterpreterState& state, const std::vector<ZelContentToken>* array) {
  const ZelTextState& ts = state.gs.text;
  state.operator_tracking = 0.f;
  const float th = ts.horizontal_scaling / 100.f;
  float tracking = ts.char_spacing * th;
  // Vertical text gets no word gaps.
  if (ts.wmode == 1 || !(tracking > 0.f) || !std::isfinite(tracking)) return;
  if (array != nullptr) {
    for (const ZelContentToken& item : *array) {
      if (item.kind != kTokenNumber) continue;
      // As the offset moves the text matrix: back by thousandths of the size.
      const float offset = static_cast<float>(-item.number * static_cast<double>(ts.font_size) * 0.001) * th;
      tracking = std::min(tracking, ts.char_spacing * th + offset);
    }
  }
  if (tracking > 0.f) state.operator_tracking = tracking;
}

void show_text_string(ZelInterpreterState& state, const std::vector<uint8_t>& bytes) {
  ZelGraphicsState& gs = state.gs;
  ZelTextState& ts = gs.text;
  const ZelCurrentFont& font = gs.font;
  const bool vertical = ts.wmode == 1;
  const float size = ts.font_size;
  const float th = ts.horizontal_scaling / 100.f;

  std::vector<ZelShownGlyph>& glyphs = state.glyphs;
  std::vector<int32_t>& cps = state.glyph_cps;
  glyphs.clear();
  cps.clear();
  glyphs.reserve(bytes.size());

  // Most text has no spacing of the text state to discount: then no glyph
  // of the string needs to work it out.
  const bool spaced = !vertical && (state.operator_tracking != 0.f || ts.word_spacing != 0.f ||
                                    ts.spacing_before_next != 0.f);
  size_t pos = 0;
  while (pos < bytes.size()) {
    int length = 1;
    const uint32_t code = next_code(font, bytes.data() + pos, bytes.size() - pos, length);
    pos += static_cast<size_t>(length);

    ZelShownGlyph glyph;
    ZelW2Metrics metrics{};
    if (vertical) {
      metrics = glyph_vertical_metrics(font.w2, font.default_width, code);
      // The displacement w1 runs along the glyph's up vector (negative: down
      // the column); the text page and the clip test measure a glyph by its
      // advance along the writing vector, which points the other way.
      glyph.width = -metrics.w1y;
      glyph.trm = vertical_glyph_matrix(size, ts.rise, metrics, ts.tm, gs.ctm);
    } else {
      glyph.width = glyph_width_of_code(font.widths, code);
      glyph.trm = horizontal_glyph_matrix(size, th, ts.rise, ts.tm, gs.ctm);
    }
    if (gs.clip_valid) {
      glyph.outside_clip = glyph_outside_clip(glyph.trm, glyph.width, vertical, font.ascent,
                                              font.descent, gs.clip)
                               ? 1
                               : 0;
    }

    // In units of the glyph's advance, as the text rendering matrix scales
    // it. Horizontal text only: vertical text gets no word gaps.
    if (spaced && ts.spacing_before_next != 0.f) {
      const float spacing = ts.spacing_before_next / (size * th);
      if (std::isfinite(spacing)) glyph.spacing_before = spacing;
    }
    glyph.first_index = static_cast<uint32_t>(cps.size());
    glyph_text(font, code, cps);
    glyph.count = static_cast<uint32_t>(cps.size()) - glyph.first_index;
    glyph.first_cp = cps[glyph.first_index];

    if (vertical) {
      const float ty = metrics.w1y * size + ts.char_spacing;
      ts.spacing_before_next = 0.f;
      ts.tm[4] += ty * ts.tm[2];
      ts.tm[5] += ty * ts.tm[3];
    } else {
      float tx = (glyph.width * size + ts.char_spacing) * th;
      if (code == 32 && length <= 2) tx += ts.word_spacing * th;
      if (spaced) {
        ts.spacing_before_next = state.operator_tracking;
        // After a space glyph the word spacing widens a gap the space
        // already marks: a justified line's words stay on their line.
        if (code == 32 && length <= 2 && glyph.first_cp == 0x20 && std::isfinite(ts.word_spacing)) {
          ts.spacing_before_next += ts.word_spacing * th;
        }
      }
      ts.tm[4] += tx * ts.tm[0];
      ts.tm[5] += tx * ts.tm[1];
    }
    glyphs.push_back(glyph);
  }

  if (ZelActualTextEntry* entry = innermost_actual_text(state)) {
    cover_shown_glyphs(state, *entry);
    return;
  }
  // One string keeps one style.
  ZelGlyphStyle style = current_glyph_style(gs);
  for (const ZelShownGlyph& glyph : glyphs) {
    if (glyph.outside_clip) continue;
    style.spacing_before = glyph.spacing_before;
    emit_styled_char(state, glyph.first_cp, glyph.width, glyph.trm, style, true, 0);
    for (uint32_t i = 1; i < glyph.count; ++i) {
      emit_styled_char(state, cps[glyph.first_index + i], 0.f, glyph.trm, style, false, 0);
    }
  }
}

}  // namespace ZelExtract
