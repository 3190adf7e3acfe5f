// Font choice: the nine tries of resolve_font_slot over slots whose family
// keys and coverage copies a table gives, and the two resolver callables.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "insert_text/font_choice.h"

using namespace Zelvarn;

namespace {

// Slots without font files: font choice reads only family keys and the
// coverage copies.
struct Fonts {
  SlotLists slots;
  CoverageLists coverage;

  // Room for every slot a test adds, so references to slots stay valid.
  Fonts() {
    for (auto& pair : slots)
      for (auto& list : pair) list.reserve(8);
  }

  // Adds a slot to list [b][i] with the given key covering `text` (ASCII),
  // in its coverage copy and in its own table alike.
  FontSlot& add(int b, int i, const std::string& family_key, const std::string& text) {
    return add(b, i, family_key, std::u32string(text.begin(), text.end()));
  }
  FontSlot& add(int b, int i, const std::string& family_key, const std::u32string& text) {
    FontSlot slot;
    slot.family_key = family_key;
    slot.bold = b != 0;
    slot.italic = i != 0;
    std::vector<uint8_t> table(kCoverageSize, 0);
    for (char32_t c : text) table[c] = 1;
    slot.coverage = table;
    slots[b][i].push_back(std::move(slot));
    coverage[b][i].push_back(std::move(table));
    return slots[b][i].back();
  }

  FontResolveContext context() { return {coverage, slots}; }
};

std::vector<uint32_t> cps(const std::string& text) { return std::vector<uint32_t>(text.begin(), text.end()); }

TextInsertRequest request(bool bold, bool italic, const std::string& family = "") {
  TextInsertRequest r;
  r.bold = bold;
  r.italic = italic;
  r.font_family = family;
  return r;
}

TEST(FontChoice, EmptyRunOrNoFontGivesNone) {
  Fonts fonts;
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false), cps("a")), nullptr);
  fonts.add(0, 0, "sans", "a");
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false), {}), nullptr);
}

TEST(FontChoice, FamilyWithFullCoverageComesFirstThenCoverageAlone) {
  Fonts fonts;
  fonts.add(0, 0, "sans", "abc");
  fonts.add(1, 0, "serif", "abc");
  fonts.add(0, 0, "serif", "abc");
  // Step 3a: the family in the requested list.
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false, "Serif"), cps("ab")), &fonts.slots[0][0][1]);
  // Step 3b: the family in another list beats full coverage in the requested one.
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, true, "Serif"), cps("ab")), &fonts.slots[0][0][1]);
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(true, false, "Serif"), cps("ab")), &fonts.slots[1][0][0]);
  // Step 4: without a family the requested list's first covering slot wins.
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(true, false), cps("ab")), &fonts.slots[1][0][0]);
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false), cps("ab")), &fonts.slots[0][0][0]);
}

TEST(FontChoice, CoverageAloneTriesTheOtherListsInOrder) {
  Fonts fonts;
  fonts.add(1, 0, "bold", "x");
  fonts.add(0, 1, "italic", "x");
  fonts.add(0, 0, "regular", "x");
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(true, true), cps("x")), &fonts.slots[0][0][0]);
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false, "unknown"), cps("x")), &fonts.slots[0][0][0]);
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, true), cps("x")), &fonts.slots[0][1][0]);
}

TEST(FontChoice, BestPartialCoverageThenFamilyThenStyle) {
  Fonts fonts;
  FontSlot& a = fonts.add(0, 0, "alpha", "abc");  // 3 of "abcd"
  fonts.add(0, 1, "wanted", "ab");                // 2 of "abcd", the requested family
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, true, "wanted"), cps("abcd")), &a);

  Fonts tie;
  tie.add(0, 0, "wantedsans", "ab");  // contains the family: 5,000
  FontSlot& exact = tie.add(1, 1, "wanted", "ab");  // equals it: 10,000
  EXPECT_EQ(resolve_font_slot(tie.context(), request(false, false, "wanted"), cps("abz")), &exact);
  // Same counts, no family: the style bonus decides, then list order.
  Fonts style;
  style.add(0, 0, "one", "ab");
  FontSlot& bold_italic = style.add(1, 1, "two", "ab");
  EXPECT_EQ(resolve_font_slot(style.context(), request(true, true), cps("abz")), &bold_italic);
  EXPECT_EQ(resolve_font_slot(style.context(), request(false, false), cps("abz")), &style.slots[0][0][0]);
  Fonts order;
  FontSlot& first = order.add(0, 0, "one", "a");
  order.add(0, 0, "two", "b");
  EXPECT_EQ(resolve_font_slot(order.context(), request(false, false), cps("abz")), &first);
  // A code point counts as often as it occurs.
  Fonts repeated;
  repeated.add(0, 0, "one", "a");
  FontSlot& b_twice = repeated.add(0, 0, "two", "b");
  EXPECT_EQ(resolve_font_slot(repeated.context(), request(false, false), cps("abbz")), &b_twice);
}

