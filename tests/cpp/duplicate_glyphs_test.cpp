// The two duplicate passes find their candidates through indexes; these tests
// hold them to plain scans of the same rules on random pages built to hit
// near misses, exact boundaries, stacked copies, odd sizes and coordinates
// that are not finite or far out. Only characters that came to the page
// alike are duplicates (can_be_printed_twice), in either pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "font_name_fixture.h"
#include "page_results/page_extraction.h"
#include "content/text_page.h"

using namespace ZelExtract;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The duplicate test as a scan of the whole page in page order.
bool reference_is_duplicate(ZelTextPage& page, int32_t cp, std::array<float, 2> start, float size,
                            const std::string* font, int32_t color, uint32_t actual_text = 0) {
  for (ZelTextBlock& block : page.blocks) {
    if (block.kind != 0) continue;
    for (ZelTextLine& line : block.lines) {
      for (size_t i = 0; i < line.chars.size(); ++i) {
        ZelTextChar& ch = line.chars[i];
        if (!can_be_printed_twice(ch.attached, ch.actual_text, kStandsWhereDrawn, actual_text)) continue;
        if (ch.cp != cp || !(std::fabs(ch.origin[0] - start[0]) / size < 0.1f) ||
            !(std::fabs(ch.origin[1] - start[1]) / size < 0.1f) || *ch.font != *font)
          continue;
        ch.color = color;
        if (cp != 0x20 || (i > 0 && line.chars[i - 1].bold) || (i + 1 < line.chars.size() && line.chars[i + 1].bold))
          ch.bold = 1;
        return true;
      }
    }
  }
  return false;
}

// The page-wide removal as the plain pairwise comparison.
void reference_remove_duplicates(PageText& page) {
  struct Ref {
    ZelTextChar* ch;
    bool removed = false;
  };
  std::vector<Ref> cands;
  for (auto& block : page.blocks) {
    if (block.kind != 0) continue;
    for (auto& line : block.lines)
      for (auto& ch : line.chars)
        if (ch.cp != 0x20 && !ch.synthetic) cands.push_back({&ch});
  }
  bool any = false;
  for (size_t i = 0; i < cands.size(); ++i) {
    if (cands[i].removed) continue;
    const ZelTextChar& a = *cands[i].ch;
    for (size_t j = i + 1; j < cands.size(); ++j) {
      if (cands[j].removed) continue;
      const ZelTextChar& b = *cands[j].ch;
      if (!can_be_printed_twice(a.attached, a.actual_text, b.attached, b.actual_text)) continue;
      if (a.cp == b.cp && 0.1f * a.size > std::fabs(a.origin[0] - b.origin[0]) &&
          0.1f * a.size > std::fabs(a.origin[1] - b.origin[1])) {
        cands[j].removed = true;
        any = true;
      }
    }
  }
  if (!any) return;
  for (auto& c : cands)
    if (c.removed) c.ch->cp = -12345;  // marks the character for removal below
  std::vector<ZelTextBlock> blocks;
  for (auto& block : page.blocks) {
    if (block.kind != 0) {
      blocks.push_back(block);
      continue;
    }
    std::vector<ZelTextLine> lines;
    for (auto& line : block.lines) {
      std::erase_if(line.chars, [](const ZelTextChar& ch) { return ch.cp == -12345; });
      for (const auto& ch : line.chars) {
        if (ch.cp != 0x20 && !ch.synthetic) {
          lines.push_back(line);
          break;
        }
      }
    }
    block.lines = lines;
    if (!block.lines.empty()) blocks.push_back(block);
  }
  page.blocks = blocks;
}

