// Starting a text page and the small character tests that placement and
// finishing share.
#include "content/text_page.h"

namespace ZelExtract {

bool is_hyphen_char(int32_t cp) {
  switch (cp) {
    case 0x002D: case 0x00AD: case 0x2010: case 0x2011: case 0x2012: case 0x2013:
    case 0x2014: case 0x2015: case 0x2212: case 0xFE63: case 0xFF0D:
      return true;
    default:
      return false;
  }
}

// Scripts written with spaces between words: everything below U+0700 (Latin,
// Greek, Cyrillic, Hebrew, Arabic...) and the general punctuation, sub- and
// superscript and currency blocks. After anything else (CJK, Thai...) a gap
// does not mean a word break.
bool is_letter_like_char(int32_t cp) {
  if (cp == 0x20) return false;
  if (cp < 0x700) return true;
  return cp >= 0x2000 && cp <= 0x20CF;
}

bool is_bullet_char(int32_t cp) {
  switch (cp) {
    case 0x002A: case 0x00B7: case 0x2022: case 0x2023: case 0x2043: case 0x204C:
    case 0x204D: case 0x2219: case 0x25C9: case 0x25CB: case 0x25CF: case 0x25D8:
    case 0x25E6: case 0x2765: case 0x2767: case 0x29BE: case 0x29BF: case 0xFFFD:
      return true;
    default:
      break;
  }
  return (cp >= 0x2619 && cp <= 0x261F) || (cp >= 0x2660 && cp <= 0x2667) ||
         (cp >= 0x1F446 && cp <= 0x1F449) || (cp >= 0x1F597 && cp <= 0x1F5A3) ||
         (cp >= 0x1FBC1 && cp <= 0x1FBC3);
}

const std::string& no_font_name() {
  static const std::string name;
  return name;
}

ZelTextPage init_text_page() { return ZelTextPage{}; }

void begin_text_page(ZelTextPage& page, float width, float height) {
  page.rect = {0.f, 0.f, width, height};
  page.blocks.clear();
  clear_glyph_index(page.glyph_index);
  page.prev_line_block = -1;
  page.prev_line_index = -1;
  page.last_cp = 32;
  page.last_dir = 0;
  page.last_end = {0.f, 0.f};
  page.last_start = {0.f, 0.f};
  page.line_start = {0.f, 0.f};
  page.run_low = {0.f, 0.f};
  page.run_high = {0.f, 0.f};
  page.run_dir = 0;
  page.line_has_bullet = false;
  page.last_dropped = true;
  page.last_actual_text = 0;
  page.actual_text_count = 0;
  page.may_hold_duplicates = false;
  page.largest_size = 0.f;
  page.font_names = std::make_shared<ZelFontNames>();
}

}  // namespace ZelExtract
