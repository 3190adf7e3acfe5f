// The byte decoders of the filter chain (ASCIIHex, ASCII85, RunLength, LZW)
// and the TIFF and PNG predictors. Each is a pure function over a byte vector;
// a malformed input gives the result its filter documents, never a read past
// the end.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "pdf/byte_classes.h"
#include "pdf/filters.h"

namespace ZelExtract {

namespace {

// Writes the top `byte_count` bytes of `value`, most significant first: 0x41424344 with a count of
// 2 gives 0x41, 0x42. A short final ASCII85 group uses this to drop its padding bytes.
void ascii85_emit_group(uint32_t value, int byte_count, std::vector<uint8_t>& out) {
  for (int i = 0; i < byte_count; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}

// Base-85 value of five digits; wraps in 32 bits as the format's oversized groups do.
uint32_t ascii85_group_value(const uint32_t digits[5]) {
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) value = value * 85u + digits[i];
  return value;
}

// Twelve-bit codes address 4096 entries. Codes 0 to 255 are the single bytes, 256 and 257 are the
// control codes, and defined strings start at 258.
constexpr int kLzwTableSize = 4096;
constexpr int kLzwClearCode = 256;
constexpr int kLzwEndCode = 257;
constexpr int kLzwFirstFreeCode = 258;
constexpr int kLzwMaxWidth = 12;

// Each entry is its whole string, held as (entry of the string without its
// last byte, last byte) with the string's length and first byte, so that a
// string is written out by walking back through its prefixes.
struct ZelLzwTable {
  uint16_t prefix[kLzwTableSize];
  uint8_t last_byte[kLzwTableSize];
  uint8_t first_byte[kLzwTableSize];
  uint16_t length[kLzwTableSize];
};

// Codes below 256 become their own one-byte strings. Every other code gets length 0, which marks
// it as holding no string until the decoder defines it.
void lzw_reset_table(ZelLzwTable& table) {
  for (int code = 0; code < kLzwTableSize; ++code) {
    const bool single_byte = code < 256;
    table.prefix[code] = 0;
    table.last_byte[code] = static_cast<uint8_t>(single_byte ? code : 0);
    table.first_byte[code] = static_cast<uint8_t>(single_byte ? code : 0);
    table.length[code] = single_byte ? 1 : 0;
  }
}

// Grows `out` by the string's full length first, then fills it from the end backwards while
// following the prefix chain. For "ABC" it writes C at start+2, moves to the entry for "AB" and
// writes B, then writes A. No reversal or temporary buffer is needed.
void lzw_append_entry(const ZelLzwTable& table, int code, std::vector<uint8_t>& out) {
  const size_t length = table.length[code];
  const size_t start = out.size();
  out.resize(start + length);
  for (size_t i = length; i > 0; --i) {
    out[start + i - 1] = table.last_byte[code];
    code = table.prefix[code];
  }
}

// a x b without leaving 64 bits; |a| < 2^62 and |b| <= 2^31 here.
bool multiply_within_int64(int64_t a, int64_t b, int64_t& product) {
  // With the stated bounds neither negation can overflow. Comparing `magnitude_b` with INT64_MAX /
  // `magnitude_a` rejects any product whose magnitude would exceed INT64_MAX before the product is
  // formed.
  const int64_t magnitude_a = a < 0 ? -a : a;
  const int64_t magnitude_b = b < 0 ? -b : b;
  if (magnitude_a != 0 && magnitude_b > INT64_MAX / magnitude_a) return false;
  product = a * b;
  return true;
}

// Chooses whichever neighbour is closest to left + up - up_left, breaking ties in favour of left,
// then up. For left 10, up 20, up_left 15: p is 15 and the distances are 5, 5 and 0, so up_left
// wins.
uint8_t paeth_predictor(int left, int up, int up_left) {
  const int p = left + up - up_left;
  const int distance_left = std::abs(p - left);
  const int distance_up = std::abs(p - up);
  const int distance_up_left = std::abs(p - up_left);
  if (distance_left <= distance_up && distance_left <= distance_up_left) return static_cast<uint8_t>(left);
  if (distance_up <= distance_up_left) return static_cast<uint8_t>(up);
  return static_cast<uint8_t>(up_left);
}

std::vector<uint8_t> apply_tiff_predictor(const std::vector<uint8_t>& data, size_t row_length,
                                          size_t bytes_per_pixel) {
  // Data that is not a whole number of rows gives an empty result.
  if (data.size() % row_length != 0) return {};
  std::vector<uint8_t> out = data;
  // Works on a copy, so the byte `bytes_per_pixel` back in the same row is already decoded when it
  // is added. Each row's first pixel stays as stored.
  for (size_t row = 0; row < out.size(); row += row_length) {
    uint8_t* bytes = out.data() + row;
    for (size_t i = bytes_per_pixel; i < row_length; ++i) {
      bytes[i] = static_cast<uint8_t>(bytes[i] + bytes[i - bytes_per_pixel]);
    }
  }
  return out;
}

std::vector<uint8_t> apply_png_predictor(const std::vector<uint8_t>& data, size_t row_length,
                                         size_t bytes_per_pixel) {
  // Each stored row starts with one byte that names its filter type. With a row_length of 3, 8
  // bytes of data form 2 rows of 4 bytes each.
  const size_t stride = row_length + 1;
  if (data.size() % stride != 0) return {};
  const size_t rows = data.size() / stride;
  std::vector<uint8_t> out(rows * row_length);
  const std::vector<uint8_t> zero_row(row_length, 0);
  for (size_t row = 0; row < rows; ++row) {
    const uint8_t type = data[row * stride];
    const uint8_t* in = data.data() + row * stride + 1;
    uint8_t* cur = out.data() + row * row_length;
    // The row above is the previous decoded output row. The first row uses zeros.
    const uint8_t* up = row == 0 ? zero_row.data() : cur - row_length;
    switch (type) {
      case 0:
        for (size_t i = 0; i < row_length; ++i) cur[i] = in[i];
        break;
      case 1:
        for (size_t i = 0; i < row_length; ++i) {
          const uint8_t left = i >= bytes_per_pixel ? cur[i - bytes_per_pixel] : 0;
          cur[i] = static_cast<uint8_t>(in[i] + left);
        }
        break;
      case 2:
        for (size_t i = 0; i < row_length; ++i) cur[i] = static_cast<uint8_t>(in[i] + up[i]);
        break;
      case 3:
        for (size_t i = 0; i < row_length; ++i) {
          // The sum is formed in int, so left + up never wraps at 8 bits before halving. For 200
          // and 100 the result is 150.
          const int left = i >= bytes_per_pixel ? cur[i - bytes_per_pixel] : 0;
          cur[i] = static_cast<uint8_t>(in[i] + ((left + up[i]) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < row_length; ++i) {
          const bool has_left = i >= bytes_per_pixel;
          const int left = has_left ? cur[i - bytes_per_pixel] : 0;
          const int up_left = has_left ? up[i - bytes_per_pixel] : 0;
          cur[i] = static_cast<uint8_t>(in[i] + paeth_predictor(left, up[i], up_left));
        }
        break;
      // An unknown filter type makes the whole result empty.
      default:
        return {};
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> ascii_hex_decode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() / 2 + 1);
  int high = -1;
  for (uint8_t c : data) {
    // '>' ends the data. Characters that are not hex digits are skipped, so white space may split
    // a pair.
    if (c == '>') break;
    const int digit = hex_digit_value(c);
    if (digit < 0) continue;  // whitespace and any other character
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<uint8_t>((high << 4) | digit));
      high = -1;
    }
  }
  // An odd final digit counts as if followed by 0, so "7" gives 0x70.
  if (high >= 0) out.push_back(static_cast<uint8_t>(high << 4));
  return out;
}

std::vector<uint8_t> ascii85_decode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() / 5 * 4 + 4);
  size_t pos = 0;
  // A leading "<~" is optional, and '~' ends the data.
  if (data.size() >= 2 && data[0] == '<' && data[1] == '~') pos = 2;
  uint32_t digits[5];
  int count = 0;
  for (; pos < data.size(); ++pos) {
    const uint8_t c = data[pos];
    if (is_c_space(c)) continue;
    if (c == '~') break;
    if (c == 'z') {
      // 'z' stands for four zero bytes only between groups. Inside a group it makes the result
      // empty.
      if (count != 0) return {};
      ascii85_emit_group(0, 4, out);
      continue;
    }
    // Characters outside '!' to 'u' are skipped.
    if (c < '!' || c > 'u') continue;
    digits[count++] = static_cast<uint32_t>(c - '!');
    if (count == 5) {
      ascii85_emit_group(ascii85_group_value(digits), 4, out);
      count = 0;
    }
  }
  // One leftover digit can encode no byte, so the result is empty.
  if (count == 1) return {};
  if (count > 1) {
    // A partial group of n digits is padded with 'u' (84) and yields n - 1 bytes. For example, 2
    // digits give 1 byte.
    for (int i = count; i < 5; ++i) digits[i] = 84;
    ascii85_emit_group(ascii85_group_value(digits), count - 1, out);
  }
  return out;
}

std::vector<uint8_t> run_length_decode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < data.size()) {
    // A length of 0 to 127 copies the next length + 1 bytes. A length of 129 to 255 repeats the
    // next byte 257 - length times, so 254 gives 3 copies. A length of 128 ends the data.
    const unsigned length = data[pos++];
    if (length == 128) break;
    if (length < 128) {
      const size_t count = length + 1;
      // A literal run or repeat that is cut short makes the result empty. The subtraction cannot
      // wrap, because pos is at most data.size().
      if (data.size() - pos < count) return {};
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                 data.begin() + static_cast<std::ptrdiff_t>(pos + count));
      pos += count;
    } else {
      if (pos >= data.size()) return {};
      out.insert(out.end(), 257 - length, data[pos++]);
    }
  }
  return out;
}

