#include "insert_text/text_page_content.h"

#include <algorithm>
#include <cstdio>

#include "insert_text/insert_numbers.h"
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

// Ascender over units per em of the face shaping uses; 0.8 without a face.
float ascent_ratio(const FontSlot& slot) {
  const FT_Face face = slot.embedded_face ? slot.embedded_face : slot.face;
  if (!face || face->units_per_EM == 0) return 0.8f;
  return static_cast<float>(face->ascender) / static_cast<float>(face->units_per_EM);
}

// The resource name a glyph is shown with. Only slots embedded in this call
// (every slot the resolve pass marked used) are named in the pages' /Font
// dictionaries; a name left from an earlier call must never be written.
const std::string* glyph_font_name(const PositionedGlyph& glyph, const FontSlot& primary) {
  const FontSlot* slot = glyph.slot ? glyph.slot : &primary;
  if (!slot->used || slot->resource_name.empty()) return nullptr;
  return &slot->resource_name;
}

std::vector<LayoutLine> layout_locked(const TextContentContext& context, const std::string& text,
                                      const SlotResolver& resolver, float size, float max_width) {
  std::lock_guard<std::mutex> lock(context.shaping_mutex);
  return layout_text_lines(text, resolver, size, max_width);
}

}  // namespace

std::string request_content_text(const TextInsertRequest& request, FontSlot* primary,
                                  const TextContentContext& context, const InsertMatrix& to_user) {
  if (!primary) return {};
  if (!all_finite({request.x0, request.y0, request.x1, request.y1, request.size})) return {};
  // A size of 0 draws nothing visible and a negative one mirrors the glyphs.
  if (!(request.size > 0)) return {};
  const float w = request.x1 - request.x0;
  const float h = request.y1 - request.y0;
  if (!(w > 0) || !(h > 0)) return {};

  const PreparedText prepared = prepare_request_text(request.text);
  const SlotResolver resolver = resolve_slot_lambda(context.fonts, request);
  float hs = 1.0f;
  float size = request.size;
  std::vector<LayoutLine> lines;
  if (request.multiline) {
    lines = layout_locked(context, prepared.text, resolver, size, w);
  } else {
    lines = layout_locked(context, prepared.text, resolver, size, kUnlimitedLineWidth);
    float sum = 0;
    for (const LayoutLine& line : lines) sum += line.width;
    if (sum > w && sum > 0) {
      const float ratio = w / sum;
      if (context.fit_spacing) {
        hs = ratio;
      } else {
        size = size * ratio;
        lines = layout_locked(context, prepared.text, resolver, size, kUnlimitedLineWidth);
      }
    }
  }
  if (lines.empty()) return {};

  const float asc = ascent_ratio(*primary);
  float base = std::min(request.y1, request.y0 + std::max(0.0f, (h - size) * 0.5f) + asc * size);

  std::string out;
  NumberWriter write{out};
  const float r = colour_fraction(request.r);
  const float g = colour_fraction(request.g);
  const float b = colour_fraction(request.b);
  write.text("BT\n");
  write.numbers({r, g, b}, 3);
  write.text(" rg\n");

  // Bold and italic are synthesised for the glyphs of each font that lacks
  // the style itself, so a run set in a fallback font gets what it needs
  // whatever the request's first font is.
  bool stroking = false;  // "2 Tr" in force
  const bool rtl = has_right_to_left(prepared.code_points);
  const float lead = size * 1.2f;

  const std::string* last_font = nullptr;
  for (const LayoutLine& line : lines) {
    float x = request.x0;
    if (rtl && line.width < w) x = request.x1 - line.width;
    float hl = hs;
    if (context.fit_spacing && line.width > w && line.width > 0) hl = w / line.width;
    for (const PositionedGlyph& glyph : line.glyphs) {
      const std::string* font = glyph_font_name(glyph, *primary);
      // Two-byte codes under Identity-H: a larger id cannot be shown.
      if (!font || glyph.glyph_id > 0xFFFF) return {};
      const FontSlot& slot = glyph.slot ? *glyph.slot : *primary;
      const bool fake_bold = request.bold && !slot.bold;
      if (fake_bold != stroking) {
        if (fake_bold) {
          write.text("2 Tr\n");
          write.numbers({r, g, b}, 3);
          write.text(" RG\n");
          write.number(size * 0.03f, 4);
          write.text(" w\n");
        } else {
          write.text("0 Tr\n");
        }
        stroking = fake_bold;
      }
      const float shear = request.italic && !slot.italic ? 0.2125f : 0.0f;
      if (!last_font || *font != *last_font) {
        write.text(*font);
        write.text(" ");
        write.number(size, 3);
        write.text(" Tf\n");
        last_font = font;
      }
      // Shaping offsets grow upward, display y grows downward.
      const auto [X, Y] = transform_point(x + glyph.x_offset, base - glyph.y_offset, to_user);
      write.number(hl, 4);
      write.text(" 0 ");
      write.number(shear, 4);
      write.text(" 1 ");
      write.numbers({X, Y}, 3);
      char code[16];
      std::snprintf(code, sizeof(code), " Tm\n<%04X> Tj\n", static_cast<unsigned>(glyph.glyph_id));
      write.text(code);
      x += hl * glyph.x_advance;
    }
    base += lead;
  }
  if (stroking) write.text("0 Tr\n");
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