std::string describe(const std::vector<ZelTextBlock>& blocks) {
  std::string out;
  char buf[160];
  for (const auto& block : blocks) {
    out += "B" + std::to_string(block.kind) + "[";
    for (const auto& line : block.lines) {
      out += "L(";
      for (const auto& ch : line.chars) {
        std::snprintf(buf, sizeof buf, "%d@%a,%a s%a c%d b%d y%d t%u a%d %s;", ch.cp, ch.origin[0], ch.origin[1],
                      ch.size, ch.color, ch.bold, ch.synthetic, ch.actual_text, ch.attached, ch.font->c_str());
        out += buf;
      }
      out += ")";
    }
    out += "]";
  }
  return out;
}

// Random characters clustered on a few spots so that copies, near misses
// and boundary distances are common.
struct PageMaker {
  std::mt19937 rng;
  explicit PageMaker(unsigned seed) : rng(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  float size() {
    static const float sizes[] = {10.f, 10.f, 12.f, 0.5f, 0.0011f, 600.f, 5000.f, 1e20f, 1e-30f, 0.f, -1.f, kNaN, kInf};
    return sizes[pick(13)];
  }
  float coord() {
    static const float spots[] = {0.f, 16.f, 15.999f, 100.f, 100.5f, 72.f, -31.9f, 1e11f, 2e12f, 1e13f, -3e38f};
    switch (pick(12)) {
      case 0: return kNaN;
      case 1: return pick(2) ? kInf : -kInf;
      case 2: return std::uniform_real_distribution<float>(0.f, 600.f)(rng);
      default: return spots[pick(11)];
    }
  }
  // A coordinate near `base`: the same, or offset by (about) a tenth of a size.
  float near(float base, float s) {
    const float tenth = 0.1f * s;
    switch (pick(7)) {
      case 0: return base;
      case 1: return base + tenth;
      case 2: return base - tenth;
      case 3: return std::nextafter(base + tenth, -kInf);
      case 4: return std::nextafter(base - tenth, kInf);
      case 5: return base + std::uniform_real_distribution<float>(-0.3f, 0.3f)(rng) * (std::isfinite(s) ? s : 1.f);
      default: return coord();
    }
  }
  int32_t cp() {
    static const int32_t cps[] = {0x41, 0x41, 0x42, 0x20, 0x20, 0x5D0};
    return cps[pick(6)];
  }
  const std::string* font() {
    static const char* fonts[] = {"F", "F", "G", "ABCDEF+SomeLongFontNameMT"};
    return zeltest::font_name(fonts[pick(4)]);
  }
  ZelTextChar character(const std::vector<ZelTextChar>& earlier) {
    ZelTextChar ch;
    ch.cp = cp();
    ch.font = font();
    ch.size = size();
    ch.bold = static_cast<uint8_t>(pick(4) == 0);
    ch.synthetic = static_cast<uint8_t>(ch.cp == 0x20 && pick(2));
    ch.color = pick(1000);
    if (!earlier.empty() && pick(3)) {
      const ZelTextChar& base = earlier[static_cast<size_t>(pick(static_cast<int>(earlier.size())))];
      const float s = std::isfinite(ch.size) && ch.size > 0 ? ch.size : 10.f;
      ch.origin = {near(base.origin[0], s), near(base.origin[1], s)};
      if (pick(2)) ch.cp = base.cp;
      if (pick(2)) ch.font = base.font;
    } else {
      ch.origin = {coord(), coord()};
    }
    // Now and then from one of two /ActualText texts, or set at the end of
    // the glyph before it.
    if (pick(4) == 0) ch.actual_text = static_cast<uint32_t>(1 + pick(2));
    if (pick(5) == 0) ch.attached = pick(2) ? kMarkOnCharBefore : kFurtherCodePoint;
    return ch;
  }
};

}  // namespace

