// Measuring and decoding the UTF-8 of result text: counts and largest code
// points of well-formed text, refusal of every ill-formed form, and decoding
// into units of each width.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "unicode/utf8.h"

using namespace ZelExtract;

TEST(Utf8Measure, CountsAndLargestOfWellFormedText) {
  struct Case {
    std::string text;
    size_t count;
    uint32_t largest;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 3, 'c'},
      {"\f", 1, 0x0C},
      {"caf\xC3\xA9", 4, 0xE9},
      {"\xC2\x80", 1, 0x80},
      {"\xDF\xBF", 1, 0x7FF},
      {"\xE0\xA0\x80", 1, 0x800},
      {"\xE2\x82\xAC x", 3, 0x20AC},
      {"\xED\x9F\xBF", 1, 0xD7FF},
      {"\xEE\x80\x80", 1, 0xE000},
      {"\xEF\xBF\xBF", 1, 0xFFFF},
      {"\xF0\x90\x80\x80", 1, 0x10000},
      {"a\xF0\x9F\x98\x80" "b", 3, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 1, 0x10FFFF},
  };
  for (const Case& c : cases) {
    size_t count = 99;
    uint32_t largest = 99;
    ASSERT_TRUE(measure_utf8(c.text, count, largest)) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(largest, c.largest) << c.text;
  }
}

TEST(Utf8Measure, RefusesIllFormedText) {
  const char* cases[] = {
      "\x80",              // a continuation byte alone
      "\xC0\xAF",          // overlong two-byte form
      "\xC1\xBF",          // overlong
      "\xE0\x9F\xBF",      // overlong three-byte form
      "\xED\xA0\x80",      // a surrogate
      "\xF0\x8F\xBF\xBF",  // overlong four-byte form
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      "\xFF",
      "\xC3",              // cut short
      "ab\xE2\x82",        // cut short at the end
      "\xC3(",             // a lead byte before ASCII
      "\xE2\x28\xA1",      // a bad second byte
      "\xF0\x9F\x98\x28",  // a bad last byte
  };
  for (const char* text : cases) {
    size_t count = 0;
    uint32_t largest = 0;
    EXPECT_FALSE(measure_utf8(text, count, largest)) << text;
  }
}

TEST(Utf8Decode, GivesTheCodePointsInUnitsOfEachWidth) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  size_t count = 0;
  uint32_t largest = 0;
  ASSERT_TRUE(measure_utf8(text, count, largest));
  std::vector<uint32_t> wide(count);
  decode_utf8_into(text, wide.data());
  EXPECT_EQ(wide, (std::vector<uint32_t>{'a', 0xE9, 0x20AC, 0x1F600, 'z'}));

  const std::string latin = "x\xC3\xBF\xC2\x80";
  std::vector<uint8_t> bytes(3);
  decode_utf8_into(latin, bytes.data());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'x', 0xFF, 0x80}));

  const std::string bmp = "\xE2\x82\xAC\xEF\xBF\xBF";
  std::vector<uint16_t> halves(2);
  decode_utf8_into(bmp, halves.data());
  EXPECT_EQ(halves, (std::vector<uint16_t>{0x20AC, 0xFFFF}));
}

TEST(Utf8Decode, AsciiRunsOfEveryLengthAroundLongerSequences) {
  // ASCII runs of 0 to 19 bytes between sequences of 2 to 4 bytes, so that
  // runs start and end at every position of an eight-byte word.
  const std::vector<std::pair<std::string, uint32_t>> sequences = {
      {"\xC3\xA9", 0xE9}, {"\xE2\x82\xAC", 0x20AC}, {"\xF0\x9F\x98\x80", 0x1F600}};
  std::string text;
  std::vector<uint32_t> expected;
  for (int run = 0; run < 20; ++run) {
    for (int k = 0; k < run; ++k) {
      const char c = static_cast<char>('!' + (run * 7 + k) % 90);
      text += c;
      expected.push_back(static_cast<uint32_t>(c));
    }
    const auto& [bytes, cp] = sequences[static_cast<size_t>(run) % sequences.size()];
    text += bytes;
    expected.push_back(cp);
  }
  text += "tail of plain ASCII, longer than a word";
  for (const char c : std::string("tail of plain ASCII, longer than a word")) expected.push_back(static_cast<uint32_t>(c));
  size_t count = 0;
  uint32_t largest = 0;
  ASSERT_TRUE(measure_utf8(text, count, largest));
  EXPECT_EQ(count, expected.size());
  EXPECT_EQ(largest, 0x1F600u);
  std::vector<uint32_t> wide(count);
  decode_utf8_into(text, wide.data());
  EXPECT_EQ(wide, expected);

  // Only ASCII: the largest is the largest byte wherever it stands in a word.
  for (size_t at = 0; at < 17; ++at) {
    std::string ascii(17, 'a');
    ascii[at] = '~';
    ASSERT_TRUE(measure_utf8(ascii, count, largest));
    EXPECT_EQ(count, 17u);
    EXPECT_EQ(largest, static_cast<uint32_t>('~')) << at;
    std::vector<uint8_t> narrow(count);
    decode_utf8_into(ascii, narrow.data());
    EXPECT_EQ(std::string(narrow.begin(), narrow.end()), ascii);
  }
  // A sequence cut off inside an otherwise ASCII word is still refused.
  EXPECT_FALSE(measure_utf8(std::string("abcdefg\xC3"), count, largest));
  EXPECT_FALSE(measure_utf8(std::string("abcdefgh\xE2\x82" "abcdefgh"), count, largest));
}
