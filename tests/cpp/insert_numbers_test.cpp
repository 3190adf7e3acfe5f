// Insertion numbers: the stoi-compatible reader and fixed-decimal writer.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "insert_text/insert_numbers.h"

using Zelvarn::append_fixed;
using Zelvarn::parse_stoi;

namespace {

// Each case holds an input and the int it must give, and the test checks that value against both
// parse_stoi and std::stoi.
struct StoiCase {
  const char* text;
  int value;
};

// The buffer starts with "[" so the result also shows that append_fixed appends after what is
// already there; substr(1) drops that marker, and EXPECT_TRUE checks that the write was reported
// as done.
std::string fixed(double v, int decimals) {
  std::string out = "[";
  EXPECT_TRUE(append_fixed(out, v, decimals)) << v;
  return out.substr(1);
}

}  // namespace

TEST(InsertNumbers, StoiReadsLikeTheStandardLibrary) {
  // Leading C whitespace and one sign are accepted, and reading stops at the first character that
  // is not a digit: "3rd" gives 3, "2.9" gives 2 and "12 0 R" gives 12. Both int limits must be
  // reachable.
  const StoiCase cases[] = {{"3", 3},          {" 3", 3},           {"+3", 3},          {"3rd", 3},
                            {"-1", -1},        {"\t\n\v\f\r 7", 7}, {"2.9", 2},         {"2x", 2},
                            {"007", 7},        {"-0", 0},           {"2147483647", 2147483647},
                            {"-2147483648", std::numeric_limits<int>::min()},
                            {"12 0 R", 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(parse_stoi(c.text), c.value) << c.text;
    // This second check ties every case to the standard library itself, so an expected value in
    // the table cannot drift away from it.
    EXPECT_EQ(parse_stoi(c.text), std::stoi(c.text)) << c.text;
  }
}

TEST(InsertNumbers, StoiFailuresCarryOurMessages) {
  // Each of these has no digit after the optional whitespace and single sign; the last one starts
  // with two bytes that are not ASCII whitespace, so they are not skipped.
  for (const char* text : {"", "abc", "+", "-", " ", "+-3", "- 3", "x3", "\xc2\xa0" "3"}) {
    try {
      parse_stoi(text);
      // This is reached only when no exception was thrown.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
  }
  // These are one past INT_MAX, one below INT_MIN, and digit runs too long for any 64-bit type;
  // all of them must throw out_of_range rather than wrap.
  for (const char* text : {"2147483648", "-2147483649", "99999999999", "99999999999999999999999999999999"}) {
    try {
      parse_stoi(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "stoi argument out of range");
    }
  }
}

TEST(InsertNumbers, FixedDecimalsAsPrintfInTheCLocale) {
  EXPECT_EQ(fixed(0.0, 3), "0.000");
  // 128/255 is 0.50196..., which rounds to 0.502.
  EXPECT_EQ(fixed(128.f / 255.f, 3), "0.502");
  EXPECT_EQ(fixed(642.0, 3), "642.000");
  EXPECT_EQ(fixed(0.36f, 4), "0.3600");
  // A tiny negative value keeps its minus sign after rounding to zero, as printf does.
  EXPECT_EQ(fixed(-4.37e-6, 3), "-0.000");
  EXPECT_EQ(fixed(1e20, 3), "100000000000000000000.000");
  // DBL_MAX has 309 integer digits; adding the point and one decimal gives 311 characters.
  EXPECT_EQ(fixed(std::numeric_limits<double>::max(), 1).size(), 311u);
  char expected[400];
  // Values that look like halfway cases must round the way printf rounds their binary value, so
  // snprintf, still in the C locale at this point, gives the expected text.
  for (const double v : {0.0005, 0.0015, 2.5, 1.0 / 3.0, -72.12345, 3.4e38}) {
    std::snprintf(expected, sizeof(expected), "%.3f", v);
    EXPECT_EQ(fixed(v, 3), expected) << v;
  }
}

TEST(InsertNumbers, NonFiniteValuesAreNeverWritten) {
  // The "x" prefix would show any partial write made by a refused call.
  std::string out = "x";
  EXPECT_FALSE(append_fixed(out, std::numeric_limits<double>::infinity(), 3));
  EXPECT_FALSE(append_fixed(out, -std::numeric_limits<double>::infinity(), 3));
  EXPECT_FALSE(append_fixed(out, std::nan(""), 3));
  EXPECT_EQ(out, "x");
  EXPECT_TRUE(Zelvarn::all_finite({1.0, -2.0, 0.0}));
  EXPECT_FALSE(Zelvarn::all_finite({1.0, std::numeric_limits<double>::infinity()}));
}

TEST(InsertNumbers, NumberListsAreSpaceSeparated) {
  std::string out = "q ";
  EXPECT_TRUE(Zelvarn::append_fixed_numbers(out, {1.0, 0.5, -2.25}, 3));
  EXPECT_EQ(out, "q 1.000 0.500 -2.250");
  std::string with_nan;
  EXPECT_FALSE(Zelvarn::append_fixed_numbers(with_nan, {1.0, std::nan(""), 2.0}, 1));
  // The NaN is skipped but both separators around it stay, which leaves two spaces, and the call
  // reports false.
  EXPECT_EQ(with_nan, "1.0  2.0");  // the value that is not finite writes nothing
  std::string none;
  EXPECT_TRUE(Zelvarn::append_fixed_numbers(none, {}, 3));
  EXPECT_EQ(none, "");
}

TEST(InsertNumbers, CommaLocaleChangesNothing) {
  // The current LC_NUMERIC is saved so that it can be restored before any assertion runs.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  char probe[32];
  // The probe confirms that the German locale really writes a comma.
  std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
  const std::string written = fixed(1.5, 3);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_STREQ(probe, "1,5");  // the locale is in force ...
  EXPECT_EQ(written, "1.500");  // ... and the writer ignores it
}
