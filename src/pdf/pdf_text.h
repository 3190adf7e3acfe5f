// Lowest layer of PDF text reading: integer and decimal readers, the fixed
// shapes of PDF text (object header, reference, cross-reference entry), and
// the literal and hexadecimal string decoders.
//
// Pointer readers read forward from `p` and stop at `limit` or at a NUL byte,
// whichever comes first, so they are safe on document bytes that are not
// NUL-terminated. None depends on the process locale; none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZelExtract {

using Bytes = std::vector<uint8_t>;

// The pointer readers skip C white space (pdf/byte_classes.h).

// Optional sign and ASCII digits, 32-bit wrapping. On failure returns 0 and
// sets *end to p (before any skipped whitespace).
int parse_int(const char* p, const char* limit, const char** end = nullptr, int base = 10);
// Sign, digits, point, digits, optional exponent. On failure 0 and *end = p.
double parse_decimal(const char* p, const char* limit, const char** end = nullptr);

// A number of a content stream at p (no white space, no exponent): an
// optional sign, then every digit and point that follows. *end is set past
// them; the value is parse_decimal's over those bytes, worked out in the same
// pass for numbers of up to 15 digits on either side of one point.
double parse_number_token(const char* p, const char* limit, const char** end);

// "N G obj" with N > 0, G >= 0. Outputs are written only on success.
bool parse_obj_header(const char* p, const char* limit, int& number, int& generation);
// "N G R" with N > 0, G >= 0.
bool parse_reference(const char* p, const char* limit, int& number, int& generation);
// "offset generation n|f" of a classic cross-reference table.
bool parse_xref_entry(const char* p, const char* limit, int& offset, int& generation, char& type);
// Two integers and the next non-space byte; consumed = bytes up to just past it.
bool parse_two_ints_and_char(const char* p, const char* limit, int& first, int& second,
                             char& character, int& consumed);

// Convenience forms over a whole text (its end is the limit).
inline int parse_int(std::string_view s, const char** end = nullptr) {
  return parse_int(s.data(), s.data() + s.size(), end);
}
inline double parse_decimal(std::string_view s, const char** end = nullptr) {
  return parse_decimal(s.data(), s.data() + s.size(), end);
}

// Literal string "( ... )" at pos; pos ends just past the closing ")" or at
// the end of the bytes. Empty result and pos unchanged when no "(" is there.
Bytes read_literal_string(std::string_view bytes, size_t& pos);
// The same into `out` (emptied first), whose room is used again.
void read_literal_string_into(std::string_view bytes, size_t& pos, Bytes& out);
inline Bytes read_literal_string(const Bytes& bytes, size_t& pos) {
  return read_literal_string(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), pos);
}
// Hexadecimal string "< ... >" at pos (a "<<" is refused).
Bytes read_hex_string(std::string_view bytes, size_t& pos);
// The same into `out` (emptied first), whose room is used again.
void read_hex_string_into(std::string_view bytes, size_t& pos, Bytes& out);
inline Bytes read_hex_string(const Bytes& bytes, size_t& pos) {
  return read_hex_string(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), pos);
}
// Two hexadecimal digits to a byte; a non-hex digit counts as 0.
uint8_t hex_pair_value(uint8_t high, uint8_t low);

// The bytes a PDF name stands for: each "#" and two hexadecimal digits
// becomes the byte they spell ("Times#20New" gives "Times New"); a "#"
// without two hex digits after it, and "#00", stay as written.
std::string decode_pdf_name(std::string_view name);

}  // namespace ZelExtract
