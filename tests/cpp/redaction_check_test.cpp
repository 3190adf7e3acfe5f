// Redaction's last check, as pure functions: which characters it weighs,
// where they stand on the page as displayed, and when a result leaks or is
// damaged. Also how much form content a renderer reads to show a page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "font_file_fixture.h"
#include "redact/check/reading_comparison.h"
#include "redact/check/renderer_form_draws.h"

using namespace Zelvarn;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A glyph of a horizontal line in display space: tight box x0..x0+w by
// y0..y0+h, loose box a point wider each way, origin at the baseline.
CheckedGlyph glyph(uint32_t cp, float x0, float y0, float w = 5.f, float h = 7.f, float em = 10.f) {
  CheckedGlyph g;
  g.code_point = cp;
  g.tight = {x0, y0, x0 + w, y0 + h};
  g.loose = {x0 - 0.5f, y0 - 2.f, x0 + w + 0.5f, y0 + h + 2.f};
  g.origin_x = x0 - 0.5f;
  g.origin_y = y0 + h;
  g.em = em;
  return g;
}

// A line of glyphs, each 6 points on from the one before (a space is a
// place without a glyph, as the check weighs none).
std::vector<CheckedGlyph> line(const std::string& text, float x0, float y0) {
  std::vector<CheckedGlyph> glyphs;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') glyphs.push_back(glyph(text[i], x0 + 6.f * i, y0));
  }
  return glyphs;
}

std::vector<CheckedGlyph> moved(std::vector<CheckedGlyph> glyphs, float dx, float dy) {
  for (CheckedGlyph& g : glyphs) {
    for (Box4* b : {&g.tight, &g.loose}) {
      (*b)[0] += dx;
      (*b)[2] += dx;
      (*b)[1] += dy;
      (*b)[3] += dy;
    }
    g.origin_x += dx;
    g.origin_y += dy;
  }
  return glyphs;
}

std::vector<CheckedGlyph> joined(std::vector<CheckedGlyph> a, const std::vector<CheckedGlyph>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "B@60": the glyph found (U+0301 past ASCII) and its tight box's left edge.
std::string found(const std::optional<GlyphFinding>& f) {
  if (!f) return "";
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", f->code_point);
  const std::string text = f->code_point < 0x80 ? std::string(1, static_cast<char>(f->code_point)) : hex;
  return text + "@" + std::to_string(static_cast<int>(f->box[0]));
}

}  // namespace

TEST(RedactionCheck, SkipsGeneratedCharactersAndSpacesButNoControlCode) {
  struct Case {
    uint32_t cp;
    bool generated, skipped;
  };
  const std::vector<Case> cases = {
      {'A', false, false},   {'A', true, true},      {' ', false, true},    {'\r', true, true},
      {0xA0, false, true},   {0x2009, false, true},  {0x3000, false, true}, {0x2028, false, true},
      {0x02, false, false},  {0x01, false, false},   {0x00, false, false},  {0x1F, false, false},
      // Control codes that Unicode counts as white space: a glyph without
      // text drawn at code 9, 10, 13 or 0x85 reads as them.
      {'\t', false, false},  {'\n', false, false},   {'\r', false, false},  {0x0B, false, false},
      {0x85, false, false},  {'-', false, false},    {0x200B, false, false}, {0xFFFD, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skipped_by_redaction_check(c.cp, c.generated), c.skipped) << std::hex << c.cp << " " << c.generated;
  }
}

