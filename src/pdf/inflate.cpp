// Inflater for FlateDecode: zlib header (two bytes, only looked at) or raw
// deflate; stored, fixed and dynamic Huffman blocks decoded into a buffer the
// caller sizes. Matches copy from the output, which doubles as the window.
#include "pdf/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "pdf/deflate_format.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

namespace {

constexpr int kMaxTableSymbols = 320;

struct ZelBitReader {
  const uint8_t* input = nullptr;
  size_t input_length = 0;
  size_t position = 0;       // next unread byte
  uint64_t bit_buffer = 0;   // bytes enter above the bits held, values leave from the low end
  int bit_count = 0;
};

// Codes of up to this many bits are looked up at once instead of bit by bit.
constexpr int kLookupBits = 10;
constexpr uint32_t kLookupSize = 1u << kLookupBits;

// Counts per code length, then the symbols ordered by length and value. The
// lookup holds, for each value of the next kLookupBits input bits, what the
// bit-by-bit decoding gives when it ends within them (length 0 otherwise).
// A lookup entry is the symbol shifted left by 8 over the code length, so one
// load gives both.
// For codes longer than the lookup, the canonical decoding's `first` and
// `index` after kLookupBits bits matched nothing (they do not depend on
// the bits), so it can resume there.
struct ZelHuffmanTable {
  uint16_t counts[kMaxCodeLength + 1];
  uint16_t symbols[kMaxTableSymbols];
  uint32_t lookup[kLookupSize];
  int resume_first;
  int resume_index;
};

// kLookupBits bits in reverse order: input bits arrive first bit lowest,
// Huffman codes are read first bit highest.
constexpr std::array<uint16_t, kLookupSize> kReversedLookupBits = [] {
  std::array<uint16_t, kLookupSize> reversed{};
  for (uint32_t bits = 0; bits < kLookupSize; ++bits) {
    uint32_t value = 0;
    for (int b = 0; b < kLookupBits; ++b) value |= ((bits >> b) & 1u) << (kLookupBits - 1 - b);
    reversed[bits] = static_cast<uint16_t>(value);
  }
  return reversed;
}();

constexpr uint32_t lookup_entry(uint32_t symbol, uint32_t length) { return symbol << 8 | length; }

// Where decoded bytes go. A fixed buffer reports "buffer full"; a growable
// one doubles instead, as often as inflate_growing would retry with a doubled
// buffer, so one pass gives what the retries would.
struct ZelInflateOutput {
  uint8_t* data;
  size_t capacity;
  size_t produced;
  std::vector<uint8_t>* growable = nullptr;
  int doublings_left = 0;
};

// Makes room for `needed` more bytes when the buffer can grow; false when it
// cannot (the caller reports a full buffer).
bool make_room(ZelInflateOutput& output, size_t needed) {
  if (output.growable == nullptr) return false;
  size_t capacity = output.capacity;
  int left = output.doublings_left;
  while (capacity - output.produced < needed) {
    if (left <= 0 || capacity > kInflateDoublingLimit) return false;
    capacity *= 2;
    --left;
  }
  output.growable->resize(capacity);
  output.data = output.growable->data();
  output.capacity = capacity;
  output.doublings_left = left;
  return true;
}

// Tops the bit buffer up with whole bytes while they fit and the input lasts
// (bits above those held stay zero).
inline void refill_bits(ZelBitReader& reader) {
  while (reader.bit_count <= 56 && reader.position < reader.input_length) {
    reader.bit_buffer |= static_cast<uint64_t>(reader.input[reader.position++]) << reader.bit_count;
    reader.bit_count += 8;
  }
}

// Drops the bits left of the current byte and gives back the whole bytes
// that were taken into the buffer ahead of need.
void align_to_byte(ZelBitReader& reader) {
  reader.position -= static_cast<size_t>(reader.bit_count / 8);
  reader.bit_buffer = 0;
  reader.bit_count = 0;
}

// n bits (0 to 16), least significant first.
inline bool read_bits(ZelBitReader& reader, int n, uint32_t& value) {
  while (reader.bit_count < n) {
    if (reader.position >= reader.input_length) return false;
    reader.bit_buffer |= static_cast<uint64_t>(reader.input[reader.position++]) << reader.bit_count;
    reader.bit_count += 8;
  }
  value = static_cast<uint32_t>(reader.bit_buffer) & ((1u << n) - 1u);
  reader.bit_buffer >>= n;
  reader.bit_count -= n;
  return true;
}

// Fails only when a length is above 15; complete prefix codes are not required.
bool build_huffman_table(ZelHuffmanTable& table, const uint8_t* lengths, int symbol_count) {
  // Neighbouring symbols mostly share a length: four sets of counts, summed
  // after, keep each increment from waiting on the one before it.
  uint16_t partial[4][kMaxCodeLength + 1] = {};
  for (int symbol = 0; symbol < symbol_count; ++symbol) {
    if (lengths[symbol] > kMaxCodeLength) return false;
    ++partial[symbol & 3][lengths[symbol]];
  }
  for (int length = 0; length <= kMaxCodeLength; ++length)
    table.counts[length] = static_cast<uint16_t>(partial[0][length] + partial[1][length] + partial[2][length] + partial[3][length]);
  table.resume_first = 0;
  table.resume_index = 0;
  for (int length = 1; length <= kLookupBits; ++length) {
    table.resume_index += table.counts[length];
    table.resume_first = (table.resume_first + table.counts[length]) << 1;
  }
  uint16_t offsets[kMaxCodeLength + 2];
  offsets[1] = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    offsets[length + 1] = static_cast<uint16_t>(offsets[length] + table.counts[length]);
  }
  for (int symbol = 0; symbol < symbol_count; ++symbol) {
    if (lengths[symbol] != 0) table.symbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  }
  // A code that is not over-subscribed is prefix-free: each code of up to
  // kLookupBits bits fills every lookup entry that starts with it, which is
  // what the canonical steps below find for those entries. The lookup is
  // built for 1 bit, then doubled for each further bit (the entries of the
  // longer table whose low bits match hold the same codes), the codes of
  // each length placed once each; entries no code fills stay 0.
  int left = 1;
  for (int length = 1; length <= kMaxCodeLength && left >= 0; ++length) left = (left << 1) - table.counts[length];
  if (left >= 0) {
    uint32_t* const lookup = table.lookup;
    lookup[0] = lookup[1] = 0;
    uint32_t filled = 2;
    int code = 0;
    int index = 0;
    for (int length = 1; length <= kLookupBits; ++length) {
      if (length > 1) {
        std::memcpy(lookup + filled, lookup, filled * sizeof(uint32_t));
        filled *= 2;
      }
      for (int k = 0; k < table.counts[length]; ++k, ++code, ++index) {
        // Input bits arrive first bit lowest: the code's bits reversed.
        const uint32_t reversed = static_cast<uint32_t>(kReversedLookupBits[static_cast<size_t>(code)]) >> (kLookupBits - length);
        lookup[reversed] = lookup_entry(table.symbols[index], static_cast<uint32_t>(length));
      }
      code <<= 1;
    }
    return true;
  }
  // The lookup runs the same canonical steps as decode_huffman_symbol over
  // every bit pattern, so it agrees with it on any code, complete or not.
  for (uint32_t bits = 0; bits < kLookupSize; ++bits) {
    table.lookup[bits] = 0;
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= kLookupBits; ++length) {
      code |= static_cast<int>((bits >> (length - 1)) & 1u);
      const int count = table.counts[length];
      if (code - first < count) {
        table.lookup[bits] = lookup_entry(table.symbols[index + code - first], static_cast<uint32_t>(length));
        break;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
  }
  return true;
}

// Canonical decoding one bit at a time, through the lookup when the code
// ends within the bits at hand.
inline bool decode_huffman_symbol(ZelBitReader& reader, const ZelHuffmanTable& table, int& symbol) {
  if (reader.bit_count < kLookupBits) refill_bits(reader);
  const uint32_t entry = table.lookup[static_cast<uint32_t>(reader.bit_buffer) & (kLookupSize - 1)];
  const int length = static_cast<int>(entry & 0xFF);
  if (length != 0 && length <= reader.bit_count) {
    symbol = static_cast<int>(entry >> 8);
    reader.bit_buffer >>= length;
    reader.bit_count -= length;
    return true;
  }
  int code = 0;
  int first = 0;
  int index = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    uint32_t bit;
    if (!read_bits(reader, 1, bit)) return false;
    code |= static_cast<int>(bit);
    const int count = table.counts[length];
    if (code - first < count) {
      symbol = table.symbols[index + code - first];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

bool inflate_fixed_tables(ZelHuffmanTable& literal_length, ZelHuffmanTable& distance) {
  uint8_t lengths[kFixedLiteralLengthCodes];
  int symbol = 0;
  for (; symbol < 144; ++symbol) lengths[symbol] = 8;
  for (; symbol < 256; ++symbol) lengths[symbol] = 9;
  for (; symbol < 280; ++symbol) lengths[symbol] = 7;
  for (; symbol < kFixedLiteralLengthCodes; ++symbol) lengths[symbol] = 8;
  build_huffman_table(literal_length, lengths, kFixedLiteralLengthCodes);
  std::fill(std::begin(lengths), std::begin(lengths) + kFixedDistanceCodes, uint8_t{5});
  build_huffman_table(distance, lengths, kFixedDistanceCodes);
  return true;
}

bool inflate_dynamic_tables(ZelBitReader& reader, ZelHuffmanTable& literal_length,
                            ZelHuffmanTable& distance) {
  uint32_t hlit, hdist, hclen;
  if (!read_bits(reader, 5, hlit) || !read_bits(reader, 5, hdist) || !read_bits(reader, 4, hclen)) {
    return false;
  }
  const int literal_count = static_cast<int>(hlit) + 257;
  const int distance_count = static_cast<int>(hdist) + 1;
  const int code_length_count = static_cast<int>(hclen) + 4;
  if (literal_count > kMaxLiteralLengthCodes || distance_count > kMaxDistanceCodes) return false;

  uint8_t lengths[kMaxTableSymbols] = {};
  for (int i = 0; i < code_length_count; ++i) {
    uint32_t value;
    if (!read_bits(reader, 3, value)) return false;
    lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(value);
  }
  ZelHuffmanTable code_lengths;
  if (!build_huffman_table(code_lengths, lengths, kCodeLengthCodes)) return false;

  const int total = literal_count + distance_count;
  int index = 0;
  while (index < total) {
    int symbol;
    if (!decode_huffman_symbol(reader, code_lengths, symbol)) return false;
    if (symbol < 16) {
      lengths[index++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    uint32_t extra;
    int repeat;
    if (symbol == 16) {
      if (index == 0) return false;
      repeated = lengths[index - 1];
      if (!read_bits(reader, 2, extra)) return false;
      repeat = 3 + static_cast<int>(extra);
    } else if (symbol == 17) {
      if (!read_bits(reader, 3, extra)) return false;
      repeat = 3 + static_cast<int>(extra);
    } else {
      if (!read_bits(reader, 7, extra)) return false;
      repeat = 11 + static_cast<int>(extra);
    }
    if (index + repeat > total) return false;
    while (repeat-- > 0) lengths[index++] = repeated;
  }
  return build_huffman_table(literal_length, lengths, literal_count) &&
         build_huffman_table(distance, lengths + literal_count, distance_count);
}

int inflate_stored_block(ZelBitReader& reader, ZelInflateOutput& output) {
  align_to_byte(reader);
  if (reader.input_length - reader.position < 4) return kInflateDataError;
  const uint8_t* header = reader.input + reader.position;
  const unsigned length = header[0] | (header[1] << 8);
  const unsigned complement = header[2] | (header[3] << 8);
  reader.position += 4;
  if (length != (~complement & 0xFFFFu)) return kInflateDataError;
  // A cut stored block cannot succeed in any buffer, so it is a data error
  // before it is a full buffer; the bytes it still holds are output first,
  // as those of a cut Huffman block are, when they fit.
  const size_t available = reader.input_length - reader.position;
  if (available < length) {
    if (output.capacity - output.produced >= available || make_room(output, available)) {
      std::copy_n(reader.input + reader.position, available, output.data + output.produced);
      output.produced += available;
    }
    reader.position = reader.input_length;
    return kInflateDataError;
  }
  if (output.capacity - output.produced < length && !make_room(output, length)) return kInflateBufferFull;
  std::copy_n(reader.input + reader.position, length, output.data + output.produced);
  reader.position += length;
  output.produced += length;
  return kInflateOk;
}

// Output room that lets a symbol be decoded without the capacity checks
// mattering: the longest match plus the 8-byte overrun of a wide copy, or
// three literals.
constexpr size_t kWideOutputRoom = 258 + 8 + 2;

// Canonical decoding of a code longer than the lookup, from bits already in
// the buffer (at least 15 are there), resumed after the lookup's bits; -1
// when no code of up to 15 bits matches.
inline int decode_long_code(const ZelHuffmanTable& table, uint64_t& bits, int& count) {
  int code = kReversedLookupBits[bits & (kLookupSize - 1)] << 1;
  bits >>= kLookupBits;
  count -= kLookupBits;
  int first = table.resume_first;
  int index = table.resume_index;
  for (int length = kLookupBits + 1; length <= kMaxCodeLength; ++length) {
    code |= static_cast<int>(bits & 1u);
    bits >>= 1;
    --count;
    const int table_count = table.counts[length];
    if (code - first < table_count) return table.symbols[index + code - first];
    index += table_count;
    first = (first + table_count) << 1;
    code <<= 1;
  }
  return -1;
}

// One symbol from bits already in the buffer (at least 15 are there):
// through the lookup, or canonically past it; -1 when no code matches.
inline int decode_from_buffer(const ZelHuffmanTable& table, uint64_t& bits, int& count) {
  const uint32_t entry = table.lookup[bits & (kLookupSize - 1)];
  if (entry == 0) return decode_long_code(table, bits, count);
  const int length = static_cast<int>(entry & 0xFF);
  bits >>= length;
  count -= length;
  return static_cast<int>(entry >> 8);
}

// Symbols decoded while at least 8 input bytes and kWideOutputRoom bytes of
// output are left: one load fills the bit buffer for a whole symbol with its
// extra bits and distance (at most 48 bits), and no read or write needs a
// check. The state lives in locals, which the byte stores cannot alias.
// Gives kInflateOk with `ended` set at the end of the block, kInflateOk
// without it when an end comes near (the careful loop goes on), or the data
// error the careful loop would report.
int inflate_wide(ZelBitReader& reader, ZelInflateOutput& output, const ZelHuffmanTable& literal_length,
                 const ZelHuffmanTable& distance, bool& ended) {
  const uint8_t* const input = reader.input;
  const size_t input_length = reader.input_length;
  size_t position = reader.position;
  uint64_t bits = reader.bit_buffer;
  int count = reader.bit_count;
  uint8_t* const out = output.data;
  const size_t capacity = output.capacity;
  size_t produced = output.produced;
  int result = kInflateOk;
  while (input_length - position >= 8 && capacity - produced >= kWideOutputRoom) {
    if (count < 56) {
      uint64_t word;
      std::memcpy(&word, input + position, sizeof(word));
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      // The bits loaded above the count are the input's next bits: the next
      // load, or refill_bits, ORs the same values over them.
      bits |= word << count;
      position += static_cast<size_t>((63 - count) >> 3);
      count |= 56;
    }
    const int symbol = decode_from_buffer(literal_length, bits, count);
    if (symbol < 0) { result = kInflateDataError; break; }
    if (symbol < 256) {
      out[produced++] = static_cast<uint8_t>(symbol);
      // Literals in a row (most of a font program) are taken two more at a
      // time from the bits at hand: at least 41 are left after one, and a
      // code the lookup holds has at most kLookupBits.
      for (int more = 0; more < 2; ++more) {
        const uint32_t next = literal_length.lookup[bits & (kLookupSize - 1)];
        if (next == 0 || (next >> 8) >= 256) break;
        const int length = static_cast<int>(next & 0xFF);
        bits >>= length;
        count -= length;
        out[produced++] = static_cast<uint8_t>(next >> 8);
      }
      continue;
    }
    if (symbol == 256) {
      ended = true;
      break;
    }
    const int length_code = symbol - 257;
    if (length_code >= 29) { result = kInflateDataError; break; }
    const int length_bits = kLengthExtraBits[length_code];
    const size_t length = kLengthBase[length_code] + (bits & ((1u << length_bits) - 1u));
    bits >>= length_bits;
    count -= length_bits;

    const int distance_code = decode_from_buffer(distance, bits, count);
    if (distance_code < 0 || distance_code >= 30) { result = kInflateDataError; break; }
    const int distance_bits = kDistanceExtraBits[distance_code];
    const size_t back = kDistanceBase[distance_code] + (bits & ((1u << distance_bits) - 1u));
    bits >>= distance_bits;
    count -= distance_bits;
    // A distance before the first byte is bad data in any buffer.
    if (back > produced) { result = kInflateDataError; break; }
    uint8_t* to = out + produced;
    const uint8_t* from = to - back;
    if (back >= 8) {
      // Up to 7 bytes past the match, inside the room checked above; later
      // output overwrites them.
      for (size_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else {
      for (size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping copies repeat the pattern
    }
    produced += length;
  }
  reader.position = position;
  reader.bit_buffer = bits;
  reader.bit_count = count;
  output.produced = produced;
  return result;
}

int inflate_huffman_block(ZelBitReader& reader, ZelInflateOutput& output,
                          const ZelHuffmanTable& literal_length, const ZelHuffmanTable& distance) {
  for (;;) {
    bool ended = false;
    const int wide = inflate_wide(reader, output, literal_length, distance, ended);
    if (wide != kInflateOk) return wide;
    if (ended) return kInflateOk;
    // Near an end of the input or the output: one symbol with every read and
    // write checked, then the wide loop again if the output grew.
    int symbol;
    if (!decode_huffman_symbol(reader, literal_length, symbol)) return kInflateDataError;
    if (symbol < 256) {
      if (output.produced >= output.capacity && !make_room(output, 1)) return kInflateBufferFull;
      output.data[output.produced++] = static_cast<uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) return kInflateOk;
    const int length_code = symbol - 257;
    if (length_code >= 29) return kInflateDataError;
    uint32_t extra;
    if (!read_bits(reader, kLengthExtraBits[length_code], extra)) return kInflateDataError;
    const size_t length = kLengthBase[length_code] + extra;

    int distance_code;
    if (!decode_huffman_symbol(reader, distance, distance_code)) return kInflateDataError;
    if (distance_code >= 30) return kInflateDataError;
    if (!read_bits(reader, kDistanceExtraBits[distance_code], extra)) return kInflateDataError;
    const size_t back = kDistanceBase[distance_code] + extra;

    // A distance before the first byte is bad data in any buffer: checked first
    // so that it is never retried with a larger one.
    if (back > output.produced) return kInflateDataError;
    if (length > output.capacity - output.produced && !make_room(output, length)) return kInflateBufferFull;
    uint8_t* to = output.data + output.produced;
    const uint8_t* from = to - back;
    if (back >= length) {
      std::copy_n(from, length, to);
    } else {
      for (size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping copies repeat the pattern
    }
    output.produced += length;
  }
}

int inflate_into(ZelInflateOutput& output, const uint8_t* in, size_t in_len) {
  ZelBitReader reader;
  reader.input = in;
  reader.input_length = in_len;
  if (in_len >= 2 && passes_zlib_header_test(in[0], in[1])) {
    if (in[1] & 0x20) return kInflateDataError;  // preset dictionary: not supported
    reader.position = 2;
  }

  ZelHuffmanTable literal_length;
  ZelHuffmanTable distance;
  for (;;) {
    uint32_t final_block, block_type;
    if (!read_bits(reader, 1, final_block) || !read_bits(reader, 2, block_type)) {
      return kInflateDataError;
    }
    int result;
    if (block_type == 0) {
      result = inflate_stored_block(reader, output);
    } else if (block_type == 1) {
      inflate_fixed_tables(literal_length, distance);
      result = inflate_huffman_block(reader, output, literal_length, distance);
    } else if (block_type == 2) {
      if (!inflate_dynamic_tables(reader, literal_length, distance)) return kInflateDataError;
      result = inflate_huffman_block(reader, output, literal_length, distance);
    } else {
      return kInflateDataError;
    }
    if (result != kInflateOk) return result;
    if (final_block) break;
  }
  return kInflateOk;
}

}  // namespace

int inflate_buffer(uint8_t* out, size_t* out_len, const uint8_t* in, size_t in_len) {
  if (out == nullptr || out_len == nullptr || in == nullptr) return kInflateMissingArgument;
  ZelInflateOutput output{out, *out_len, 0};
  const int result = inflate_into(output, in, in_len);
  if (result == kInflateOk) *out_len = output.produced;
  return result;
}

std::vector<uint8_t> inflate_growing(const std::vector<uint8_t>& input, size_t offset,
                                     std::vector<uint8_t>* inflated_before_error, int* result_out) {
  if (result_out != nullptr) *result_out = kInflateMissingArgument;
  if (offset >= input.size()) return {};
  // A multiple of the whole input, with a minimum; computed in 64 bits and held
  // to the largest buffer the doubling rule can reach.
  const uint64_t input_size = input.size();
  uint64_t capacity = input_size > kInflateLargestCapacity / kInflateFirstCapacityPerInputByte
                          ? kInflateLargestCapacity
                          : input_size * kInflateFirstCapacityPerInputByte;
  capacity = std::max(capacity, kInflateFirstCapacityMinimum);
  // Retrying with a doubled buffer after "buffer full" repeats the same
  // decoding up to the same point, so the buffer doubles in place instead:
  // as many times, under the same limit, with the same result.
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  ZelInflateOutput output{buffer.data(), buffer.size(), 0, &buffer, kInflateMaxAttempts - 1};
  const int result = inflate_into(output, input.data() + offset, input.size() - offset);
  if (result_out != nullptr) *result_out = result;
  if (result == kInflateDataError && inflated_before_error != nullptr) {
    buffer.resize(output.produced);
    *inflated_before_error = std::move(buffer);
    return {};
  }
  if (result != kInflateOk) return {};
  buffer.resize(output.produced);
  return buffer;
}

ZelInflateOutcome inflate_stream(const std::vector<uint8_t>& input, std::vector<uint8_t>& out) {
  out.clear();
  if (input.empty()) return ZelInflateOutcome::kNoDeflateData;
  // A stream cut short (a truncated download) or damaged part way gives
  // what inflated before the fault, as the other decoders do. Only a
  // stream with a zlib header gets that: without one the bytes may be no
  // deflate data at all (content stored plainly under a Flate filter),
  // which a few bytes decoded by chance must not replace.
  const bool zlib_header = input.size() >= 2 && passes_zlib_header_test(input[0], input[1]) && !(input[1] & 0x20);
  std::vector<uint8_t> before_error;
  int zlib_result = kInflateDataError;
  if (zlib_header) {
    out = inflate_growing(input, 2, &before_error, &zlib_result);
    if (!out.empty()) return ZelInflateOutcome::kInflated;
  }
  int raw_result = kInflateDataError;
  out = inflate_growing(input, 0, nullptr, &raw_result);
  if (!out.empty()) return ZelInflateOutcome::kInflated;
  if (!before_error.empty()) {
    out = std::move(before_error);
    return ZelInflateOutcome::kInflated;
  }
  // Deflate data that inflates whole to nothing: a stream of nothing.
  if ((zlib_header ? zlib_result : raw_result) == kInflateOk) return ZelInflateOutcome::kInflated;
  if (zlib_result == kInflateBufferFull || raw_result == kInflateBufferFull) return ZelInflateOutcome::kPastBudget;
  return ZelInflateOutcome::kNoDeflateData;
}

std::vector<uint8_t> flate_decode(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> out;
  inflate_stream(input, out);
  if (out.empty()) return input;
  return out;
}

}  // namespace ZelExtract
