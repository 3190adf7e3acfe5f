/*
 * Checks the low-level text readers for integers, decimals, content number tokens, object headers,
 * references, xref entries, literal and hex strings and names. Each reader takes a begin and end
 * pointer, and most report where they stopped, which the tables check next to the value. Inputs
 * sit in exact-size heap blocks with no NUL, so any read past the limit is caught. Two seeded
 * random sweeps check parse_decimal bit for bit against a digit-by-digit reference sum, and
 * parse_number_token against parse_decimal over the same bytes.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_text.h"

using namespace ZelExtract;

namespace {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Copies text into a heap block of exactly its size, with no terminating NUL,
// so a read past the end is caught by the address sanitiser and can never
// happen to land on a convenient NUL.
struct UnterminatedText {
  std::unique_ptr<char[]> data;
  size_t size;
  // An empty input still allocates one byte so data is never null. size stays 0, so end() equals
  // begin().
  explicit UnterminatedText(std::string_view s) : data(new char[s.size() ? s.size() : 1]), size(s.size()) {
    if (!s.empty()) std::memcpy(data.get(), s.data(), s.size());
  }
  const char* begin() const { return data.get(); }
  const char* end() const { return data.get() + size; }
};

}  // namespace

struct IntCase {
  const char* text;
  int value;
  ptrdiff_t end_offset;  // where *end lands, from the start
};

TEST(PdfTextParseInt, ReadsSignDigitsAndWraps) {
  // Leading white space (tab, LF, VT, FF, CR, space) is skipped and one sign is read. A second
  // sign or a sign without digits gives 0 with end at the start. Values wrap modulo 2^32:
  // 4294967297 gives 1 and 2147483648 gives INT32_MIN.
  const IntCase cases[] = {
      {"  -12x", -12, 5},      {"+-5", 0, 0},          {"- 5", 0, 0},   {"-", 0, 0},
      {"", 0, 0},              {"4294967297", 1, 10},  {"-0", 0, 2},    {"+7 ", 7, 2},
      {"2147483648", INT32_MIN, 10},                   {"-2147483648", INT32_MIN, 11},
      {"\t\n\v\f\r 9", 9, 7},  {"x12", 0, 0},          {"007", 7, 3},
  };
  for (const IntCase& c : cases) {
    UnterminatedText t(c.text);
    const char* end = nullptr;
    EXPECT_EQ(parse_int(t.begin(), t.end(), &end), c.value) << c.text;
    EXPECT_EQ(end - t.begin(), c.end_offset) << c.text;
  }
}

TEST(PdfTextParseInt, StopsAtNulAndAtLimit) {
  const char text[] = {'1', '2', '\0', '3'};
  const char* end = nullptr;
  // The NUL stops the digits even though the limit lies past it.
  EXPECT_EQ(parse_int(text, text + 4, &end), 12);
  EXPECT_EQ(end, text + 2);
  // A limit of one byte gives just the first digit.
  EXPECT_EQ(parse_int(text, text + 1, &end), 1);
  EXPECT_EQ(end, text + 1);
  // A NUL is not whitespace: it ends the skip.
  const char nul_first[] = {'\0', '5'};
  EXPECT_EQ(parse_int(nul_first, nul_first + 2, &end), 0);
  EXPECT_EQ(end, nul_first);
}

struct DecimalCase {
  const char* text;
  double value;
  ptrdiff_t end_offset;
};

TEST(PdfTextParseDecimal, ReadsPointExponentAndStops) {
  // A lone point is consumed and gives 0, but a lone sign is not consumed. An exponent counts only
  // when digits follow it, so "1e" and "2e+x" stop at 1. A comma is not a decimal point, and a
  // second point ends the number.
  const DecimalCase cases[] = {
      {".5", 0.5, 2},   {"-.5", -0.5, 3},    {"5.", 5.0, 2},     {".", 0.0, 1},
      {"+", 0.0, 0},    {"1e3", 1000.0, 3},  {"1E-2", 0.01, 4},  {"1e", 1.0, 1},
      {"2e+x", 2.0, 1}, {"1,5", 1.0, 1},     {"", 0.0, 0},       {"  -3.25 ", -3.25, 7},
      {"12abc", 12.0, 2}, {"1.2.3", 1.2, 3}, {"x", 0.0, 0},      {"1e+2", 100.0, 4},
      {"-2.5E1", -25.0, 6},
  };
  for (const DecimalCase& c : cases) {
    UnterminatedText t(c.text);
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(parse_decimal(t.begin(), t.end(), &end), c.value) << c.text;
    EXPECT_EQ(end - t.begin(), c.end_offset) << c.text;
  }
}

TEST(PdfTextParseDecimal, NegativeExponentDividesByThePower) {
  // 1E-2 is 1 / 100, not 1 * 0.01: the two differ in the last bit for some values.
  EXPECT_EQ(parse_decimal("3e-1"), 3.0 / 10.0);
  EXPECT_EQ(parse_decimal("7E-3"), 7.0 / 1000.0);
}

TEST(PdfTextParseDecimal, WrappedExponentLeavesValueAndHugeOnesSaturate) {
  // 4294967297 wraps to 1 in 32 bits; 3000000000 wraps negative and leaves the power 1.
  EXPECT_DOUBLE_EQ(parse_decimal("2e4294967297"), 20.0);
  EXPECT_DOUBLE_EQ(parse_decimal("2e3000000000"), 2.0);
  // Overflow gives infinity and underflow gives zero, rather than NaN.
  EXPECT_TRUE(std::isinf(parse_decimal("1e400")));
  EXPECT_EQ(parse_decimal("1e-400"), 0.0);
  // Zero stays zero whatever the exponent; no NaN comes out of any of these.
  EXPECT_EQ(parse_decimal("0e400"), 0.0);
  // 400 fraction digits must still give about one third. A scale of 10^400 would be infinite, and
  // inf / inf would be NaN.
  std::string many_fraction_digits = "0." + std::string(400, '3');
  const double v = parse_decimal(many_fraction_digits);
  EXPECT_FALSE(std::isnan(v));
  EXPECT_NEAR(v, 1.0 / 3.0, 1e-15);
  // The 400 nines alone overflow a double. Scaling that by 1e-400 must still not give NaN.
  std::string huge = std::string(400, '9') + ".5e-400";
  EXPECT_FALSE(std::isnan(parse_decimal(huge)));
}

namespace {

// The digit-by-digit sums in doubles that the reader must match bit for bit
// (no sign, no exponent, no white space).
double reference_digit_sums(const std::string& text) {
  // Integer digits are summed times ten, and fraction digits are summed into `fraction` while
  // `scale` counts powers of ten. For "12.5": integer 12, fraction 5, scale 10, giving 0.5 + 12 =
  // 12.5.
  size_t i = 0;
  double integer_part = 0.0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') integer_part = integer_part * 10.0 + (text[i++] - '0');
  double fraction = 0.0;
  double scale = 1.0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Digits after the scale reaches 1e300 are skipped. This keeps the scale finite, so the
      // division below never gives inf / inf.
      if (scale < 1e300) {
        fraction = fraction * 10.0 + (text[i] - '0');
        scale *= 10.0;
      }
      ++i;
    }
  }
  // The division happens before the addition. The parser must use the same order to match bit for
  // bit.
  return fraction / scale + integer_part;
}

}  // namespace

TEST(PdfTextParseDecimal, LongDigitRunsGiveTheDigitByDigitDoubles) {
  // Runs of 0 to 40 digits on either side of the point, around the 15 and
  // 16 digits where exact integer sums give way to doubles.
  uint32_t state = 11;
  // A linear congruential step with a fixed seed, so every run checks the same 20000 strings. The
  // unsigned arithmetic wraps modulo 2^32.
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int integer_digits = static_cast<int>(next() % 41);
    // Digits are taken from the shifted value because the low bits of this generator repeat with
    // short periods.
    for (int d = 0; d < integer_digits; ++d) text += static_cast<char>('0' + (next() >> 8) % 10);
    // Three strings in four get a point, followed by 0 to 40 fraction digits.
    if (next() % 4 != 0) {
      text += '.';
      const int fraction_digits = static_cast<int>(next() % 41);
      for (int d = 0; d < fraction_digits; ++d) text += static_cast<char>('0' + (next() >> 8) % 10);
    }
    if (text.empty() || text == ".") continue;
    const double got = parse_decimal(text);
    const double expected = reference_digit_sums(text);
    // memcmp compares the bits, so a -0 against 0 or a one-bit rounding difference fails.
    // EXPECT_EQ would let -0 and 0 pass.
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof(double)), 0) << text << " " << got << " " << expected;
  }
}

TEST(PdfTextParseNumberToken, GivesParseDecimalsValueOverTheSameBytes) {
  // Content numbers: a sign, then every digit and point. Random runs over
  // those bytes (empty and sign-only ones, second points, digit runs around
  // the 15 digits that sum exactly) must end where the digits and points end
  // and hold parse_decimal's double over those bytes, bit for bit.
  const char alphabet[] = "0123456789012345678901234567890123456789.+-";
  uint32_t state = 7;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 50000; ++round) {
    std::string text;
    // One string in three starts with a sign.
    if (next() % 3 == 0) text += (next() % 2) ? '-' : '+';
    const int length = static_cast<int>(next() % 36);
    for (int i = 0; i < length; ++i) {
      // sizeof alphabet - 1 leaves out the string's closing NUL.
      const char c = alphabet[(next() >> 8) % (sizeof alphabet - 1)];
      // Points are rarer than digits; signs end the number.
      if (c == '.' && next() % 4 != 0) continue;
      text += c;
    }
    // The trailing operands give the number a following token, so the reader must stop at the
    // space or earlier.
    text += " 1 2 re";
    // The expected end is an optional leading sign, then any run of digits and points. A sign
    // inside the run ends it.
    size_t token_end = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    while (token_end < text.size() && ((text[token_end] >= '0' && text[token_end] <= '9') || text[token_end] == '.'))
      ++token_end;
    const char* end = nullptr;
    const double got = parse_number_token(text.data(), text.data() + text.size(), &end);
    const double expected = parse_decimal(text.data(), text.data() + token_end);
    ASSERT_EQ(end - text.data(), static_cast<long>(token_end)) << text;
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof(double)), 0) << text << " " << got << " " << expected;
  }
  // "-." gives a negative zero, checked by bits, while "-" gives positive zero. Tokens take no
  // exponent, so "-0.5e3" stops before the e. "1.2.3" is consumed whole but holds 1.2.
  const struct {
    const char* text;
    double value;
    size_t length;
  } cases[] = {
      {"-.", -0.0, 2}, {"-", 0.0, 1}, {".", 0.0, 1}, {"12.", 12.0, 3}, {"1.2.3", 1.2, 5},
      {"-0.5e3", -0.5, 4}, {"+7)", 7.0, 2}, {"3-4", 3.0, 1}, {"1234567890123456", 1234567890123456.0, 16},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    const char* end = nullptr;
    const double got = parse_number_token(text.data(), text.data() + text.size(), &end);
    EXPECT_EQ(std::memcmp(&got, &c.value, sizeof(double)), 0) << c.text << " " << got;
    EXPECT_EQ(static_cast<size_t>(end - text.data()), c.length) << c.text;
  }
  const char* end = nullptr;  // the limit ends the number, even inside its digits
  // The limit 3 bytes in gives 123 although more digits follow.
  EXPECT_EQ(parse_number_token("12345", "12345" + 3, &end), 123.0);
}

TEST(PdfTextParseDecimal, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the string the pointer refers
  // to.
  std::string saved = previous ? previous : "C";
  // A comma-decimal locale, where one is installed; the reader must not care.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_DOUBLE_EQ(parse_decimal("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(parse_decimal("1,5"), 1.0);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

struct HeaderCase {
  const char* text;
  bool ok;
  int number;
  int generation;
};

TEST(PdfTextParseObjHeader, AcceptsAndRefuses) {
  // The number must be positive and the generation non-negative. "obj" may follow the generation
  // with no space and may be followed by other letters. CR and LF count as white space.
  const HeaderCase cases[] = {
      {"12 0 obj", true, 12, 0},  {"12 0obj", true, 12, 0},  {"12 0 objx", true, 12, 0},
      {" 7\r\n3\nobj", true, 7, 3}, {"0 0 obj", false, 0, 0}, {"12 -1 obj", false, 0, 0},
      {"12 obj", false, 0, 0},    {"12 0 R", false, 0, 0},   {"12 0 ob", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    UnterminatedText t(c.text);
    // The -99 sentinels show that a refused header leaves both outputs untouched.
    int number = -99, generation = -99;
    EXPECT_EQ(parse_obj_header(t.begin(), t.end(), number, generation), c.ok) << c.text;
    EXPECT_EQ(number, c.ok ? c.number : -99) << c.text;
    EXPECT_EQ(generation, c.ok ? c.generation : -99) << c.text;
  }
}

TEST(PdfTextParseReference, AcceptsAndRefuses) {
  // "R" may follow the generation directly and may be followed by other bytes. A negative or zero
  // number, a missing generation or a keyword other than R is refused.
  const HeaderCase cases[] = {
      {"5 0 R", true, 5, 0},   {"5 0 Rx", true, 5, 0},   {"5 2R", true, 5, 2},
      {"5 R", false, 0, 0},    {"-5 0 R", false, 0, 0},  {"0 0 R", false, 0, 0},
      {"5 0 obj", false, 0, 0}, {"5 0", false, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    UnterminatedText t(c.text);
    int number = -99, generation = -99;
    EXPECT_EQ(parse_reference(t.begin(), t.end(), number, generation), c.ok) << c.text;
    EXPECT_EQ(number, c.ok ? c.number : -99) << c.text;
    EXPECT_EQ(generation, c.ok ? c.generation : -99) << c.text;
  }
}

TEST(PdfTextParseXrefEntry, ReadsEntriesAndRefusesWrappedOffsets) {
  struct Case {
    const char* text;
    bool ok;
    int offset;
    int generation;
    char type;
  };
  // The offset wraps modulo 2^32: 4294967311 is 2^32 + 15 and gives 15. 3000000000 wraps negative
  // and is refused. A type other than n or f, or a missing type, is refused.
  const Case cases[] = {
      {"0000000015 00000 n", true, 15, 0, 'n'},
      {"0000000000 65535 f", true, 0, 65535, 'f'},
      {"15 0 x", false, 0, 0, 0},
      {"3000000000 0 n", false, 0, 0, 0},   // wraps negative
      {"4294967311 0 n", true, 15, 0, 'n'},  // wraps modulo 2^32
      {"15 0", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    UnterminatedText t(c.text);
    int offset = -99, generation = -99;
    char type = '?';
    EXPECT_EQ(parse_xref_entry(t.begin(), t.end(), offset, generation, type), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(generation, c.generation);
      EXPECT_EQ(type, c.type);
    } else {
      EXPECT_EQ(offset, -99);
      EXPECT_EQ(type, '?');
    }
  }
}

TEST(PdfTextParseTwoIntsAndChar, StepsThroughReferences) {
  UnterminatedText t("4 0 R 5 0 R");
  // `consumed` counts the bytes through the character: "4 0 R" is 5. The second call starts at the
  // space, so " 5 0 R" is 6.
  int first = 0, second = 0, consumed = 0;
  char c = 0;
  ASSERT_TRUE(parse_two_ints_and_char(t.begin(), t.end(), first, second, c, consumed));
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(c, 'R');
  EXPECT_EQ(consumed, 5);
  ASSERT_TRUE(parse_two_ints_and_char(t.begin() + consumed, t.end(), first, second, c, consumed));
  EXPECT_EQ(first, 5);
  EXPECT_EQ(consumed, 6);

  UnterminatedText unfinished("4 0");
  first = second = consumed = -1;
  // Without the character the call fails and leaves the outputs as they were.
  EXPECT_FALSE(parse_two_ints_and_char(unfinished.begin(), unfinished.end(), first, second, c, consumed));
  EXPECT_EQ(first, -1);
  const char with_nul[] = {'4', ' ', '0', ' ', '\0', 'R'};
  // A NUL where white space or the character should be makes the call fail.
  EXPECT_FALSE(parse_two_ints_and_char(with_nul, with_nul + 6, first, second, c, consumed));
  UnterminatedText negatives("-4 -1 x");
  // Unlike parse_reference, negative numbers and any character are accepted.
  ASSERT_TRUE(parse_two_ints_and_char(negatives.begin(), negatives.end(), first, second, c, consumed));
  EXPECT_EQ(first, -4);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(c, 'x');
}

struct StringCase {
  std::string text;
  std::string decoded;
  size_t end_pos;
};

TEST(PdfTextLiteralString, DecodesEscapesAndNesting) {
  // Parentheses nest, and escapes take up to three octal digits: "\0053" is byte 5 then '3'. \777
  // and \400 keep the low 8 bits, 255 and 0. A backslash before CR, LF or CR LF drops the line
  // break, while a raw CR LF is kept. Unknown escapes and \8 \9 drop the backslash. An unclosed
  // string, even one ending in a backslash, runs to the end. end_pos lies after the closing
  // parenthesis.
  const StringCase cases[] = {
      {"(a(b)c)", "a(b)c", 7},
      {"(a\\)b) tail", "a)b", 6},
      {"(\\101)", "A", 6},
      {"(\\0053)", std::string("\x05", 1) + "3", 7},
      {"(a\\\r\nb)", "ab", 7},
      {"(a\\\nb)", "ab", 6},
      {"(a\\\rb)", "ab", 6},
      {"(x\\q)", "xq", 5},
      {"(abc", "abc", 4},
      {"(a\r\nb)", "a\r\nb", 6},
      {"(\\777\\400)", std::string("\xFF\x00", 2), 10},
      {"(\\b\\f\\n\\r\\t)", "\x08\x0C\x0A\x0D\x09", 12},
      {"(\\(\\)\\\\)", "()\\", 8},
      {"(\\8\\9)", "89", 6},
      {"(\\12a)", "\na", 6},
      {"(ab\\", "ab\\", 4},
      {"()", "", 2},
  };
  for (const StringCase& c : cases) {
    size_t pos = 0;
    const Bytes out = read_literal_string(bytes_of(c.text), pos);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded) << c.text;
    EXPECT_EQ(pos, c.end_pos) << c.text;
  }
}

TEST(PdfTextLiteralString, NoOpeningParenthesisLeavesPosition) {
  // Reading starts at pos, here the '(' at 1, and pos ends after the ')'.
  size_t pos = 1;
  EXPECT_EQ(read_literal_string(bytes_of("x(a)"), pos), bytes_of("a"));
  EXPECT_EQ(pos, 4u);
  pos = 0;
  // pos points at 'x', not at '(', so nothing is read and pos stays put.
  EXPECT_TRUE(read_literal_string(bytes_of("x(a)"), pos).empty());
  EXPECT_EQ(pos, 0u);
  pos = 4;
  EXPECT_TRUE(read_literal_string(bytes_of("(ab)"), pos).empty());
  EXPECT_EQ(pos, 4u);
}

TEST(PdfTextHexString, DecodesDigitsPadsAndStops) {
  // White space and NUL between digits are skipped, and an odd last digit is padded with 0: "<4 8
  // 6>" gives 0x48 0x60. Bytes that are not hex digits, such as G and VT, count as digit 0. An
  // unclosed string stops at the end.
  const StringCase cases[] = {
      {"<48656C6C6F>", "Hello", 12},
      {"<4 8 6>", "\x48\x60", 7},
      {"<>", "", 2},
      {"<4G>", "\x40", 4},
      {"<48", "\x48", 3},
      {"<6\t1\n6\f2\r6 3>", "abc", 13},
      {std::string("<6\0001>", 5), "a", 5},
      {"<", "", 1},
      {"<4\v1>", "\x40\x10", 5},  // VT is a digit here, read as 0
  };
  for (const StringCase& c : cases) {
    size_t pos = 0;
    const Bytes out = read_hex_string(bytes_of(c.text), pos);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded) << c.text;
    EXPECT_EQ(pos, c.end_pos) << c.text;
  }
}

TEST(PdfTextHexString, RefusesDictionaryOpenerAndOtherBytes) {
  // A "<<" dictionary opener, any other first byte and empty input each give nothing and leave pos
  // at 0.
  for (const char* text : {"<<48>>", "(48)", ""}) {
    size_t pos = 0;
    EXPECT_TRUE(read_hex_string(bytes_of(text), pos).empty()) << text;
    EXPECT_EQ(pos, 0u) << text;
  }
}

TEST(PdfTextHexPair, MapsDigitsAndTreatsOthersAsZero) {
  EXPECT_EQ(hex_pair_value('f', 'F'), 0xFF);
  EXPECT_EQ(hex_pair_value('A', '0'), 0xA0);
  EXPECT_EQ(hex_pair_value('9', 'a'), 0x9A);
  // 'G' and ' ' are read as 0, so these pairs give 0x01 and 0x10.
  EXPECT_EQ(hex_pair_value('G', '1'), 0x01);
  EXPECT_EQ(hex_pair_value('1', ' '), 0x10);
}

TEST(PdfTextName, DecodesHexEscapes) {
  struct Case {
    std::string name;
    std::string value;
  };
  const Case cases[] = {
      {"Times#20New#20Roman", "Times New Roman"},
      {"ABCDEF#2BArial", "ABCDEF+Arial"},
      {"a#2fb#2Fc", "a/b/c"},                 // either case of hex digit
      {"#82#A0", "\x82\xA0"},                 // bytes that are not UTF-8 stay bytes
      {"#23#23", "##"},                       // an escaped '#' is not read again
      {"Plain", "Plain"},
      {"", ""},
      {"End#", "End#"},                       // no digits after it
      {"End#4", "End#4"},                     // one digit only
      {"Bad#G1", "Bad#G1"},                   // not a hex digit
      {"Nul#00x", "Nul#00x"},                 // a name holds no NUL byte
      {"#41#42#4", "AB#4"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_pdf_name(c.name), c.value) << c.name;
}
