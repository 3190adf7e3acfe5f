/*
 * Checks the ToUnicode CMap reader in layers: the tokenizer first, then the helpers that turn hex
 * or literal string tokens into bytes, codes and code points, then parse_tounicode_cmap on whole
 * texts. Most tests are tables of cases whose input or name is streamed into the failure message.
 * Whole-map expectations are built with map_of, and single entries are read back through lookup.
 * The usecmap tests compare against builtin_cmap_to_unicode, so their expected maps come from the
 * built-in tables rather than from literals.
 */
#include "fonts/tounicode_cmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/builtin_cmaps.h"

namespace ZelExtract {
namespace {

using CodeValues = std::vector<int32_t>;
using Tokens = std::vector<std::string>;

// Returns the code points stored for code, or an empty vector when the map has no entry, so a test
// can compare one entry without checking find itself.
CodeValues lookup(const ToUnicodeMap& map, int32_t code) {
  auto it = map.find(code);
  return it == map.end() ? CodeValues{} : it->second.to_vector();
}

// A map written as a list of (code, code points), for whole-map comparison.
ToUnicodeMap map_of(std::initializer_list<std::pair<int32_t, CodeValues>> entries) {
  ToUnicodeMap map;
  // Each pair is assigned in turn, so if a code is listed twice the later pair's values are the
  // ones kept.
  for (const auto& [code, values] : entries) map[code] = values;
  return map;
}

// The cases show the token rules. Dictionary delimiters and hex strings with inner spaces stay
// whole, and nested parentheses balance. An escaped ')' does not close a literal, and % comments
// run to CR or LF and are dropped. Stray '>' and ')' vanish, while braces, slashes, NUL and high
// bytes stay inside a token. An unterminated hex string ends the list, but an unterminated literal
// is kept.
TEST(TokenizeCMap, TokenKinds) {
  struct Case {
    std::string text;
    Tokens tokens;
  };
  const Case cases[] = {
      {"<< /A/B 12 >>", {"<<", "/A/B", "12", ">>"}},
      {"<0 0 41>[<42>]", {"<0 0 41>", "[", "<42>", "]"}},
      {"(a(b)c)d", {"(a(b)c)", "d"}},
      {"(a\\)b) x", {"(a\\)b)", "x"}},
      {"% comment\r1 begincidchar%x\nend", {"1", "begincidchar", "end"}},
      {"a > b ) c", {"a", "b", "c"}},
      {"w{x}/y", {"w{x}/y"}},
      {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
      {"\x80\xFF <41>", {"\x80\xFF", "<41>"}},
      {"<41> <42", {"<41>"}},  // an unterminated hex string ends the list
      {"x <", {"x"}},
      {"(open", {"(open"}},
  };
  // The inputs hold NUL and high bytes, so the streamed text in a failure message may print them
  // raw.
  for (const Case& c : cases) EXPECT_EQ(tokenize_cmap(c.text), c.tokens) << c.text;
}

// With 5000 'a's, the first token is '(' plus 4096 'a's, which makes 4097 bytes. The other 904
// (5000 − 4096) form a second token, and the closing ')' is then dropped as a stray.
TEST(TokenizeCMap, LiteralTokenStopsAt4097Bytes) {
  const std::string text = "(" + std::string(5000, 'a') + ")";
  const Tokens tokens = tokenize_cmap(text);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].size(), 4097u);
  EXPECT_EQ(tokens[1], std::string(904, 'a'));  // the closing ')' is skipped
}

// A string token needs its closing delimiter, so '<' and '(' alone fail, and '<<' and '>>' count
// as dictionary marks. For this check, a ')' after a backslash still closes the literal.
TEST(CMapStrings, IsStringToken) {
  for (const char* yes : {"<41>", "<>", "()", "(a)", "(a\\)"}) EXPECT_TRUE(is_cmap_string_token(yes)) << yes;
  for (const char* no : {"<<", ">>", "<", "(", "41", "<41", "(a", "[", ""}) {
    EXPECT_FALSE(is_cmap_string_token(no)) << no;
  }
}

// Hex digits may be split by whitespace, and an odd count gets a trailing zero: <123> gives 12 30.
// Octal escapes take up to three digits, so \0053 is 0x05 then '3', and only the low 8 bits are
// kept: \777 gives 0xFF and \400 gives 0x00. An unknown escape keeps just its letter. Empty
// strings, bad digits and non-strings fail.
TEST(CMapStrings, DecodeString) {
  struct Case {
    std::string token;
    bool ok;
    Bytes bytes;
  };
  const Case cases[] = {
      {"<48 65\t6C>", true, {0x48, 0x65, 0x6C}},
      {"<123>", true, {0x12, 0x30}},
      {"<aBcD>", true, {0xAB, 0xCD}},
      {"<4G>", false, {}},
      {"<>", false, {}},
      {"< >", false, {}},
      {"(AB)", true, {'A', 'B'}},
      {"(\\n\\r\\t\\b\\f)", true, {0x0A, 0x0D, 0x09, 0x08, 0x0C}},
      {"(\\101\\0053)", true, {'A', 0x05, '3'}},
      {"(\\777\\400)", true, {0xFF, 0x00}},
      {"(\\(\\)\\\\\\q)", true, {'(', ')', '\\', 'q'}},
      {"(a\\)", true, {'a', '\\'}},  // a backslash right before ')' stays
      {"(a\\1)", true, {'a', 0x01}},
      {"()", false, {}},
      {"41", false, {}},
      {"<<", false, {}},
  };
  for (const Case& c : cases) {
    // out starts with a stray 0x99, so a success must replace the buffer's content, not append to
    // it.
    Bytes out{0x99};
    EXPECT_EQ(decode_cmap_string(c.token, out), c.ok) << c.token;
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.token;
    }
  }
  Bytes out;
  // A literal body of 4094 bytes decodes, but one more byte makes the call fail.
  EXPECT_TRUE(decode_cmap_string("(" + std::string(4094, 'x') + ")", out));
  EXPECT_FALSE(decode_cmap_string("(" + std::string(4095, 'x') + ")", out));
}