TEST(FontChoice, CodePointPastUnicodeIsNeverCovered) {
  Fonts fonts;
  fonts.add(0, 0, "one", "ab");
  FontSlot& more = fonts.add(0, 0, "two", "abc");
  std::vector<uint32_t> run = cps("abc");
  run.push_back(0x110000);
  // No slot covers the run whole; the best partial count wins.
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false), run), &more);
}

TEST(FontChoice, FamilyAloneThenTheFirstFont) {
  Fonts fonts;
  fonts.add(0, 1, "first", "q");
  FontSlot& family = fonts.add(1, 0, "notosans", "q");
  // Nothing covers 'z': the family alone decides (its key contains "sans").
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false, "Sans"), cps("z")), &family);
  // A slot key of 3 bytes never matches by being contained in the request.
  Fonts short_key;
  FontSlot& first = short_key.add(0, 1, "xyz", "q");
  short_key.add(1, 1, "san", "q");
  EXPECT_EQ(resolve_font_slot(short_key.context(), request(true, true, "Sans"), cps("z")), &first);
  // A longer slot key inside the request matches.
  Fonts inside;
  inside.add(0, 1, "xyz", "q");
  FontSlot& noto = inside.add(1, 1, "noto", "q");
  EXPECT_EQ(resolve_font_slot(inside.context(), request(false, false, "Noto Sans"), cps("z")), &noto);
  // No family: the first slot of the first non-empty list.
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(true, true), cps("z")), &fonts.slots[0][1][0]);
}

TEST(FontChoice, EmptySlotKeyNeverMatchesAFamily) {
  Fonts fonts;
  fonts.add(0, 0, "", "a");
  FontSlot& named = fonts.add(0, 0, "mono", "a");
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false, "Mono"), cps("a")), &named);
}

TEST(FontChoice, CoverageComesFromTheCopies) {
  Fonts fonts;
  FontSlot& slot = fonts.add(0, 0, "one", "a");
  FontSlot& other = fonts.add(0, 0, "two", "b");
  slot.coverage.assign(kCoverageSize, 1);  // the slot's own table is not read
  EXPECT_EQ(resolve_font_slot(fonts.context(), request(false, false), cps("b")), &other);
}

TEST(FontChoice, RecordingResolverMarksTheSlotAndKeepsTheRun) {
  Fonts fonts;
  FontSlot& slot = fonts.add(0, 0, "one", "ab");
  const TextInsertRequest r = request(false, false);
  FontResolveContext context = fonts.context();
  SlotResolver plain = resolve_slot_lambda(context, r);
  EXPECT_EQ(plain(cps("ab")), &slot);
  EXPECT_FALSE(slot.used);
  EXPECT_TRUE(slot.used_code_points.empty());
  SlotResolver recording = resolve_and_record_slot_lambda(context, r);
  EXPECT_EQ(recording(cps("abz")), &slot);
  EXPECT_TRUE(slot.used);
  EXPECT_EQ(slot.used_code_points, (std::unordered_set<uint32_t>{'a', 'b', 'z'}));
  EXPECT_EQ(recording({}), nullptr);
}

}  // namespace

namespace {

// The runs as "L:ab|C:XY" with one letter per slot; "-" for no slot.
std::string runs_text(const std::vector<FontRun>& runs, const std::vector<uint32_t>& text,
                      const std::vector<std::pair<const FontSlot*, char>>& letters) {
  std::string out;
  for (const FontRun& run : runs) {
    if (!out.empty()) out += '|';
    char letter = '-';
    for (const auto& [slot, l] : letters)
      if (slot == run.slot) letter = l;
    out += letter;
    out += ':';
    for (size_t k = run.begin; k < run.end; ++k)
      out += text[k] < 0x80 ? static_cast<char>(text[k]) : '^';  // a combining mark as ^
  }
  return out;
}

// L covers Latin letters, digits and the space; C covers "XYZ" (standing
// for a script L lacks) and no space; both cover the combining acute. No
// font covers '?'.
struct TwoFonts {
  Fonts fonts;
  FontSlot& latin = fonts.add(0, 0, "latin", U"abc123 \u0301");
  FontSlot& other = fonts.add(0, 0, "other", U"XYZ\u0301");
  std::vector<std::pair<const FontSlot*, char>> letters{{&latin, 'L'}, {&other, 'C'}};
};

}  // namespace