TEST(RedactionCheck, CharactersGoToDisplaySpaceThroughThePageBoxAndItsTurn) {
  // A glyph at user (72, 700)-(78, 707) with its origin at (72, 699).
  struct Case {
    Box4 page_box;
    int turns;
    Box4 tight;
    float origin_x, origin_y, along_x, along_y;
  };
  const std::vector<Case> cases = {
      {{0, 0, 612, 792}, 0, {72, 85, 78, 92}, 72, 93, 1, 0},
      {{0, 0, 612, 792}, 1, {700, 72, 707, 78}, 699, 72, 0, 1},
      {{0, 0, 612, 792}, 2, {534, 700, 540, 707}, 540, 699, -1, 0},
      {{0, 0, 612, 792}, 3, {85, 534, 92, 540}, 93, 540, 0, -1},
      // The box PDFium shows (media box cut by crop box), corners either way.
      {{50, 60, 550, 760}, 0, {22, 53, 28, 60}, 22, 61, 1, 0},
      {{550, 760, 50, 60}, 0, {22, 53, 28, 60}, 22, 61, 1, 0},
      {{50, 60, 550, 760}, 1, {640, 22, 647, 28}, 639, 22, 0, 1},
      // A turn PDFium does not report (an error) is none.
      {{0, 0, 612, 792}, -1, {72, 85, 78, 92}, 72, 93, 1, 0},
  };
  for (const Case& c : cases) {
    TextPageReading page;
    page.page_box = c.page_box;
    page.quarter_turns = c.turns;
    page.chars.push_back({'A', false, {72, 700, 78, 707}, {72, 697, 79, 710}, 72, 699, 2.f, 0.f, 10.f});
    const std::vector<CheckedGlyph> glyphs = checked_glyphs(page);
    ASSERT_EQ(glyphs.size(), 1u);
    const CheckedGlyph& g = glyphs[0];
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(g.tight[k], c.tight[k], 1e-3) << c.turns << " edge " << k;
    EXPECT_NEAR(g.origin_x, c.origin_x, 1e-3) << c.turns;
    EXPECT_NEAR(g.origin_y, c.origin_y, 1e-3) << c.turns;
    EXPECT_NEAR(g.along_x, c.along_x, 1e-6) << c.turns;
    EXPECT_NEAR(g.along_y, c.along_y, 1e-6) << c.turns;
    EXPECT_NEAR(g.em, 20.f, 1e-4) << c.turns;  // the size times the matrix's scale along the line
    EXPECT_TRUE(g.advances);
  }
}

TEST(RedactionCheck, GlyphsLeftOutOrTakenAsNotAdvancing) {
  TextPageReading page;
  page.page_box = {0, 0, 612, 792};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  page.chars = {
      {'A', false, {72, 700, 78, 707}, {72, 697, 79, 710}, 72, 699, 1, 0, 10},
      {' ', false, {79, 700, 82, 700}, {79, 697, 82, 710}, 79, 699, 1, 0, 10},     // white space
      {'\r', true, {82, 700, 82, 700}, {82, 700, 82, 700}, 82, 700, 1, 0, 1},      // generated
      {'B', false, {nan, nan, nan, nan}, {72, 697, 79, 710}, 72, 699, 1, 0, 10},   // no box
      {0x0301, false, {70, 708, 74, 712}, {72, 697, 72, 710}, 72, 699, 1, 0, 10},  // zero advance
      {0x0302, false, {70, 708, 74, 712}, {72, 697, 72.5f, 710}, 72, 699, 1, 0, 10},
      // On a slanted line the loose box cannot tell: taken as advancing.
      {'C', false, {70, 708, 74, 712}, {72, 697, 75, 710}, 72, 699, 0.7f, 0.7f, 10},
  };
  const std::vector<CheckedGlyph> glyphs = checked_glyphs(page);
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[0].code_point, 'A');
  EXPECT_EQ(glyphs[1].code_point, 0x0301u);
  EXPECT_FALSE(glyphs[1].advances);
  EXPECT_TRUE(glyphs[2].advances);
  EXPECT_TRUE(glyphs[3].advances);
}

