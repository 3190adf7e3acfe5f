// The redaction tokenizer and writers, case by case.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/content_lexer.h"
#include "redact/tokens/tokenizer.h"
#include "redact/tokens/writers.h"

using namespace ZelExtract;

namespace {

// The input in a heap block of exactly its size, so that a read past the
// end of the range is a real out-of-bounds read.
struct Range {
  std::unique_ptr<uint8_t[]> data;
  size_t size;
  // An empty input still gets a one-byte block so begin() is a real pointer, while size stays 0
  // and no byte is copied.
  explicit Range(std::string_view s) : data(new uint8_t[s.empty() ? 1 : s.size()]), size(s.size()) {
    if (!s.empty()) std::memcpy(data.get(), s.data(), s.size());
  }
  const uint8_t* begin() const { return data.get(); }
  const uint8_t* end() const { return data.get() + size; }
};

// Printable ASCII is kept as it is. Every other byte, the backslash too, becomes \xHH, so a
// backslash in the output always starts an escape.
std::string bytes_text(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(static_cast<char>(b));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    }
  }
  return out;
}

// Numbers print with nine significant digits and strings as their decoded bytes in parentheses.
// Names keep their slash, dictionaries print as their source text, arrays print item by item, and
// any other kind prints as ?.
std::string describe(const RedactToken& t) {
  switch (t.kind) {
    case kRedactTokenOperator: return t.op;
    case kRedactTokenNumber: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.9g", t.number);
      return buf;
    }
    case kRedactTokenString: return "(" + bytes_text(t.bytes) + ")";
    case kRedactTokenName: return "/" + t.name;
    case kRedactTokenDictionary: return t.dict_text;
    case kRedactTokenArray: {
      std::string s = "[";
      for (size_t i = 0; i < t.items.size(); ++i) s += (i ? " " : "") + describe(t.items[i]);
      return s + "]";
    }
    default: return "?";
  }
}

// Every token of the range, joined with " | "; "<image>" for an inline image.
std::string tokens(std::string_view content) {
  Range r(content);
  std::string out;
  size_t pos = 0;
  while (pos < r.size) {
    RedactToken token;
    // next_content_token returns where reading goes on; a position that does not move ends the
    // loop, so a stuck read cannot spin forever.
    const size_t next = next_content_token(r.begin(), r.end(), pos, token);
    if (next <= pos) break;
    pos = next;
    // A token of kind none adds nothing, as in the comments-only and stray-delimiter cases.
    if (token.kind == kRedactTokenNone) continue;
    if (!out.empty()) out += " | ";
    out += describe(token);
    // After BI the image data is jumped over with find_inline_image_end, so none of its bytes are
    // read as tokens.
    if (token.kind == kRedactTokenOperator && token.op == "BI") {
      pos = find_inline_image_end(r.begin(), r.end(), pos);
      out += " <image>";
    }
  }
  return out;
}

struct TokenCase {
  const char* name;
  std::string content;
  std::string expected;
};

class RedactTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(RedactTokens, ReadsAsExpected) { EXPECT_EQ(tokens(GetParam().content), GetParam().expected); }

