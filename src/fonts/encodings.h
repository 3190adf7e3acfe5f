// Simple-font encodings: the four predefined base encodings as glyph-name
// tables, their code-to-Unicode maps, the identity fallback, the /Differences
// scan, and the Windows-1252 meaning of the bytes 0x80 to 0x9F.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ZelExtract {

// Character code (0..255 for a simple font) to Unicode code point, in
// ascending code order. A code without an entry has no Unicode value.
using EncodingMap = std::map<int32_t, int32_t>;

// Glyph name by code; nullptr where the code is unencoded.
using GlyphNameTable = std::array<const char*, 256>;

// StandardEncoding, MacRomanEncoding, MacExpertEncoding and WinAnsiEncoding
// (149, 208, 165 and 224 names). Generated into base_encodings_table.cpp.
extern const GlyphNameTable standard_encoding_table;
extern const GlyphNameTable macroman_encoding_table;
extern const GlyphNameTable macexpert_encoding_table;
extern const GlyphNameTable winansi_encoding_table;

// Windows-1252 code points of the bytes 0x80..0x9F, indexed by byte - 0x80;
// 0 where code page 1252 leaves the byte undefined.
extern const std::array<uint16_t, 32> cp1252_high_table;

// The map of the base encoding named exactly `name` (no slash, case-sensitive);
// any other name gives an empty map. Built once per process; a caller that
// applies /Differences copies it.
const EncodingMap& base_encoding_map(std::string_view name);

// Code to code point for every named code whose glyph name gives a code
// point in 1..0x10FFFF.
EncodingMap encoding_from_glyph_names(const GlyphNameTable& table);

// Codes 0..255 mapped to themselves, built once per process.
const EncodingMap& identity_encoding();

// Applies the first /Differences array found in `text` (an encoding
// dictionary's text) onto `code_points`. Entries are only added or replaced.
void parse_differences(std::string_view text, EncodingMap& code_points);

// The glyph names of the same /Differences array, by code: the names it
// gives codes 0..255 replace those entries of `names`.
void differences_glyph_names(std::string_view text, std::array<std::string, 256>& names);

}  // namespace ZelExtract
