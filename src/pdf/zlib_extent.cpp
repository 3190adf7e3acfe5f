// The extent of a zlib stream, read the way zlib's inflater reads it: which
// code sets it accepts, which bits it has read when it stops, and that it
// waits for more input (here: the extent is unknown) wherever the data ends
// before it can go on.
#include "pdf/zlib_extent.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pdf/deflate_format.h"

namespace ZelExtract {

namespace {

// The bits of the input, read from a bit position (least significant bit of
// each byte first); bits past the end read as zero and are never taken.
struct BitCursor {
  const uint8_t* data;
  size_t size;
  uint64_t bit = 0;  // bits taken so far

  uint64_t left() const { return static_cast<uint64_t>(size) * 8 - bit; }
  bool has(uint64_t n) const { return left() >= n; }
  // The next n bits (n <= 24), zeros past the end.
  uint32_t peek(int n) const {
    const size_t byte = static_cast<size_t>(bit >> 3);
    uint32_t word = 0;
    for (size_t i = 0; i < 4 && byte + i < size; ++i) word |= static_cast<uint32_t>(data[byte + i]) << (8 * i);
    return (word >> (bit & 7)) & ((1u << n) - 1u);
  }
  uint32_t take(int n) {
    const uint32_t value = peek(n);
    bit += static_cast<uint64_t>(n);
    return value;
  }
  void to_byte() { bit = (bit + 7) & ~uint64_t{7}; }
  // The bytes that hold a bit taken so far: what zlib counts as read.
  size_t bytes_read() const { return static_cast<size_t>((bit + 7) >> 3); }
};

// Codes of up to this many bits are found through a lookup.
constexpr int kLookupBits = 9;

// A prefix code as zlib accepts it: complete; or, for literal/length and
// distance codes, a single code of one bit; or no code at all. zlib reads
// the bit pattern that no code of such a set covers as one bit of an
// invalid code (for the code length alphabet, as the length 0).
struct PrefixCode {
  uint16_t counts[kMaxCodeLength + 1];
  uint16_t symbols[kFixedLiteralLengthCodes];
  // symbol << 4 | length for the codes of up to kLookupBits bits; 0 where
  // a longer code starts.
  uint16_t lookup[1u << kLookupBits];
  bool empty;
  bool single_one_bit;
  int single_symbol;
};

enum class CodeKind { kCodeLengths, kLiteralLengths, kDistances };

constexpr int kInvalidCode = -1;
constexpr int kEndOfInput = -2;

uint32_t reversed_bits(uint32_t code, int length) {
  uint32_t out = 0;
  for (int i = 0; i < length; ++i) out |= ((code >> i) & 1u) << (length - 1 - i);
  return out;
}

// False where zlib refuses the set (over-subscribed, or incomplete beyond
// the cases above).
bool build_code(PrefixCode& code, const uint8_t* lengths, int count, CodeKind kind) {
  std::fill(std::begin(code.counts), std::end(code.counts), uint16_t{0});
  for (int symbol = 0; symbol < count; ++symbol) ++code.counts[lengths[symbol]];
  int max = kMaxCodeLength;
  while (max >= 1 && code.counts[max] == 0) --max;
  code.empty = max == 0;
  code.single_one_bit = false;
  if (code.empty) return true;
  int left = 1;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    left = (left << 1) - code.counts[length];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == CodeKind::kCodeLengths || max != 1)) return false;
  code.counts[0] = 0;
  uint16_t offsets[kMaxCodeLength + 2];
  offsets[1] = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    offsets[length + 1] = static_cast<uint16_t>(offsets[length] + code.counts[length]);
  }
  for (int symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] != 0) code.symbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  }
  if (left > 0) {
    // One code of one bit: the bit 0 (canonical codes start at zero).
    code.single_one_bit = true;
    code.single_symbol = code.symbols[0];
    return true;
  }
  std::fill(std::begin(code.lookup), std::end(code.lookup), uint16_t{0});
  uint32_t next = 0;
  int index = 0;
  for (int length = 1; length <= kLookupBits; ++length) {
    for (int k = 0; k < code.counts[length]; ++k, ++next, ++index) {
      const uint16_t entry = static_cast<uint16_t>(code.symbols[index] << 4 | length);
      for (uint32_t fill = reversed_bits(next, length); fill < (1u << kLookupBits); fill += 1u << length) {
        code.lookup[fill] = entry;
      }
    }
    next <<= 1;
  }
  return true;
}