TEST(RedactionCheck, LeakIsAGlyphCentreOrInkUnderARectangle) {
  CheckedGlyph accent = glyph(0x0301, 96, 70, 4, 3);  // outline left of its origin, which stands at 101
  accent.advances = false;
  accent.origin_x = 101;
  struct Case {
    const char* name;
    std::vector<Box4> rects;
    std::string leak;
  };
  const std::vector<Case> cases = {
      {"nothing under the rectangle", {{0, 0, 50, 50}}, ""},
      {"centre inside", {{61, 72, 64, 75}}, "B@60"},
      {"centre on the edge", {{62.5f, 0, 70, 100}}, "B@60"},
      // B's tight box is 60..65 across: its ink reaches a rectangle it
      // meets by more than half a point.
      {"box reaches in, centre outside", {{64, 60, 65.9f, 100}}, "B@60"},
      {"box reaches in by less than half a point", {{64.6f, 60, 65.9f, 100}}, ""},
      {"box reaches in across the line", {{60.5f, 76, 61, 80}}, "B@60"},
      {"corners given the other way round", {{64, 75, 61, 72}}, "B@60"},
      {"a rectangle to infinity", {{-kInf, -kInf, kInf, kInf}}, "A@54"},
      {"the second rectangle", {{0, 0, 1, 1}, {68, 72, 69, 75}}, "C@66"},
      {"zero advance: its origin counts", {{100, 70, 102, 80}}, "U+0301@96"},
      {"zero advance: not its outline", {{96, 70, 99, 74}}, ""},
  };
  std::vector<CheckedGlyph> result = line("ABC", 54, 70);
  result.push_back(accent);
  for (const Case& c : cases) EXPECT_EQ(found(find_leaked_glyph(result, c.rects)), c.leak) << c.name;
  // On a slanted line the upright box round a glyph is no ink: only its
  // centre counts.
  std::vector<CheckedGlyph> slanted = result;
  for (CheckedGlyph& g : slanted) g.along_x = g.along_y = 0.7071f;
  EXPECT_EQ(found(find_leaked_glyph(slanted, {{64, 60, 65.9f, 100}})), "");
  EXPECT_EQ(found(find_leaked_glyph(slanted, {{61, 72, 64, 75}})), "B@60");
  // A tight box the font states (a Type 3 glyph's "d1" box) is no ink:
  // only its centre counts.
  for (CheckedGlyph& g : result) g.tight_box_stated = true;
  EXPECT_EQ(found(find_leaked_glyph(result, {{64, 60, 65.9f, 100}})), "");
  EXPECT_EQ(found(find_leaked_glyph(result, {{61, 72, 64, 75}})), "B@60");
}

TEST(RedactionCheck, DamageIsAGlyphClearOfTheRectanglesThatTheResultLacks) {
  const std::vector<CheckedGlyph> input = joined(line("Keep secret", 72, 100), line("next", 72, 120));
  // "secret" sits at 102..137; the rectangle covers it.
  const std::vector<Box4> rects = {{102, 100, 137, 107}};
  std::vector<CheckedGlyph> kept;
  for (const CheckedGlyph& g : input) {
    if (g.tight[0] < 100 || g.tight[1] > 110) kept.push_back(g);
  }
  struct Case {
    const char* name;
    std::vector<CheckedGlyph> result;
    std::string damage;
  };
  std::vector<CheckedGlyph> kept_without_n = kept;
  kept_without_n.erase(kept_without_n.begin() + 4);
  std::vector<CheckedGlyph> reversed(kept.rbegin(), kept.rend());
  std::vector<CheckedGlyph> changed = kept;
  changed[0].code_point = 'k';
  const std::vector<Case> cases = {
      {"the same", input, ""},
      {"glyphs under the rectangle gone", kept, ""},
      {"in another order", reversed, ""},
      {"a glyph clear of it gone", kept_without_n, "n@72"},
      {"another text in its place", changed, "K@72"},
      {"moved within a tenth", moved(kept, 0.09f, -0.09f), ""},
      {"moved past a tenth", moved(kept, 0.f, 0.11f), "K@72"},
      {"nothing left", {}, "K@72"},
  };
  for (const Case& c : cases) EXPECT_EQ(found(find_damaged_glyph(input, c.result, rects)), c.damage) << c.name;
}

