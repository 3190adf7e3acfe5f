// Fitting a request's lines to its box: the widest line decides the width,
// the lines' height (ascender to descender, 1.2 x size apart) the height,
// one line keeps its old place when it lies inside the box, several start
// at the top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insert_font_fixture.h"
#include "insert_text/text_fitting.h"
#include "insert_text/text_preparation.h"

using namespace Zelvarn;
using zeltest::TestFontCache;

namespace {

TextInsertRequest request(const std::string& text, float x0, float y0, float x1, float y1, float size,
                          bool multiline = false) {
  TextInsertRequest r;
  r.text = text;
  r.x0 = x0;
  r.y0 = y0;
  r.x1 = x1;
  r.y1 = y1;
  r.size = size;
  r.multiline = multiline;
  return r;
}

// DejaVu Sans cut to a few glyphs: units per em 2048, ascender 1901,
// descender -483; 'a' advances 1255 units, 'o' 1253, space 651.
constexpr float kAscent = 1901.f / 2048, kDescent = 483.f / 2048;

class TextFittingTest : public ::testing::Test {
 protected:
  TextFittingTest() : slot(fonts.add(zeltest::kSmallTrueType)) {}

  FittedText fit(const TextInsertRequest& r, bool fit_spacing = false) {
    FontResolveContext context = fonts.context();
    const SlotResolver resolver = resolve_slot_lambda(context, r);
    const std::string text = prepare_request_text(r.text).text;
    const float max_width = r.multiline ? r.x1 - r.x0 : kUnlimitedLineWidth;
    layouts = 0;
    return fit_text_to_box(r, slot, fit_spacing, [&](float size) {
      ++layouts;
      return layout_text_lines(text, resolver, size, max_width);
    });
  }