TEST(DuplicateGlyphIndex, FindsTheSameFirstMatchAsAScanOfThePage) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    PageMaker maker(seed);
    ZelTextPage fast = init_text_page(), slow = init_text_page();
    begin_text_page(fast, 600.f, 800.f);
    begin_text_page(slow, 600.f, 800.f);
    std::vector<ZelTextChar> placed;
    const int steps = 50 + maker.pick(400);
    for (int step = 0; step < steps; ++step) {
      const int op = maker.pick(20);
      if (op == 0 || fast.blocks.empty()) {
        ZelTextBlock block;
        block.kind = maker.pick(10) == 0 ? 1 : 0;
        fast.blocks.push_back(block);
        slow.blocks.push_back(block);
      } else if (op <= 2 || fast.blocks.back().lines.empty()) {
        fast.blocks.back().lines.emplace_back();
        slow.blocks.back().lines.emplace_back();
      } else if (op <= 10) {
        const ZelTextChar ch = maker.character(placed);
        placed.push_back(ch);
        fast.blocks.back().lines.back().chars.push_back(ch);
        slow.blocks.back().lines.back().chars.push_back(ch);
      } else if (op == 11 && maker.pick(20) == 0) {
        // A page started again forgets everything.
        begin_text_page(fast, 600.f, 800.f);
        begin_text_page(slow, 600.f, 800.f);
        placed.clear();
      } else {
        const ZelTextChar probe = maker.character(placed);
        const float s = maker.pick(3) ? probe.size : maker.size();
        const int32_t color = maker.pick(1000);
        const bool got = is_duplicate_glyph(fast, probe.cp, probe.origin, s, probe.font, color, probe.actual_text);
        const bool want = reference_is_duplicate(slow, probe.cp, probe.origin, s, probe.font, color, probe.actual_text);
        ASSERT_EQ(got, want) << "seed " << seed << " step " << step << " probe " << probe.cp << " at "
                             << probe.origin[0] << "," << probe.origin[1] << " size " << s << " font "
                             << probe.font << "\n" << describe(slow.blocks);
      }
    }
    ASSERT_EQ(describe(fast.blocks), describe(slow.blocks)) << "seed " << seed;
  }
}

TEST(DuplicateGlyphIndex, SmallPrintUnderLargeGlyphsFindsWhatTheScanFinds) {
  // Lines of small print at a few sizes, as a long insertion fitted to a
  // small box sets them, with glyphs of ordinary and large sizes over them:
  // probes of every size land on the characters, between them and beside
  // them, and the index answers as the scan does.
  const float small[] = {0.02f, 0.05f, 0.3f};
  const float probe_sizes[] = {0.02f, 0.05f, 0.3f, 1.f, 10.f, 24.f, 0.0001f};
  int matches = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    PageMaker maker(seed);
    ZelTextPage fast = init_text_page(), slow = init_text_page();
    begin_text_page(fast, 600.f, 800.f);
    begin_text_page(slow, 600.f, 800.f);
    for (ZelTextPage* page : {&fast, &slow}) page->blocks.emplace_back();
    std::vector<ZelTextChar> placed;
    for (int line = 0; line < 40; ++line) {
      const float size = small[maker.pick(3)];
      for (ZelTextPage* page : {&fast, &slow}) page->blocks.back().lines.emplace_back();
      for (int column = 0; column < 60; ++column) {
        ZelTextChar ch = maker.character(placed);
        ch.size = maker.pick(30) ? size : probe_sizes[maker.pick(7)];
        ch.origin = {100.f + 0.55f * size * static_cast<float>(column), 100.f + 1.2f * size * static_cast<float>(line)};
        placed.push_back(ch);
        fast.blocks.back().lines.back().chars.push_back(ch);
        slow.blocks.back().lines.back().chars.push_back(ch);
      }
    }
    for (int step = 0; step < 3000; ++step) {
      const ZelTextChar& base = placed[static_cast<size_t>(maker.pick(static_cast<int>(placed.size())))];
      const float s = probe_sizes[maker.pick(7)];
      const std::array<float, 2> at = {maker.near(base.origin[0], base.size), maker.near(base.origin[1], base.size)};
      const int32_t cp = maker.pick(3) ? base.cp : maker.cp();
      const std::string* font = maker.pick(3) ? base.font : maker.font();
      const int32_t color = maker.pick(1000);
      const uint32_t actual_text = maker.pick(4) ? 0u : base.actual_text;
      const bool got = is_duplicate_glyph(fast, cp, at, s, font, color, actual_text);
      const bool want = reference_is_duplicate(slow, cp, at, s, font, color, actual_text);
      ASSERT_EQ(got, want) << "seed " << seed << " step " << step << " at " << at[0] << "," << at[1] << " size " << s;
      matches += want ? 1 : 0;
    }
    ASSERT_EQ(describe(fast.blocks), describe(slow.blocks)) << "seed " << seed;
  }
  EXPECT_GT(matches, 5000);
  EXPECT_LT(matches, 55000);
}

