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

}  // namespace zeltest