  TestFontCache fonts;
  FontSlot& slot;
  int layouts = 0;
};

TEST_F(TextFittingTest, LineExtentComesFromTheFace) {
  const LineExtent extent = slot_line_extent(slot);
  EXPECT_FLOAT_EQ(extent.ascent, kAscent);
  EXPECT_FLOAT_EQ(extent.descent, kDescent);
  const FontSlot faceless;
  EXPECT_FLOAT_EQ(slot_line_extent(faceless).ascent, 0.8f);
  EXPECT_FLOAT_EQ(slot_line_extent(faceless).descent, 0.2f);
}

TEST_F(TextFittingTest, SizesAndBaselines) {
  const float a = 1255.f / 2048, space = 651.f / 2048;  // per point of size
  const float line_height = kAscent + kDescent;
  const struct {
    const char* what;
    TextInsertRequest request;
    bool fit_spacing;
    size_t lines;
    float size;
    float first_baseline;
  } cases[] = {
      // One line that lies inside the box keeps the em box centred: 100 +
      // (30 - 10) / 2 + 10 x ascent.
      {"one line inside the box", request("ao", 0, 100, 200, 130, 10), false, 1, 10, 110 + 10 * kAscent},
      // The widest line decides, not the sum of the lines.
      {"the widest of two lines fits", request("aa\no", 0, 100, 2 * a * 10, 200, 10), false, 2, 10,
       100 + 10 * kAscent},
      {"the widest line too wide: smaller", request("aaaa\no", 0, 100, 2 * a * 10, 200, 10), false, 2, 5,
       100 + 5 * kAscent},
      {"fit spacing keeps the size", request("aaaa\no", 0, 100, 2 * a * 10, 200, 10), true, 2, 10,
       100 + 10 * kAscent},
      // Two lines in a box of one: 10 x (ascent + descent) + 12 is 23.6.
      {"two lines taller than the box: smaller", request("a\no", 0, 100, 200, 118, 10), false, 2,
       10 * 18 / (10 * line_height + 12), 100 + 10 * 18 / (10 * line_height + 12) * kAscent},
      {"a size far beyond the box", request("ao", 0, 100, 200, 120, 100), false, 1, 20 / line_height,
       100 + 20 / line_height * kAscent},
      // One line lower than the box's bottom where it always went is moved
      // up until its descent is inside: 100 + 1 + 10 x ascent + 10 x
      // descent would pass 112.
      {"one line moved up to the bottom edge", request("ao", 0, 100, 200, 112, 10), false, 1, 10,
       112 - 10 * kDescent},
      // Multiline text breaks at the width, then shrinks until the lines
      // fit: three lines of "aa" need 23.6 + 12 points at size 10.
      {"multiline: lines from the top", request("aa aa aa", 0, 100, (2 * a + space) * 10, 200, 10, true), false, 3,
       10, 100 + 10 * kAscent},
      {"multiline: smaller until the lines fit the height",
       request("aa aa aa", 0, 100, (2 * a + space) * 10, 100 + 10 * line_height + 12, 10, true), false, 0, 0,
       0},
  };
  for (const auto& c : cases) {
    const FittedText fitted = fit(c.request, c.fit_spacing);
    const float h = c.request.y1 - c.request.y0;
    if (c.lines == 0) {
      // Any smaller size works; the lines must fit the box, and not by far.
      ASSERT_FALSE(fitted.lines.empty()) << c.what;
      const float needed =
          fitted.size * line_height + static_cast<float>(fitted.lines.size() - 1) * 1.2f * fitted.size;
      EXPECT_LE(needed, h + 1e-3f) << c.what;
      EXPECT_LT(fitted.size, 10.f) << c.what;
      EXPECT_GT(fitted.size, 5.f) << c.what;
      EXPECT_NEAR(fitted.first_baseline, 100 + fitted.size * kAscent, 1e-3) << c.what;
      continue;
    }
    EXPECT_EQ(fitted.lines.size(), c.lines) << c.what;
    EXPECT_NEAR(fitted.size, c.size, 1e-4) << c.what;
    EXPECT_NEAR(fitted.first_baseline, c.first_baseline, 1e-3) << c.what;
    // Every line inside the box, from the first ascent to the last descent.
    const float top = fitted.first_baseline - fitted.size * kAscent;
    const float bottom =
        fitted.first_baseline + static_cast<float>(fitted.lines.size() - 1) * 1.2f * fitted.size + fitted.size * kDescent;
    EXPECT_GE(top, c.request.y0 - 1e-3f) << c.what;
    EXPECT_LE(bottom, c.request.y1 + 1e-3f) << c.what;
  }
}

// The largest size up to `size` at which `words` words "aa", broken
// greedily at spaces to `width`, fit `height`: scanned down in steps of
// 0.1%, from the glyphs' advances alone.
float largest_fitting_size(int words, float width, float height, float size, size_t& lines) {
  const float word = 2 * 1255.f / 2048, space = 651.f / 2048;
  auto line_count = [&](float s) {
    size_t count = 1;
    float used = word * s;
    for (int k = 1; k < words; ++k) {
      if (used + (space + word) * s <= width) {
        used += (space + word) * s;
      } else {
        ++count;
        used = word * s;
      }
    }
    return count;
  };
  float s = size;
  while ((kAscent + kDescent) * s + static_cast<float>(line_count(s) - 1) * 1.2f * s > height) s *= 0.999f;
  lines = line_count(s);
  return s;
}

TEST_F(TextFittingTest, MultilineTextGetsTheLargestSizeAtWhichItsLinesFit) {
  const struct {
    int words;
    float width, height, size;
  } cases[] = {{20, 60, 30, 12}, {60, 240, 100, 12}, {60, 240, 100, 40}, {3, 200, 100, 10}};
  for (const auto& c : cases) {
    std::string text = "aa";
    for (int k = 1; k < c.words; ++k) text += " aa";
    size_t lines = 0;
    const float expected = largest_fitting_size(c.words, c.width, c.height, c.size, lines);
    const FittedText fitted = fit(request(text, 0, 100, c.width, 100 + c.height, c.size, true));
    EXPECT_GE(fitted.size, expected * 0.98f) << c.words << " words in " << c.width << " x " << c.height;
    EXPECT_LE(fitted.size, expected * 1.001f) << c.words << " words in " << c.width << " x " << c.height;
    EXPECT_EQ(fitted.lines.size(), lines);
    // A search, not a walk: a few dozen layouts at most.
    EXPECT_LE(layouts, 40);
  }
  // Asked at a size the box holds: that size, after one layout.
  const FittedText as_asked = fit(request("aa aa", 0, 100, 200, 200, 10, true));
  EXPECT_FLOAT_EQ(as_asked.size, 10);
  EXPECT_EQ(layouts, 1);
}

TEST_F(TextFittingTest, MultilineKeepsWordsWholeDownToAThirdOfTheAskedSize) {
  const float a = 1255.f / 2048;  // per point of size
  const auto splits = [](const FittedText& f) {
    size_t count = 0;
    for (const LayoutLine& line : f.lines) count += line.ends_inside_word ? 1 : 0;
    return count;
  };
  // "aaaa" fits the box whole at 6 pt: set there on one line, not split
  // into "aa" / "aa" at the asked 10 pt (where the pieces fit too).
  const FittedText whole = fit(request("aaaa", 0, 100, 4 * a * 6, 1000, 10, true));
  EXPECT_EQ(whole.lines.size(), 1u);
  EXPECT_EQ(splits(whole), 0u);
  EXPECT_LE(whole.size, 6.001f);
  EXPECT_GE(whole.size, 6 / 1.02f);
  EXPECT_LE(layouts, 40);
  // Two such words go on lines of their own at the same 6 pt: the space the
  // line breaks at is left out, so it takes no room on either line.
  const FittedText two = fit(request("aaaa aaaa", 0, 100, 4 * a * 6, 1000, 10, true));
  EXPECT_EQ(two.lines.size(), 2u);
  EXPECT_EQ(splits(two), 0u);
  EXPECT_EQ(two.lines[1].glyphs.size(), 4u);
  EXPECT_GE(two.size, 6 / 1.02f);
  EXPECT_LE(two.size, 6.001f);
  // "aaaaaaaa" fits whole only at 3 pt, below a third of 10: split, at the
  // asked size, where its pieces fit the box.
  const FittedText split = fit(request("aaaaaaaa", 0, 100, 8 * a * 3, 1000, 10, true));
  EXPECT_FLOAT_EQ(split.size, 10);
  EXPECT_EQ(split.lines.size(), 4u);
  EXPECT_EQ(splits(split), 3u);
  // Split, and still too tall at the asked size: the largest size at which
  // the pieces fit, not the whole word's 3 pt.
  const FittedText split_smaller = fit(request("aaaaaaaa", 0, 100, 8 * a * 3, 100 + 20, 10, true));
  EXPECT_GT(split_smaller.size, 3.5f);
  EXPECT_LT(split_smaller.size, 10.f);
  EXPECT_GT(splits(split_smaller), 0u);
}

TEST_F(TextFittingTest, NoTextNoLinesAndFittingStaysLinear) {
  EXPECT_TRUE(fit(request("", 0, 100, 200, 130, 10)).lines.empty());
  EXPECT_EQ(layouts, 1);
  // However far the size is beyond the box, a few layouts fit it.
  const FittedText fitted = fit(request(std::string(2000, 'a') + "\n" + std::string(2000, 'o'), 0, 0, 50, 5, 1e6f));
  EXPECT_EQ(fitted.lines.size(), 2u);
  EXPECT_LE(layouts, 6);
  EXPECT_GT(fitted.size, 0.f);
}

}  // namespace

