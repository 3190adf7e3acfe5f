/*
 * Checks the text-level dictionary helpers by their results alone. The key accessors search raw
 * text for the first occurrence of a key. The extractors cut a bracketed dictionary or array out
 * by counting delimiters. A small tokeniser skips whitespace and % comments, and value_extent
 * measures one value under a nesting cap. Readers turn value text into maps, arrays, numbers,
 * names and references. Many inputs are copied into Unterminated buffers, so a helper that reads
 * past the view's end does a real out-of-bounds read instead of meeting a trailing NUL. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pdf/dict_text.h"

using namespace ZelExtract;

namespace {

// Text in a heap block of exactly its size with no NUL after it, so any read
// past the end is a real out-of-bounds read (and caught under a sanitiser).
struct Unterminated {
  std::unique_ptr<char[]> data;
  size_t size;
  // An empty input still gets one byte so the pointer is non-null, but size stays 0 and that byte
  // is never part of the view.
  explicit Unterminated(std::string_view s) : data(new char[s.size() ? s.size() : 1]), size(s.size()) {
    // The copy is skipped for empty input because memcpy must not be given a null source pointer,
    // even with a zero length.
    if (!s.empty()) std::memcpy(data.get(), s.data(), s.size());
  }
  // The view covers exactly the copied bytes; no terminator follows them inside the allocation.
  std::string_view view() const { return {data.get(), size}; }
};

// Repeats open `levels` times, then inner, then close `levels` times: nested("[", "1", "]", 2)
// gives "[[1]]", and levels 0 gives inner alone.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

}  // namespace

// --- key accessors ---

TEST(DictTextKeySearch, FirstOccurrenceWinsEvenInsideLongerNames) {
  // /Length is found inside /Length1; the value read starts at its last byte.
  EXPECT_EQ(get_int_value("<< /Length1 100 /Length 5 >>", "/Length", 0), 1);
  // /Type is found inside /Type0 and is followed by 0, not by a slash.
  EXPECT_EQ(get_name_value("<< /Subtype /Type0 /Type /Font >>", "/Type"), "");
  // Inside a nested dictionary or a string counts too.
  EXPECT_EQ(get_int_value("<< /A << /N 3 >> /N 4 >>", "/N", 0), 3);
  EXPECT_EQ(get_int_value("<< /T (/N 7) /N 4 >>", "/N", 0), 7);
  // The first occurrence is the only one read, even when it does not fit.
  EXPECT_EQ(get_int_value("<< /N /X /N 4 >>", "/N", -5), -5);
  // A key longer than the text is absent.
  EXPECT_EQ(get_int_value("/N", "/NNN", 9), 9);
}

// Each row goes through three accessors with different fallbacks. get_int_value returns the
// caller's default (42) when no integer follows the key. dict_int_value gives -1 when the key is
// absent or nothing but whitespace follows it, and 0 when a non-number follows. get_ref_value
// gives -1 unless a positive number is followed by another integer and R. The second integer may
// be any value, as "12 7 R" shows.
TEST(DictTextKeySearch, IntegerAccessorsAndTheirDefaults) {
  struct Case {
    const char* text;
    const char* key;
    int int_value;   // get_int_value with default 42
    int dict_int;    // dict_int_value
    int ref;         // get_ref_value
  };
  // Worked rows: "+3x" reads 3, so a plus sign is accepted and the first non-digit ends the
  // number. 4294967297 is 2^32 + 1, and the expected 1 is that value modulo 2^32. "0 0 R" reads 0
  // as an integer but is refused as a reference.
  const Case cases[] = {
      {"<< /Rotate 5 0 R >>", "/Rotate", 5, 5, 5},
      {"<< /Parent 0 0 R >>", "/Parent", 0, 0, -1},
      {"<< /Parent /Pages >>", "/Parent", 42, 0, -1},
      {"<< /FirstChar /X >>", "/FirstChar", 42, 0, -1},
      {"<< /LastChar 3 >>", "/FirstChar", 42, -1, -1},
      {"<< /FirstChar", "/FirstChar", 42, -1, -1},
      {"<< /FirstChar \r\n ", "/FirstChar", 42, -1, -1},
      {"/N -17 ", "/N", -17, -17, -1},
      {"/N +3x", "/N", 3, 3, -1},
      {"/N 4294967297", "/N", 1, 1, -1},
      {"/N\n12 7 R", "/N", 12, 12, 12},
      {"/N % 5\n6", "/N", 42, 0, -1},  // key accessors never skip comments
  };
  for (const Case& c : cases) {
    // Rows whose text ends right after the key or its value make each accessor stop exactly at the
    // view's size.
    Unterminated t(c.text);
    EXPECT_EQ(get_int_value(t.view(), c.key, 42), c.int_value) << c.text;
    EXPECT_EQ(dict_int_value(t.view(), c.key), c.dict_int) << c.text;
    EXPECT_EQ(get_ref_value(t.view(), c.key), c.ref) << c.text;
  }
}

// dict_number_value accepts a sign, a bare leading point and decimals. For "9 0 R" it reads only
// the object number. A name, or an absent key, yields the caller's default.
TEST(DictTextKeySearch, NumberValue) {
  EXPECT_DOUBLE_EQ(dict_number_value("<< /Ascent 718.5 >>", "/Ascent", -1.0), 718.5);
  EXPECT_DOUBLE_EQ(dict_number_value("<< /Ascent -.25 >>", "/Ascent", -1.0), -0.25);
  EXPECT_DOUBLE_EQ(dict_number_value("<< /Ascent 9 0 R >>", "/Ascent", -1.0), 9.0);
  EXPECT_DOUBLE_EQ(dict_number_value("<< /Ascent /X >>", "/Ascent", -1.0), -1.0);
  EXPECT_DOUBLE_EQ(dict_number_value("<< /Descent 3 >>", "/Ascent", 2.5), 2.5);
  // The number runs up to the buffer's last byte, so parsing has to stop at the view's end.
  Unterminated t("/Ascent 12.75");
  EXPECT_DOUBLE_EQ(dict_number_value(t.view(), "/Ascent", 0.0), 12.75);
}

// A name ends at whitespace, the next slash or >. Braces, %, commas and + stay inside it. A slash
// followed by a space gives an empty name, and a number gives "".
TEST(DictTextKeySearch, NameAndStringValues) {
  EXPECT_EQ(get_name_value("<< /Type /Font >>", "/Type"), "Font");
  EXPECT_EQ(get_name_value("<< /BaseFont /ABC+Arial,Bold/X >>", "/BaseFont"), "ABC+Arial,Bold");
  EXPECT_EQ(get_name_value("<< /Enc /A{b}%c>>", "/Enc"), "A{b}%c");
  EXPECT_EQ(get_name_value("<< /Enc / /X >>", "/Enc"), "");
  EXPECT_EQ(get_name_value("<< /Enc 5 >>", "/Enc"), "");
  // The name ends with the view itself, with no delimiter after it.
  Unterminated end_name("/Type /Pages");
  EXPECT_EQ(get_name_value(end_name.view(), "/Type"), "Pages");

  struct Case {
    const char* text;
    std::string value;
  };
  // get_string_value unescapes literal strings and decodes hex strings. A trailing odd digit
  // counts as followed by 0, so "6" becomes 0x60. A name is returned without its slash. A
  // dictionary, number or reference gives "", and an unclosed literal gives what was read up to
  // the end.
  const Case cases[] = {
      {"<< /K (a\\)b) >>", "a)b"},
      {"<< /K <616263> >>", "abc"},
      {"<< /K <61 62 6> >>", "\x61\x62\x60"},
      {"<< /K /abc >>", "abc"},
      {"<< /K << /A 1 >> >>", ""},
      {"<< /K 12 >>", ""},
      {"<< /K 1 0 R >>", ""},
      {"/K (unclosed", "unclosed"},
      {"/K <", ""},
  };
  for (const Case& c : cases) {
    Unterminated t(c.text);
    EXPECT_EQ(get_string_value(t.view(), "/K"), c.value) << c.text;
  }
}

// Every run of digits after the [ is taken, with an optional minus sign. So 2.5 yields 2 and 5, "3
// 0 R" yields 3 and 0, and /X is passed over. Anything other than [ after the key gives an empty
// list.
TEST(DictTextKeySearch, IntArrayPassesOverEveryNonDigit) {
  EXPECT_EQ(get_int_array_value("<< /W [1 2.5 3 0 R /X -4] >>", "/W"),
            (std::vector<int>{1, 2, 5, 3, 0, -4}));
  EXPECT_EQ(get_int_array_value("<< /W 5 0 R >>", "/W"), std::vector<int>{});
  EXPECT_EQ(get_int_array_value("<< /W [] >>", "/W"), std::vector<int>{});
  // /W is found inside /Widths first.
  EXPECT_EQ(get_int_array_value("<< /Widths [7 8] /W [1] >>", "/W"), std::vector<int>{});
  // An array left open at the end of the buffer still yields the numbers read so far.
  Unterminated open("/W [1 2 3");
  EXPECT_EQ(get_int_array_value(open.view(), "/W"), (std::vector<int>{1, 2, 3}));
}

// The value after the key must open with <<. The dictionary is balanced through nested << and >>
// and copied whole into out. The final check shows that each of the three failures leaves out as
// it was.
TEST(DictTextKeySearch, DictAfterKey) {
  std::string out = "unchanged";
  EXPECT_TRUE(extract_dict_after_key("<< /Res << /Font << /F1 5 0 R >> >> /X 1 >>", "/Res", out));
  EXPECT_EQ(out, "<< /Font << /F1 5 0 R >> >>");
  out = "unchanged";
  EXPECT_FALSE(extract_dict_after_key("<< /Res 4 0 R >>", "/Res", out));
  // A single > does not close the dictionary, so the << pairs never balance.
  EXPECT_FALSE(extract_dict_after_key("<< /Res << /Font 1 >", "/Res", out));
  Unterminated one_byte("/Res <");
  EXPECT_FALSE(extract_dict_after_key(one_byte.view(), "/Res", out));
  EXPECT_EQ(out, "unchanged");
}

// --- extractors ---

TEST(DictTextExtract, FirstDictAndItsHexStringQuirk) {
  // Text before the first << is skipped, and the result runs through the matching >>, nested
  // dictionaries included.
  EXPECT_EQ(extract_first_dict("1 0 obj << /A << /B 1 >> >> endobj"), "<< /A << /B 1 >> >>");
  // A hex string closing right before >> closes the dictionary one byte early.
  EXPECT_EQ(extract_first_dict("<< /ID <AB>>> trailing"), "<< /ID <AB>>");
  // A lone <, text with no <<, and a dictionary whose >> never balances all give an empty string.
  EXPECT_EQ(extract_first_dict("<"), "");
  EXPECT_EQ(extract_first_dict("no dictionary"), "");
  EXPECT_EQ(extract_first_dict("<< /A << /B 1 >>"), "");
}

// extract_dict_at needs << at exactly the given offset. Through end it reports the offset just
// past the closing >>. Here << is at 2 and "<< /A 1 >>" is 10 bytes, so end is 12.
TEST(DictTextExtract, DictAtAndArrayAt) {
  const std::string text = "x << /A 1 >> [1 [2] (]) 3] tail";
  std::string out = "unchanged";
  size_t end = 0;
  EXPECT_TRUE(extract_dict_at(text, 2, out, &end));
  EXPECT_EQ(out, "<< /A 1 >>");
  EXPECT_EQ(end, 12u);
  // Offset 3 is the second < of the pair, so no dictionary starts there; the last byte and npos
  // fail the same way without reading out of range.
  EXPECT_FALSE(extract_dict_at(text, 3, out, &end));
  EXPECT_FALSE(extract_dict_at(text, text.size() - 1, out));
  EXPECT_FALSE(extract_dict_at(text, std::string::npos, out));

  out = "unchanged";
  // Bytes of strings count like all others: the ] inside (]) closes the array.
  EXPECT_TRUE(extract_array_at(text, 13, out));
  EXPECT_EQ(out, "[1 [2] (]");
  EXPECT_FALSE(extract_array_at(text, std::string::npos, out));
  // Offset 0 holds x, not [.
  EXPECT_FALSE(extract_array_at(text, 0, out));
  // An array whose brackets never balance fails and leaves out as the last success set it.
  EXPECT_FALSE(extract_array_at("[1 [2]", 0, out));
  EXPECT_EQ(out, "[1 [2] (]");
}

// --- tokeniser ---

TEST(DictTextTokeniser, SkipsSpaceAndComments) {
  // A % comment runs to the next \r or \n. The result is the offset of the first byte that is
  // neither whitespace nor inside a comment.
  const std::string text = "  % comment\r\n\t%x\n/Name";
  EXPECT_EQ(skip_text_space_and_comments(text, 0, text.size()), text.find('/'));
  // A comment that reaches the end returns the end bound, 14.
  EXPECT_EQ(skip_text_space_and_comments("  % to the end", 0, 14), 14u);
  // The end argument stops the scan at 1, even though the x lies further on.
  EXPECT_EQ(skip_text_space_and_comments("  x", 0, 1), 1u);
}

TEST(DictTextTokeniser, NameAndBareTokens) {
  std::string name = "untouched";
  size_t pos = 0;
  // Space and a comment are skipped, then the name is read after its slash. It stops at the <
  // delimiter, so pos is 9: one space, "%c", a newline, then "/Font" at 4..8.
  EXPECT_TRUE(read_name_token(" %c\n/Font<<", pos, 11, name));
  EXPECT_EQ(name, "Font");
  EXPECT_EQ(pos, 9u);

  name = "untouched";
  pos = 0;
  // On a non-name, pos is left at the first byte after the skipped space and name keeps its old
  // value.
  EXPECT_FALSE(read_name_token("  12", pos, 4, name));
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(name, "untouched");

  // A lone slash empties the name and fails, with pos past the slash.
  pos = 0;
  EXPECT_FALSE(read_name_token("/ x", pos, 3, name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(pos, 1u);

  std::string token = "untouched";
  pos = 0;
  // A bare token runs until a delimiter, so pos stops at the ] (offset 5) and the ] is not
  // consumed.
  EXPECT_TRUE(read_bare_token(" true]", pos, 6, token));
  EXPECT_EQ(token, "true");
  EXPECT_EQ(pos, 5u);
  token = "untouched";
  pos = 0;
  // A delimiter as the first byte fails with pos on it and the token untouched; input of only
  // spaces fails too.
  EXPECT_FALSE(read_bare_token("  >>", pos, 4, token));
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(token, "untouched");
  EXPECT_FALSE(read_bare_token("   ", pos = 0, 3, token));
}

// The six C whitespace characters are stripped from both ends. Inner spaces stay, and NUL bytes
// are not whitespace, so they are kept.
TEST(DictTextTokeniser, TrimSpace) {
  EXPECT_EQ(trim_space(" \t\r\n\v\f x y \n"), "x y");
  EXPECT_EQ(trim_space("   "), "");
  EXPECT_EQ(trim_space(std::string_view("\0x\0", 3)), std::string("\0x\0", 3));
}

// One row for value_extent: the input text, whether it measures as one value, and the expected pos
// afterwards.
struct ExtentCase {
  std::string text;
  bool ok;
  size_t end;  // pos after the call, when ok
};

// value_extent advances pos past one value. A number followed by an integer and R, with space or
// comments between, is measured as one reference: "5 % c\n 0 % d\n R" runs all 15 bytes. Otherwise
// the number stands alone: "5 0 obj", "5 0 Rx" and "1.5 0 R" stop after the first number. Strings
// balance parentheses and escapes, and containers skip delimiters inside strings, so "(>>)" does
// not close a dictionary. A stray ), } or unclosed value fails, as does input of only space or
// comments.
TEST(DictTextValueExtent, MeasuresOneValue) {
  const ExtentCase cases[] = {
      {"5 0 R /X", true, 5},
      {"5 0 obj", true, 1},
      {"(a\\)b) x", true, 6},
      {"<", false, 0},
      {"-3 +0 R", true, 7},           // the reference test allows any sign
      {"5 0", true, 1},
      {"5 0 Rx", true, 1},
      {"5 % c\n 0 % d\n R", true, 15},
      {"1.5 0 R", true, 3},
      {"(a(b)c)", true, 7},
      {"(abc", false, 0},
      {"<414>x", true, 5},
      {"<414", false, 0},
      {"<< /A [1 2] /B << /C (>>) >> >> tail", true, 31},
      {"<< /A 1", false, 0},
      {"<< /A ) >>", false, 0},
      {"[1 [2 3] << /K /V >> (x)] z", true, 25},
      {"[1 2", false, 0},
      {"/Name next", true, 5},
      {"/ x", false, 0},
      {")", false, 0},
      {"}", false, 0},
      {"  % only a comment", false, 0},
      {"", false, 0},
      {"true]", true, 4},
  };
  for (const ExtentCase& c : cases) {
    Unterminated t(c.text);
    size_t pos = 0;
    // t.size is the exact text length, so every value is measured up to the buffer's end and no
    // further.
    EXPECT_EQ(value_extent(t.view(), pos, t.size), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(pos, c.end) << c.text;
    }
  }
}

// The closing ] sits at offset 4. With end 4 it lies outside the bound and the array counts as
// unclosed; with end 5 it is included and pos becomes 5.
TEST(DictTextValueExtent, EndArgumentBoundsTheMeasure) {
  const std::string text = "[1 2] 3";
  size_t pos = 0;
  EXPECT_FALSE(value_extent(text, pos, 4));
  pos = 0;
  EXPECT_TRUE(value_extent(text, pos, 5));
  EXPECT_EQ(pos, 5u);
}

TEST(DictTextValueExtent, DepthIsCappedWithoutCrashing) {
  // 256 levels are followed; one more is refused.
  const std::string arrays_ok = nested("[", "1", "]", kMaxValueDepth);
  size_t pos = 0;
  EXPECT_TRUE(value_extent(arrays_ok, pos, arrays_ok.size()));
  EXPECT_EQ(pos, arrays_ok.size());

  const std::string arrays_deep = nested("[", "1", "]", kMaxValueDepth + 1);
  pos = 0;
  EXPECT_FALSE(value_extent(arrays_deep, pos, arrays_deep.size()));

  const std::string dicts_deep = nested("<</A ", "1", ">>", kMaxValueDepth + 1);
  pos = 0;
  EXPECT_FALSE(value_extent(dicts_deep, pos, dicts_deep.size()));

  // Far beyond any stack: must still just fail.
  const std::string hostile = std::string(1000000, '[');
  pos = 0;
  EXPECT_FALSE(value_extent(hostile, pos, hostile.size()));
  const std::string hostile_dicts = nested("<<", "", "", 500000);
  pos = 0;
  EXPECT_FALSE(value_extent(hostile_dicts, pos, hostile_dicts.size()));

  // The splitting and parsing helpers apply the same cap and give empty results instead of
  // recursing without end. The array wrapping arrays_ok still splits into 2 elements, so its outer
  // brackets do not count toward an element's depth.
  EXPECT_TRUE(split_array_values(hostile).empty());
  EXPECT_EQ(split_array_values("[" + arrays_ok + " 2]").size(), 2u);
  EXPECT_TRUE(parse_dict_entries("<< /Deep " + hostile + " >>").empty());
  EXPECT_TRUE(parse_number_array("[" + arrays_deep + "]").empty());
}

// --- readers of value texts ---

TEST(DictTextParseDictEntries, EntriesDuplicatesAndFailures) {
  // Keys are stored without their slash and values as raw text. A later /A replaces the earlier
  // one, giving "3".
  const ParsedDict d = parse_dict_entries("<< /A 1 /B << /C 2 >> /A 3 >>");
  EXPECT_EQ(d, (ParsedDict{{"A", "3"}, {"B", "<< /C 2 >>"}}));

  // A name value keeps its slash, and a key with >> right after it gets an empty value.
  EXPECT_EQ(parse_dict_entries("<< /A /B >>"), (ParsedDict{{"A", "/B"}}));
  EXPECT_EQ(parse_dict_entries("<< /A >>"), (ParsedDict{{"A", ""}}));
  // An unclosed string inside the dictionary fails the whole parse.
  EXPECT_EQ(parse_dict_entries("<< /A (x >>"), ParsedDict{});
  // The comment is skipped up to its newline, so /Z 9 inside it is not an entry.
  EXPECT_EQ(parse_dict_entries("<< /A 1 % note /Z 9\n /B 2 >>"), (ParsedDict{{"A", "1"}, {"B", "2"}}));
  // Text with no << at its start, after space, yields no entries.
  EXPECT_EQ(parse_dict_entries("x"), ParsedDict{});
  EXPECT_EQ(parse_dict_entries("no dictionary here"), ParsedDict{});

  // References stay three tokens, strings keep delimiters and escapes; text
  // after the closing >> is ignored.
  EXPECT_EQ(parse_dict_entries("1 0 obj\n<</P 5 0 R/T (a\\)b)/H <0A>/R [0 0 1 1]>> /Z 1"),
            (ParsedDict{{"P", "5 0 R"}, {"T", "(a\\)b)"}, {"H", "<0A>"}, {"R", "[0 0 1 1]"}}));

  // A value where a key should stand is skipped; a lone slash skips the value after it.
  EXPECT_EQ(parse_dict_entries("<< 12 /A 1 (s) /B 2 / 7 /C 3 >>"),
            (ParsedDict{{"A", "1"}, {"B", "2"}, {"C", "3"}}));
  // Entries made before a failure are kept.
  EXPECT_EQ(parse_dict_entries("<< /A 1 /B } /C 3 >>"), (ParsedDict{{"A", "1"}}));

  // Unlike "<< /A >>", a key at the very end of the text with nothing after it is dropped, and the
  // entries before it stay.
  Unterminated open("<< /A 1 /B");
  EXPECT_EQ(parse_dict_entries(open.view()), (ParsedDict{{"A", "1"}}));
}

// Each element comes back as its raw text: references stay three tokens, and nested arrays,
// dictionaries, strings and names stay whole.
TEST(DictTextSplitArray, ElementsAndFailures) {
  EXPECT_EQ(split_array_values("[1 0 R [2 3] << /A 1 >> (x) /N]"),
            (std::vector<std::string>{"1 0 R", "[2 3]", "<< /A 1 >>", "(x)", "/N"}));
  // Space and a comment before the [ are skipped; comments between elements are dropped.
  EXPECT_EQ(split_array_values(" %c\n[ 1 %d\n 2 ]"), (std::vector<std::string>{"1", "2"}));
  // Any other text before the [ gives no elements.
  EXPECT_EQ(split_array_values("x [1]"), std::vector<std::string>{});
  // An unclosed array yields its elements up to the end; a stray ) stops the split and keeps the
  // elements before it.
  EXPECT_EQ(split_array_values("[1 2"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(split_array_values("[1 ) 2]"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(split_array_values("[]"), std::vector<std::string>{});
}

// The whole text must be a single number, with optional whitespace around it. On each failure out
// keeps its -99.
TEST(DictTextNumbers, NumberValueAndArrays) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  const Case cases[] = {
      {" 12.5 ", true, 12.5f}, {"-3", true, -3.0f}, {".5", true, 0.5f}, {"1 0 R", false, 0},
      {"1.2.3", false, 0},     {"12abc", false, 0}, {"", false, 0},     {"  ", false, 0},
      {"/X", false, 0},
  };
  for (const Case& c : cases) {
    float out = -99.0f;
    EXPECT_EQ(parse_number_value(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : -99.0f) << c.text;
  }
  float out = 0.0f;
  // The parse ends at the NUL byte and nothing after it is checked, unlike "12abc", which fails.
  EXPECT_TRUE(parse_number_value(std::string_view("7\0junk", 6), out));
  EXPECT_EQ(out, 7.0f);

  // Names and nested arrays are passed over and only numeric elements are kept; text that is not
  // an array gives nothing.
  EXPECT_EQ(parse_number_array("[0 1 /X 2.5]"), (std::vector<float>{0.0f, 1.0f, 2.5f}));
  EXPECT_EQ(parse_number_array(" [1 [2] 3] "), (std::vector<float>{1.0f, 3.0f}));
  EXPECT_EQ(parse_number_array("1 2"), std::vector<float>{});
  // parse_int_array keeps only integers, so 2.5 is dropped. "4 0 R" is one element that is passed
  // over whole, and +7 reads as 7.
  EXPECT_EQ(parse_int_array("[1 2.5 3]"), (std::vector<int>{1, 3}));
  EXPECT_EQ(parse_int_array("[4 0 R -2 +7]"), (std::vector<int>{-2, 7}));
  EXPECT_EQ(parse_int_array("5"), std::vector<int>{});
}

// get_map_int needs the value to be exactly an integer. "1.5", "()", a reference, "5 " with a
// trailing space and an empty value all give the default, as does a missing key.
// get_map_number_array gives an empty list for a missing key.
TEST(DictTextNumbers, MapReaders) {
  const ParsedDict d = parse_dict_entries("<< /Size [2 3] /N 12 /M 1.5 /E () /R 4 0 R >>");
  EXPECT_EQ(get_map_number_array(d, "Size"), (std::vector<float>{2.0f, 3.0f}));
  EXPECT_EQ(get_map_number_array(d, "Domain"), std::vector<float>{});
  EXPECT_EQ(get_map_int(d, "N", -1), 12);
  EXPECT_EQ(get_map_int(d, "M", -1), -1);
  EXPECT_EQ(get_map_int(d, "E", -1), -1);
  EXPECT_EQ(get_map_int(d, "R", -1), -1);
  EXPECT_EQ(get_map_int(d, "Missing", 8), 8);
  const ParsedDict trailing{{"T", "5 "}, {"Z", ""}};
  EXPECT_EQ(get_map_int(trailing, "T", -1), -1);
  EXPECT_EQ(get_map_int(trailing, "Z", -1), -1);
}

TEST(DictTextNamesAndRefs, NameValueAndRef) {
  // Space and a comment are skipped. The name ends at the next delimiter, so "/A/B" gives "A", and
  // a lone slash or a number gives "".
  EXPECT_EQ(parse_name_value(" %c\n/DeviceRGB"), "DeviceRGB");
  EXPECT_EQ(parse_name_value("/"), "");
  EXPECT_EQ(parse_name_value("12"), "");
  EXPECT_EQ(parse_name_value("/A/B"), "A");

  int out = -99;
  // Surrounding whitespace is accepted, and so is any text directly after the R ("3 0 Rgarbage").
  // An empty text, object number 0, a missing R, a name and a negative number fail, leaving out at
  // -99.
  EXPECT_TRUE(parse_ref(" 12 0 R ", out));
  EXPECT_EQ(out, 12);
  out = -99;
  EXPECT_TRUE(parse_ref("3 0 Rgarbage", out));
  EXPECT_EQ(out, 3);
  out = -99;
  for (const char* bad : {"", "0 0 R", "12 0", "/X", "-1 0 R"}) {
    EXPECT_FALSE(parse_ref(bad, out)) << bad;
    EXPECT_EQ(out, -99) << bad;
  }
}

TEST(DictTextNamesAndRefs, NameRefMapIgnoresNesting) {
  // Names at any depth are collected, and each maps to the object number of the reference right
  // after it, so X inside the inner dictionary is found.
  EXPECT_EQ(parse_name_ref_map("<< /F1 5 0 R /F2 << /X 6 0 R >> >>"),
            (NameRefMap{{"F1", 5}, {"X", 6}}));
  // A later entry of the same name replaces the earlier one; names followed
  // by anything but a positive reference add nothing.
  EXPECT_EQ(parse_name_ref_map("/A 1 0 R /A 2 0 R /B 3 /C /D 4 0 R /E 0 0 R / 9 0 R"),
            (NameRefMap{{"A", 2}, {"D", 4}}));
  // A reference cut off before its R, at the buffer's end, adds nothing; neither does a lone slash
  // as the last byte.
  Unterminated end("/F1 7 0");
  EXPECT_EQ(parse_name_ref_map(end.view()), NameRefMap{});
  Unterminated slash("/");
  EXPECT_EQ(parse_name_ref_map(slash.view()), NameRefMap{});
}

// The text must start with [ and its first four elements must be numbers. Extra numbers after the
// fourth are ignored, and exponents such as 3e1 are read. Commas, fewer than four numbers, an R
// among the four, missing or reversed brackets and a nested array all fail and leave out
// untouched.
TEST(DictTextRectAndMatrix, FixedCountsBetweenOuterBrackets) {
  struct Case {
    const char* text;
    bool ok;
    std::array<float, 4> value;
  };
  const Case cases[] = {
      {"[0 0 612 792]", true, {0, 0, 612, 792}},
      {"[ 0 0 612 792 ]", true, {0, 0, 612, 792}},
      {"[1 2 3 4 5]", true, {1, 2, 3, 4}},
      {"[-1.5 .5 3e1 4]", true, {-1.5f, 0.5f, 30, 4}},
      {"[0,0,612,792]", false, {}},
      {"[0 0 612]", false, {}},
      {"[0 1 0 R]", false, {}},
      {"0 0 612 792", false, {}},
      {"]0 0 1 1[", false, {}},
      {"[[0 0 1 1]]", false, {}},
  };
  for (const Case& c : cases) {
    Unterminated t(c.text);
    std::array<float, 4> out{-9, -9, -9, -9};
    EXPECT_EQ(parse_rect4(t.view(), out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : (std::array<float, 4>{-9, -9, -9, -9})) << c.text;
  }
  std::array<float, 6> m{};
  // parse_matrix6 follows the same rules with six numbers, so five fail.
  EXPECT_TRUE(parse_matrix6("[0.001 0 0 0.001 0 0]", m));
  EXPECT_EQ(m, (std::array<float, 6>{0.001f, 0, 0, 0.001f, 0, 0}));
  EXPECT_FALSE(parse_matrix6("[1 0 0 1 0]", m));
}

TEST(DictTextRefArray, ReferencesBetweenFirstBrackets) {
  // Only the first bracket pair is read, so [7 0 R] is ignored. References with object number 0
  // are dropped, and a generation other than 0 is accepted. Reading stops at the first element
  // that is not a reference, and an unclosed array gives nothing.
  EXPECT_EQ(parse_ref_array("[0 0 612 792]"), std::vector<int>{});
  EXPECT_EQ(parse_ref_array("[4 0 R 5 0 R]"), (std::vector<int>{4, 5}));
  EXPECT_EQ(parse_ref_array("/Kids [ 4 0 R\n0 0 R 6 1 R ] [7 0 R]"), (std::vector<int>{4, 6}));
  EXPECT_EQ(parse_ref_array("[]"), std::vector<int>{});
  EXPECT_EQ(parse_ref_array("4 0 R"), std::vector<int>{});
  EXPECT_EQ(parse_ref_array("[4 0 R /X 5 0 R]"), (std::vector<int>{4}));
  Unterminated open("[4 0 R");
  EXPECT_EQ(parse_ref_array(open.view()), std::vector<int>{});
}
