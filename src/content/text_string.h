// PDF text strings and the /ActualText of marked-content property lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "content/content_lexer.h"

namespace ZelExtract {

// A PDF text string: UTF-16 (big- or little-endian) after a byte-order mark,
// otherwise one byte per character through WinAnsiEncoding. NUL characters
// are dropped; unpaired surrogates are kept as they are.
std::vector<int32_t> decode_text_string(const std::vector<uint8_t>& bytes);

// UTF-8 to code points; invalid sequences skip their lead byte, and a
// sequence cut off by the end ends the decoding.
std::vector<int32_t> utf8_to_codepoints(std::string_view text);

// Code points to UTF-8 as ActualText is kept: U+2028 and U+2029 become LF,
// values below 1, above 0x10FFFF or in the surrogate range are dropped.
std::string actual_text_to_utf8(const std::vector<int32_t>& cps);

// The /ActualText string of a property-list dictionary text, in UTF-8. The
// first /ActualText string ends the search; true when its text is not empty.
bool read_actual_text(std::string_view dict_text, std::string& utf8);

// The ActualText of a marked-content operator's operands: the first
// dictionary operand, from the last one back, that gives a text. Property
// lists given by name are not looked up.
std::vector<int32_t> actual_text_of_marked_content(std::span<const ZelContentToken> operands);

}  // namespace ZelExtract
