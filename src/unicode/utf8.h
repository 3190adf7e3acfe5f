// UTF-8 for result text: encoding one code point, and measuring and decoding
// well-formed UTF-8 into fixed-width units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ZelExtract {

// Writes the standard 1- to 4-byte encoding of `cp` at `out` (room for four
// bytes) and returns the position after it. The caller has already refused
// values that cannot be encoded (0 where it matters, surrogates, values above
// U+10FFFF).
inline char* encode_utf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Appends the encoding of `cp`, under the same terms.
inline void encode_utf8(std::string& out, uint32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(encode_utf8(bytes, cp) - bytes));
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

// append_utf8 into a buffer with room for four bytes: returns the position
// after what it wrote.
inline char* put_utf8(char* out, int32_t cp) {
  if (cp == 0x2028 || cp == 0x2029) {
    *out++ = '\n';
  } else if (is_encodable_code_point(cp)) {
    out = encode_utf8(out, static_cast<uint32_t>(cp));
  }
  return out;
}

// The length of the well-formed sequence of two to four bytes (no overlong
// form, no surrogate, nothing above U+10FFFF) that starts at `p`, below
// `end`, and its code point in `cp`; 0 when the bytes there are not one.
inline size_t read_utf8_sequence(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
  const unsigned char b = *p;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) <= n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  cp = (cp << 6) | (p[1] & 0x3F);
  for (size_t k = 2; k <= n; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  return n + 1;
}

// Whether the eight bytes at `p` are all ASCII.
inline bool is_ascii_word(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// The number of code points of `s` and the largest of them, when `s` is
// well-formed UTF-8; false otherwise.
inline bool measure_utf8(const std::string& s, size_t& count, uint32_t& largest) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  count = 0;
  largest = 0;
  while (p < end) {
    // Runs of ASCII, the common case, eight bytes at a time.
    if (end - p >= 8 && is_ascii_word(p)) {
      for (int k = 0; k < 8; ++k) largest = p[k] > largest ? p[k] : largest;
      p += 8;
      count += 8;
      continue;
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      if (b > largest) largest = b;
      ++p;
      ++count;
      continue;
    }
    uint32_t cp = 0;
    const size_t length = read_utf8_sequence(p, end, cp);
    if (length == 0) return false;
    if (cp > largest) largest = cp;
    p += length;
    ++count;
  }
  return true;
}

// Writes the code points of well-formed UTF-8 (as measure_utf8 accepted it)
// to `out`, one unit each; `Unit` holds the largest of them.
template <typename Unit>
void decode_utf8_into(const std::string& s, Unit* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    if (end - p >= 8 && is_ascii_word(p)) {
      for (int k = 0; k < 8; ++k) out[k] = static_cast<Unit>(p[k]);
      out += 8;
      p += 8;
      continue;
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      *out++ = static_cast<Unit>(b);
      ++p;
    } else if (b < 0xE0) {
      *out++ = static_cast<Unit>(((b & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if (b < 0xF0) {
      *out++ = static_cast<Unit>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else {
      *out++ = static_cast<Unit>(((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                 (p[3] & 0x3F));
      p += 4;
    }
  }
}

}  // namespace ZelExtract
