#include "insert_text/text_width.h"

#include <cmath>
#include <mutex>

#include <hb-ft.h>

#include "insert_text/font_slot.h"
#include "pdf/source_file.h"

namespace Zelvarn {

namespace {

// Largest size measured. Past it FreeType's 16.16 advances of glyphs up to
// two ems wide no longer fit 32 bits and HarfBuzz hands back wrapped,
// negative widths (65535 points measured "AV" at -69728).
constexpr double kMaxFontSize = 16384.0;

// FreeType sets no size below one pixel (1 pt at 72 dpi): it takes a
// smaller one as that.
constexpr double kSmallestFreeTypeSize = 1.0;

// The size text is measured at: the 26.6 size FreeType is given, and the
// factor the width measured there is scaled by to give the width at the
// asked size.
struct MeasuredSize {
  FT_F26Dot6 char_height = 0;
  double scale = 1.0;
};

// The size a font size is measured at, or none for a size that is not
// finite, not positive or above kMaxFontSize. A size below one point is
// measured at one point and the width scaled down, so that the width is
// proportional to the size there too.
bool measured_size(float font_size, MeasuredSize& out) {
  const double size = static_cast<double>(font_size);
  if (!std::isfinite(size) || size <= 0.0 || size > kMaxFontSize) return false;
  if (size < kSmallestFreeTypeSize) {
    out.char_height = static_cast<FT_F26Dot6>(kSmallestFreeTypeSize * 64.0);
    out.scale = size / kSmallestFreeTypeSize;
    return true;
  }
  out.char_height = static_cast<FT_F26Dot6>(size * 64.0);
  out.scale = 1.0;
  return true;
}

}  // namespace

float measure_text_width_impl(const std::string& text, const std::string& font_path, float font_size,
                              bool /*bold*/, bool /*italic*/) {
  // FreeType would wait forever on a FIFO, with the caller's interpreter lock
  // held: only a regular file is opened.
  if (text.empty() || font_path.empty() || !ZelExtract::names_regular_file(font_path)) return 0.0f;
  MeasuredSize at;
  if (!measured_size(font_size, at)) return 0.0f;

  std::lock_guard<std::mutex> shaping(font_cache().shaping_mutex);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0.0f;
  FT_Face face = nullptr;
  if (FT_New_Face(library, font_path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return 0.0f;
  }
  FT_Set_Char_Size(face, 0, at.char_height, 72, 72);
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
  return static_cast<float>(static_cast<double>(total) * 0.015625 * at.scale);
}

}  // namespace Zelvarn
