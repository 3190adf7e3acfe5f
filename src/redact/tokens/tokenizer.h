// The redaction rewriter's own content tokenizer. Unlike the text
// interpreter's lexer it returns operator words as tokens and keeps every
// operand in a form that can be written back: strings as their decoded
// bytes, names as written (not #-decoded), dictionaries as their raw text.
//
// Every routine reads a byte range [begin, end) from a position (an index
// into the range) and leaves the position just past what it consumed. None
// of them fails: malformed input yields fewer or empty tokens, and an
// unterminated construct ends at the end of the range. Where an inline
// image ends is the one rule it shares with that lexer (inline_image_end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/inline_image.h"
#include "pdf/byte_classes.h"  // content white space (is_pdf_whitespace), delimiters
#include "pdf/resource_limits.h"  // array depth

namespace ZelExtract {

inline constexpr int kRedactTokenNone = 0;
inline constexpr int kRedactTokenOperator = 1;
inline constexpr int kRedactTokenNumber = 2;
inline constexpr int kRedactTokenString = 3;
inline constexpr int kRedactTokenName = 4;
inline constexpr int kRedactTokenArray = 5;
inline constexpr int kRedactTokenDictionary = 6;

// One token; only the field of its kind is filled.
struct RedactToken {
  int kind = kRedactTokenNone;
  std::string op;                 // operator word, bytes as written
  double number = 0.0;            // value of a number
  std::string text;               // a number's bytes as written, which it is written back with
  std::vector<uint8_t> bytes;     // decoded bytes of a string
  std::string name;               // name without its slash, not #-decoded
  std::vector<RedactToken> items;  // array elements
  std::string dict_text;          // "<<" through the matching ">>", as written
  bool elements_dropped = false;  // an array past kMaxRedactArrayElements
  // The token continues a run of regular bytes that the token before it
  // began ("1-2" is read as 1 and -2, "12Tf" as 12 and Tf). Other readers
  // take such a run as one token, so it is written back without a break.
  bool glued = false;
  // A "<<" met while reading this token never closes: the dictionary took
  // the rest of the range, and what followed it was not read (the token may
  // then be of kind 0, or an array cut short).
  bool unclosed_dictionary = false;
};

void skip_space_and_comments(const uint8_t* begin, const uint8_t* end, size_t& pos);
std::vector<uint8_t> parse_content_literal_string(const uint8_t* begin, const uint8_t* end, size_t& pos);
std::vector<uint8_t> parse_content_hex_string(const uint8_t* begin, const uint8_t* end, size_t& pos);
// The raw text from "<<" through the matching ">>"; empty (and the position
// at the end) when the dictionary never closes, empty (position unchanged)
// when the position is not at "<<".
std::string parse_content_dict(const uint8_t* begin, const uint8_t* end, size_t& pos);
std::vector<RedactToken> parse_content_array(const uint8_t* begin, const uint8_t* end, size_t& pos);
bool parse_content_operand(const uint8_t* begin, const uint8_t* end, size_t& pos, RedactToken& token);
// The next operand or operator word; returns the new position. A token left
// with kind 0 means nothing was read (stray delimiters, the end, or a
// dictionary that never closes: unclosed_dictionary).
size_t next_content_token(const uint8_t* begin, const uint8_t* end, size_t pos, RedactToken& token);
// Given the position just after "BI": where the image ends, by the rule text
// extraction follows too (inline_image_end): just after its "EI", at the
// word that ended a dictionary without "ID", or at the end of the range;
// `end_depends_on_what_follows` as inline_image_end sets it.
size_t find_inline_image_end(const uint8_t* begin, const uint8_t* end, size_t pos,
                             const InlineImageSpaces& spaces = {}, bool* end_depends_on_what_follows = nullptr);

// The value of a number's text (an optional sign, digits and points), read
// without regard to the process locale as its longest valid prefix; 0 when
// it holds no digit.
double parse_content_number_text(std::string_view text);

}  // namespace ZelExtract