// Leading zeros are ignored at any width, and the value must fit in 31 bits: 0x7FFFFFFF passes,
// while 0x80000000 and a nine-digit 0x100000000 fail. A single digit is padded, so <4> gives 0x40.
TEST(CMapStrings, HexToCode) {
  struct Case {
    const char* token;
    bool ok;
    uint32_t code;
  };
  const Case cases[] = {
      {"<41>", true, 0x41},         {"<0041>", true, 0x41},   {"<0000000041>", true, 0x41},
      {"<7FFFFFFF>", true, 0x7FFFFFFF}, {"<80000000>", false, 0}, {"<0100000000>", false, 0},
      {"(A)", false, 0},            {"<>", false, 0},         {"<4>", true, 0x40},
  };
  for (const Case& c : cases) {
    // 12345 is a sentinel, so the second check proves that a failed call leaves code untouched.
    uint32_t code = 12345;
    EXPECT_EQ(cmap_hex_to_code(c.token, code), c.ok) << c.token;
    EXPECT_EQ(code, c.ok ? c.code : 12345u) << c.token;
  }
}

// Bytes are read as big-endian 16-bit units, and a literal (AB) gives 0x4142. With three bytes the
// first stands alone: <414243> gives 0x41 then 0x4243. Surrogate pairs are combined, while a lone
// or unmatched surrogate fails. A zero unit is accepted only as the sole value.
TEST(CMapStrings, HexToUnicode) {
  struct Case {
    const char* token;
    CodeValues values;  // empty: false
  };
  const Case cases[] = {
      {"<41>", {0x41}},
      {"(A)", {0x41}},
      {"(AB)", {0x4142}},
      {"<00>", {0}},
      {"<0000>", {0}},
      {"<000>", {0}},
      {"<414243>", {0x41, 0x4243}},
      {"<D83DDE00>", {0x1F600}},
      {"<0066 0069>", {0x66, 0x69}},
      {"<D83D>", {}},
      {"<DE00>", {}},
      {"<D83D0041>", {}},
      {"<00410000>", {}},
      {"<00000041>", {}},
      {"<FFFF>", {0xFFFF}},
  };
  for (const Case& c : cases) {
    // The preset 7 has to be gone after success, which shows the output is replaced rather than
    // appended to.
    CodeValues out{7};
    EXPECT_EQ(cmap_hex_to_unicode(c.token, out), !c.values.empty()) << c.token;
    if (!c.values.empty()) {
      EXPECT_EQ(out, c.values) << c.token;
    }
  }
}

// name labels the case in failure messages, and expected is compared as a whole map.
struct ParseCase {
  const char* name;
  std::string cmap;
  ToUnicodeMap expected;
};