// The next symbol; kInvalidCode after the one bit of an invalid code;
// kEndOfInput when its code runs past the end.
int decode(BitCursor& in, const PrefixCode& code, CodeKind kind) {
  if (code.empty || code.single_one_bit) {
    if (!in.has(1)) return kEndOfInput;
    const uint32_t bit = in.take(1);
    if (code.single_one_bit && bit == 0) return code.single_symbol;
    return kind == CodeKind::kCodeLengths ? 0 : kInvalidCode;
  }
  const uint32_t bits = in.peek(kMaxCodeLength);
  int symbol = -1;
  int length = 0;
  if (const uint16_t entry = code.lookup[bits & ((1u << kLookupBits) - 1u)]) {
    symbol = entry >> 4;
    length = entry & 15;
  } else {
    // Canonical decoding, first code bit first; a complete set always ends.
    int value = 0, first = 0, index = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
      value |= static_cast<int>((bits >> (l - 1)) & 1u);
      const int count = code.counts[l];
      if (value - first < count) {
        symbol = code.symbols[index + value - first];
        length = l;
        break;
      }
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    if (symbol < 0) return kInvalidCode;  // not reached for a set zlib accepts
  }
  if (!in.has(static_cast<uint64_t>(length))) return kEndOfInput;
  in.bit += static_cast<uint64_t>(length);
  return symbol;
}

// How reading a part of the stream ended: it went on, the data ended, or
// zlib stopped at bad data.
enum class Step { kGoOn, kEndOfInput, kBadData };

Step read_compressed_block(BitCursor& in, const PrefixCode& literals, const PrefixCode& distances,
                           uint64_t& produced) {
  for (;;) {
    const int symbol = decode(in, literals, CodeKind::kLiteralLengths);
    if (symbol == kEndOfInput) return Step::kEndOfInput;
    if (symbol == kInvalidCode) return Step::kBadData;
    if (symbol < kEndOfBlockSymbol) {
      ++produced;
      continue;
    }
    if (symbol == kEndOfBlockSymbol) return Step::kGoOn;
    const int length_code = symbol - 257;
    if (length_code >= 29) return Step::kBadData;  // 286 and 287 of the fixed code
    if (!in.has(kLengthExtraBits[length_code])) return Step::kEndOfInput;
    const uint64_t length = kLengthBase[length_code] + in.take(kLengthExtraBits[length_code]);
    const int distance_code = decode(in, distances, CodeKind::kDistances);
    if (distance_code == kEndOfInput) return Step::kEndOfInput;
    if (distance_code == kInvalidCode || distance_code >= 30) return Step::kBadData;
    if (!in.has(kDistanceExtraBits[distance_code])) return Step::kEndOfInput;
    const uint64_t distance = kDistanceBase[distance_code] + in.take(kDistanceExtraBits[distance_code]);
    if (distance > produced) return Step::kBadData;
    produced += length;
  }
}

Step read_stored_block(BitCursor& in, uint64_t& produced) {
  in.to_byte();
  if (!in.has(32)) return Step::kEndOfInput;
  const uint32_t length = in.take(16);
  const uint32_t complement = in.take(16);
  if (length != (~complement & 0xFFFFu)) return Step::kBadData;
  if (!in.has(uint64_t{length} * 8)) return Step::kEndOfInput;
  in.bit += uint64_t{length} * 8;
  produced += length;
  return Step::kGoOn;
}

