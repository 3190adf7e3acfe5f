// Where the data of an inline image's first filter ends: each decoder's own
// end, and none where the decoder fails (renderers then look for the image's
// end as if they had not decoded it).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf/filter_data_extent.h"

using namespace ZelExtract;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes zlib_stored(const std::string& text) {
  Bytes out(text.size() + 64);
  uLongf size = out.size();
  EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 0), Z_OK);
  out.resize(size);
  return out;
}

Bytes first_bytes(Bytes data, size_t count) {
  data.resize(count);
  return data;
}

// LZW codes written with the widths a decoder reads them at: 9 bits, one
// more each time the next table entry reaches 511, 1023 or 2047 (a code
// earlier with early change 1), at most 12; a clear code starts again.
struct LzwWriter {
  explicit LzwWriter(int early_change = 1) : early_change(early_change) {}
  Bytes bytes;
  uint64_t bits = 0;
  int early_change;
  int width = 9;
  int next = 258;
  bool previous = false;

  LzwWriter& code(int c) {
    for (int i = width - 1; i >= 0; --i, ++bits) {
      if (bits % 8 == 0) bytes.push_back(0);
      bytes.back() |= static_cast<uint8_t>(((c >> i) & 1) << (7 - bits % 8));
    }
    if (c == 256) {
      width = 9, next = 258, previous = false;
    } else if (c != 257) {
      if (previous && next < 4096 && ++next == (1 << width) - early_change && width < 12) ++width;
      previous = true;
    }
    return *this;
  }
  LzwWriter& literals(const std::string& text) {
    for (unsigned char ch : text) code(ch);
    return *this;
  }
};

// A clear code, 302 literals and the end-of-data code: the codes cross from
// 9 to 10 bits one code later without early change, and the data ends in
// byte 349 with it, in byte 348 without.
Bytes lzw_across_a_width_change(int early) {
  LzwWriter w(early);
  w.code(256);
  for (int i = 0; i < 302; ++i) w.code('a' + i % 26);
  w.code(257);
  return w.bytes;
}

struct ExtentCase {
  const char* name;
  const char* filter;
  std::string params;  // /DecodeParms dictionary text
  Bytes data;
  std::optional<size_t> extent;
};

class FilterDataExtents : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(FilterDataExtents, IsWhereTheDecoderStops) {
  const ExtentCase& c = GetParam();
  const FilterDataExtent extent =
      filter_data_extent(c.filter, read_filter_extent_params(c.params), c.data.data(), c.data.size());
  EXPECT_EQ(extent.length, c.extent);
  if (c.extent) {
    EXPECT_EQ(extent.read, *c.extent);
  }
}

const Bytes kAfter = bytes_of(" EI Q");