// The cases show that a bad entry drops the rest of its section until the matching end keyword,
// and that later sections are still read. They also show the limits: a section reads at most four
// entries when the count is 1, and bfrange values stop at U+10FFFF. Array elements beyond the
// range are ignored, and an element that fails to decode leaves its code unmapped.
// Multi-code-point ranges increment only the last code point. Codes of different widths share one
// key, so <41> and <0041> collide.
TEST(ParseToUnicodeCMap, Sections) {
  const ParseCase cases[] = {
      {"empty", "", {}},
      {"bfchar", "2 beginbfchar <41> <0041> <42> <0042> endbfchar",
       map_of({{0x41, {0x41}}, {0x42, {0x42}}})},
      {"count 1 still reads up to 4 entries",
       "1 beginbfchar <41> <0041> <42> <0042> <43> <0043> <44> <0044> <45> <0045> endbfchar",
       map_of({{0x41, {0x41}}, {0x42, {0x42}}, {0x43, {0x43}}, {0x44, {0x44}}})},
      {"surrogate pair and halves",
       "3 beginbfchar <01> <D83DDE00> <02> <D83D> <03> <DE00> <04> <0044> endbfchar",
       map_of({{1, {0x1F600}}, {4, {0x44}}})},
      {"literal destinations", "beginbfchar <01> (AB) <02> (A) endbfchar",
       map_of({{1, {0x4142}}, {2, {0x41}}})},
      {"bfrange with one code point", "beginbfrange <0000> <0002> <0041> endbfrange",
       map_of({{0, {0x41}}, {1, {0x42}}, {2, {0x43}}})},
      {"bfrange stops at the end of Unicode", "beginbfrange <01> <03> <DBFFDFFE> endbfrange",
       map_of({{1, {0x10FFFE}}, {2, {0x10FFFF}}})},
      {"short bfrange array",
       "beginbfrange <0010> <0012> [<0041> <0042>] <0020> <0020> <0058> endbfrange",
       map_of({{0x10, {0x41}}, {0x11, {0x42}}, {0x20, {0x58}}})},
      {"bfrange array longer than the range",
       "beginbfrange <01> <02> [<41> x <42> <43>] endbfrange", map_of({{1, {0x41}}, {2, {0x42}}})},
      {"array element that does not decode still takes its code",
       "beginbfrange <01> <03> [<41> <D800> <43>] endbfrange", map_of({{1, {0x41}}, {3, {0x43}}})},
      {"multi-code-point values count up only the last",
       "beginbfrange <0020> <0021> <0066 0066> endbfrange",
       map_of({{0x20, {0x66, 0x66}}, {0x21, {0x66, 0x67}}})},
      {"bad lo loses the rest of the section",
       "beginbfrange <10000> <10001> <41> <01> <01> <42> endbfrange 1 beginbfchar <05> <45> endbfchar",
       map_of({{5, {0x45}}})},
      {"lo above hi loses the rest", "beginbfrange <05> <04> <41> <01> <01> <42> endbfrange", {}},
      {"bfrange to a name loses the rest",
       "beginbfrange <01> <01> /x <02> <02> <42> endbfrange", {}},
      {"cidrange", "begincidrange <0000> <0003> 100 endcidrange",
       map_of({{0, {100}}, {1, {101}}, {2, {102}}, {3, {103}}})},
      {"cidrange to a non-integer loses the rest",
       "begincidrange <00> <01> 1.5 <02> <02> 7 endcidrange", {}},
      {"cidchar", "begincidchar <01> 7 <02> -3 <03> x <04> 9 endcidchar",
       map_of({{1, {7}}, {2, {-3}}, {4, {9}}})},
      {"bad code in a char section loses the rest",
       "beginbfchar <41> <41> <80000000> <42> <43> <43> endbfchar", map_of({{0x41, {0x41}}})},
      {"stray ) and > between entries", "beginbfchar <41> <41> ) > <42> <42> endbfchar",
       map_of({{0x41, {0x41}}, {0x42, {0x42}}})},
      {"one- and two-byte codes are one key, the later wins",
       "beginbfchar <41> <61> <0041> <62> endbfchar", map_of({{0x41, {0x62}}})},
      {"codespace sections are skipped",
       "1 begincodespacerange <00> <FF> endcodespacerange beginbfchar <01> <41> endbfchar",
       map_of({{1, {0x41}}})},
      {"only the matching end keyword ends a section",
       "beginbfchar <01> <41> endbfrange <02> <42> endbfchar", map_of({{1, {0x41}}, {2, {0x42}}})},
      {"missing end keyword reads the following section as entries",
       "beginbfchar <01> <41> 1 beginbfrange <02> <03> <42> endbfrange",
       map_of({{1, {0x41}}, {2, {0x03}}})},
      {"entry limit reached, walk goes on",
       "1 beginbfchar <01> <41> <02> <42> <03> <43> <04> <44> <05> <45> beginbfchar <06> <46> endbfchar",
       map_of({{1, {0x41}}, {2, {0x42}}, {3, {0x43}}, {4, {0x44}}, {6, {0x46}}})},
      {"unterminated hex string ends the text",
       "beginbfchar <01> <41> <02> <42> endbfchar beginbfchar <03> <43",
       map_of({{1, {0x41}}, {2, {0x42}}})},
      {"a '<' inside a hex string makes a bad code",
       "beginbfchar <01> <41> <02 <42> <03> <43> endbfchar", map_of({{1, {0x41}}})},
      {"trailing code without destination", "beginbfchar <01> <41> <02>", map_of({{1, {0x41}}})},
  };
  // Each case is parsed from scratch, so no state carries over between cases.
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parse_tounicode_cmap(c.cmap), c.expected) << c.name;
  }
}

