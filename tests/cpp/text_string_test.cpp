// PDF text strings, UTF-8 conversions and the /ActualText of property lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content_lexer.h"
#include "content/text_string.h"

using namespace ZelExtract;

namespace {

// Narrows each int to uint8_t so the cases can list bytes as plain literals; a value above 255
// would wrap modulo 256.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Builds a dictionary operand whose raw source is kept in dict_text, the field the marked-content
// reader parses; every other field keeps its default.
ZelContentToken dict_token(const std::string& text) {
  ZelContentToken t;
  t.kind = kTokenDictionary;
  t.dict_text = text;
  return t;
}

// Builds a name operand with its name in text, as when a property list is given by resource name
// instead of inline.
ZelContentToken name_token(const std::string& text) {
  ZelContentToken t;
  t.kind = kTokenName;
  t.text = text;
  return t;
}

}  // namespace

// The cases expect an FE FF or FF FE prefix to select UTF-16 in that byte order, with a trailing
// odd byte and zero units dropped and unpaired surrogates kept as values. Without a prefix, each
// byte is mapped on its own: ASCII and Latin-1 pass through, 0x80..0x9F get punctuation, and
// no-break space and soft hyphen fold to their plain forms.
TEST(DecodeTextString, ByteOrderMarksAndSingleBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    std::vector<int32_t> out;
  };
  const std::vector<Case> cases = {
      {"big-endian", bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}), {0x41, 0x42}},
      {"little-endian", bytes({0xFF, 0xFE, 0x41, 0x00}), {0x41}},
      {"mark alone", bytes({0xFE, 0xFF}), {}},
      {"mark and one byte", bytes({0xFE, 0xFF, 0x00}), {}},
      {"odd last byte ignored", bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), {0x41}},
      {"surrogate pair", bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), {0x1F600}},
      {"unpaired high surrogate kept", bytes({0xFE, 0xFF, 0xD8, 0x3D, 0x00, 0x41}), {0xD83D, 0x41}},
      {"lone low surrogate kept", bytes({0xFE, 0xFF, 0xDC, 0x00}), {0xDC00}},
      {"zero units dropped", bytes({0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}), {0x41}},
      {"ASCII", bytes({'H', 'i'}), {'H', 'i'}},
      {"NUL dropped", bytes({'a', 0, 'b'}), {'a', 'b'}},
      {"euro", bytes({0x80}), {0x20AC}},
      {"undefined 0x81 is a bullet", bytes({0x81}), {0x2022}},
      {"quote left", bytes({0x93}), {0x201C}},
      {"no-break space reads as space", bytes({0xA0}), {0x20}},
      {"soft hyphen reads as hyphen", bytes({0xAD}), {0x2D}},
      {"Latin-1 letter", bytes({0xE9}), {0xE9}},
      {"one byte FE is not a mark", bytes({0xFE}), {0xFE}},
  };
  // Streaming the label makes a failing case name itself in the output.
  for (const Case& c : cases) EXPECT_EQ(decode_text_string(c.in), c.out) << c.what;
}

// The cases expect a bad lead byte to cost one byte and decoding to resume at the next. A sequence
// cut off by the end of input stops decoding. Overlong forms decode, but a decoded zero, a
// surrogate or a value above U+10FFFF is dropped with its whole sequence.
TEST(Utf8ToCodepoints, ValidInvalidAndCutOff) {
  struct Case {
    const char* what;
    std::string in;
    std::vector<int32_t> out;
  };
  const std::vector<Case> cases = {
      {"ASCII", "ab", {'a', 'b'}},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
      {"stray continuation skipped", "\x80" "a", {'a'}},
      {"bad continuation skips the lead only", "\xC3" "a", {'a'}},
      {"sequence cut by the end stops", "a\xE2\x82", {'a'}},
      {"overlong form accepted", "\xC1\x81", {0x41}},
      {"encoded zero skipped", "\xC0\x80" "b", {'b'}},
      {"encoded surrogate skipped", "\xED\xA0\x80" "c", {'c'}},
      {"beyond U+10FFFF skipped", "\xF4\x90\x80\x80" "d", {'d'}},
      {"five-byte lead skipped", "\xF8" "e", {'e'}},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_codepoints(c.in), c.out) << c.what;
}

