// Test help for readers of deflate data: streams written bit by bit.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zeltest {

// Hand-made deflate bits: values least significant bit first, Huffman codes
// most significant bit first, as RFC 1951 packs them.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 0;  // bits used in the last byte
  void bit(uint32_t b) {
    if (used == 0) bytes.push_back(0);
    bytes.back() |= static_cast<uint8_t>((b & 1u) << used);
    used = (used + 1) & 7;
  }
  void value(uint32_t v, int count) {
    for (int i = 0; i < count; ++i) bit(v >> i);
  }
  void code(uint32_t c, int length) {
    for (int i = length - 1; i >= 0; --i) bit(c >> i);
  }
  // A literal/length symbol of the fixed code.
  void fixed_symbol(int symbol) {
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
  }
  void fixed_distance(int symbol) { code(symbol, 5); }
  void block_header(bool final, int type) {
    value(final ? 1 : 0, 1);
    value(type, 2);
  }
};

// One stored deflate block holding `text` (at most 65535 bytes).
inline std::string zlib_stored_block(const std::string& text, bool final) {
  const unsigned n = static_cast<unsigned>(text.size());
  const char header[] = {static_cast<char>(final ? 1 : 0), static_cast<char>(n & 0xFF), static_cast<char>(n >> 8),
                         static_cast<char>(~n & 0xFF), static_cast<char>((~n >> 8) & 0xFF)};
  return std::string(header, sizeof(header)) + text;
}

// A zlib stream of one stored block holding `text`, and its checksum: the
// text stands in it as written, from its eighth byte.
inline std::string zlib_stored(const std::string& text) {
  const uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()),
                              static_cast<uInt>(text.size()));
  const char checksum[] = {static_cast<char>(check >> 24), static_cast<char>((check >> 16) & 0xFF),
                           static_cast<char>((check >> 8) & 0xFF), static_cast<char>(check & 0xFF)};
  return std::string("\x78\x01", 2) + zlib_stored_block(text, true) + std::string(checksum, sizeof(checksum));
}

// One dynamic block whose literal/length code has 285 (length 258) at one bit,
// literal 0 and end-of-block at two, and whose distance code has only
// distance 1 at one bit: a literal 0 then `matches` matches of 258 bytes, two
// bits each. This is the densest deflate there is (about 1032 to 1).
inline std::vector<uint8_t> densest_zero_stream(int matches) {
  BitWriter w;
  w.bytes = {0x78, 0x9C};
  w.block_header(true, 2);
  w.value(286 - 257, 5);  // HLIT
  w.value(0, 5);          // HDIST: one distance code
  w.value(18 - 4, 4);     // HCLEN: code lengths given up to the entry for length 1
  // Code-length alphabet: 0, 1, 2 and 18 get length 2 (codes 00, 01, 10, 11).
  const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (int symbol : order) w.value((symbol == 0 || symbol == 1 || symbol == 2 || symbol == 18) ? 2 : 0, 3);
  auto length_code = [&](int symbol) { w.code(symbol == 18 ? 3 : symbol, 2); };
  length_code(2);                                   // literal 0: length 2
  length_code(18); w.value(138 - 11, 7);            // literals 1..138 unused
  length_code(18); w.value(117 - 11, 7);            // literals 139..255 unused
  length_code(2);                                   // 256: length 2
  length_code(18); w.value(28 - 11, 7);             // 257..284 unused
  length_code(1);                                   // 285: length 1
  length_code(1);                                   // distance 0: length 1
  // Canonical codes: 285 -> 0; literal 0 -> 10; 256 -> 11; distance 0 -> 0.
  w.code(2, 2);
  for (int i = 0; i < matches; ++i) {
    w.code(0, 1);
    w.code(0, 1);
  }
  w.code(3, 2);
  return w.bytes;
}

}  // namespace zeltest
