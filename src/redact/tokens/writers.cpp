/*
 * Turns redaction tokens back into content-stream text, appending to one output string. Numbers go
 * through format_number_double, which write_content_number and write_content_operand rely on. Each
 * operand is written after a space unless it is glued to the one before, and each operator ends
 * its line.
 */
#include "redact/tokens/writers.h"

#include <charconv>
#include <cmath>

namespace ZelExtract {

std::string format_number_double(double value) {
  if (!std::isfinite(value)) return "0";
  // Nine decimals of the largest double need a little over 320 characters.
  char buffer[400];
  // Fixed notation with nine decimals is written by to_chars, so no locale can change the point;
  // 100 gives "100.000000000".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 9);
  if (ec != std::errc()) return "0";
  std::string text(buffer, end);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty() || text == "-") return "0";
  return text;
}

std::string format_number(float value) { return format_number_double(static_cast<double>(value)); }

void write_content_number(std::string& out, double value) {
  // Narrowing rounds first: 0.1 becomes 0.100000001 at nine decimals. 1e39 overflows the float to
  // infinity, so the double is written instead.
  const float narrowed = static_cast<float>(value);
  out.push_back(' ');
  out += std::isfinite(narrowed) ? format_number(narrowed) : format_number_double(value);
}

void write_hex_string(std::string& out, const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + bytes.size() * 2 + 2);
  out.push_back('<');
  for (uint8_t b : bytes) {
    // High nibble first: 0xAB gives "AB".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  out.push_back('>');
}

void write_content_operand(std::string& out, const RedactToken& token) {
  switch (token.kind) {
    case kRedactTokenNumber:
      if (token.text.empty()) {
        write_content_number(out, token.number);
        break;
      }
      // Its own bytes: a malformed number ("1-2", "+-1") means to each
      // reader what that reader makes of it, and a number of our own would
      // pick one reading.
      if (!token.glued) out.push_back(' ');
      out += token.text;
      break;
    case kRedactTokenString:
      write_hex_string(out, token.bytes);
      break;
    case kRedactTokenName:
      out += " /";
      out += token.name;
      break;
    case kRedactTokenArray:
      out += " [";
      // Each item adds its own leading space unless glued, so an array of 1 and 2 comes out as " [
      // 1 2]".
      for (const RedactToken& item : token.items) write_content_operand(out, item);
      out.push_back(']');
      break;
    case kRedactTokenDictionary:
      out.push_back(' ');
      out += token.dict_text;
      break;
    default:
      break;
  }
}

void write_content_operator(std::string& out, std::string_view word, bool glued) {
  if (!glued) out.push_back(' ');
  out += word;
  // The line feed ends each operator's line, so the next operand starts a new one.
  out.push_back('\n');
}

void write_content_line(std::string& out, std::string_view text) {
  out += text;
  out.push_back('\n');
}

}  // namespace ZelExtract
