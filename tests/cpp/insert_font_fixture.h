// Fonts for the text-insertion tests: the committed small fixtures under
// tests/data/fonts, Debian's font files (scripts/setup.sh installs them), a
// private FreeType library, and a FontCache filled from chosen files.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "insert_text/font_choice.h"
#include "insert_text/font_folders.h"
#include "insert_text/font_slot.h"

namespace zeltest {

inline const std::string kFontFixtureDir = std::string(ZELVARN_TEST_DATA_DIR) + "/fonts";
// DejaVu Sans cut to "AVTWaoy .-": 11 glyphs, kerning for A V, T o, W a.
inline const std::string kSmallTrueType = kFontFixtureDir + "/DejaVuSans-Small.ttf";
// Noto Sans CJK JP (CFF, CID-keyed) cut to a few Han and kana characters.
inline const std::string kSmallCjkCff = kFontFixtureDir + "/NotoSansCJKjp-Small.otf";
inline const char* kDejaVuSansFull = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kNotoSansHebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
inline const char* kNotoSansArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
inline const char* kLiberationSansBold = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
inline const char* kLiberationSansItalic = "/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf";
inline const char* kNimbusSansRegularOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string zlib_inflate(std::string_view data) {
  std::string out(std::max<size_t>(data.size() * 16, 1 << 16), '\0');
  for (;;) {
    uLongf size = static_cast<uLongf>(out.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    if (rc == Z_BUF_ERROR && out.size() < (1u << 28)) {
      out.resize(out.size() * 4);
      continue;
    }
    if (rc != Z_OK) return "<inflate failed>";
    out.resize(size);
    return out;
  }
}

inline std::string zlib_deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

// A TrueType or OpenType file with every name record of ID 6 (the
// PostScript name) given ID 255 instead, so the face has no PostScript name.
inline std::vector<uint8_t> without_name_table(std::vector<uint8_t> font) {
  auto u16 = [&](size_t at) { return static_cast<size_t>((font[at] << 8) | font[at + 1]); };
  auto u32 = [&](size_t at) { return (u16(at) << 16) | u16(at + 2); };
  for (size_t i = 0, count = u16(4); i < count; ++i) {
    const size_t record = 12 + 16 * i;
    if (std::string(font.begin() + record, font.begin() + record + 4) != "name") continue;
    const size_t table = u32(record + 8);
    for (size_t r = 0, names = u16(table + 2); r < names; ++r) {
      const size_t id = table + 6 + 12 * r + 6;
      if (u16(id) == 6) font[id + 1] = 0xFF;
    }
  }
  return font;
}

// A FontCache of its own with a FreeType library, destroyed with the test.
struct TestFontCache {
  std::unique_ptr<Zelvarn::FontCache> cache = std::make_unique<Zelvarn::FontCache>();

  // Lists keep room for the slots a test adds, so references to slots and to
  // their resource names stay valid.
  TestFontCache() {
    EXPECT_EQ(FT_Init_FreeType(&cache->library), 0);
    for (auto& pair : cache->slots)
      for (auto& list : pair) list.reserve(16);
  }

  // Loads one file into the list its style selects (as a folder scan would)
  // and returns the slot; the coverage copies are refreshed.
  Zelvarn::FontSlot& add(const std::string& path) {
    std::optional<Zelvarn::FontSlot> slot =
        Zelvarn::load_font_slot(cache->library, read_bytes(path), path.substr(path.find_last_of('/') + 1));
    EXPECT_TRUE(slot.has_value()) << path;
    auto& list = cache->slots[slot->bold ? 1 : 0][slot->italic ? 1 : 0];
    list.push_back(std::move(*slot));
    Zelvarn::make_coverage_copies(*cache);
    return list.back();
  }

  Zelvarn::FontResolveContext context() { return {cache->coverage_copies, cache->slots}; }
};

}  // namespace zeltest
