// The direct JSON writer against the JSON library's own serialisation of the
// page tree, on random pages with odd numbers, strings that need escaping or
// are not UTF-8, rotations and both options.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "font_name_fixture.h"
#include "page_results/page_json.h"

using namespace ZelExtract;

namespace {

// A seeded std::mt19937 means a given seed always builds the same page. Every generator draws from
// the one engine in call order, so adding or reordering draws changes the page each seed makes.
struct RandomPage {
  std::mt19937 rng;
  explicit RandomPage(unsigned seed) : rng(seed) {}
  // Uniform over 0..n-1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  float number() {
    static const float odd[] = {0.f, -0.f, 1e-40f, -1e-45f, 3.4e38f, -3.4e38f, 0.1f, 12.f, 1e7f, 123456789.f,
                                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    // One draw in four comes from the table of awkward floats: signed zeros, subnormals, values
    // near the float limit, infinity and NaN. The rest lie in -1000..1000.
    if (pick(4) == 0) return odd[pick(12)];
    return std::uniform_real_distribution<float>(-1000.f, 1000.f)(rng);
  }
  std::string font() {
    static const char* names[] = {"Helvetica", "ABCDEF+Times-Roman", "", "Caf\xC3\xA9", "quote\"back\\slash",
                                  "tab\there", "\x7F" "del", "\xE2\x82\xAC", "\xF0\x9F\x98\x80" "emoji",
                                  // not UTF-8: a broken pair, a surrogate, an overlong form, beyond
                                  // U+10FFFF, a cut sequence
                                  "Bad\xC3(", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "cut\xE2\x82"};
    // Two times in three only the first nine names, all valid UTF-8, can come out. Otherwise any
    // of the fourteen can, including the five ill-formed ones.
    return names[pick(pick(3) ? 9 : 14)];
  }
  int32_t cp() {
    static const int32_t cps[] = {'A', 'z', ' ', '"', '\\', 0x01, 0x0A, 0x1F, 0x7F, 0xE9, 0x5D0, 0x2028, 0xD800,
                                  0xFFFF, 0x1F600, 0x110000, -1, 0};
    // Control characters, U+2028, a lone surrogate, 0x110000, -1 and 0 exercise code points that
    // need escaping or are not scalar values.
    return cps[pick(18)];
  }
  PageText page() {
    PageText p;
    p.box.media_box = {0.f, 0.f, 612.f, 792.f};
    p.box.crop_box = {number(), number(), number(), number()};
    if (pick(2)) p.box.crop_box = p.box.media_box;
    // Gives -90, 0, 90, 180 or 270.
    p.box.rotate = pick(5) * 90 - 90;
    const int blocks = pick(4);
    for (int b = 0; b < blocks; ++b) {
      ZelTextBlock block;
      block.kind = pick(8) == 0 ? 1 : 0;
      block.bbox = {number(), number(), number(), number()};
      const int lines = pick(4);
      for (int l = 0; l < lines; ++l) {
        ZelTextLine line;
        line.bbox = {number(), number(), number(), number()};
        line.dir = {number(), number()};
        line.wmode = pick(2);
        const int chars = pick(12);
        // A line picks one name pointer, which three chars in four share; the rest take a fresh
        // pick.
        const std::string* font = zeltest::font_name(this->font());
        for (int c = 0; c < chars; ++c) {
          ZelTextChar ch;
          ch.cp = cp();
          ch.bidi = pick(4);
          ch.origin = {number(), number()};
          for (float& q : ch.quad) q = number();
          ch.size = pick(3) ? 10.f : number();
          // Two colours in three are 0; the rest are a full 32-bit draw, often negative once cast.
          ch.color = pick(3) ? 0 : static_cast<int32_t>(rng());
          ch.bold = static_cast<uint8_t>(pick(2));
          ch.italic = static_cast<uint8_t>(pick(2));
          ch.mono = static_cast<uint8_t>(pick(2));
          ch.serif = static_cast<uint8_t>(pick(2));
          ch.font = pick(4) ? font : zeltest::font_name(this->font());
          ch.ascender = pick(2) ? 0.8f : number();
          ch.descender = -0.2f;
          ch.synthetic = static_cast<uint8_t>(pick(5) == 0);
          line.chars.push_back(ch);
        }
        block.lines.push_back(line);
      }
      p.blocks.push_back(block);
    }
    return p;
  }
};

// The text of the library's serialisation, or its error message.
std::string through_tree(const PageText& page, int index, bool chars, bool sort) {
  // An exception becomes text, so if both writers throw, the comparison still passes only when
  // their messages match.
  try {
    return Zelvarn::serialize_page_json(Zelvarn::page_to_json(page, index, chars, sort));
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

std::string direct(const PageText& page, int index, bool chars, bool sort) {
  try {
    return Zelvarn::page_json_text(page, index, chars, sort);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

TEST(PageJsonWriter, SameTextAsTheLibrarysSerialisation) {
  int replaced = 0;
  // 400 seeds times four option pairs. The index seed-200 runs from -199 to 200, so zero and
  // negative indices are written too.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    RandomPage maker(seed);
    const PageText page = maker.page();
    for (int options = 0; options < 4; ++options) {
      const bool chars = options & 1, sort = options & 2;
      const std::string want = through_tree(page, static_cast<int>(seed) - 200, chars, sort);
      ASSERT_EQ(direct(page, static_cast<int>(seed) - 200, chars, sort), want) << "seed " << seed;
      // Neither side may have thrown, since a matching error would otherwise pass the comparison
      // above.
      EXPECT_NE(want.rfind("error: ", 0), 0u) << "seed " << seed;
      // Counts runs whose output holds the UTF-8 bytes of U+FFFD, which the ill-formed font names
      // bring in.
      replaced += want.find("\xEF\xBF\xBD") != std::string::npos;
    }
  }
  // Some pages carry font names that are not UTF-8: both write them alike.
  EXPECT_GT(replaced, 0);
}

TEST(PageJsonWriter, InvalidUtf8InFontNamesBecomesReplacementCharacters) {
  // Each maximal ill-formed part becomes one U+FFFD, as Python's "replace"
  // decoding of the dictionary results does.
  struct Case {
    std::string font;
    std::string written;
  };
  // r is U+FFFD in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // Each case gives the expected count of replacements. In the second Shift-JIS case the last byte
  // 7B is the ASCII '{' and survives, and the four bytes above U+10FFFF each become one
  // replacement.
  const Case cases[] = {
      {"Bad\xC3(", "Bad" + r + "("},
      {"\x82\xA0", r + r},                      // Shift-JIS
      {"\x93\xFA\x96\x7B", r + r + r + "{"},  // Shift-JIS
      {"\xE3\x81", r},                          // cut short at the end
      {"\xE3\x81" "A", r + "A"},
      {"\xED\xA0\x80", r + r + r},             // a surrogate
      {"\xC0\xAF", r + r},                      // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    PageText page;
    ZelTextBlock block;
    ZelTextLine line;
    ZelTextChar ch;
    ch.cp = 'A';
    // A single char on a single line keeps the check down to one font name in the output.
    ch.font = zeltest::font_name(c.font);
    line.chars = {ch};
    block.lines = {line};
    page.blocks = {block};
    // Even with chars off, the written text carries the char's font name, which is what the check
    // below looks for.
    const std::string text = direct(page, 0, false, false);
    EXPECT_EQ(text, through_tree(page, 0, false, false));
    // The name must appear as a whole JSON string value, with its replacements in place.
    EXPECT_NE(text.find("\"font\":\"" + c.written + "\""), std::string::npos) << text;
  }
}