TEST(DuplicateGlyphIndex, PlacementWithTheIndexMatchesTheScan) {
  // Whole pages through the intake: the same glyph stream gives the same
  // page whether the duplicate test runs on the index or on the scan.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    PageMaker maker(seed);
    ZelTextPage page = init_text_page();
    begin_text_page(page, 600.f, 800.f);
    std::vector<ZelTextChar> placed;
    std::vector<bool> expected_drops;
    for (int step = 0; step < 600; ++step) {
      ZelTextChar ch = maker.character(placed);
      const float s = std::isfinite(ch.size) && ch.size > 0.01f && ch.size < 1e6f ? ch.size : 10.f;
      if (!std::isfinite(ch.origin[0]) || !std::isfinite(ch.origin[1]) || std::fabs(ch.origin[0]) > 1e6f ||
          std::fabs(ch.origin[1]) > 1e6f)
        ch.origin = {maker.near(300.f, s), maker.near(400.f, s)};
      placed.push_back(ch);
      // What the scan says before placement (on a copy, which it may recolour).
      ZelTextPage copy = page;
      const bool dup = reference_is_duplicate(copy, ch.cp, ch.origin, s, ch.font, ch.color, ch.actual_text);
      const size_t before = [&] {
        size_t n = 0;
        for (const auto& b : page.blocks)
          for (const auto& l : b.lines) n += l.chars.size();
        return n;
      }();
      ZelGlyphStyle style;
      style.font_name = ch.font;
      style.font_size = s;
      style.color = ch.color;
      style.actual_text = ch.actual_text;
      append_text_char(page, ch.cp, 0.5f, {s, 0.f, 0.f, s, ch.origin[0], ch.origin[1]}, style, false);
      size_t after = 0;
      for (const auto& b : page.blocks)
        for (const auto& l : b.lines) after += l.chars.size();
      if (dup) {
        ASSERT_EQ(after, before) << "seed " << seed << " step " << step;
        ASSERT_EQ(describe(page.blocks), describe(copy.blocks)) << "seed " << seed << " step " << step;
      }
    }
  }
}

TEST(DuplicateCharRemoval, RemovesTheSameCharactersAsThePairwiseRule) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    PageMaker maker(seed);
    PageText fast;
    std::vector<ZelTextChar> placed;
    const int blocks = 1 + maker.pick(5);
    for (int b = 0; b < blocks; ++b) {
      ZelTextBlock block;
      block.kind = maker.pick(12) == 0 ? 1 : 0;
      const int lines = maker.pick(5);
      for (int l = 0; l < lines; ++l) {
        ZelTextLine line;
        const int chars = maker.pick(40);
        for (int c = 0; c < chars; ++c) {
          line.chars.push_back(maker.character(placed));
          placed.push_back(line.chars.back());
        }
        block.lines.push_back(line);
      }
      fast.blocks.push_back(block);
    }
    PageText slow = fast;
    Zelvarn::remove_duplicate_chars(fast);
    reference_remove_duplicates(slow);
    ASSERT_EQ(describe(fast.blocks), describe(slow.blocks)) << "seed " << seed;
  }
}