TEST(ActualTextToUtf8, SeparatorsAndInvalidValues) {
  // U+2028 and U+2029 both become a single LF.
  EXPECT_EQ(actual_text_to_utf8({'a', 0x2028, 'b', 0x2029}), "a\nb\n");
  // Zero, a negative value, a surrogate and one past U+10FFFF are all dropped, so only U+00E9
  // remains, encoded as two bytes.
  EXPECT_EQ(actual_text_to_utf8({0, -5, 0xD800, 0x110000, 0xE9}), "\xC3\xA9");
}

// read_actual_text returns whether a non-empty text was found. Only a top-level key counts, and
// the first string value settles the answer even when it is empty. A non-string value lets the
// search go on, and an unterminated string is read to the end of the input.
TEST(ReadActualText, FindsTheStringAmongOtherEntries) {
  struct Case {
    const char* what;
    const char* dict;
    bool found;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"literal", "<< /ActualText (fi) >>", true, "fi"},
      {"hex big-endian", "<</ActualText <FEFF0041>>>", true, "A"},
      {"hex little-endian", "<< /ActualText <FFFE4100> >>", true, "A"},
      {"mark alone gives nothing", "<< /ActualText <FEFF> >>", false, ""},
      {"after nested values", "<< /MCID 3 /P << /ActualText (no) >> /K [1 (x) <<>>] /ActualText (yes) >>",
       true, "yes"},
      {"empty string ends the search", "<< /ActualText () /ActualText (later) >>", false, ""},
      {"non-string value does not", "<< /ActualText /Name /ActualText (later) >>", true, "later"},
      {"not a dictionary", "[ /ActualText (x) ]", false, ""},
      {"without the key", "<< /Alt (x) >>", false, ""},
      {"unterminated", "<< /Lang (en) /ActualText (t", true, "t"},
      {"line separator becomes LF", "<< /ActualText <FEFF0061202800620029> >>", true, "a\nb)"},
      {"keywords skipped", "<< /E true /ActualText (k) >>", true, "k"},
  };
  for (const Case& c : cases) {
    // Seeding the output with "stale" checks that every call overwrites it, to "" when nothing is
    // found.
    std::string utf8 = "stale";
    EXPECT_EQ(read_actual_text(c.dict, utf8), c.found) << c.what;
    EXPECT_EQ(utf8, c.text) << c.what;
  }
}

TEST(ActualTextOfMarkedContent, LastDictionaryWithTextWins) {
  // Operands are scanned from the last back; a dictionary without a text
  // lets an earlier one answer.
  const std::vector<ZelContentToken> operands = {
      name_token("Span"), dict_token("<< /ActualText (first) >>"), dict_token("<< /MCID 1 >>")};
  // The trailing /MCID dictionary has no text, so the earlier dictionary supplies "first".
  EXPECT_EQ(actual_text_of_marked_content(operands),
            (std::vector<int32_t>{'f', 'i', 'r', 's', 't'}));
  const std::vector<ZelContentToken> two = {dict_token("<< /ActualText (a) >>"),
                                            dict_token("<< /ActualText (b) >>")};
  // Both dictionaries carry text; the later one, scanned first, wins.
  EXPECT_EQ(actual_text_of_marked_content(two), (std::vector<int32_t>{'b'}));
  // A property list given by name is not looked up.
  const std::vector<ZelContentToken> names = {name_token("Span"), name_token("MC0")};
  EXPECT_TRUE(actual_text_of_marked_content(names).empty());
  // An empty operand list yields an empty result.
  EXPECT_TRUE(actual_text_of_marked_content({}).empty());
}
