/*
 * Reads and writes numbers without the process locale. parse_stoi parses decimal text in the form
 * and with the exceptions std::stoi uses, append_fixed writes through std::to_chars in fixed
 * format, and the other helpers check for finite values or turn colour bytes into fractions.
 */
#include "insert_text/insert_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "pdf/byte_classes.h"

namespace Zelvarn {

int parse_stoi(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && ZelExtract::is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits_start = i;
  // Accumulated as a magnitude; anything past INT32_MAX + 1 is out of range
  // whatever digits follow, so the loop stops growing the value there.
  int64_t magnitude = 0;
  bool too_large = false;
  while (i < text.size() && ZelExtract::is_decimal_digit(text[i])) {
    if (!too_large) {
      magnitude = magnitude * 10 + (text[i] - '0');
      // The limit is INT32_MAX + 1, so "-2147483648" still fits. "2147483648" also passes here but
      // fails the sign check below. Stopping at 2147483649 keeps a long run of digits from
      // overflowing int64.
      if (magnitude > int64_t{INT32_MAX} + 1) too_large = true;
    }
    ++i;
  }
  // Text with no digits, such as "", "  " or "+", reaches here and is invalid.
  if (i == digits_start) throw std::invalid_argument("invalid stoi argument");
  const int64_t value = negative ? -magnitude : magnitude;
  if (too_large || value > INT32_MAX || value < INT32_MIN) throw std::out_of_range("stoi argument out of range");
  return static_cast<int>(value);
}

bool append_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) return false;
  // Up to 309 integer digits, the point and the decimals.
  char buffer[400];
  // When the text does not fit the buffer (very many decimals), to_chars reports value_too_large
  // and nothing is appended.
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return false;
  out.append(buffer, r.ptr);
  return true;
}

bool append_fixed_numbers(std::string& out, std::initializer_list<double> values, int decimals) {
  bool finite = true;
  bool first = true;
  for (const double value : values) {
    if (!first) out += ' ';
    first = false;
    if (!append_fixed(out, value, decimals)) finite = false;
  }
  return finite;
}

// For example, 300 clamps to 255 and gives 1.0, -5 gives 0.0, and 128 gives about 0.502.
float colour_fraction(int value) { return static_cast<float>(std::clamp(value, 0, 255)) / 255.f; }

bool all_finite(std::initializer_list<double> values) {
  for (const double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace Zelvarn