TEST(DuplicateCharRemoval, APageMarkedFreeOfPairsHasNothingToRemove) {
  // Pages built through the intake, with near copies, further code points
  // of a glyph and nonspacing marks: whenever placement marks a page free of
  // pairs, the removal run regardless of the mark removes nothing.
  int marked_free = 0, marked_possible = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    PageMaker maker(seed);
    ZelTextPage page = init_text_page();
    begin_text_page(page, 600.f, 800.f);
    std::vector<ZelTextChar> placed;
    const int steps = 1 + maker.pick(seed % 3 == 0 ? 400 : 40);
    for (int step = 0; step < steps; ++step) {
      ZelTextChar ch = maker.character(placed);
      if (maker.pick(4)) ch.size = 10.f;
      if (!std::isfinite(ch.origin[0]) || !std::isfinite(ch.origin[1]) || std::fabs(ch.origin[0]) > 1e6f ||
          std::fabs(ch.origin[1]) > 1e6f || maker.pick(3) == 0)
        ch.origin = {static_cast<float>(maker.pick(60) * 9), static_cast<float>(maker.pick(80) * 10)};
      placed.push_back(ch);
      static const int32_t marks[] = {0x301, 0x41, 0x42};
      const int32_t cp = maker.pick(8) == 0 ? marks[maker.pick(3)] : ch.cp;
      const float s = std::isfinite(ch.size) && ch.size > 0.f ? ch.size : 10.f;
      ZelGlyphStyle style;
      style.font_name = ch.font;
      style.font_size = s;
      style.actual_text = ch.actual_text;
      add_text_char(page, cp, 0.5f, {s, 0.f, 0.f, s, ch.origin[0], ch.origin[1]}, style, maker.pick(6) != 0);
    }
    PageText finished = finish_text_page(page);
    if (finished.may_hold_duplicates) {
      ++marked_possible;
      continue;
    }
    ++marked_free;
    PageText checked = finished;
    checked.may_hold_duplicates = true;
    Zelvarn::remove_duplicate_chars(checked);
    ASSERT_EQ(describe(checked.blocks), describe(finished.blocks)) << "seed " << seed;
  }
  EXPECT_GT(marked_free, 30);
  EXPECT_GT(marked_possible, 30);
}

namespace {

ZelTextChar char_at(int32_t cp, float x, float y, uint32_t actual_text, uint8_t attached = kStandsWhereDrawn) {
  ZelTextChar ch;
  ch.cp = cp;
  ch.origin = {x, y};
  ch.size = 10.f;
  ch.font = zeltest::font_name("F");
  ch.actual_text = actual_text;
  ch.attached = attached;
  return ch;
}

std::string page_text_of(const PageText& page) {
  std::string out;
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines)
      for (const auto& ch : line.chars) out += static_cast<char>(ch.cp);
  return out;
}

}  // namespace

TEST(DuplicateCharRemoval, OnlyCharactersThatCameAlikeAreAPair) {
  // Two "f" at one place, by which /ActualText each came (0: none) and how
  // placement set each.
  const uint8_t own = kStandsWhereDrawn, end = kFurtherCodePoint, mark = kMarkOnCharBefore;
  const struct {
    uint32_t first;
    uint8_t first_set;
    uint32_t second;
    uint8_t second_set;
    const char* kept;
  } cases[] = {
      {7, own, 7, own, "ff"},  // one text: "ff" at the place of a ligature glyph
      {7, own, 8, own, "f"},   // two texts drawn over each other
      {7, own, 0, own, "ff"},  // a glyph beside an /ActualText
      {0, own, 7, own, "ff"},
      {0, own, 0, own, "f"},   // a glyph drawn twice
      // The last letter of a ligature and the glyph after it, which starts
      // where the ligature ends (Chromium's "Schi" [ff] "fahrt").
      {7, end, 0, own, "ff"},
      {0, end, 0, own, "ff"},
      {7, end, 8, own, "ff"},
      {0, end, 0, end, "f"},   // a ligature drawn twice
      {0, mark, 0, end, "ff"},
      {0, mark, 0, mark, "f"},
  };
  for (const auto& c : cases) {
    PageText page;
    page.blocks.emplace_back();
    page.blocks[0].lines.emplace_back();
    page.blocks[0].lines[0].chars = {char_at('f', 100.f, 700.f, c.first, c.first_set),
                                     char_at('f', 100.2f, 700.f, c.second, c.second_set)};
    page.blocks[0].lines[0].chars[0].attached = c.first_set;
    Zelvarn::remove_duplicate_chars(page);
    EXPECT_EQ(page_text_of(page), c.kept) << c.first << " " << int{c.first_set} << " " << c.second << " "
                                          << int{c.second_set};
  }
}

