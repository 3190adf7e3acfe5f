// Page range texts of the page import: what is accepted and how it is
// written for PDFium, and every number outside the source's pages refused,
// however many digits it has.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pdf/page_range.h"

using ZelExtract::checked_page_range;

TEST(PageRange, AcceptedTextsAreWrittenAnew) {
  const struct {
    const char* text;
    int pages;
    const char* written;
  } cases[] = {
      {"1", 3, "1"},
      {"1,3", 3, "1,3"},
      {"1-3", 3, "1-3"},
      {"2-2", 3, "2"},
      {"3,1,1", 3, "3,1,1"},
      {"1-3,2", 3, "1-3,2"},
      {" 1 ", 3, "1"},
      {"1 , 3", 3, "1,3"},
      {"1  -  3", 3, "1-3"},
      {"00000000000000000001", 3, "1"},
      {"0003-03", 3, "3"},
      {"2147483647", 2147483647, "2147483647"},
      {"1-2147483647", 2147483647, "1-2147483647"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> got = checked_page_range(c.text, c.pages);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.written) << c.text;
  }
}

TEST(PageRange, NumbersOutsideThePagesAndOtherTextsAreRefused) {
  const struct {
    std::string text;
    int pages;
  } cases[] = {
      // Outside 1..pages, in and past every integer width.
      {"0", 3},
      {"4", 3},
      {"1-4", 3},
      {"0-2", 3},
      {"2147483647", 3},
      {"2147483648", 3},
      {"4294967296", 3},
      {"4294967298", 3},
      {"1-4294967298", 3},
      {"18446744073709551617", 3},
      {"99999999999999999999999999999999999999", 3},
      {"2147483648", 2147483647},
      {"1", 0},
      {"1", -1},
      // Not the syntax.
      {"", 3},
      {" ", 3},
      {",", 3},
      {"1,", 3},
      {",1", 3},
      {"1,,3", 3},
      {"-", 3},
      {"1-", 3},
      {"-3", 3},
      {"1--3", 3},
      {"1-2-3", 3},
      {"3-1", 3},
      {"1 2", 3},
      {"+1", 3},
      {"1.0", 3},
      {"1;2", 3},
      {"\t1", 3},
      {"1\n", 3},
      {"a", 3},
      {"1a", 3},
      {std::string("2\0" "3", 3), 3},
      {"\xEF\xBC\x91", 3},  // a fullwidth digit one
  };
  for (const auto& c : cases) EXPECT_FALSE(checked_page_range(c.text, c.pages).has_value()) << c.text;
}