std::vector<uint8_t> lzw_decode(const std::vector<uint8_t>& data, int early_change) {
  // The table takes 4096 x 6 = 24576 bytes and is allocated on the heap.
  auto table = std::make_unique<ZelLzwTable>();
  lzw_reset_table(*table);
  std::vector<uint8_t> out;
  out.reserve(data.size() * 2);
  int next_code = kLzwFirstFreeCode;
  int width = 9;
  int previous = -1;
  const uint64_t total_bits = static_cast<uint64_t>(data.size()) * 8;
  uint64_t bit_position = 0;
  for (;;) {
    // When fewer than `width` bits remain, the output so far is returned, so an end code is not
    // required.
    if (total_bits - bit_position < static_cast<uint64_t>(width)) return out;
    int code = 0;
    // Codes are read most significant bit first and may cross byte boundaries.
    for (int i = 0; i < width; ++i, ++bit_position) {
      const uint8_t byte = data[static_cast<size_t>(bit_position >> 3)];
      code = (code << 1) | ((byte >> (7 - (bit_position & 7))) & 1);
    }
    if (code == kLzwClearCode) {
      lzw_reset_table(*table);
      next_code = kLzwFirstFreeCode;
      width = 9;
      // Setting previous to -1 means the first code after a clear defines no new entry.
      previous = -1;
      continue;
    }
    if (code == kLzwEndCode) return out;

    uint8_t first;
    if (code < next_code) {
      if (table->length[code] == 0) return {};
      first = table->first_byte[code];
      lzw_append_entry(*table, code, out);
    } else if (code == next_code && previous >= 0) {
      // The string being defined right now: the previous one plus its own first byte.
      first = table->first_byte[previous];
      lzw_append_entry(*table, previous, out);
      out.push_back(first);
    } else {
      return {};
    }

    // Each code after the first defines the previous string plus the first byte of the current
    // one. Once all 4096 entries exist, nothing more is added and the width stays at 12.
    if (previous >= 0 && next_code < kLzwTableSize) {
      table->prefix[next_code] = static_cast<uint16_t>(previous);
      table->last_byte[next_code] = first;
      table->first_byte[next_code] = table->first_byte[previous];
      table->length[next_code] = static_cast<uint16_t>(table->length[previous] + 1);
      ++next_code;
      // With an early_change of 1, codes widen to 10 bits when next_code reaches 511. With 0, they
      // widen at 512.
      if (width < kLzwMaxWidth && next_code == (1 << width) - early_change) ++width;
    }
    previous = code;
  }
}