// Every glyph of the result is matched by one of the input of the same text
// at the same place: text that moved, appeared or changed size is found,
// wherever it went (under a rectangle or clear of them).
TEST(RedactionCheck, AResultGlyphTheInputDidNotHoldThereIsFound) {
  const std::vector<CheckedGlyph> input = joined(line("Keep secret", 72, 100), line("next", 72, 120));
  const std::vector<Box4> rects = {{102, 100, 137, 107}};  // over "secret"
  std::vector<CheckedGlyph> kept;
  for (const CheckedGlyph& g : input) {
    if (g.tight[0] < 100 || g.tight[1] > 110) kept.push_back(g);
  }
  const std::vector<CheckedGlyph> secret(input.begin() + 4, input.begin() + 10);
  CheckedGlyph grown = input[0];
  grown.tight[2] += 0.5f;
  grown.tight[3] += 0.5f;
  std::vector<CheckedGlyph> kept_grown = kept;
  kept_grown[0] = grown;
  struct Case {
    const char* name;
    std::vector<CheckedGlyph> result;
    std::string finding;
  };
  const std::vector<Case> cases = {
      {"glyphs under the rectangle gone", kept, ""},
      {"a glyph under the rectangle kept in place", joined(kept, {input[6]}), ""},
      {"the removed word drawn elsewhere", joined(kept, moved(secret, 0, 300)), "s@102"},
      {"the removed word mirrored beside the rectangle", joined(kept, moved(secret, -40, -9)), "s@62"},
      {"a glyph drawn twice", joined(kept, {kept[4]}), "n@72"},
      {"a glyph of another text", joined(kept, {glyph('z', 300, 300)}), "z@300"},
      {"a glyph grown in place", kept_grown, "K@72"},
  };
  for (const Case& c : cases) {
    const std::optional<GlyphFinding> f = find_damaged_glyph(input, c.result, rects);
    EXPECT_EQ(found(f), c.finding) << c.name;
    if (f) {
      // A glyph grown in place is first a glyph of the input gone from its place.
      const bool grown_in_place = c.name == std::string("a glyph grown in place");
      EXPECT_EQ(f->fault, grown_in_place ? GlyphFault::kDamage : GlyphFault::kStray) << c.name;
    }
  }
  // Kept glyphs near the rectangle may drift after removed ones, as clear
  // glyphs may: "et" stays, 0.04 along, after four glyphs removed.
  const std::vector<Box4> over_secr = {{102, 100, 124, 107}};
  const std::vector<CheckedGlyph> et(input.begin() + 8, input.begin() + 10);
  std::vector<CheckedGlyph> kept_et(input.begin(), input.begin() + 4);
  kept_et = joined(joined(kept_et, moved(et, 0.04f, 0)), line("next", 72, 120));
  EXPECT_EQ(found(find_damaged_glyph(input, kept_et, over_secr)), "");
  EXPECT_EQ(found(find_damaged_glyph(input, joined(kept_et, moved(et, 1.f, 0)), over_secr)), "e@127");
}

TEST(RedactionCheck, AGlyphNearARectangleNeedNotStay) {
  const std::vector<CheckedGlyph> input = line("ab", 72, 100);  // tight boxes 72..77 and 78..83
  const std::vector<CheckedGlyph> only_a(input.begin(), input.begin() + 1);
  // Within half a point of b's tight box: b may go. Further: b must stay,
  // also where its loose box reaches the rectangle.
  EXPECT_EQ(found(find_damaged_glyph(input, only_a, {{83.4f, 100, 90, 105}})), "");
  EXPECT_EQ(found(find_damaged_glyph(input, only_a, {{83.6f, 100, 90, 105}})), "b@78");
  EXPECT_EQ(found(find_damaged_glyph(input, only_a, {{78, 107.6f, 83, 110}})), "b@78");
  EXPECT_EQ(found(find_damaged_glyph(input, only_a, {{78, 107.4f, 83, 110}})), "");
}