TEST(FontRuns, ACodePointTheRunsFontLacksIsSetInTheFontThatCoversIt) {
  const struct {
    std::u32string text;
    const char* runs;
  } cases[] = {
      // The run's font (most code points covered) lacks X and Y: each is
      // resolved alone; the blank after them goes back to the run's font.
      {U"XY 123", "C:XY|L: 123"},
      {U"123 XY 456", "L:123 |C:XY|L: 456"},
      {U"abc", "L:abc"},
      // No font covers '?': it stays in the run it follows, or the run's font.
      {U"a?b", "L:a?b"},
      {U"?ab", "L:?ab"},
      {U"X?Y a", "C:X?Y|L: a"},
      // The run's font is C here; a is resolved alone.
      {U"XaY", "C:X|L:a|C:Y"},
      // A combining mark stays with its base's font, which covers it.
      {U"X\u0301 a", "C:X^|L: a"},
      {U"a\u0301X", "L:a^|C:X"},
      // A tab the run's font lacks still stays in its run.
      {U"a\tb", "L:a\tb"},
  };
  for (const auto& c : cases) {
    TwoFonts two;
    const TextInsertRequest r = request(false, false);
    FontResolveContext context = two.fonts.context();
    const std::vector<uint32_t> text(c.text.begin(), c.text.end());
    CodePointSlots alone;
    const std::vector<FontRun> runs = split_font_runs(text, 0, text.size(), resolve_slot_lambda(context, r), alone);
    std::string expected = c.runs;
    EXPECT_EQ(runs_text(runs, text, two.letters), expected) << runs_text(runs, text, two.letters);
  }
}

TEST(FontRuns, RunsCoverTheRangeAndNothingElse) {
  TwoFonts two;
  const TextInsertRequest r = request(false, false);
  FontResolveContext context = two.fonts.context();
  const std::vector<uint32_t> text = cps("ab XY 12");
  CodePointSlots alone;
  const std::vector<FontRun> runs = split_font_runs(text, 3, 7, resolve_slot_lambda(context, r), alone);
  EXPECT_EQ(runs_text(runs, text, two.letters), "C:XY|L: 1");
  EXPECT_EQ(runs.front().begin, 3u);
  EXPECT_EQ(runs.back().end, 7u);
  EXPECT_TRUE(split_font_runs(text, 4, 4, resolve_slot_lambda(context, r), alone).empty());
  // A range past the end stops at the end.
  EXPECT_EQ(runs_text(split_font_runs(text, 4, 99, resolve_slot_lambda(context, r), alone), text, two.letters),
            "C:Y|L: 12");
  // Without a font the range is one run without a slot.
  auto none = [](const std::vector<uint32_t>&) -> FontSlot* { return nullptr; };
  const std::vector<FontRun> unset = split_font_runs(text, 0, 8, none, alone);
  ASSERT_EQ(unset.size(), 1u);
  EXPECT_EQ(unset[0].slot, nullptr);
  EXPECT_EQ(unset[0].end, 8u);
  EXPECT_TRUE(split_font_runs(text, 0, 8, SlotResolver(), alone).size() == 1);
}

TEST(FontRuns, EachCodePointIsResolvedAloneOnceForALayoutCall) {
  TwoFonts two;
  const TextInsertRequest r = request(false, false);
  FontResolveContext context = two.fonts.context();
  std::vector<std::vector<uint32_t>> calls;
  SlotResolver inner = resolve_and_record_slot_lambda(context, r);
  SlotResolver counting = [&](const std::vector<uint32_t>& run) {
    calls.push_back(run);
    return inner(run);
  };
  // Ten thousand X, Y and '?' among Latin letters, in two script runs.
  std::vector<uint32_t> text;
  for (int i = 0; i < 10000; ++i)
    for (uint32_t c : {U'a', U'X', U'?', U'Y', U'b'}) text.push_back(c);
  CodePointSlots alone;
  const size_t half = text.size() / 2;
  const std::vector<FontRun> first = split_font_runs(text, 0, half, counting, alone);
  const std::vector<FontRun> second = split_font_runs(text, half, text.size(), counting, alone);
  // One call per range, and one for each of X, Y and '?' in the whole call.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].size(), half);
  EXPECT_EQ(calls[1], std::vector<uint32_t>{'X'});
  EXPECT_EQ(calls[2], std::vector<uint32_t>{'?'});
  EXPECT_EQ(calls[3], std::vector<uint32_t>{'Y'});
  EXPECT_EQ(calls[4].size(), text.size() - half);
  // "X?Y" in C (the '?' follows X), then "ba" across two groups in L.
  EXPECT_EQ(first.size(), 2u * 5000u + 1u);
  EXPECT_EQ(runs_text({first[0], first[1], first[2]}, text, two.letters), "L:a|C:X?Y|L:ba");
  // The recording resolver marked C with the code points it chose C for.
  EXPECT_TRUE(two.other.used);
  EXPECT_EQ(two.other.used_code_points, (std::unordered_set<uint32_t>{'X', 'Y'}));
  (void)second;
}