INSTANTIATE_TEST_SUITE_P(
    Table, FilterDataExtents,
    ::testing::Values(
        // ASCIIHex: through the first ">", whatever comes before it.
        ExtentCase{"hex", "ASCIIHexDecode", "", bytes_of("41 42>") + kAfter, 6},
        ExtentCase{"hex_holding_ei", "ASCIIHexDecode", "", bytes_of("41 EI (42>") + kAfter, 10},
        ExtentCase{"hex_empty", "ASCIIHexDecode", "", bytes_of(">") + kAfter, 1},
        ExtentCase{"hex_without_end", "ASCIIHexDecode", "", bytes_of("41 42 EI Q"), std::nullopt},
        // ASCII85: through "~" and a ">" after it, or through the first byte
        // that is no digit, "z" or white space (NUL and FF are not).
        ExtentCase{"a85", "ASCII85Decode", "", bytes_of("!!*-'~>") + kAfter, 7},
        ExtentCase{"a85_holding_ei", "ASCII85Decode", "", bytes_of("!!*-' EI (\"9eu~>") + kAfter, 16},
        ExtentCase{"a85_tilde_alone", "ASCII85Decode", "", bytes_of("!!*-'~x") + kAfter, 6},
        ExtentCase{"a85_z_and_white_space", "ASCII85Decode", "", bytes_of("!z\t\r\n z!!~>") + kAfter, 11},
        ExtentCase{"a85_other_byte", "ASCII85Decode", "", bytes_of("!!*v") + kAfter, 4},
        // "<" is a digit: a "<~" first ends the data at once.
        ExtentCase{"a85_start_marker", "ASCII85Decode", "", bytes_of("<~!!~>") + kAfter, 2},
        ExtentCase{"a85_nul", "ASCII85Decode", "", Bytes{'!', '!', 0} + kAfter, 3},
        ExtentCase{"a85_form_feed", "ASCII85Decode", "", bytes_of("!!\f") + kAfter, 3},
        ExtentCase{"a85_without_end", "ASCII85Decode", "", bytes_of("!!*-'EIQ"), std::nullopt},
        // RunLength: through the end-of-data byte; a run cut short, or no
        // end, fails.
        ExtentCase{"run_length", "RunLengthDecode", "", Bytes{7} + bytes_of("abcdefgh") + Bytes{128} + kAfter, 10},
        ExtentCase{"run_length_holding_ei", "RunLengthDecode", "",
                   Bytes{6} + bytes_of(" EI (ab") + Bytes{250, 'x', 128} + kAfter, 11},
        ExtentCase{"run_length_longer_than_the_image", "RunLengthDecode", "", Bytes{120} + Bytes(121, 'a') + Bytes{128},
                   123},
        ExtentCase{"run_length_end_first", "RunLengthDecode", "", Bytes{128} + kAfter, 1},
        ExtentCase{"run_length_literal_cut_short", "RunLengthDecode", "", Bytes{20} + bytes_of("ab"), std::nullopt},
        ExtentCase{"run_length_repeat_cut_short", "RunLengthDecode", "", Bytes{0, 'a', 200}, std::nullopt},
        ExtentCase{"run_length_without_end", "RunLengthDecode", "", Bytes{0, 'a'}, std::nullopt},
        // LZW: through the end-of-data code, in whole bytes.
        ExtentCase{"lzw", "LZWDecode", "", LzwWriter().code(256).literals("abcdef").code(257).bytes + kAfter, 9},
        ExtentCase{"lzw_without_clear_code", "LZWDecode", "", LzwWriter().literals("abcdefg").code(257).bytes, 9},
        ExtentCase{"lzw_code_past_the_table", "LZWDecode", "",
                   LzwWriter().code(256).literals("abcdef").code(500).code(257).bytes + kAfter, 11},
        ExtentCase{"lzw_early_change_1", "LZWDecode", "", lzw_across_a_width_change(1), 349},
        ExtentCase{"lzw_early_change_0", "LZWDecode", "<< /EarlyChange 0 >>", lzw_across_a_width_change(0), 348},
        ExtentCase{"lzw_early_change_read_as_1", "LZWDecode", "", lzw_across_a_width_change(0), std::nullopt},
        ExtentCase{"lzw_table_entry_after_a_clear_code", "LZWDecode", "",
                   LzwWriter().code(256).literals("ab").code(256).code(258).code(257).bytes, std::nullopt},
        ExtentCase{"lzw_no_byte", "LZWDecode", "", LzwWriter().code(256).code(257).bytes, std::nullopt},
        ExtentCase{"lzw_without_end", "LZWDecode", "", LzwWriter().code(256).literals("abc").bytes, std::nullopt},
        // Flate: where zlib stops (pdf/zlib_extent.h).
        ExtentCase{"flate", "FlateDecode", "", zlib_stored("a EI (b") + kAfter, 18},
        ExtentCase{"flate_cut_short", "FlateDecode", "", first_bytes(zlib_stored("a EI (b"), 16), std::nullopt},
        // Predictor parameters that decoders refuse make Flate and LZW fail.
        ExtentCase{"png_predictor", "FlateDecode", "<< /Predictor 12 /Colors 3 /Columns 5 >>",
                   zlib_stored("a EI (b") + kAfter, 18},
        ExtentCase{"png_predictor_without_colours", "FlateDecode", "<< /Predictor 12 /Colors 0 >>",
                   zlib_stored("a EI (b") + kAfter, std::nullopt},
        ExtentCase{"tiff_predictor_without_columns", "FlateDecode", "<< /Predictor 2 /Columns 0.9 >>",
                   zlib_stored("a EI (b") + kAfter, std::nullopt},
        ExtentCase{"no_predictor_parameters_unused", "FlateDecode", "<< /Predictor 9 /Colors 0 >>",
                   zlib_stored("a EI (b") + kAfter, 18},
        ExtentCase{"rows_of_2_to_the_31_minus_8_bits", "FlateDecode",
                   "<< /Predictor 15 /BitsPerComponent 8 /Columns 268435455 >>", zlib_stored("a") + kAfter, 12},
        ExtentCase{"rows_of_2_to_the_31_bits", "FlateDecode", "<< /Predictor 15 /BPC 8 /Columns 268435456 >>",
                   zlib_stored("a") + kAfter, std::nullopt},
        ExtentCase{"lzw_refused_predictor", "LZWDecode", "<< /Predictor 10 /BitsPerComponent -8 >>",
                   LzwWriter().code(256).literals("abcdef").code(257).bytes + kAfter, std::nullopt},
        ExtentCase{"hex_has_no_predictor", "ASCIIHexDecode", "<< /Predictor 12 /Colors 0 >>", bytes_of("41>"), 3},
        // Filters no decoder here reads: image codecs and unknown names
        // (abbreviations are expanded by the caller).
        ExtentCase{"dct", "DCTDecode", "", Bytes{0xFF, 0xD8, 0xFF, 0xD9} + kAfter, std::nullopt},
        ExtentCase{"ccitt", "CCITTFaxDecode", "", bytes_of("abc") + kAfter, std::nullopt},
        ExtentCase{"jbig2", "JBIG2Decode", "", bytes_of("abc") + kAfter, std::nullopt},
        ExtentCase{"abbreviation", "AHx", "", bytes_of("41>") + kAfter, std::nullopt},
        ExtentCase{"nothing", "ASCIIHexDecode", "", Bytes{}, std::nullopt}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

// Where the decoder fails, how far it read: all of the data when the data
// ends first, through the code that fails LZW, nothing when the filter or
// its parameters are refused.
TEST(FilterDataExtents, ReadsUpToItsFailure) {
  const auto read = [](const char* filter, const std::string& params, const Bytes& data) {
    const FilterDataExtent extent =
        filter_data_extent(filter, read_filter_extent_params(params), data.data(), data.size());
    EXPECT_FALSE(extent.length) << filter;
    return extent.read;
  };
  EXPECT_EQ(read("ASCIIHexDecode", "", bytes_of("41 42 EI Q")), 10u);
  EXPECT_EQ(read("ASCII85Decode", "", bytes_of("!!*-'EIQ")), 8u);
  EXPECT_EQ(read("RunLengthDecode", "", Bytes{20, 'a', 'b'}), 3u);
  EXPECT_EQ(read("FlateDecode", "", first_bytes(zlib_stored("a EI (b"), 16)), 16u);
  EXPECT_EQ(read("LZWDecode", "", LzwWriter().code(256).literals("abcdef").code(256).code(300).bytes + kAfter), 11u);
  EXPECT_EQ(read("LZWDecode", "", LzwWriter().code(256).code(257).bytes + kAfter), 3u);
  EXPECT_EQ(read("LZWDecode", "", LzwWriter().code(256).literals("abc").bytes), 5u);
  EXPECT_EQ(read("FlateDecode", "<< /Predictor 2 /Colors 0 >>", zlib_stored("a") + kAfter), 0u);
  EXPECT_EQ(read("DCTDecode", "", Bytes{0xFF, 0xD8} + kAfter), 0u);
  // A preset dictionary: zlib needs its header and four bytes more,
  // whatever they hold.
  const FilterDataExtent dictionary = filter_data_extent("FlateDecode", {}, Bytes{0x78, 0xBB, 1, 2, 3, 4}.data(), 6);
  EXPECT_EQ(dictionary.length, 0u);
  EXPECT_EQ(dictionary.read, 2u);
}

struct ParamsCase {
  const char* name;
  std::string text;
  FilterExtentParams params;
};

class FilterExtentParamsRead : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(FilterExtentParamsRead, AsDecodersReadThem) {
  const FilterExtentParams read = read_filter_extent_params(GetParam().text);
  const FilterExtentParams& want = GetParam().params;
  EXPECT_EQ(read.predictor, want.predictor);
  EXPECT_EQ(read.colors, want.colors);
  EXPECT_EQ(read.bits_per_component, want.bits_per_component);
  EXPECT_EQ(read.columns, want.columns);
  EXPECT_EQ(read.early_change, want.early_change);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterExtentParamsRead,
    ::testing::Values(
        ParamsCase{"defaults", "", {1, 1, 8, 1, 1}},
        ParamsCase{"every_key", "<< /Predictor 12 /Colors 3 /BitsPerComponent 16 /Columns 7 /EarlyChange 0 >>",
                   {12, 3, 16, 7, 0}},
        ParamsCase{"whole_parts", "<< /Predictor 12.7 /Colors 1.6 /Columns 0.99 /BitsPerComponent -0.5 >>",
                   {12, 1, 0, 0, 1}},
        ParamsCase{"last_value_of_a_key", "<< /Colors 0 /Colors 2 >>", {1, 2, 8, 1, 1}},
        ParamsCase{"full_name_before_abbreviation", "<< /BitsPerComponent 4 /BPC 2 >>", {1, 1, 4, 1, 1}},
        ParamsCase{"abbreviation_alone", "<< /BPC 2 >>", {1, 1, 2, 1, 1}},
        ParamsCase{"other_values_are_0", "<< /Colors (3) /Columns /X /Predictor [12] >>", {0, 0, 8, 0, 1}},
        ParamsCase{"beyond_int", "<< /Colors 2147483648 /Columns -2147483648 >>", {1, 0, 8, INT32_MIN, 1}},
        ParamsCase{"early_change_not_0_is_1", "<< /EarlyChange 2 >>", {1, 1, 8, 1, 1}}),
    [](const ::testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.name); });

}  // namespace