TEST(RedactionCheck, AGlyphMayPaintPastItsTightBox) {
  // b's tight box 78..83 by 100..107, its loose box 77.5..83.5 by 98..109.
  const std::vector<CheckedGlyph> input = line("ab", 72, 100);
  const std::vector<CheckedGlyph> only_a(input.begin(), input.begin() + 1);
  const Box4 right_of_b{85, 100, 90, 105};  // 2 points right of b's tight box
  const Box4 over_b_top{79, 108.2f, 82, 110};  // above b's tight box, inside its loose box
  std::vector<CheckedGlyph> stroked = input, stated = input;
  stroked[1].stroke_reach = 1.6f;
  stated[1].tight_box_stated = true;
  struct Case {
    const char* name;
    const std::vector<CheckedGlyph>& input;
    Box4 rect;
    const char* damage;
  };
  const Case cases[] = {
      // Its stroke reaches 1.6 past its outline: with the half point, to 85.1.
      {"filled", input, right_of_b, "b@78"},
      {"stroked", stroked, right_of_b, ""},
      {"stroked, further", stroked, {85.2f, 100, 90, 105}, "b@78"},
      // A Type 3 glyph's tight box is the box it states; it may paint within its loose box.
      {"outline", input, over_b_top, "b@78"},
      {"stated box", stated, over_b_top, ""},
      {"stated box, further", stated, {79, 109.6f, 82, 110}, "b@78"},
  };
  for (const Case& c : cases) {
    const std::vector<CheckedGlyph> result(c.input.begin(), c.input.begin() + 1);
    EXPECT_EQ(found(find_damaged_glyph(c.input, result, {c.rect})), c.damage) << c.name;
  }
  // The reader's reach and stated box come through to the glyphs weighed.
  TextPageReading page;
  page.page_box = {0, 0, 612, 792};
  page.chars.push_back({'A', false, {72, 700, 78, 707}, {72, 697, 79, 710}, 72, 699, 1, 0, 10, 2.5f, true});
  const std::vector<CheckedGlyph> glyphs = checked_glyphs(page);
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].stroke_reach, 2.5f);
  EXPECT_TRUE(glyphs[0].tight_box_stated);
}

TEST(RedactionCheck, GlyphsAfterRemovedOnesMayDriftAlongTheirLine) {
  // Five glyphs removed at the start of the line (em 10: 0.05 of drift
  // allowed after them, on top of the tenth), the rest moved along it.
  const std::vector<CheckedGlyph> input = joined(line("xxxxxkeep", 72, 100), line("other", 72, 120));
  const std::vector<Box4> rects = {{72, 100, 100, 107}};
  const std::vector<CheckedGlyph> keep(input.begin() + 5, input.begin() + 9);
  const std::vector<CheckedGlyph> other(input.begin() + 9, input.end());
  struct Case {
    const char* name;
    std::vector<CheckedGlyph> result;
    std::string damage;
  };
  const std::vector<Case> cases = {
      {"along the line, within the drift", joined(moved(keep, 0.14f, 0), other), ""},
      {"along the line, past it", joined(moved(keep, 0.16f, 0), other), "k@102"},
      {"across the line", joined(moved(keep, 0, 0.14f), other), "k@102"},
      {"another line has no drift", joined(keep, moved(other, 0.14f, 0)), "o@72"},
  };
  for (const Case& c : cases) EXPECT_EQ(found(find_damaged_glyph(input, c.result, rects)), c.damage) << c.name;
  // A glyph near the rectangle that the result keeps in its place was not
  // removed: four removed glyphs allow 0.14 of drift, not 0.145.
  const std::vector<Box4> short_of_the_fifth = {{72, 100, 95.6f, 107}};
  const std::vector<CheckedGlyph> fifth(input.begin() + 4, input.begin() + 5);
  EXPECT_EQ(found(find_damaged_glyph(input, joined(moved(keep, 0.145f, 0), other), short_of_the_fifth)), "");
  EXPECT_EQ(found(find_damaged_glyph(input, joined(fifth, joined(moved(keep, 0.145f, 0), other)), short_of_the_fifth)),
            "k@102");
  // Removed glyphs after a glyph give it no drift.
  const std::vector<CheckedGlyph> before = line("keepxxxxx", 72, 100);
  const std::vector<CheckedGlyph> kept(before.begin(), before.begin() + 4);
  EXPECT_EQ(found(find_damaged_glyph(before, moved(kept, 0.14f, 0), {{96, 100, 130, 107}})), "k@72");
}