// A few worked cases: \1011 reads three octal digits as A and keeps the 1, and \777 is 511, whose
// low eight bits give FF. <ABC> pads its last digit to C0. 1e5 is the number 1 followed by the
// operator e5, and 400 zeros clamp to the largest double. Words such as true are dropped inside
// arrays. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Table, RedactTokens,
    ::testing::Values(
        TokenCase{"escaped_parenthesis", "(a\\)b)", "(a)b)"},
        TokenCase{"nested_parentheses", "(a(b)c)", "(a(b)c)"},
        TokenCase{"octal_escapes", "(\\101\\12)", "(A\\x0A)"},
        TokenCase{"octal_three_digits_at_most", "(\\1011)", "(A1)"},
        TokenCase{"octal_low_eight_bits", "(\\777)", "(\\xFF)"},
        TokenCase{"backslash_before_letter", "(\\q)", "(q)"},
        TokenCase{"line_continuation_lf", "(a\\\nb)", "(ab)"},
        TokenCase{"line_continuation_crlf", "(a\\\r\nb)", "(ab)"},
        TokenCase{"named_escapes", "(\\n\\r\\t\\b\\f\\\\)", "(\\x0A\\x0D\\x09\\x08\\x0C\\x5C)"},
        TokenCase{"backslash_last_byte", "(a\\", "(a\\x5C)"},
        TokenCase{"unterminated_string", "(abc", "(abc)"},
        TokenCase{"hex_mixed_case_with_spaces", "<48 65 6c 6C 6f>", "(Hello)"},
        TokenCase{"hex_odd_digits", "<ABC>", "(\\xAB\\xC0)"},
        TokenCase{"hex_non_digit_skipped", "<4x1>", "(A)"},
        TokenCase{"hex_unterminated", "<41", "(A)"},
        TokenCase{"minus_point_five", "-.5", "-0.5"},
        TokenCase{"plus_five", "+5", "5"},
        TokenCase{"five_point", "5.", "5"},
        TokenCase{"two_points", "1.2.3", "1.2"},
        TokenCase{"lone_minus", "-", "0"},
        TokenCase{"no_exponent", "1e5", "1 | e5"},
        TokenCase{"many_digits_stay_finite", "1" + std::string(400, '0'), "1.79769313e+308"},
        TokenCase{"empty_name", "/ Tf", "/ | Tf"},
        TokenCase{"name_stays_encoded", "/A#20B", "/A#20B"},
        TokenCase{"name_ends_at_delimiter", "/F1(x)", "/F1 | (x)"},
        TokenCase{"dictionary_with_string_and_nested",
                  "<< /A (x>>y) /B << /C 1 >> >> BDC", "<< /A (x>>y) /B << /C 1 >> >> | BDC"},
        TokenCase{"dictionary_with_comment", "<< /A 1 % >> no\n >>", "<< /A 1 % >> no\n >>"},
        TokenCase{"dictionary_with_hex_string", "<< /A <3E3E> >>", "<< /A <3E3E> >>"},
        TokenCase{"array_drops_words", "[(a) 1 [2 3] /N true]", "[(a) 1 [2 3] /N]"},
        TokenCase{"digits_inside_word_in_array", "[ab1c]", "[1]"},
        TokenCase{"stray_delimiters_skipped", "q ) Q { } ] >", "q | Q"},
        TokenCase{"unbalanced_dictionary_near_end", "q << /A 1 Q", "q"},
        TokenCase{"comments_and_whitespace_only", "% one\n  % two\r\n", ""},
        TokenCase{"nul_is_white_space", std::string("a\0b c", 5), "a | b | c"},
        TokenCase{"nul_between_numbers", std::string("72\0" "640 Td", 9), "72 | 640 | Td"},
        TokenCase{"nul_ends_a_name", std::string("/F1\0" "12 Tf", 9), "/F1 | 12 | Tf"},
        TokenCase{"nul_before_operator", std::string("1 0 0 1 0 0\0cm", 14), "1 | 0 | 0 | 1 | 0 | 0 | cm"},
        TokenCase{"nul_inside_array", std::string("[(a)\0" "5]TJ", 9), "[(a) 5] | TJ"},
        TokenCase{"keywords_are_operators", "true false null", "true | false | null"},
        TokenCase{"inline_image_with_ei_in_data",
                  "BI /W 1 ID xyEI\x01\x02 \xFF EI Q", "BI <image> | Q"},
        TokenCase{"inline_image_ei_at_end", "BI /W 1 ID data EI", "BI <image>"},
        TokenCase{"inline_image_without_ei", "BI /W 1 ID abc", "BI <image>"},
        TokenCase{"inline_image_id_as_word_only", "BI /IDX 1 ID \x01 EI q", "BI <image> | q"}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(RedactTokenizer, DeepArraysStopAtTheLimit) {
  // Nests 100,000 arrays. Walking the first item at each level counts how deep the token went,
  // which must not pass kMaxRedactArrayDepth, and reading must still move past the start.
  const std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']');
  Range r(deep);
  size_t pos = 0;
  RedactToken token;
  const size_t next = next_content_token(r.begin(), r.end(), pos, token);
  EXPECT_EQ(token.kind, kRedactTokenArray);
  int depth = 0;
  const RedactToken* t = &token;
  while (t->kind == kRedactTokenArray && !t->items.empty()) {
    ++depth;
    t = &t->items.front();
  }
  EXPECT_LE(depth, kMaxRedactArrayDepth);
  EXPECT_GT(next, 0u);
}