TEST(DuplicateGlyphs, LettersSetAtOnePlaceAreAllRead) {
  // What an /ActualText leaves after the glyphs it covers stands at one
  // place, and a ligature's last letter where the next glyph starts; every
  // letter is read, through placement and the page-wide removal. Text drawn
  // twice is still read once, also when two /ActualText texts are drawn over
  // each other.
  const struct {
    const char* content;
    const char* text;
  } cases[] = {
      {"/Span << /ActualText (office) >> BDC BT /F1 12 Tf 72 700 Td (o) Tj ET EMC", "office"},
      {"/Span << /ActualText (fluffy) >> BDC BT /F1 12 Tf 72 700 Td (f) Tj ET EMC", "fluffy"},
      {"BT /F1 12 Tf 72 700 Td /S << /ActualText (aab) >> DP ET", "aab"},
      {"/Span << /ActualText (ab) >> BDC BT /F1 12 Tf 72 700 Td (x) Tj ET EMC "
       "/Span << /ActualText (ab) >> BDC BT /F1 12 Tf 72 700 Td (x) Tj ET EMC",
       "ab"},
      {"BT /F1 12 Tf 72 700 Td (Hi) Tj ET BT /F2 12 Tf 72.5 700 Td (Hi) Tj ET", "Hi"},
      // A ligature glyph in /ActualText, as Chromium draws one, and the same
      // letter's glyph right after it, where the ligature's last letter is
      // set; then two such ligatures in a row.
      {"BT /F1 12 Tf 72 700 Td (Schi) Tj /Span << /ActualText (ff) >> BDC (X) Tj EMC (ahrt) Tj ET", "Schiffahrt"},
      {"BT /F1 12 Tf 72 700 Td (Schi) Tj /Span << /ActualText (ff) >> BDC (X) Tj EMC (fahrt) Tj ET", "Schifffahrt"},
      {"BT /F1 12 Tf 72 700 Td (Sauersto) Tj /Span << /ActualText (ff) >> BDC (X) Tj EMC "
       "/Span << /ActualText (fl) >> BDC (Y) Tj EMC (asche) Tj ET",
       "Sauerstoffflasche"},
      // A ligature whose map gives its letters, and the glyph after it.
      {"BT /F3 12 Tf 72 700 Td (Sto\\001farbe) Tj ET", "Stofffarbe"},
  };
  const std::string resources = "<< /Font << /F1 100 0 R /F2 101 0 R /F3 102 0 R >> >>";
  const std::string objects =
      "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
      "101 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n"
      "102 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 /ff] >> >>\n"
      "endobj\n";
  for (const auto& c : cases) {
    const auto doc = zeltest::pages_doc({zeltest::TestPage{resources, c.content}}, objects);
    const PageText page = Zelvarn::extract_page(doc, 0);
    std::string text;
    for (const ZelTextChar& ch : zeltest::page_chars(page))
      if (!ch.synthetic) text += static_cast<char>(ch.cp);
    EXPECT_EQ(text, c.text) << c.content;
  }
}
