#include "insert_text/text_width.h"

#include <cmath>
#include <mutex>

#include <hb-ft.h>

#include "insert_text/font_slot.h"

namespace Zelvarn {

namespace {

// Largest size measured. Past it FreeType's 16.16 advances of glyphs up to
// two ems wide no longer fit 32 bits and HarfBuzz hands back wrapped,
// negative widths (65535 points measured "AV" at -69728).
constexpr double kMaxFontSize = 16384.0;

// The 26.6 size FreeType is given, or none for a size that is not finite,
// not positive or above kMaxFontSize.
bool char_size_26_6(float font_size, FT_F26Dot6& out) {
  const double size = static_cast<double>(font_size);
  if (!std::isfinite(size) || size <= 0.0 || size > kMaxFontSize) return false;
  const double scaled = size * 64.0;
  out = static_cast<FT_F26Dot6>(scaled);
  return true;
}

}  // namespace

float measure_text_width_impl(const std::string& text, const std::string& font_path, float font_size,
                              bool /*bold*/, bool /*italic*/) {
  if (text.empty() || font_path.empty()) return 0.0f;
  FT_F26Dot6 char_height = 0;
  if (!char_size_26_6(font_size, char_height)) return 0.0f;

  std::lock_guard<std::mutex> shaping(font_cache().shaping_mutex);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0.0f;
  FT_Face face = nullptr;
  if (FT_New_Face(library, font_path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return 0.0f;
  }
  FT_Set_Char_Size(face, 0, char_height, 72, 72);
  hb_font_t* font = hb_ft_font_create(face, nullptr);
  if (!font) {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0.0f;
  }
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.c_str(), -1, 0, -1);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  float total = 0.0f;
  for (unsigned int i = 0; i < count; ++i) total += static_cast<float>(positions[i].x_advance);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return total * 0.015625f;
}

}  // namespace Zelvarn