TEST(RedactTokenizer, InlineImageEndsAfterTheQualifyingEI) {
  // "EI" right after a data byte and followed by binary data does not end
  // the image; "EI" with white space on both sides before Q does.
  const std::string content = std::string("BI /W 2 ID ") + "abEI\x80\x81" + " EI Q";
  Range r(content);
  const size_t after_bi = 2;
  // Start at 2, just past BI. The returned end lies right after the closing EI, so what remains is
  // the space and Q.
  const size_t end = find_inline_image_end(r.begin(), r.end(), after_bi);
  EXPECT_EQ(content.substr(end), " Q");
}

TEST(RedactTokenizer, UnclosedDictionaryInsideArrayEndsTheRange) {
  Range r("[1 << /A 2");
  size_t pos = 0;
  // The array keeps the 1 read before the unclosed <<, and the position moves to the end of the
  // range rather than stopping inside the array.
  const std::vector<RedactToken> items = parse_content_array(r.begin(), r.end(), pos);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(pos, r.size);
}

// A "<<" that never closes marks the token that met it, wherever it stands;
// unterminated strings, hexadecimal strings and arrays run to the end
// without the mark, as renderers read them.
TEST(RedactTokenizer, DictionariesThatNeverCloseAreMarked) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"<< /A 1", true},           {"<< /A << /B 2 >>", true}, {"[1 << /A 2", true},
      {"[(a) [<< /A 1]] TJ", true}, {"<< /A (>>) ", true},      {"<< /A 1 >> BDC", false},
      {"(never closed", false},     {"<41 42", false},          {"[1 2 (x)", false},
      {"q >> Q", false}};
  // A mark on any token of the stream counts, and every case must read through to the end of the
  // range.
  for (const auto& [content, unclosed] : cases) {
    Range r(content);
    bool marked = false;
    size_t pos = 0;
    while (pos < r.size) {
      RedactToken token;
      const size_t next = next_content_token(r.begin(), r.end(), pos, token);
      marked = marked || token.unclosed_dictionary;
      if (next <= pos) break;
      pos = next;
    }
    EXPECT_EQ(marked, unclosed) << content;
    EXPECT_EQ(pos, r.size) << content;
  }
}

