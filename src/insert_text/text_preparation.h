// Text preparation of an insertion request, the same in the font resolve
// pass and in the page workers: lenient UTF-8 decoding, typographic
// punctuation folded to ASCII, control characters that draw nothing left
// out, encoding back and carriage returns dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zelvarn {

// Code points of `text`: stray continuation bytes and 0xF8..0xFF are skipped,
// following bytes are not checked, overlong forms, surrogates and values up
// to 0x1FFFFF are accepted, and a sequence cut off by the end ends the text.
std::vector<uint32_t> decode_utf8_lenient(std::string_view text);

// Fullwidth digits, curly quotes, en and em dashes, fullwidth colon and
// parentheses become ASCII; an ellipsis becomes three full stops.
void fold_typographic_punctuation(std::vector<uint32_t>& code_points);

// Standard UTF-8; values of 0x110000 or more are left out, surrogates are
// written as three bytes like any other value below 0x10000.
std::string encode_utf8(const std::vector<uint32_t>& code_points);

// A request's text prepared: the folded code points without the control
// characters other than tab, line feed and carriage return (what font
// choice takes for the primary slot), and their UTF-8 text without carriage
// returns (what layout_text_lines takes).
struct PreparedText {
  std::vector<uint32_t> code_points;
  std::string text;
};
PreparedText prepare_request_text(std::string_view request_text);

}  // namespace Zelvarn
