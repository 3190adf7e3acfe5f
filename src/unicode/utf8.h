// UTF-8 encoding of one code point, shared by every producer of result text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZelExtract {

// Appends the standard 1- to 4-byte encoding of `cp`. The caller has already
// refused values that cannot be encoded (0 where it matters, surrogates,
// values above U+10FFFF).
inline void encode_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The lead byte of a UTF-8 sequence of two to four bytes: how many
// continuation bytes follow and the bits the lead byte holds. False for an
// ASCII byte, a continuation byte and 0xF8..0xFF. The two decoders differ in
// what they do with bad sequences, not in how a sequence starts.
constexpr bool read_utf8_lead(uint8_t lead, size_t& continuation, uint32_t& bits) {
  if ((lead & 0xE0) == 0xC0) {
    continuation = 1;
    bits = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    continuation = 2;
    bits = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    continuation = 3;
    bits = lead & 0x07;
  } else {
    return false;
  }
  return true;
}

// Whether a result character can be written as UTF-8: 1 to U+10FFFF, not a
// surrogate (0 and raw codes in U+D800..U+DFFF stay out of result text).
constexpr bool is_encodable_code_point(int32_t cp) {
  return cp >= 1 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Appends one character of result text: U+2028 and U+2029 as "\n", a code
// point that cannot be encoded not at all, any other as UTF-8.
inline void append_utf8(std::string& out, int32_t cp) {
  if (cp == 0x2028 || cp == 0x2029) {
    out.push_back('\n');
  } else if (is_encodable_code_point(cp)) {
    encode_utf8(out, static_cast<uint32_t>(cp));
  }
}

}  // namespace ZelExtract