Step read_dynamic_codes(BitCursor& in, PrefixCode& literals, PrefixCode& distances) {
  if (!in.has(14)) return Step::kEndOfInput;
  const int literal_count = static_cast<int>(in.take(5)) + 257;
  const int distance_count = static_cast<int>(in.take(5)) + 1;
  const int code_length_count = static_cast<int>(in.take(4)) + 4;
  if (literal_count > kMaxLiteralLengthCodes || distance_count > kMaxDistanceCodes) return Step::kBadData;
  uint8_t lengths[kMaxLiteralLengthCodes + kMaxDistanceCodes] = {};
  for (int i = 0; i < code_length_count; ++i) {
    if (!in.has(3)) return Step::kEndOfInput;
    lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.take(3));
  }
  PrefixCode code_lengths;
  if (!build_code(code_lengths, lengths, kCodeLengthCodes, CodeKind::kCodeLengths)) return Step::kBadData;
  std::fill(std::begin(lengths), std::end(lengths), uint8_t{0});
  const int total = literal_count + distance_count;
  int have = 0;
  while (have < total) {
    const int symbol = decode(in, code_lengths, CodeKind::kCodeLengths);
    if (symbol == kEndOfInput) return Step::kEndOfInput;
    if (symbol < 16) {
      lengths[have++] = static_cast<uint8_t>(symbol);
      continue;
    }
    // zlib waits for the repeat count's bits before it looks at the repeat.
    const int extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    if (!in.has(static_cast<uint64_t>(extra))) return Step::kEndOfInput;
    if (symbol == 16 && have == 0) {
      in.bit += static_cast<uint64_t>(extra);  // read, though not taken: zlib counts its bytes
      return Step::kBadData;
    }
    const uint8_t repeated = symbol == 16 ? lengths[have - 1] : 0;
    const int repeat = (symbol == 16 ? 3 : symbol == 17 ? 3 : 11) + static_cast<int>(in.take(extra));
    if (have + repeat > total) return Step::kBadData;
    std::fill_n(lengths + have, repeat, repeated);
    have += repeat;
  }
  if (lengths[kEndOfBlockSymbol] == 0) return Step::kBadData;
  if (!build_code(literals, lengths, literal_count, CodeKind::kLiteralLengths) ||
      !build_code(distances, lengths + literal_count, distance_count, CodeKind::kDistances)) {
    return Step::kBadData;
  }
  return Step::kGoOn;
}

void build_fixed_codes(PrefixCode& literals, PrefixCode& distances) {
  uint8_t lengths[kFixedLiteralLengthCodes];
  std::fill(lengths, lengths + 144, uint8_t{8});
  std::fill(lengths + 144, lengths + 256, uint8_t{9});
  std::fill(lengths + 256, lengths + 280, uint8_t{7});
  std::fill(lengths + 280, lengths + kFixedLiteralLengthCodes, uint8_t{8});
  build_code(literals, lengths, kFixedLiteralLengthCodes, CodeKind::kLiteralLengths);
  std::fill(lengths, lengths + kFixedDistanceCodes, uint8_t{5});
  build_code(distances, lengths, kFixedDistanceCodes, CodeKind::kDistances);
}

}  // namespace

std::optional<size_t> zlib_stream_extent(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 2) return std::nullopt;
  const bool header_accepted = passes_zlib_header_test(data[0], data[1]) && (data[0] >> 4) <= 7;
  if (!header_accepted) return 2;
  if (data[1] & 0x20) {
    // zlib reads the four bytes of the dictionary identifier, then returns
    // without counting anything it read.
    if (size < 6) return std::nullopt;
    return 0;
  }
  BitCursor in{data, size, 16};
  uint64_t produced = 0;
  PrefixCode literals;
  PrefixCode distances;
  for (;;) {
    if (!in.has(3)) return std::nullopt;
    const bool final_block = in.take(1) != 0;
    const uint32_t type = in.take(2);
    Step step;
    if (type == 0) {
      step = read_stored_block(in, produced);
    } else if (type == 1) {
      build_fixed_codes(literals, distances);
      step = read_compressed_block(in, literals, distances, produced);
    } else if (type == 2) {
      step = read_dynamic_codes(in, literals, distances);
      if (step == Step::kGoOn) step = read_compressed_block(in, literals, distances, produced);
    } else {
      step = Step::kBadData;
    }
    if (step == Step::kEndOfInput) return std::nullopt;
    if (step == Step::kBadData) return in.bytes_read();
    if (final_block) break;
  }
  // The rest of the last byte is dropped; the checksum's four bytes are read
  // whatever they hold.
  in.to_byte();
  if (!in.has(32)) return std::nullopt;
  return in.bytes_read() + 4;
}

}  // namespace ZelExtract