// For codes 0..2 the CIDs would be 2147483646, 2147483647 and 2^31. The last does not fit in
// int32, so only code 2 is dropped, while INT32_MIN given directly in cidchar is kept.
TEST(ParseToUnicodeCMap, CidrangeSumsBeyond32BitsAreSkipped) {
  const ToUnicodeMap map =
      parse_tounicode_cmap("begincidrange <00> <02> 2147483646 endcidrange "
                           "begincidchar <10> -2147483648 endcidchar");
  EXPECT_EQ(map, map_of({{0, {2147483646}}, {1, {2147483647}}, {0x10, {INT32_MIN}}}));
}

// The whole range 0..0xFFFF is stored, 65536 entries, each mapping a code to the same value.
TEST(ParseToUnicodeCMap, FullRangeStoresEveryCode) {
  const ToUnicodeMap map = parse_tounicode_cmap("beginbfrange <0000> <FFFF> <0000> endbfrange");
  EXPECT_EQ(map.size(), 65536u);
  EXPECT_EQ(lookup(map, 0), CodeValues{0});
  EXPECT_EQ(lookup(map, 0xFFFF), CodeValues{0xFFFF});
}

// The text test counts bytes of 0x80 and above, and control bytes below 9, within the first 64
// bytes. Seventeen such bytes reject the text, while sixteen are accepted.
TEST(ParseToUnicodeCMap, TextTestRejectsBinaryData) {
  const std::string cmap = " beginbfchar <41> <0041> endbfchar";
  const std::string binary17(17, '\x80');
  const std::string binary16(16, '\xFF');
  const std::string controls = "\x01\x02\x03\x04\x05\x06\x07\x08\x01\x02\x03\x04\x05\x06\x07\x08\x01";
  EXPECT_TRUE(parse_tounicode_cmap(binary17 + cmap).empty());
  EXPECT_TRUE(parse_tounicode_cmap(controls + cmap).empty());
  EXPECT_EQ(parse_tounicode_cmap(binary16 + cmap).size(), 1u);
  // Only the first 64 bytes are looked at.
  EXPECT_EQ(parse_tounicode_cmap(std::string(64, ' ') + binary17 + cmap).size(), 1u);
  // NUL, tab and bytes from 9 up do not count.
  EXPECT_EQ(parse_tounicode_cmap(std::string(40, '\0') + cmap).size(), 1u);
  // The Bytes overload is accepted, but a lone hex string has no section, so the map stays empty.
  EXPECT_EQ(parse_tounicode_cmap(Bytes{'<', '4', '1', '>'}).size(), 0u);
}

// The parent's entries are copied, the text's own bfchar replaces code 1, and an untouched
// two-code-point parent entry survives.
TEST(ParseToUnicodeCMap, UsecmapOfBuiltinOverlaidByOwnEntries) {
  const ToUnicodeMap& parent = builtin_cmap_to_unicode("Adobe-Japan1-UCS2");
  const ToUnicodeMap map =
      parse_tounicode_cmap("/Adobe-Japan1-UCS2 usecmap 1 beginbfchar <0001> <0058> endbfchar");
  ToUnicodeMap expected = parent;
  expected[1] = {0x58};
  EXPECT_EQ(map, expected);
  EXPECT_EQ(lookup(map, 8061), (CodeValues{0x30, 0x2E}));
}

TEST(ParseToUnicodeCMap, UsecmapPassRunsBeforeTheSections) {
  // The own entry comes first in the text and still wins over the parent;
  // a later known usecmap replaces an earlier one; unknown names are ignored.
  const ToUnicodeMap map = parse_tounicode_cmap(
      "beginbfchar <0003> <0058> endbfchar /TrueType-UCS2 usecmap Identity-H usecmap "
      "/No-Such usecmap / usecmap");
  // Identity-H is the last known name before usecmap, so it is the parent, and the bfchar entry
  // still overrides code 3. The name can be given without a leading slash.
  ToUnicodeMap expected = builtin_cmap_to_unicode("Identity-H");
  expected[3] = {0x58};
  EXPECT_EQ(map, expected);
  // The name must come before usecmap, so a name that follows it loads no parent.
  EXPECT_TRUE(parse_tounicode_cmap("usecmap /Identity-H").empty());
}

}  // namespace
}  // namespace ZelExtract
