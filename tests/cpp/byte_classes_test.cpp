/*
 * Checks each byte-class predicate against the exact set of bytes it should accept, trying all 256
 * byte values so a stray member fails as surely as a missing one, and checks that hex_digit_value
 * maps both letter cases to 0..15 and everything else to -1.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "pdf/byte_classes.h"

using namespace ZelExtract;

namespace {

// Every byte value against the bytes a class should hold.
template <typename Predicate>
void expect_class(Predicate predicate, const std::string& members, const char* name) {
  for (int c = 0; c < 256; ++c) {
    // A byte is expected in the class only if it appears in `members`; the NUL byte counts only
    // where a string holds it explicitly.
    const bool member = members.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(predicate(static_cast<uint8_t>(c)), member) << name << " of byte " << c;
  }
}

// The six bytes std::isspace accepts in the C locale.
const std::string kCSpace(" \t\n\v\f\r");
const std::string kDelimiters("%()/<>[]{}");

}  // namespace

TEST(ByteClasses, WhiteSpaceSetsDifferInNulVerticalTabAndFormFeed) {
  expect_class(is_c_space, kCSpace, "is_c_space");
  // NUL is appended separately because a string built from a literal stops at its first NUL.
  expect_class(is_pdf_whitespace, std::string(" \t\n\f\r") + '\0', "is_pdf_whitespace");
  expect_class(is_blank_or_line_end, " \t\r\n", "is_blank_or_line_end");
}

TEST(ByteClasses, DelimitersAndWordEnds) {
  expect_class(is_token_delimiter, kDelimiters, "is_token_delimiter");
  expect_class(is_token_end, kCSpace + kDelimiters, "is_token_end");
  expect_class(is_name_end, kCSpace + "()/<>[]", "is_name_end");
  expect_class(ends_codespace_cmap_word, kCSpace + "%<>[]", "ends_codespace_cmap_word");
  expect_class(ends_tounicode_cmap_word, kCSpace + "%()<>[]", "ends_tounicode_cmap_word");
  expect_class(ends_differences_name, kCSpace + "/<>[]", "ends_differences_name");
}

TEST(ByteClasses, Digits) {
  expect_class(is_decimal_digit, "0123456789", "is_decimal_digit");
  expect_class(is_octal_digit, "01234567", "is_octal_digit");
  expect_class(is_hex_digit, "0123456789abcdefABCDEF", "is_hex_digit");
  const std::string hex = "0123456789abcdef";
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(hex_digit_value(hex[v]), v);
    // Digits are unchanged by toupper, so this adds coverage only for A..F.
    EXPECT_EQ(hex_digit_value(std::toupper(hex[v])), v);
  }
  for (const char c : std::string("gG/:@`\x80\xff ")) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
}
