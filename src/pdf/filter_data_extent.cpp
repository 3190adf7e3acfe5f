// The end of a filter's data found by following its encoding without
// keeping what it decodes to.
#include "pdf/filter_data_extent.h"

#include <climits>
#include <cstdint>

#include "pdf/dict_text.h"
#include "pdf/zlib_extent.h"

namespace ZelExtract {

namespace {

// A number's whole part as an int; 0 for any other text and for a number
// beyond the int range.
int whole_number_or_zero(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits_start = i;
  int64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Once the value passes INT_MAX + 1 it is pinned at INT_MAX + 2, so multiplying by 10 can
    // never overflow int64_t. INT_MAX + 1 itself is kept, so "-2147483648" still comes out as
    // INT_MIN.
    if (value > int64_t{INT_MAX} + 1) overflow = true, value = int64_t{INT_MAX} + 2;
  }
  // Digits after the point also count, so ".5" gives 0 and "3." gives 3, while "+" or "." alone
  // gives 0.
  bool any_digit = i > digits_start;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) any_digit = true;
  }
  // Any byte left over gives 0, so "12abc" and the empty string both give 0.
  if (i != text.size() || !any_digit || overflow) return 0;
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

int parameter(const ParsedDict& entries, std::string_view key, int default_value) {
  const auto it = entries.find(key);
  // A key that is present but does not hold a number gives 0, not the default.
  return it == entries.end() ? default_value : whole_number_or_zero(it->second);
}

// Decoders with a predictor refuse parameters that give no row, or rows too
// long to count in an int.
bool predictor_parameters_accepted(const FilterExtentParams& params) {
  // Only predictor 2 and predictors 10 and up describe rows, so predictor 1, or 3 to 9, is
  // accepted whatever the other parameters hold.
  if (params.predictor != 2 && params.predictor < 10) return true;
  if (params.colors < 1 || params.bits_per_component < 1 || params.columns < 1) return false;
  // The limit is 2^31 - 8. For example, 4 colours of 8 bits over 2^26 columns make 2^31 bits a
  // row, which is refused.
  constexpr int64_t kLimit = int64_t{INT_MAX} - 7;
  const int64_t bits_per_pixel = int64_t{params.colors} * params.bits_per_component;
  return bits_per_pixel <= kLimit && bits_per_pixel * params.columns <= kLimit;
}

FilterDataExtent ended_at(size_t length) { return {length, length}; }
FilterDataExtent failed_after(size_t read) { return {std::nullopt, read}; }

FilterDataExtent ascii_hex_extent(const uint8_t* data, size_t size) {
  // Every byte before the first '>' is passed over, whether or not it is a hex digit.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '>') return ended_at(i + 1);
  }
  return failed_after(size);
}

FilterDataExtent ascii85_extent(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 'z' || (c >= '!' && c <= 'u')) continue;
    // A '~' that is not followed by '>' ends the data after the '~' alone, through the next line.
    if (c == '~' && i + 1 < size && data[i + 1] == '>') return ended_at(i + 2);
    return ended_at(i + 1);
  }
  return failed_after(size);
}

FilterDataExtent run_length_extent(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    // Length bytes 0 to 127 copy length + 1 bytes, and 129 to 255 repeat a single byte. For 02 'a'
    // 'b' 'c' 80, the run of 3 ends at index 4 and the 80 gives a length of 5.
    const unsigned length = data[i++];
    if (length == 128) return ended_at(i);
    const size_t run = length < 128 ? length + 1 : 1;
    // A run cut short by the end of the data is a failure that reads all of it.
    if (size - i < run) break;
    i += run;
  }
  return failed_after(size);
}

FilterDataExtent lzw_extent(const uint8_t* data, size_t size, int early_change) {
  constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096, kMaxWidth = 12;
  const uint64_t total_bits = static_cast<uint64_t>(size) * 8;
  uint64_t bit = 0;
  int width = 9;
  int next_code = kFirstFree;
  bool has_previous = false;
  bool gave_bytes = false;
  while (total_bits - bit >= static_cast<uint64_t>(width)) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) {
      // Codes are read most significant bit first and may span byte boundaries.
      code = code << 1 | ((data[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    // A clear code resets the width and the table, and gives no byte of output.
    if (code == kClear) {
      width = 9;
      next_code = kFirstFree;
      has_previous = false;
      continue;
    }
    // The bits read so far are rounded up to whole bytes: two 9-bit codes make 18 bits, which is 3
    // bytes.
    const size_t read = static_cast<size_t>((bit + 7) >> 3);
    if (code == kEnd) return gave_bytes ? ended_at(read) : failed_after(read);
    if (code >= kFirstFree && !has_previous) return failed_after(read);
    gave_bytes = true;
    // After the first code since the start or the last clear, each code adds one table entry, up
    // to 4096 entries.
    if (has_previous && next_code < kTableSize) {
      ++next_code;
      // With early change 1 the width becomes 10 when next_code reaches 511; with early change 0
      // it waits until 512.
      if (width < kMaxWidth && next_code == (1 << width) - early_change) ++width;
    }
    has_previous = true;
  }
  return failed_after(size);
}

}  // namespace

FilterExtentParams read_filter_extent_params(std::string_view dictionary_text) {
  const ParsedDict entries = parse_dict_entries(dictionary_text);
  FilterExtentParams params;
  params.predictor = parameter(entries, "Predictor", params.predictor);
  params.colors = parameter(entries, "Colors", params.colors);
  params.bits_per_component =
      parameter(entries, "BitsPerComponent", parameter(entries, "BPC", params.bits_per_component));
  params.columns = parameter(entries, "Columns", params.columns);
  // Any nonzero value, such as 5, becomes 1.
  params.early_change = parameter(entries, "EarlyChange", params.early_change) != 0 ? 1 : 0;
  return params;
}

FilterDataExtent filter_data_extent(std::string_view filter, const FilterExtentParams& params, const uint8_t* data,
                                    size_t size) {
  // Null data with a nonzero size gives no length and reads nothing.
  if (data == nullptr && size != 0) return {};
  if (filter == "ASCIIHexDecode") return ascii_hex_extent(data, size);
  if (filter == "ASCII85Decode") return ascii85_extent(data, size);
  if (filter == "RunLengthDecode") return run_length_extent(data, size);
  if (filter == "FlateDecode" || filter == "LZWDecode") {
    if (!predictor_parameters_accepted(params)) return {};
    if (filter == "LZWDecode") return lzw_extent(data, size, params.early_change);
    const std::optional<size_t> length = zlib_stream_extent(data, size);
    if (!length) return failed_after(size);
    // A preset dictionary stops zlib after the header, whatever the four
    // bytes of its identifier hold.
    return {length, *length == 0 ? size_t{2} : *length};
  }
  // Any other name, including an abbreviation such as "Fl", gives no length and reads nothing.
  return {};
}

}  // namespace ZelExtract