TEST_F(TextFittingTest, SynthesisedItalicFitsWithItsSlant) {
  // "aaaa" at 10 pt is 4 x 1255 / 2048 x 10 = 24.512 pt wide; synthesised
  // italic leans its ascent 0.2125 x 10 x ascent = 1.972 pt to the right and
  // its descent 0.2125 x 10 x descent = 0.501 pt to the left.
  const float width = 4 * 1255.f / 2048 * 10, rise = kSyntheticItalicShear * kAscent,
              fall = kSyntheticItalicShear * kDescent;
  TextInsertRequest italic = request("aaaa", 0, 100, 25, 130, 10);
  italic.italic = true;
  // Upright, it fits as asked; slanted, the size leaves room for both leans.
  EXPECT_FLOAT_EQ(fit(request("aaaa", 0, 100, 25, 130, 10)).size, 10);
  EXPECT_FLOAT_EQ(fit(request("aaaa", 0, 100, 25, 130, 10)).slant_overhang, 0);
  EXPECT_FLOAT_EQ(fit(request("aaaa", 0, 100, 25, 130, 10)).slant_lead, 0);
  const FittedText slanted = fit(italic);
  EXPECT_NEAR(slanted.size, 10 * 25 / (width + (rise + fall) * 10), 1e-3);
  EXPECT_FLOAT_EQ(slanted.slant_overhang, rise * slanted.size);
  EXPECT_FLOAT_EQ(slanted.slant_lead, fall * slanted.size);
  EXPECT_LE(slanted.slant_lead + slanted.lines.at(0).width + slanted.slant_overhang, 25 + 1e-3);
  // Fit spacing keeps the size (the writer narrows by what is left after
  // the leans); multiline text breaks and shrinks until the leans fit too.
  EXPECT_FLOAT_EQ(fit(italic, true).size, 10);
  EXPECT_NEAR(fit(italic, true).slant_overhang, rise * 10, 1e-5);
  EXPECT_NEAR(fit(italic, true).slant_lead, fall * 10, 1e-5);
  italic.multiline = true;
  const FittedText multiline = fit(italic);
  for (const LayoutLine& line : multiline.lines)
    EXPECT_LE(multiline.slant_lead + line.width + multiline.slant_overhang, 25 + 1e-3);
  // A font with an italic face needs no slant.
  slot.italic = true;
  EXPECT_FLOAT_EQ(fit(italic).slant_overhang, 0);
  EXPECT_FLOAT_EQ(fit(italic).slant_lead, 0);
}
