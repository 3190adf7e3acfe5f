// Embedding levels and fragments of the bidirectional algorithm.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/bidi.h"
#include "unicode/ucd.h"

namespace ZelExtract {
namespace {

// The explicit embedding and override controls as raw code points; openers() builds nests from the
// first two, and the random alphabet below uses all five.
constexpr char32_t kLRE = 0x202A, kRLE = 0x202B, kPDF = 0x202C, kLRO = 0x202D, kRLO = 0x202E;

// Test text: upper-case ASCII letters stand for Hebrew letters (R), '@' for
// the Arabic letter beh (AL); everything else is taken as written.
std::vector<int32_t> text(std::u32string_view s) {
  std::vector<int32_t> cps;
  for (char32_t c : s) {
    if (c >= 'A' && c <= 'Z') {
      cps.push_back(int32_t(0x05D0 + (c - 'A')));
    } else if (c == '@') {
      cps.push_back(0x0628);
    } else {
      cps.push_back(int32_t(c));
    }
  }
  return cps;
}

// Renders one digit per code point so that each case's expectation fits in a short string. A level
// above 9 shows as '?', which can never equal an expected digit. On a null result the failure is
// recorded and an empty string is returned. `base` is passed by reference so that the caller sees
// the direction the call writes back.
std::string levels_as_digits(const std::vector<int32_t>& cps, int& base) {
  const BidiLevels levels = compute_bidi_levels(cps.data(), cps.size(), base);
  EXPECT_TRUE(levels != nullptr);
  std::string digits;
  if (!levels) return digits;
  for (size_t i = 0; i < cps.size(); ++i) {
    digits += levels[i] >= 0 && levels[i] <= 9 ? char('0' + levels[i]) : '?';
  }
  return digits;
}

struct LevelCase {
  const char* what;
  std::u32string input;
  // The base direction going in: 0, 1, or 3, which asks the algorithm to decide. base_out is the
  // value the call must leave behind.
  int base_in;
  int base_out;
  const char* levels;
};

TEST(BidiLevels, Cases) {
  // Worked case: in "12 AB" with base 3, the first strong character is Hebrew, so the base becomes
  // 1. The digits are raised to level 2, while the space and the letters stay at 1, giving
  // "22111".
  const LevelCase cases[] = {
      {"plain left-to-right", U"abc def", 3, 0, "0000000"},
      {"space between L and R takes the embedding direction", U"ab CD", 3, 0, "00011"},
      {"a given base direction is kept", U"AB", 0, 0, "11"},
      {"base decided from the first strong character", U"12 AB", 3, 1, "22111"},
      {"tab after Hebrew paragraph is R", U"AB\tcd", 3, 1, "11122"},
      {"tab splits Latin in a right-to-left paragraph", U"A b\tc", 3, 1, "11212"},
      {"quotes around Hebrew in Latin text become an embedding",
       U"ab \"CD\" ef", 3, 0, "0001111000"},
      {"quotes in text without right-to-left characters stay neutral",
       U"ab \"cd\" ef", 3, 0, "0000000000"},
      {"quotes in a right-to-left paragraph without R stay neutral", U"\"cd\"", 1, 1, "1221"},
      {"a quotation opening with LRE keeps its quotes neutral",
       U"A \"\u202Abc\u202C\" D", 3, 1, "1112222111"},
      {"digits after Arabic letters are AN", U"@1 2@", 3, 1, "12121"},
      {"ET after EN in a right-to-left paragraph is EN", U"10%", 1, 1, "222"},
      {"ET before EN in a right-to-left paragraph is EN", U"%10", 1, 1, "222"},
      {"ET after EN with no strong character before is L", U"10%", 0, 0, "000"},
      {"ET touching no number is a neutral", U"A %", 1, 1, "111"},
      {"RLI opens an embedding that PDI does not close", U"\u2067ab\u2069cd", 0, 0, "122222"},
      {"paragraph separator: two paragraphs on one base", U"ab\u2029CD", 3, 0, "00011"},
      {"base decided once for all paragraphs", U"AB\u2029cd", 3, 1, "11122"},
      {"trailing whitespace keeps the open embedding's level", U"a\u202BB ", 0, 0, "0111"},
      {"CR LF ends two paragraphs", U"\u202Aa\r\nb", 0, 0, "22200"},
      {"RLO overrides to R", U"\u202Eab\u202C", 0, 0, "1111"},
      {"LRO overrides to L", U"\u202DAB\u202C", 1, 1, "2222"},
      {"unmatched PDF is ignored", U"a\u202Cb", 0, 0, "000"},
      {"embedding ends with the paragraph", U"\u202Ba\u2029b", 0, 0, "1210"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy is made for each case because the call overwrites its argument whenever the
    // base is decided from the text.
    int base = c.base_in;
    EXPECT_EQ(levels_as_digits(text(c.input), base), c.levels);
    EXPECT_EQ(base, c.base_out);
  }
}

// Builds `count` openers, then `tail`.
std::vector<int32_t> openers(size_t count, bool alternate, std::u32string_view tail) {
  std::vector<int32_t> cps;
  for (size_t i = 0; i < count; ++i) cps.push_back(int32_t(alternate && i % 2 ? kLRE : kRLE));
  const std::vector<int32_t> rest = text(tail);
  cps.insert(cps.end(), rest.begin(), rest.end());
  return cps;
}

void append(std::vector<int32_t>& cps, size_t count, char32_t c) { cps.insert(cps.end(), count, int32_t(c)); }

TEST(BidiLevels, ExplicitLevelsStopAt125) {
  // RLE LRE RLE ... climbs one level each: 125 valid openers, 5 beyond.
  std::vector<int32_t> cps = openers(130, true, U"aA");
  int base = 0;
  // Indices 0..129 are openers, so index 130 is the first character after them.
  BidiLevels levels = compute_bidi_levels(cps.data(), cps.size(), base);
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels[130], 126);  // L at level 125
  EXPECT_EQ(levels[131], 125);  // R at level 125
}

TEST(BidiLevels, PdfsCloseOverflowedOpenersFirst) {
  // 130 RLE reach 1, 3, ..., 125 with 63 openers; 67 overflow.
  std::vector<int32_t> cps = openers(130, false, U"A");
  // 67 PDFs, one for each overflowed opener. Index 130 + 68 = 198 is U+05D1, 199 is the single
  // PDF, and 200 is U+05D2. The final 62 PDFs together with that one close all 63 valid openers.
  append(cps, 67, kPDF);
  cps.push_back(0x05D1);  // still at 125
  append(cps, 1, kPDF);
  cps.push_back(0x05D2);  // 123
  append(cps, 62, kPDF);
  cps.push_back('d');  // 0
  int base = 0;
  BidiLevels levels = compute_bidi_levels(cps.data(), cps.size(), base);
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels[130], 125);
  EXPECT_EQ(levels[130 + 68], 125);
  EXPECT_EQ(levels[130 + 70], 123);
  EXPECT_EQ(levels[cps.size() - 1], 0);
  // Every position, including the openers and PDFs themselves, must lie in 0..126: at most 125
  // explicit levels plus one implicit step.
  for (size_t i = 0; i < cps.size(); ++i) {
    ASSERT_GE(levels[i], 0);
    ASSERT_LE(levels[i], 126);
  }
}

TEST(BidiLevels, DeepNestingStaysBounded) {
  // Far more openers than levels: the explicit stage recurses only per valid level.
  std::vector<int32_t> cps = openers(200000, true, U"xY");
  // Exactly as many PDFs as openers, so the trailing 'z' must fall back to the paragraph level 0.
  append(cps, 200000, kPDF);
  cps.push_back('z');
  int base = 0;
  BidiLevels levels = compute_bidi_levels(cps.data(), cps.size(), base);
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels[200000], 126);
  EXPECT_EQ(levels[200001], 125);
  EXPECT_EQ(levels[cps.size() - 1], 0);
}