std::vector<uint8_t> apply_predictor(const std::vector<uint8_t>& data, const ZelDecodeParams& params) {
  // A Predictor below 2 returns the data unchanged.
  if (params.Predictor < 2) return data;
  // Row sizes in 64 bits: Colors x BitsPerComponent x Columns may not fit in 32.
  const int64_t bits_per_pixel = static_cast<int64_t>(params.Colors) * params.BitsPerComponent;
  int64_t bits_per_row;
  if (!multiply_within_int64(bits_per_pixel, params.Columns, bits_per_row) ||
      bits_per_row > INT64_MAX - 7) {
    return {};
  }
  // Rows round up to whole bytes. Colors 3, BitsPerComponent 8 and Columns 100 give 2400 bits, so
  // a row_length of 300 and 3 bytes per pixel. A single 1-bit sample still counts as one byte per
  // pixel.
  const int64_t row_length = (bits_per_row + 7) / 8;
  int64_t bytes_per_pixel = (bits_per_pixel + 7) / 8;
  if (bytes_per_pixel < 1) bytes_per_pixel = 1;
  // A zero or negative Columns, or a negative product, gives no row and an empty result.
  if (row_length <= 0) return {};

  const bool tiff = params.Predictor == 2;
  const bool png = params.Predictor >= 10 && params.Predictor <= 15;
  // Predictor values other than 2 and 10 to 15 leave the data unchanged.
  if (!tiff && !png) return data;
  // A row longer than the data cannot make a whole number of rows; this also
  // keeps the sizes below within size_t where that is 32 bits.
  if (static_cast<uint64_t>(row_length) >= static_cast<uint64_t>(data.size()) + (tiff ? 1 : 0)) {
    return {};
  }
  // Caps the pixel step at the row length, so the left neighbour is always looked up inside the
  // same row.
  const size_t bpp = static_cast<uint64_t>(bytes_per_pixel) > static_cast<uint64_t>(row_length)
                         ? static_cast<size_t>(row_length)
                         : static_cast<size_t>(bytes_per_pixel);
  if (tiff) return apply_tiff_predictor(data, static_cast<size_t>(row_length), bpp);
  return apply_png_predictor(data, static_cast<size_t>(row_length), bpp);
}

}  // namespace ZelExtract