TEST(RedactWriters, FormatNumber) {
  // format_number writes fixed point with nine decimals, dropping trailing zeros and the point.
  // 0.1f is stored just above 0.1 and prints as 0.100000001. -1e-10 rounds to 0 but keeps its
  // minus, and large values print every integer digit with no exponent.
  const std::vector<std::pair<float, std::string>> cases = {
      {1.5f, "1.5"},         {12.0f, "12"},           {-0.25f, "-0.25"},
      {0.0f, "0"},           {-1e-10f, "-0"},         {0.1f, "0.100000001"},
      {72.3f, "72.300003052"}, {1000000.f, "1000000"}, {0.000000001f, "0.000000001"},
      {0.0000000001f, "0"},  {1e21f, "1000000020040877342720"},
      {3.4028235e38f, "340282346638528859811704183484516925440"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST(RedactWriters, NumbersBeyondSinglePrecisionKeepTheirValue) {
  std::string out;
  // 1e300 is written as a double, not narrowed to float: a leading space, a 1 and 300 zeros, 302
  // bytes in all, with no exponent or point.
  write_content_number(out, 1e300);
  EXPECT_EQ(out.size(), 302u);
  EXPECT_EQ(out.substr(0, 2), " 1");
  EXPECT_EQ(out.find_first_not_of(" 0123456789"), std::string::npos);
}

TEST(RedactWriters, OperandsAndOperators) {
  RedactToken array;
  array.kind = kRedactTokenArray;
  RedactToken a, n, f;
  a.kind = kRedactTokenString;
  a.bytes = {'A'};
  n.kind = kRedactTokenNumber;
  n.number = -250;
  f.kind = kRedactTokenName;
  f.name = "F1";
  array.items = {a, n, f};
  std::string out;
  // Operands are written with a leading space. A string inside an array comes out as hex, so (A)
  // becomes <41>, and a dictionary is copied as its text, comment and line break included.
  write_content_operand(out, array);
  EXPECT_EQ(out, " [<41> -250 /F1]");

  RedactToken dict;
  dict.kind = kRedactTokenDictionary;
  dict.dict_text = "<< /A (x) % c\n>>";
  out.clear();
  write_content_operand(out, dict);
  EXPECT_EQ(out, " << /A (x) % c\n>>");

  out.clear();
  // write_hex_string adds no leading space, so the output begins with <.
  write_hex_string(out, {0x00, 0xAB, 0x7F});
  write_content_operator(out, "Tj");
  write_content_line(out, "T*");
  EXPECT_EQ(out, "<00AB7F> Tj\nT*\n");
}

TEST(RedactWriters, NumbersIgnoreTheProcessLocale) {
  // The LC_NUMERIC setting is saved and put back at the end. A failed setlocale leaves the locale
  // unchanged, so the skip has nothing to restore.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  // With a decimal comma in force, writing and parsing must still use a point.
  EXPECT_EQ(format_number(1.5f), "1.5");
  EXPECT_DOUBLE_EQ(parse_content_number_text("2.25"), 2.25);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace

namespace {

// The tokens of the interpreter's lexer, described as `tokens` describes the
// tokenizer's.
std::string describe(const ZelContentToken& t) {
  // The lexer's tokens have no operator case here, because lexer_tokens reads operators as plain
  // words.
  switch (t.kind) {
    case kTokenNumber: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.9g", t.number);
      return buf;
    }
    case kTokenString: return "(" + bytes_text(t.bytes) + ")";
    case kTokenName: return "/" + t.text;
    case kTokenDictionary: return t.dict_text;
    case kTokenArray: {
      std::string s = "[";
      for (size_t i = 0; i < t.items.size(); ++i) s += (i ? " " : "") + describe(t.items[i]);
      return s + "]";
    }
    default: return "?";
  }
}

// Reads the range with the interpreter's lexer the way tokens reads it with the tokenizer. White
// space is skipped and an operand is taken if one parses. Otherwise a lone delimiter byte is
// dropped, or else a word is taken as an operator. An empty word skips one byte, so the loop
// always moves on. Inline images get no special handling.
std::string lexer_tokens(std::string_view content) {
  Range r(content);
  const int n = static_cast<int>(r.size);
  std::string out;
  int pos = 0;
  while (pos < n) {
    skip_content_space(r.begin(), r.end(), pos);
    if (pos >= n) break;
    ZelContentToken token;
    std::string text;
    if (parse_operand(r.begin(), r.end(), pos, token)) {
      text = describe(token);
    } else if (pos >= n) {
      break;
    } else if (is_token_delimiter(r.begin()[pos])) {
      ++pos;
      continue;
    } else {
      text = read_regular_token(r.begin(), r.end(), pos);
      if (text.empty()) {
        ++pos;
        continue;
      }
    }
    out += (out.empty() ? "" : " | ") + text;
  }
  return out;
}

}  // namespace

// Redaction must read a stream as extraction (and renderers) read it: where
// a byte ends a number, a name or an operator, and where it is skipped, is
// one rule for both readers, for every byte value.
TEST(RedactTokenizer, SplitsEveryByteAsTheInterpreterLexerDoes) {
  // Each of the 256 byte values is placed inside a number pair, after a name, between operators,
  // inside an array and among operands. Both readers must split every result the same way.
  for (int b = 0; b < 256; ++b) {
    // "<" opens a hexadecimal string that never closes here: how its
    // stray bytes read is no matter of byte classes.
    if (b == '<') continue;
    const std::string c(1, static_cast<char>(b));
    for (const std::string& content : {"72" + c + "640 Td", "/F1" + c + "12 Tf", "BT" + c + "ET",
                                       "[(a)" + c + "-5]TJ", "q" + c + "Q", "1 2" + c + "m"}) {
      EXPECT_EQ(tokens(content), lexer_tokens(content)) << "byte " << b;
    }
  }
}
