// Writers that turn redaction tokens, operators and numbers back into
// content-stream text. Numbers never depend on the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "redact/tokens/tokenizer.h"

namespace ZelExtract {

// The value with nine decimals, trailing zeros and then a trailing point
// removed; "0" when nothing is left. Any magnitude is written in full.
std::string format_number(float value);
// The same for a value that single precision cannot hold.
std::string format_number_double(double value);

// A space, then the value narrowed to single precision and formatted; a
// value beyond the single-precision range is written as it stands.
void write_content_number(std::string& out, double value);
// "<", two upper-case hexadecimal digits per byte, ">"; no space before it.
void write_hex_string(std::string& out, const std::vector<uint8_t>& bytes);
// An operand by its kind: numbers (their text as read), strings
// (hexadecimal), names, arrays and dictionaries (their text as read), each
// after a space, none for a token glued to the one before; operators and
// empty tokens write nothing.
void write_content_operand(std::string& out, const RedactToken& token);
// A space (none when `glued` to the operand before), the word, a line feed.
void write_content_operator(std::string& out, std::string_view word, bool glued = false);
// The text, then a line feed.
void write_content_line(std::string& out, std::string_view text);

}  // namespace ZelExtract