TEST(RedactionCheck, DriftFollowsTheLineOfATurnedPage) {
  // Text running down the page: drift is along y.
  std::vector<CheckedGlyph> input;
  for (int i = 0; i < 6; ++i) {
    CheckedGlyph g = glyph(i < 5 ? 'x' : 'k', 100, 72 + 6.f * i, 7, 5);
    g.along_x = 0;
    g.along_y = 1;
    g.origin_x = 100;
    g.origin_y = 72 + 6.f * i;
    input.push_back(g);
  }
  const std::vector<Box4> rects = {{100, 72, 107, 98}};
  const std::vector<CheckedGlyph> kept(input.begin() + 5, input.end());
  EXPECT_EQ(found(find_damaged_glyph(input, moved(kept, 0, 0.14f), rects)), "");
  EXPECT_EQ(found(find_damaged_glyph(input, moved(kept, 0.14f, 0), rects)), "k@100");
}

TEST(RedactionCheck, LineEndHyphenMatchesEitherWay) {
  const CheckedGlyph stx = glyph(0x02, 72, 100);
  const CheckedGlyph hyphen = glyph('-', 72, 100);
  const std::vector<Box4> far = {{300, 300, 310, 310}};
  EXPECT_EQ(found(find_damaged_glyph({stx}, {hyphen}, far)), "");
  EXPECT_EQ(found(find_damaged_glyph({hyphen}, {stx}, far)), "");
  EXPECT_EQ(found(find_damaged_glyph({hyphen}, {glyph('_', 72, 100)}, far)), "-@72");
}

TEST(RedactionCheck, EachResultGlyphMatchesOnce) {
  // Two glyphs drawn over each other, one left in the result.
  const std::vector<CheckedGlyph> input = {glyph('a', 72, 100), glyph('a', 72.05f, 100)};
  EXPECT_EQ(found(find_damaged_glyph(input, {input[1]}, {})), "a@72");
  EXPECT_EQ(found(find_damaged_glyph(input, {input[1], input[0]}, {})), "");
}

TEST(RedactionCheck, GlyphsOfOneOriginStandOrFallTogether) {
  // A replacement text: every character at the origin of the text it
  // replaces, each given a share of its box. One share under the rectangle
  // takes the replacement whole.
  std::vector<CheckedGlyph> input;
  for (int i = 0; i < 6; ++i) {
    CheckedGlyph g = glyph("secret"[i], 72 + 5.f * i, 100);
    g.origin_x = 72;
    input.push_back(g);
  }
  const std::vector<Box4> rects = {{98, 100, 110, 107}};  // over the last share only
  EXPECT_EQ(found(find_damaged_glyph(input, {}, rects)), "");
  // Once the replacement goes, the glyphs it stood for read as drawn, in
  // their own boxes along its line (the reader gave it the box of the first
  // of them only); not on another line, nor before it.
  const std::vector<CheckedGlyph> drawn = line("sec", 100, 100);
  EXPECT_EQ(found(find_damaged_glyph(input, drawn, rects)), "");
  EXPECT_EQ(found(find_damaged_glyph(input, moved(drawn, 0, 7), rects)), "s@100");
  EXPECT_EQ(found(find_damaged_glyph(input, moved(drawn, -40, 0), rects)), "s@60");
  // Glyphs of their own origins each stand alone.
  EXPECT_EQ(found(find_damaged_glyph(line("secret", 72, 100), {}, {{102, 100, 110, 107}})), "s@72");
}

TEST(RedactionCheck, MessageNamesWhatTheRedactionWouldDo) {
  EXPECT_EQ(redaction_check_message(3, {GlyphFault::kLeak, 'S', {300.f, 296.824f, 306.27f, 304.f}}),
            "redaction check failed: page 3: the redaction would leave \"S\" (U+0053) at (300.00, 296.82, 306.27, "
            "304.00) under a redaction rectangle");
  EXPECT_EQ(redaction_check_message(3, {GlyphFault::kDamage, 'T', {100.19f, 83.38f, 107.18f, 92.f}}),
            "redaction check failed: page 3: the redaction would move or remove \"T\" (U+0054) at (100.19, 83.38, "
            "107.18, 92.00), clear of the redaction rectangles");
  EXPECT_EQ(redaction_check_message(0, {GlyphFault::kDamage, 0x02, {1.f, 2.f, 3.f, 4.f}}),
            "redaction check failed: page 0: the redaction would move or remove U+0002 at (1.00, 2.00, 3.00, 4.00), "
            "clear of the redaction rectangles");
  EXPECT_EQ(redaction_check_message(12, {GlyphFault::kStray, 0x1F600, {1.f, 2.f, 3.f, 4.f}}),
            "redaction check failed: page 12: the redaction would put \"\xF0\x9F\x98\x80\" (U+1F600) at (1.00, "
            "2.00, 3.00, 4.00), where the page held no such character");
}

