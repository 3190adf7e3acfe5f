/*
 * Reads the codespace ranges that set how many bytes each character code of a Type 0 font's
 * strings takes. parse_codespace_ranges finds each "N begincodespacerange" section in the CMap
 * tokens, collects its hex pairs and sorts the ranges longest code first. type0_codespace_ranges
 * tries sources in turn until one yields ranges: an indirect /Encoding stream, the one two-byte
 * range of the Identity CMaps, a predefined CMap's mixed ranges, then the /ToUnicode stream.
 * type0_code_bytes reduces the ranges to one code length.
 */
#include "fonts/codespace.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "fonts/cmap_tokens.h"
#include "fonts/font_dict.h"
#include "fonts/predefined_codespaces.h"
#include "pdf/dict_text.h"

namespace ZelExtract {

namespace {

// A whole token of optional sign and digits, read as an int greater than 0.
bool section_count(std::string_view token, int& count) {
  const char* end = nullptr;
  const int value = parse_int(token, &end);
  // The digits must fill the whole token: "2x" and an empty token give no count.
  if (token.empty() || end != token.data() + token.size()) return false;
  if (value <= 0) return false;
  count = value;
  return true;
}

uint32_t big_endian_code(const Bytes& bytes) {
  uint32_t code = 0;
  // Bytes 81 40 give 0x8140.
  for (uint8_t b : bytes) code = (code << 8) | b;
  return code;
}

}  // namespace

std::vector<std::string> tokenize_codespace_cmap(std::string_view text) { return tokenize_cmap_text(text, false); }

bool decode_codespace_hex(std::string_view token, Bytes& out) { return decode_cmap_hex_token(token, out); }

CodeSpaceRanges parse_codespace_ranges(std::string_view cmap) {
  const std::vector<std::string> tokens = tokenize_codespace_cmap(cmap);
  CodeSpaceRanges ranges;
  size_t i = 0;
  while (i < tokens.size()) {
    int count = 0;
    // The count is the token before the keyword; a section without a positive count is passed over
    // as if the keyword were a plain word.
    if (tokens[i] != "begincodespacerange" || i == 0 || !section_count(tokens[i - 1], count)) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (count > 0 && j < tokens.size()) {
      while (j < tokens.size() && !is_cmap_hex_token(tokens[j])) ++j;
      if (j + 1 >= tokens.size()) break;
      Bytes low;
      Bytes high;
      if (decode_codespace_hex(tokens[j], low) && decode_codespace_hex(tokens[j + 1], high) &&
          !low.empty() && low.size() == high.size() && low.size() <= 4) {
        ranges.push_back(ZelCodeSpaceRange{static_cast<int>(low.size()), big_endian_code(low),
                                           big_endian_code(high)});
      }
      // A dropped pair still counts against the section's count.
      --count;
      j += 2;
    }
    i = std::max(j, i + 1);
  }
  // Longer codes come first, then lower ranges: a one-byte <00>-<80> and a two-byte <8140>-<9FFC>
  // sort as the two-byte range, then the one-byte one.
  std::sort(ranges.begin(), ranges.end(), [](const ZelCodeSpaceRange& a, const ZelCodeSpaceRange& b) {
    if (a.byte_count != b.byte_count) return a.byte_count > b.byte_count;
    if (a.low_code != b.low_code) return a.low_code < b.low_code;
    return a.high_code < b.high_code;
  });
  return ranges;
}

CodeSpaceRanges type0_codespace_ranges(ZelPdfDocument& doc, std::string_view font_text,
                                       std::string_view encoding_name) {
  CodeSpaceRanges ranges;
  // Only an /Encoding given by reference is read as a stream; a named encoding arrives as
  // `encoding_name`.
  const int encoding_ref = get_ref_value(font_text, "/Encoding");
  if (encoding_ref > 0) {
    const Bytes cmap = object_stream_bytes(doc, encoding_ref);
    if (!cmap.empty()) ranges = parse_codespace_ranges(cmap);
  }
  if (ranges.empty() && (encoding_name == "Identity-H" || encoding_name == "Identity-V")) {
    ranges.push_back(ZelCodeSpaceRange{2, 0x0000, 0xFFFF});
  }
  // A predefined CMap of mixed code lengths splits the strings, not the
  // ToUnicode CMap, whose ranges need not follow it.
  if (ranges.empty() && !encoding_name.empty()) ranges = predefined_mixed_codespaces(encoding_name);
  if (ranges.empty()) {
    const int tounicode_ref = get_ref_value(font_text, "/ToUnicode");
    if (tounicode_ref > 0) {
      const Bytes cmap = object_stream_bytes(doc, tounicode_ref);
      if (!cmap.empty()) ranges = parse_codespace_ranges(cmap);
    }
  }
  return ranges;
}

int type0_code_bytes(const CodeSpaceRanges& ranges) {
  // Starting at 2 makes empty or one-byte-only ranges give 2, while a three-byte range gives 3.
  int bytes = 2;
  for (const ZelCodeSpaceRange& range : ranges) bytes = std::max(bytes, range.byte_count);
  return bytes;
}

}  // namespace ZelExtract
