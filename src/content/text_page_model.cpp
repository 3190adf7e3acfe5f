// Starting a text page and the small character tests that placement and
// finishing share.
#include "content/text_page.h"

#include "unicode/ucd.h"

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

// A hyphen ends a broken word only where it follows a word character on its
// own line: a letter or digit (its marks aside), or the connector "_" of an
// identifier broken there (TeX's code manuals break long names so). A dash
// standing alone, as a list label does, or after a space or other
// punctuation is text of its own.
bool ends_in_word_hyphen(const ZelTextLine& line) {
  const std::vector<ZelTextChar>& chars = line.chars;
  if (chars.size() < 2 || !is_hyphen_char(chars.back().cp)) return false;
  for (size_t i = chars.size() - 1; i-- > 0;) {
    switch (general_category_of(static_cast<uint32_t>(chars[i].cp))) {
      case kGcMn: case kGcMc: case kGcMe:
        continue;
      case kGcLu: case kGcLl: case kGcLt: case kGcLm: case kGcLo:
      case kGcNd: case kGcNl: case kGcNo: case kGcPc:
        return true;
      default:
        return false;
    }
  }
  return false;
}

void mark_hyphen_join(ZelTextPage& page) {
  if (!page.mark_hyphen_joins || !is_hyphen_char(page.last_cp)) return;
  const int b = page.prev_line_block, l = page.prev_line_index;
  if (b < 0 || l < 0 || static_cast<size_t>(b) >= page.blocks.size()) return;
  std::vector<ZelTextLine>& lines = page.blocks[static_cast<size_t>(b)].lines;
  if (static_cast<size_t>(l) >= lines.size()) return;
  ZelTextLine& line = lines[static_cast<size_t>(l)];
  if (ends_in_word_hyphen(line)) line.joined = true;
}

// Scripts written with spaces between words: everything below U+0700 (Latin,
// Greek, Cyrillic, Hebrew, Arabic...) and the general punctuation, sub- and
// superscript and currency blocks. After anything else of the Basic
// Multilingual Plane (CJK, Thai...) a gap does not mean a word break. Beyond
// it every character counts alike, as a letter: a mathematical letter set
// between relations ("0.5 < 𝑟 < 2"), an emoji, a rare ideograph.
bool is_letter_like_char(int32_t cp) {
  if (cp == 0x20) return false;
  if (cp < 0x700 || cp > 0xFFFF) return true;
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
  page.last_attached = 0;
  page.actual_text_count = 0;
  page.may_hold_duplicates = false;
  page.largest_size = 0.f;
  page.font_names = std::make_shared<ZelFontNames>();
}

}  // namespace ZelExtract