TEST(RendererFormDraws, BoundedAsPdfiumDrawsForms) {
  const std::string text_free = "0 0 1 rg 500 500 1 1 re f";
  auto page_doc = [](const std::string& content, const std::string& objects) {
    zeltest::TestPage page;
    page.resources = "<< /XObject << /F 100 0 R >> >>";
    page.content = content;
    return zeltest::pages_doc({page}, objects);
  };
  auto repeated = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string content, objects;
    bool within;
  };
  const std::vector<Case> cases = {
      {"no forms", "BT ET", "", true},
      {"a form drawn many times", repeated("/F Do ", 50000), zeltest::form_object(100, "", text_free), true},
      {"drawn too often", repeated("/F Do ", 100001), zeltest::form_object(100, "", text_free), false},
      // A form drawing itself once a level: PDFium stops at 40 levels.
      {"drawing itself once", "/F Do", zeltest::form_object(100, "/Resources << /XObject << /F 100 0 R >> >>",
                                                              text_free + " /F Do"), true},
      // Twice a level: 2^40 draws.
      {"drawing itself twice", "/F Do", zeltest::form_object(100, "/Resources << /XObject << /F 100 0 R >> >>",
                                                               "/F Do /F Do"), false},
      // Without resources of its own the form names what the page names.
      {"through the page's names", "/F Do", zeltest::form_object(100, "", "/F Do /F Do"), false},
      // A /Subtype inside the form's resources, written before the form's
      // own, does not make the form none.
      {"a resource's subtype first", "/F Do",
       "100 0 obj\n<< /Type /XObject /Resources << /Properties << /MC0 << /Subtype /Type1 >> >> /XObject << /F 100 "
       "0 R >> >> /Subtype /Form /BBox [0 0 1000 1000] /Length # >>\nstream\n/F Do /F Do\nendstream\nendobj\n",
       false},
      {"an image is no form", repeated("/F Do ", 200000),
       "100 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
       "/DeviceGray /Length # >>\nstream\nA\nendstream\nendobj\n",
       true},
      {"names drawn inside an inline image do not count", "BI /W 1 /H 1 /BPC 8 /CS /G ID /F Do EI",
       zeltest::form_object(100, "/Resources << /XObject << /F 100 0 R >> >>", "/F Do /F Do"), true},
  };
  for (const Case& c : cases) {
    auto doc = page_doc(c.content, c.objects);
    EXPECT_EQ(ZelExtract::renderer_form_draws_within_bounds(*doc, 0), c.within) << c.name;
  }
}

namespace {

// A page that draws form 100 as /F, the form given by `objects`.
zeltest::TestPage page_drawing_form_100() {
  zeltest::TestPage page;
  page.resources = "<< /XObject << /F 100 0 R >> >>";
  page.content = "/F Do";
  return page;
}

struct FormObjectsCase {
  const char* name;
  std::string objects;
  bool within;
};

}  // namespace

