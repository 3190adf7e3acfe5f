// Font choice: the nine tries of resolve_font_slot over slots whose family
// keys and coverage copies a table gives, and the two resolver callables.
#include <gtest/gtest.h>

#include <string>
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

  // Adds a slot to list [b][i] with the given key covering `text` (ASCII).
  FontSlot& add(int b, int i, const std::string& family_key, const std::string& text) {
    FontSlot slot;
    slot.family_key = family_key;
    slot.bold = b != 0;
    slot.italic = i != 0;
    std::vector<uint8_t> table(kCoverageSize, 0);
    for (char c : text) table[static_cast<uint8_t>(c)] = 1;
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