TEST(BidiLevels, UnsignedAndOutOfRangeCodePoints) {
  const std::vector<int32_t> signed_cps = text(U"ab CD 12");
  const std::vector<uint32_t> unsigned_cps(signed_cps.begin(), signed_cps.end());
  int base_s = 3, base_u = 3;
  BidiLevels a = compute_bidi_levels(signed_cps.data(), signed_cps.size(), base_s);
  BidiLevels b = compute_bidi_levels(unsigned_cps.data(), unsigned_cps.size(), base_u);
  ASSERT_TRUE(a && b);
  // Both overloads, fed the same values, must decide the same base and give the same level at
  // every index.
  EXPECT_EQ(base_s, base_u);
  for (size_t i = 0; i < signed_cps.size(); ++i) EXPECT_EQ(a[i], b[i]);

  // Negative and too large values are neutrals.
  const int32_t odd[] = {-1, 'a', INT32_MIN, 0x110000, 0x05D0, -7};
  int base = 3;
  BidiLevels c = compute_bidi_levels(odd, 6, base);
  ASSERT_TRUE(c);
  // 'a' at index 1 is the first strong character, so the base becomes 0. Only the Hebrew letter at
  // index 4 rises to 1; the out-of-range values keep level 0.
  EXPECT_EQ(base, 0);
  const int32_t expected[] = {0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c[i], expected[i]) << i;
}