TEST(RendererFormDraws, CountsWhatAnyReaderOfADamagedDictionaryDraws) {
  // A form drawing itself twice by a name the page does not give (/G),
  // through resources that this engine and a lenient reader read apart.
  const std::string self_twice = "/G Do /G Do";
  const std::vector<FormObjectsCase> cases = {
      // A stray "<" before the fonts: PDFium reads a string and goes on
      // with /XObject; the resources do not close here.
      {"a space inside the fonts' <<",
       zeltest::form_object(100, "/Resources << /Font < < /F1 5 0 R >> /XObject << /G 100 0 R >> >>", self_twice),
       false},
      // Of a key written twice, the last is read here and by PDFium, the
      // first by readers that take the first.
      {"resources written twice",
       zeltest::form_object(100, "/Resources << /XObject << /G 100 0 R >> >> /Resources << /Font << >> >>",
                            self_twice),
       false},
      {"a dictionary that never closes",
       "100 0 obj\n<<<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << /XObject << /G 100 0 R "
       ">> >> /Length # >>\nstream\n" + self_twice + "\nendstream\nendobj\n",
       false},
      // What stays as it was: a name its resources list as something else
      // draws no form, and a name they list is not looked up in the page's.
      {"a name of a font", zeltest::form_object(100, "/Resources << /Font << /G 5 0 R >> >>", self_twice) +
                               "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n",
       true},
      {"its own /F an image, the page's /F the form",
       zeltest::form_object(100, "/Resources << /XObject << /F 101 0 R >> >>", "/F Do /F Do") +
           "101 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
           "/DeviceGray /Length # >>\nstream\nA\nendstream\nendobj\n",
       true},
  };
  for (const FormObjectsCase& c : cases) {
    const auto doc = zeltest::pages_doc({page_drawing_form_100()}, c.objects);
    EXPECT_EQ(ZelExtract::renderer_form_draws_within_bounds(*doc, 0), c.within) << c.name;
  }
}

TEST(RendererFormDraws, CountsEveryCopyOfAFormInAFileReadByScanning) {
  // No usable cross-reference: this engine takes the first copy of form
  // 100; another reader may take any other.
  auto scanned_doc = [](const std::string& copies) {
    std::string text = zeltest::pages_pdf_text({page_drawing_form_100()}, copies);
    text.replace(text.rfind("startxref\n") + 10, std::string::npos, "0\n%%EOF\n");
    text.erase(text.find("xref\n0 "), text.find("trailer") - text.find("xref\n0 "));
    return ZelExtract::open_document_bytes(zeltest::to_bytes(text));
  };
  auto copies_of_a_quiet_form = [](int n) {
    std::string copies;
    for (int i = 0; i < n; ++i) copies += zeltest::form_object(100, "", "0 g");
    return copies;
  };
  const std::vector<FormObjectsCase> cases = {
      {"the last copy draws itself twice a level",
       copies_of_a_quiet_form(1) +
           zeltest::form_object(100, "/Resources << /XObject << /G 100 0 R >> >>", "/G Do /G Do"),
       false},
      {"copies that draw nothing", copies_of_a_quiet_form(3), true},
      // More copies than are weighed: refused rather than read one by one.
      {"65 copies", copies_of_a_quiet_form(65), false},
  };
  for (const FormObjectsCase& c : cases) {
    const auto doc = scanned_doc(c.objects);
    ASSERT_TRUE(doc->xref_rebuilt) << c.name;
    EXPECT_EQ(ZelExtract::renderer_form_draws_within_bounds(*doc, 0), c.within) << c.name;
  }
}

TEST(RendererFormDraws, TwelveLevelsOfTenDrawsAreRefused) {
  // The fuzz finding that makes PDFium's page grow without bound: each of
  // its 12 forms draws the next ten times.
  const auto doc = ZelExtract::open_document_bytes(zeltest::to_bytes(zeltest::read_file(
      std::string(ZELVARN_FUZZ_SEEDS_DIR) + "/blowup-in-pdfium-forms-drawn-ten-times-twelve-deep.pdf")));
  ASSERT_GE(doc->get_page_count(), 1);
  EXPECT_FALSE(ZelExtract::renderer_form_draws_within_bounds(*doc, 0));
}

TEST(RendererFormDraws, BoundedByFormContentBytes) {
  // A form of 100 kB drawn 700 times: 70 MB to read.
  zeltest::TestPage page;
  page.resources = "<< /XObject << /F 100 0 R >> >>";
  std::string big(100000, ' ');
  big += "0 g";
  std::string content;
  for (int i = 0; i < 700; ++i) content += "/F Do ";
  page.content = content;
  auto doc = zeltest::pages_doc({page}, zeltest::form_object(100, "", big));
  EXPECT_FALSE(ZelExtract::renderer_form_draws_within_bounds(*doc, 0));
  page.content = "/F Do /F Do";
  doc = zeltest::pages_doc({page}, zeltest::form_object(100, "", big));
  EXPECT_TRUE(ZelExtract::renderer_form_draws_within_bounds(*doc, 0));
}
