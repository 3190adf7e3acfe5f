// Where an inline image ends, and the data length its dictionary implies:
// one rule for text extraction's lexer and the redaction tokenizer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "content/content_lexer.h"
#include "content/inline_image.h"
#include "redact/tokens/tokenizer.h"
#include "deflate_fixture.h"

using namespace ZelExtract;
using zeltest::zlib_stored;
using zeltest::zlib_stored_block;

namespace {

// The content in a heap block of exactly its size, so that a read past the
// end of the range is a real out-of-bounds read.
struct Range {
  std::unique_ptr<uint8_t[]> data;
  size_t size;
  explicit Range(std::string_view s) : data(new uint8_t[s.empty() ? 1 : s.size()]), size(s.size()) {
    if (!s.empty()) std::memcpy(data.get(), s.data(), s.size());
  }
  const uint8_t* begin() const { return data.get(); }
  const uint8_t* end() const { return data.get() + size; }
};

// Resource colour spaces of the tests: /Cs3 has three components, /Cs4
// four, /Bad none known; /G names four too, which the abbreviation /G for
// DeviceGray does not see.
ZelColorSpaceMap test_spaces() {
  ZelColorSpaceMap spaces;
  spaces["Cs3"] = init_colorspace_def(kColorSpaceRGB, 3);
  spaces["Cs4"] = init_colorspace_def(kColorSpaceCMYK, 4);
  spaces["Bad"] = ZelColorSpaceDef{};
  spaces["G"] = init_colorspace_def(kColorSpaceCMYK, 4);
  return spaces;
}

struct EndCase {
  const char* name;
  std::string after_bi;  // the content from just after "BI"
  std::string rest;      // what follows the image's end
};

class InlineImageEnds : public ::testing::TestWithParam<EndCase> {};

// Both readers end the image at the same place.
TEST_P(InlineImageEnds, BothReadersEndItAtTheSamePlace) {
  const EndCase& c = GetParam();
  const std::string content = "BI" + c.after_bi;
  Range r(content);
  const ZelColorSpaceMap spaces = test_spaces();

  const size_t end = inline_image_end(r.begin(), r.size, 2, inline_image_spaces_of(&spaces));
  EXPECT_EQ(content.substr(end), c.rest);
  EXPECT_EQ(find_inline_image_end(r.begin(), r.end(), 2, inline_image_spaces_of(&spaces)), end);
  int pos = 2;
  skip_inline_image(r.begin(), r.end(), pos, &spaces);
  EXPECT_EQ(static_cast<size_t>(pos), end);
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string without_checksum(const std::string& stream) { return stream.substr(0, stream.size() - 4); }

// LZW data: a clear code, the 9-bit codes of the bytes "AA\x04\xA9H\x14AAAAAA"
// and the end-of-data code, which happen to spell " EI (" in bytes 3 to 7.
const std::string kLzwHoldingEi = bytes({0x80, 0x10, 0x48, 0x20, 0x45, 0x49, 0x20, 0x28, 0x41, 0x20, 0x90, 0x48, 0x24,
                                         0x12, 0x0C, 0x04});

INSTANTIATE_TEST_SUITE_P(
    Table, InlineImageEnds,
    ::testing::Values(
        // Unfiltered data of a known length is data whatever it holds.
        // After the data, "EI" ends the image only as a word outside the
        // objects renderers read there (each row as PDFium reads it).
        EndCase{"ei_after_a_delimiter", " /W 1 /H 1 /BPC 8 /CS /G ID x)EI Q", " Q"},
        EndCase{"ei_after_0x80", " /W 1 /H 1 /BPC 8 /CS /G ID x\x80" "EI Q", " Q"},
        EndCase{"ei_before_a_string", " /W 1 /H 1 /BPC 8 /CS /G ID x EI(s) Q", "(s) Q"},
        EndCase{"ei_inside_a_word_is_none", " /W 1 /H 1 /BPC 8 /CS /G ID x aEI EIb EI Q", " Q"},
        EndCase{"ei_inside_a_string", " /W 1 /H 1 /BPC 8 /CS /G ID x (a EI b) EI Q", " Q"},
        EndCase{"ei_inside_a_hex_string", " /W 1 /H 1 /BPC 8 /CS /G ID x <45 EI> EI Q", " Q"},
        EndCase{"ei_inside_a_comment", " /W 1 /H 1 /BPC 8 /CS /G ID x % EI\nEI Q", " Q"},
        EndCase{"ei_as_a_name", " /W 1 /H 1 /BPC 8 /CS /G ID x /EI EI Q", " Q"},
        EndCase{"ei_inside_an_array", " /W 1 /H 1 /BPC 8 /CS /G ID x [1 EI] EI Q", " Q"},
        EndCase{"an_array_in_an_array_ends_both", " /W 1 /H 1 /BPC 8 /CS /G ID x [1 [2] EI ] EI Q", " ] EI Q"},
        EndCase{"ei_as_a_dictionary_key_fails_it", " /W 1 /H 1 /BPC 8 /CS /G ID x << EI q >> EI Q", " Q"},
        EndCase{"a_dictionary_in_a_dictionary_fails_both", " /W 1 /H 1 /BPC 8 /CS /G ID x << /A << /B EI >> EI q >> EI Q",
                " q >> EI Q"},
        EndCase{"a_dictionary_fails_at_a_bracket", " /W 1 /H 1 /BPC 8 /CS /G ID x [ << /A ] >> EI q ] EI Q", " q ] EI Q"},
        EndCase{"a_string_that_never_closes", " /W 1 /H 1 /BPC 8 /CS /G ID x ( EI Q", ""},
        EndCase{"known_length_skips_ei_between_spaces", " /W 8 /H 1 /BPC 8 /CS /G ID a EI (bc EI Q", " Q"},
        EndCase{"known_length_rows_of_several", " /W 2 /H 3 /BPC 8 /CS /G ID  EI EI EI Q", " Q"},
        EndCase{"known_length_ei_right_after_the_data", " /W 2 /H 1 /BPC 8 /CS /G ID abEI Q", " Q"},
        EndCase{"known_length_ei_after_white_space", " /W 2 /H 1 /BPC 8 /CS /G ID ab\n\nEI Q", " Q"},
        EndCase{"known_length_past_the_end", " /W 90 /H 1 /BPC 8 /CS /G ID ab EI Q", ""},
        EndCase{"full_key_names", " /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray ID a EI EI Q",
                " Q"},
        EndCase{"rgb_three_components", " /W 2 /H 1 /BPC 8 /CS /RGB ID a EI Q EI Q", " Q"},
        EndCase{"cmyk_four_components", " /W 2 /H 1 /BPC 8 /CS /CMYK ID a EI Q  EI Q", " Q"},
        EndCase{"rows_padded_to_bytes", " /W 9 /H 2 /BPC 1 /CS /G ID  EI EI Q", " Q"},
        EndCase{"sixteen_bits", " /W 2 /H 1 /BPC 16 /CS /G ID  EI EI Q", " Q"},
        EndCase{"image_mask_one_bit", " /W 12 /H 2 /IM true /BPC 8 ID  EI EI Q", " Q"},
        EndCase{"image_mask_with_a_colour_space_is_not_sized", " /W 12 /H 2 /IM true /CS /G ID  EI EI Q",
                " EI Q"},
        EndCase{"indexed_name_one_component", " /W 4 /H 1 /BPC 8 /CS /I ID a EI EI Q", " Q"},
        EndCase{"indexed_array_one_component",
                " /W 4 /H 1 /BPC 8 /CS [/I /RGB 1 <000000FFFFFF>] ID a EI EI Q", " Q"},
        EndCase{"device_array", " /W 2 /H 1 /BPC 8 /CS [/DeviceRGB] ID a EI Q EI Q", " Q"},
        EndCase{"resource_space", " /W 2 /H 1 /BPC 8 /CS /Cs3 ID a EI Q EI Q", " Q"},
        EndCase{"abbreviation_before_resources", " /W 4 /H 1 /BPC 8 /CS /G ID a EI Q EI Q", " Q"},
        EndCase{"the_last_value_of_a_key_counts", " /W 90 /W 4 /H 1 /BPC 8 /CS /G ID a EI EI Q", " Q"},
        EndCase{"whole_part_of_a_size", " /W 4.9 /H 1 /BPC 8 /CS /G ID a EI EI Q", " Q"},
        EndCase{"unused_keys_change_nothing", " /W 4 /H 1 /BPC 8 /CS /G /D [1 0] /DP << /K 1 >> /I true ID a EI EI Q",
                " Q"},
        // An explicit length does not count, as renderers ignore it.
        EndCase{"length_key_ignored", " /W 1 /H 1 /BPC 8 /CS /G /L 20 ID a EI b EI Q", " b EI Q"},
        // Filtered data is data as far as its first filter's decoder reads
        // it, whatever it holds.
        EndCase{"hex_holding_ei", " /W 8 /H 1 /BPC 8 /CS /G /F /AHx ID 41 EI 42> EI Q", " Q"},
        EndCase{"hex_ei_right_after_its_end", " /F /AHx ID 41 EI 42>EI Q", " Q"},
        EndCase{"a85_holding_ei", " /F /A85 ID !! EI (u~> EI Q", " Q"},
        EndCase{"a85_ended_by_another_byte", " /F /A85 ID !! EI (uvEI Q", " Q"},
        EndCase{"run_length_holding_ei", " /F /RL ID " + bytes({6}) + " EI (ab" + bytes({250, 'x', 128}) + " EI Q",
                " Q"},
        EndCase{"lzw_codes_holding_ei", " /F /LZW ID " + kLzwHoldingEi + " EI Q", " Q"},
        EndCase{"flate_holding_ei", " /F /Fl ID " + zlib_stored("a EI (b") + " EI Q", " Q"},
        EndCase{"flate_checksum_holding_ei", " /F /FlateDecode ID " + without_checksum(zlib_stored("ab")) + " EI EI Q",
                " Q"},
        EndCase{"flate_bad_data_after_ei",
                " /F /Fl ID " + bytes({0x78, 0x01}) + zlib_stored_block("a EI (b", false) + bytes({7}) + " EI Q", " Q"},
        EndCase{"flate_array", " /F [/Fl /AHx] ID " + zlib_stored("a EI (b") + " EI Q", " Q"},
        // /Filter counts before /F, /DecodeParms before /DP, wherever they
        // stand.
        EndCase{"filter_before_abbreviation", " /Filter /AHx /F /Fl ID 41 EI 42> EI Q", " Q"},
        EndCase{"abbreviation_after_filter", " /F /Fl /Filter /AHx ID 41 EI 42> EI Q", " Q"},
        EndCase{"decode_parms_before_abbreviation",
                " /F /Fl /DecodeParms << >> /DP << /Predictor 12 /Colors 0 >> ID " + zlib_stored("a EI (b") + " EI Q",
                " Q"},
        EndCase{"parameters_of_a_name_from_a_dictionary",
                " /F [/Fl] /DP << /Predictor 12 /Colors 0 >> ID " + zlib_stored("a EI (b") + " EI Q", " Q"},
        // Where the decoder fails, or nothing ends the image after the end of
        // its data, the first qualifying "EI" from the start of the data
        // ends it.
        EndCase{"hex_without_end", " /F /AHx ID 41 EI 42 EI Q", " 42 EI Q"},
        EndCase{"a85_without_end", " /F [/A85] ID a EI b EI Q", " b EI Q"},
        EndCase{"run_length_cut_short", " /F /RL ID " + bytes({20}) + " EI b EI Q", " b EI Q"},
        EndCase{"flate_cut_short", " /F /Fl ID " + bytes({0x78, 0x01, 0x01, 0xFF, 0x00, 0x00, 0xFF}) + "a EI (b EI Q",
                " (b EI Q"},
        EndCase{"flate_refused_predictor",
                " /F /Fl /DP << /Predictor 12 /Colors 0 >> ID " + zlib_stored("a EI (b") + " EI Q",
                " (b" + zlib_stored("a EI (b").substr(14) + " EI Q"},
        EndCase{"flate_parameters_of_an_array",
                " /F [/Fl] /DP [<< /Predictor 12 /Colors 0 >>] ID " + zlib_stored("a EI (b") + " EI Q",
                " (b" + zlib_stored("a EI (b").substr(14) + " EI Q"},
        EndCase{"nothing_after_the_end_of_flate_data", " /F /Fl ID " + zlib_stored("a EI (b") + " Q",
                " (b" + zlib_stored("a EI (b").substr(14) + " Q"},
        EndCase{"dct_is_not_decoded", " /F /DCT ID a EI b EI Q", " b EI Q"},
        EndCase{"unknown_filter", " /F /JPX ID a EI b EI Q", " b EI Q"},
        EndCase{"filter_as_a_string_is_not_abbreviated", " /F (AHx) ID 41 EI 42> EI Q", " 42> EI Q"},
        EndCase{"filter_in_full_as_a_string", " /F (ASCIIHexDecode) ID 41 EI 42> EI Q", " Q"},
        EndCase{"filter_array_led_by_a_word", " /F [true /AHx] ID 41 EI 42> EI Q", " 42> EI Q"},
        EndCase{"filter_number", " /F 5 ID 41 EI 42> EI Q", " 42> EI Q"},
        // Values that name no filter leave the data unfiltered.
        EndCase{"empty_filter_array", " /W 4 /H 1 /BPC 8 /CS /G /F [] ID a EI EI Q", " Q"},
        EndCase{"null_filter", " /W 4 /H 1 /BPC 8 /CS /G /F null ID a EI EI Q", " Q"},
        EndCase{"filter_array_led_by_null", " /W 4 /H 1 /BPC 8 /CS /G /F [null /AHx] ID a EI EI Q", " Q"},
        EndCase{"filter_dictionary", " /W 4 /H 1 /BPC 8 /CS /G /F << /A 1 >> ID a EI EI Q", " Q"},
        EndCase{"filter_empty_name", " /W 4 /H 1 /BPC 8 /CS /G /F / ID a EI EI Q", " Q"},
        // Where the length cannot be told, the first qualifying "EI" from
        // the start of the data ends the image.
        EndCase{"no_width", " /H 1 /BPC 8 /CS /G ID a EI b EI Q", " b EI Q"},
        EndCase{"zero_width", " /W 0 /H 1 /BPC 8 /CS /G ID a EI b EI Q", " b EI Q"},
        EndCase{"width_not_a_number", " /W (8) /H 1 /BPC 8 /CS /G ID a EI b EI Q", " b EI Q"},
        EndCase{"no_bits", " /W 8 /H 1 /CS /G ID a EI b EI Q", " b EI Q"},
        EndCase{"no_colour_space", " /W 8 /H 1 /BPC 8 ID a EI b EI Q", " b EI Q"},
        EndCase{"unknown_colour_space", " /W 8 /H 1 /BPC 8 /CS /Nope ID a EI b EI Q", " b EI Q"},
        EndCase{"resource_space_of_unknown_size", " /W 8 /H 1 /BPC 8 /CS /Bad ID a EI b EI Q", " b EI Q"},
        EndCase{"size_of_four_gigabytes", " /W 65536 /H 65536 /BPC 8 /CS /G ID a EI b EI Q", " b EI Q"},
        EndCase{"width_past_the_int_range", " /W 2147483648 /H 1 /BPC 8 /CS /G ID a EI b EI Q", " b EI Q"},
        // The qualifying "EI": after white space (NUL included) and before
        // white space, a delimiter or the end.
        EndCase{"ei_after_a_data_byte", " /F /Fl ID aEI b EI Q", " Q"},
        EndCase{"ei_before_other_bytes", " /F /Fl ID a EIb c EI Q", " Q"},
        EndCase{"ei_before_binary", " /F /Fl ID a EI" + bytes({1, 2}) + " EI Q", " Q"},
        EndCase{"ei_before_a_delimiter", " /F /Fl ID a EI/F1 1 Tf", "/F1 1 Tf"},
        EndCase{"ei_around_nul", " /F /Fl ID a" + bytes({0}) + "EI" + bytes({0}) + "Q", bytes({0}) + "Q"},
        EndCase{"ei_at_the_end", " /W 2 /H 1 /BPC 8 /CS /G ID ab EI", ""},
        EndCase{"no_qualifying_ei", " /F /Fl ID abEIc", ""},
        // One white-space byte separates "ID" from the data; after CR an LF
        // is data.
        EndCase{"cr_lf_leaves_the_lf_as_data", " /W 2 /H 1 /BPC 8 /CS /G ID\r\naEI Q", " Q"},
        EndCase{"nul_separator", " /W 2 /H 1 /BPC 8 /CS /G ID" + bytes({0}) + "abEI Q", " Q"},
        EndCase{"data_right_after_a_delimiter", " /W 2 /H 1 /BPC 8 /CS /G ID(aEI Q", " Q"},
        // A dictionary that meets another word than "ID" has no data: the
        // word is the next operator.
        EndCase{"no_id", " /W 4 /H 4 /BPC 8 /CS /G Q BT", "Q BT"},
        EndCase{"ei_without_id", " /W 4 EI\nBT", "EI\nBT"},
        EndCase{"keywords_are_values", " /IM true /D null /I false ID  EI Q", " Q"},
        EndCase{"name_holding_id", " /IDX 1 /W 1 /H 1 /BPC 8 /CS /G ID a EI Q", " Q"},
        EndCase{"stray_delimiters_skipped", " ) /W 1 ] /H 1 /BPC 8 /CS /G } ID a EI Q", " Q"},
        EndCase{"dictionary_to_the_end", " /W 1 /DP << /K 1 ID a EI Q", ""},
        EndCase{"string_to_the_end", " /W (1 ID a EI Q", ""},
        EndCase{"nothing_after_bi", "", ""}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

struct LengthCase {
  const char* name;
  std::string dictionary;
  std::optional<uint64_t> length;
};

class InlineImageLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(InlineImageLengths, AreComputedWhereTheyCanBe) {
  const ZelColorSpaceMap spaces = test_spaces();
  EXPECT_EQ(inline_image_data_length(GetParam().dictionary, inline_image_spaces_of(&spaces)), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InlineImageLengths,
    ::testing::Values(LengthCase{"gray", "/W 10 /H 3 /BPC 8 /CS /G", 30},
                      LengthCase{"rgb_rows_padded", "/W 3 /H 2 /BPC 4 /CS /RGB", 10},
                      LengthCase{"cmyk_resource", "/W 3 /H 1 /BPC 8 /CS /Cs4", 12},
                      LengthCase{"mask", "/W 10 /H 3 /IM true", 6},
                      LengthCase{"bits_of_three", "/W 10 /H 2 /BPC 3 /CS /G", 8},
                      LengthCase{"largest_row_of_bits", "/W 2147483647 /H 1 /BPC 1 /CS /G", 268435456},
                      LengthCase{"under_four_gigabytes", "/W 65536 /H 65535 /BPC 8 /CS /G", 4294901760u},
                      LengthCase{"row_bits_past_32_bits", "/W 268435456 /H 1 /BPC 8 /CS /RGB", std::nullopt},
                      LengthCase{"four_gigabytes", "/W 65536 /H 65536 /BPC 8 /CS /G", std::nullopt},
                      LengthCase{"huge_bits", "/W 1 /H 1 /BPC 2147483647 /CS /Cs4", std::nullopt},
                      LengthCase{"negative_height", "/W 1 /H -1 /BPC 8 /CS /G", std::nullopt},
                      LengthCase{"zero_bits", "/W 1 /H 1 /BPC 0 /CS /G", std::nullopt},
                      LengthCase{"filter", "/W 1 /H 1 /BPC 8 /CS /G /Filter /FlateDecode", std::nullopt},
                      LengthCase{"abbreviated_filter", "/W 1 /H 1 /BPC 8 /CS /G /F [/DCT]", std::nullopt},
                      LengthCase{"filter_naming_no_filter", "/W 2 /H 1 /BPC 8 /CS /G /F [null]", 2},
                      LengthCase{"empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// Without the resources, a colour space named from them cannot size the data.
TEST(InlineImage, ResourceSpacesNeedTheResources) {
  EXPECT_EQ(inline_image_data_length("/W 2 /H 1 /BPC 8 /CS /Cs3"), std::nullopt);
  const ZelColorSpaceMap spaces = test_spaces();
  EXPECT_EQ(inline_image_data_length("/W 2 /H 1 /BPC 8 /CS /Cs3", inline_image_spaces_of(&spaces)), 6u);
}

// The image is read from wherever "BI" stands; nothing past the range is read.
TEST(InlineImage, ReadFromAnyPosition) {
  const std::string content = "q q q BI /W 2 /H 1 /BPC 8 /CS /G ID ab EI Q";
  Range r(content);
  const size_t after_bi = content.find("BI") + 2;
  EXPECT_EQ(content.substr(inline_image_end(r.begin(), r.size, after_bi)), " Q");
  EXPECT_EQ(inline_image_end(r.begin(), r.size, r.size), r.size);
  EXPECT_EQ(inline_image_end(nullptr, 0, 0), 0u);
}

}  // namespace
