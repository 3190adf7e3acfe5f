// Numbers of insertion: reading object numbers and page keys the way the
// standard library's decimal conversion does, and writing content numbers
// with a fixed count of decimals. Neither depends on the process locale.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace Zelvarn {

// Decimal text to a 32-bit int as std::stoi reads it: leading white space
// (space, tab, LF, VT, FF, CR), an optional sign, then digits; anything after
// the digits is ignored. Throws std::invalid_argument("invalid stoi argument")
// when no digit follows and std::out_of_range("stoi argument out of range")
// when the value does not fit. Our own, so the messages are the same on
// every platform.
int parse_stoi(std::string_view text);

// Appends `value` with `decimals` digits after a '.' (as printf's "%.Nf" in
// the C locale). A value that is not finite appends nothing and gives false:
// "inf" or "nan" must never reach page content.
bool append_fixed(std::string& out, double value, int decimals);
// append_fixed of each value, separated by single spaces; false when any of
// them was not finite (that one appends nothing, the others are written).
bool append_fixed_numbers(std::string& out, std::initializer_list<double> values, int decimals);

// True when every value is finite.
bool all_finite(std::initializer_list<double> values);

// A colour component of a request (0..255) as a fraction of 1, the value
// clamped to 0..255 first, so that no request writes a component outside
// 0..1 into page content.
float colour_fraction(int value);

}  // namespace Zelvarn
