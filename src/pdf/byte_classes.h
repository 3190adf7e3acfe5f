// The byte classes of every parser of PDF text, side by side. The formats the
// engine reads do not agree on white space and delimiters: object and
// dictionary text, cross-reference data, filters and CMaps use the C
// library's white space (VT counts, NUL does not), and every reader of
// content streams (the interpreter's lexer, the redaction tokenizer, the
// inline-image end finder) the PDF format's own (NUL counts, VT does not),
// as renderers read content. Each parser names the class its format
// gives it; the names say how the classes differ.
#pragma once

#include <cstdint>

namespace ZelExtract {

// ---- White space ----

// The C library's white space: space, HT, LF, VT, FF, CR; NUL is not. Object
// and dictionary text, cross-reference data, stream filters, CMaps,
// /Differences and width arrays.
constexpr bool is_c_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The PDF format's white space: NUL, HT, LF, FF, CR, space; VT is not.
// Content streams (for every reader of them) and hexadecimal strings.
constexpr bool is_pdf_whitespace(uint8_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Blanks and line ends only: space, HT, CR, LF. What is skipped after
// /DecodeParms and inside the /Contents value that text insertion edits.
constexpr bool is_blank_or_line_end(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- Delimiters and the ends of words ----

// The ten delimiters % ( ) / < > [ ] { }: the bytes that end a bare token or
// a name in dictionary text and in content streams.
constexpr bool is_token_delimiter(uint8_t c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
         c == '{' || c == '}';
}

// End of a token of dictionary text: C white space or a delimiter.
constexpr bool is_token_end(uint8_t c) { return is_c_space(c) || is_token_delimiter(c); }

// End of a key or name where a key search reads one (a whole-key match, a
// name after a key, a filter name): C white space or one of ( ) / < > [ ];
// % { } do not end it.
constexpr bool is_name_end(uint8_t c) {
  return is_c_space(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')';
}

// End of a word of a CMap read for its codespace ranges: C white space or
// one of % < > [ ]; ( ) and / belong to words there.
constexpr bool ends_codespace_cmap_word(uint8_t c) {
  return is_c_space(c) || c == '%' || c == '<' || c == '>' || c == '[' || c == ']';
}

// End of a word of a ToUnicode CMap, which reads literal strings: C white
// space or one of % ( ) < > [ ]; / belongs to words there.
constexpr bool ends_tounicode_cmap_word(uint8_t c) { return ends_codespace_cmap_word(c) || c == '(' || c == ')'; }

// End of a glyph name in a /Differences array: C white space or one of
// / < > [ ].
constexpr bool ends_differences_name(uint8_t c) {
  return is_c_space(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']';
}

// ---- White space and comments ----

// The first position from `pos` (before `end`) that is neither white space
// of the class `is_space` nor inside a "%" comment, which runs up to, not
// including, the next CR or LF. Every reader of PDF syntax skips this way,
// each with the white space of its format.
template <typename Byte, typename Index, typename IsSpace>
constexpr Index skip_space_and_comments_of(const Byte* bytes, Index pos, Index end, IsSpace is_space) {
  while (pos < end) {
    const uint8_t c = static_cast<uint8_t>(bytes[pos]);
    if (is_space(c)) {
      ++pos;
    } else if (c == '%') {
      while (pos < end && bytes[pos] != '\r' && bytes[pos] != '\n') ++pos;
    } else {
      break;
    }
  }
  return pos;
}

// ---- Digits ----

constexpr bool is_decimal_digit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_octal_digit(uint8_t c) { return c >= '0' && c <= '7'; }

// Value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_digit_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr bool is_hex_digit(uint8_t c) { return hex_digit_value(c) >= 0; }

}  // namespace ZelExtract