TEST(BidiLevels, MixedTextNeverPrintsAndStaysInRange) {
  // The alphabet mixes strong, digit, separator, mark, whitespace, quote, explicit, isolate,
  // paragraph-separator and line-break characters, plus U+0378, which is unassigned.
  const char32_t alphabet[] = {
      'a', 'b', 0x05D0, 0x0628, '1', '2', 0x0660, '%', ',', '+', '.', 0x0300, ' ', '\t', '"',
      kLRE, kRLE, kLRO, kRLO, kPDF, 0x2066, 0x2067, 0x2068, 0x2069, 0x2029, '\r', '\n',
      0x200B, 0x0378, 0x00A0,
  };
  uint32_t seed = 12345;
  // A linear congruential step keeps bits 16..30, giving 0..32767. The fixed seed makes all 20000
  // rounds repeat exactly from run to run.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  // Everything written to standard error during the rounds is captured, and the check at the end
  // demands that it be empty.
  testing::internal::CaptureStderr();
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 39, so empty input is included and must still produce a non-null
    // result.
    std::vector<int32_t> cps(next() % 40);
    for (int32_t& cp : cps) cp = int32_t(alphabet[next() % std::size(alphabet)]);
    // When the first draw is 2 (mod 3), the base is 3 (auto). Otherwise a second draw picks 0 or
    // 1.
    int base = int(next() % 3) == 2 ? 3 : int(next() % 2);
    BidiLevels levels = compute_bidi_levels(cps.data(), cps.size(), base);
    ASSERT_TRUE(levels);
    ASSERT_TRUE(base == 0 || base == 1);
    for (size_t i = 0; i < cps.size(); ++i) {
      // No level may fall below the paragraph base or rise above 126.
      ASSERT_GE(levels[i], base);
      ASSERT_LE(levels[i], 126);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- Fragments ------------------------------------------------------------

struct Fragment {
  // The fragment's distance from the start of the caller's array, recovered in collect() by
  // pointer subtraction.
  size_t offset;
  size_t length;
  int level;
  int script;
  // The defaulted equality lets whole expected vectors be compared with EXPECT_EQ.
  bool operator==(const Fragment&) const = default;
};

struct Collector {
  const int32_t* base = nullptr;
  std::vector<Fragment> fragments;
};

// Fragments arrive as pointers into the caller's own array, so Collector::base must point at that
// array for the offsets to mean anything.
void collect(const int32_t* fragment, size_t length, int level, int script, void* context) {
  auto* c = static_cast<Collector*>(context);
  c->fragments.push_back({size_t(fragment - c->base), length, level, script});
}

// `base` is taken by value, so the direction written back by the call is discarded here.
std::vector<Fragment> fragments_of(const std::vector<int32_t>& cps, int base = 3) {
  Collector c;
  c.base = cps.data();
  bidi_fragment_text(cps.data(), cps.size(), base, collect, &c);
  return c.fragments;
}

TEST(BidiFragments, SplitByLevelAndScript) {
  // Script codes are read through script_of, so the expectations follow whatever codes the tables
  // assign.
  const int latin = script_of('a'), greek = script_of(0x03B1), hebrew = script_of(0x05D0);
  struct Case {
    const char* what;
    std::u32string input;
    std::vector<Fragment> expected;
  };
  const Case cases[] = {
      {"one script, one level", U"abc def", {{0, 7, 0, latin}}},
      {"the space stays with the piece before it", U"abc \u03B1\u03B2\u03B3",
       {{0, 4, 0, latin}, {4, 3, 0, greek}}},
      {"leading neutrals go with the first script", U"  \u03B1b", {{0, 3, 0, greek}, {3, 1, 0, latin}}},
      {"combining marks stay with their letter", U"a\u0301\u03B1", {{0, 2, 0, latin}, {2, 1, 0, greek}}},
      {"level change cuts, the space stays at level 0", U"ab CD", {{0, 3, 0, latin}, {3, 2, 1, hebrew}}},
      {"only neutrals: one fragment", U"12 ,", {{0, 4, 0, kScriptCommon}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fragments_of(text(c.input)), c.expected);
  }
}

TEST(BidiFragments, CoverTheTextOnceInLogicalOrder) {
  const std::vector<int32_t> cps = text(U"ab \"CD\" 12 @3 \u03B1\u2029EF gh");
  const std::vector<Fragment> fragments = fragments_of(cps);
  // Each fragment must start exactly where the previous one ended and be non-empty; the lengths
  // must add up to the whole text.
  size_t at = 0;
  for (const Fragment& f : fragments) {
    EXPECT_EQ(f.offset, at);
    EXPECT_GT(f.length, 0u);
    at += f.length;
  }
  EXPECT_EQ(at, cps.size());
}

TEST(BidiFragments, NothingToDo) {
  const std::vector<int32_t> cps = text(U"abc");
  Collector c;
  c.base = cps.data();
  int base = 3;
  // Three calls, each missing one input: zero length, no callback, and a null array with length 3.
  bidi_fragment_text(cps.data(), 0, base, collect, &c);
  bidi_fragment_text(cps.data(), cps.size(), base, nullptr, &c);
  // The cast selects the int32_t overload, since a bare nullptr would match both pointer types.
  bidi_fragment_text(static_cast<const int32_t*>(nullptr), 3, base, collect, &c);
  EXPECT_TRUE(c.fragments.empty());
  // The base stays 3, which shows that no call reached the point of deciding a direction.
  EXPECT_EQ(base, 3);  // nothing was computed
}

using U32Fragments = std::vector<std::pair<std::vector<uint32_t>, int>>;

void collect_u32(const uint32_t* fragment, size_t length, int level, int, void* context) {
  // Copies the fragment's code points together with its level; the script is ignored.
  static_cast<U32Fragments*>(context)->push_back({{fragment, fragment + length}, level});
}

TEST(BidiFragments, UnsignedCodePoints) {
  const std::vector<uint32_t> cps = {'a', 'b', ' ', 0x05D0, 0x05D1};
  U32Fragments out;
  int base = 3;
  bidi_fragment_text(cps.data(), cps.size(), base, collect_u32, &out);
  const U32Fragments expected = {{{'a', 'b', ' '}, 0}, {{0x05D0, 0x05D1}, 1}};
  EXPECT_EQ(out, expected);
  // 'a' is the first strong character, so the auto base resolves to 0.
  EXPECT_EQ(base, 0);
}

}  // namespace
}  // namespace ZelExtract
