// Integer, decimal, object-header, reference and cross-reference readers, and
// the two PDF string decoders. Every pointer reader stops at its limit or at
// a NUL byte, so it never reads past the bytes it was given.
#include "pdf/pdf_text.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "pdf/byte_classes.h"

namespace ZelExtract {

namespace {

// The byte at q, or NUL when q has reached the limit: the NUL then ends every
// read the same way the terminating NUL of a byte string would.
inline uint8_t byte_at(const char* q, const char* limit) {
  return q < limit ? static_cast<uint8_t>(*q) : 0;
}

inline const char* skip_space(const char* q, const char* limit) {
  while (q < limit && is_c_space(static_cast<uint8_t>(*q))) ++q;
  return q;
}

// Steps over one optional sign; true when it was '-'.
inline bool read_sign(const char*& q, const char* limit) {
  if (byte_at(q, limit) == '-') {
    ++q;
    return true;
  }
  if (byte_at(q, limit) == '+') ++q;
  return false;
}

// Fraction digits stop counting once the scale is this large: beyond it the
// digit sum and the scale would both overflow to infinity and divide to NaN.
constexpr double kMaxFractionScale = 1e300;

// Digits whose decimal value stays below 2^53, and the powers of ten up to
// that many digits (all exact in a double).
constexpr int kExactDigits = 15;
constexpr double kExactPowersOfTen[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

int parse_int(const char* p, const char* limit, const char** end, int base) {
  const char* q = skip_space(p, limit);
  const bool negative = read_sign(q, limit);
  if (!is_decimal_digit(byte_at(q, limit))) {
    if (end) *end = p;
    return 0;
  }
  // Unsigned arithmetic gives the two's-complement wrap without overflow.
  uint32_t value = 0;
  const uint32_t multiplier = static_cast<uint32_t>(base);
  while (is_decimal_digit(byte_at(q, limit))) {
    value = value * multiplier + static_cast<uint32_t>(*q - '0');
    ++q;
  }
  if (end) *end = q;
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

double parse_decimal(const char* p, const char* limit, const char** end) {
  const char* q = skip_space(p, limit);
  const double sign = read_sign(q, limit) ? -1.0 : 1.0;
  const char* body = q;
  // Up to kExactDigits digits are summed as an integer: the same value the
  // digit-by-digit sum in doubles reaches, since every step of it is exact
  // below 2^53. Longer runs go on in doubles from there.
  uint64_t integer_digits = 0;
  int counted = 0;
  while (counted < kExactDigits && is_decimal_digit(byte_at(q, limit))) {
    integer_digits = integer_digits * 10 + static_cast<uint64_t>(*q - '0');
    ++q;
    ++counted;
  }
  double integer_part = static_cast<double>(integer_digits);
  while (is_decimal_digit(byte_at(q, limit))) {
    integer_part = integer_part * 10.0 + (*q - '0');
    ++q;
  }
  double fraction = 0.0;
  double scale = 1.0;
  if (byte_at(q, limit) == '.') {
    ++q;
    uint64_t fraction_digits = 0;
    counted = 0;
    while (counted < kExactDigits && is_decimal_digit(byte_at(q, limit))) {
      fraction_digits = fraction_digits * 10 + static_cast<uint64_t>(*q - '0');
      ++q;
      ++counted;
    }
    fraction = static_cast<double>(fraction_digits);
    scale = kExactPowersOfTen[counted];
    while (is_decimal_digit(byte_at(q, limit))) {
      if (scale < kMaxFractionScale) {
        fraction = fraction * 10.0 + (*q - '0');
        scale *= 10.0;
      }
      ++q;
    }
  }
  if (q == body) {
    if (end) *end = p;
    return 0.0;
  }
  double value = (fraction / scale + integer_part) * sign;

  const uint8_t e = byte_at(q, limit);
  if (e == 'e' || e == 'E') {
    const char* x = q + 1;
    const bool negative_exponent = read_sign(x, limit);
    if (is_decimal_digit(byte_at(x, limit))) {
      uint32_t digits = 0;
      while (is_decimal_digit(byte_at(x, limit))) {
        digits = digits * 10u + static_cast<uint32_t>(*x - '0');
        ++x;
      }
      // An exponent that wrapped past the 32-bit range is negative here and
      // leaves the power at 1.
      int32_t n = static_cast<int32_t>(digits);
      double power = 1.0;
      double base = 10.0;
      while (n > 0) {
        if (n & 1) power *= base;
        n = static_cast<int32_t>(static_cast<uint32_t>(n) >> 1);
        base *= base;
      }
      // Zero and infinity keep their value: scaling them by an infinite power
      // would only turn them into NaN.
      if (value != 0.0 && std::isfinite(value)) {
        value = negative_exponent ? value / power : value * power;
      }
      q = x;
    }
  }
  if (end) *end = q;
  return value;
}

double parse_number_token(const char* p, const char* limit, const char** end) {
  const char* q = p;
  const double sign = read_sign(q, limit) ? -1.0 : 1.0;
  const char* body = q;
  uint64_t integer_digits = 0;
  while (q < limit && is_decimal_digit(*q)) integer_digits = integer_digits * 10 + static_cast<uint64_t>(*q++ - '0');
  const char* point = q;
  uint64_t fraction_digits = 0;
  if (q < limit && *q == '.') {
    ++q;
    while (q < limit && is_decimal_digit(*q)) fraction_digits = fraction_digits * 10 + static_cast<uint64_t>(*q++ - '0');
  }
  const char* digits_end = q;
  while (q < limit && (is_decimal_digit(*q) || *q == '.')) ++q;
  *end = q;
  const long integer_count = point - body;
  const long fraction_count = digits_end == point ? 0 : digits_end - point - 1;
  // A second point, or more digits than sum exactly: parse_decimal itself.
  if (digits_end != q || integer_count > kExactDigits || fraction_count > kExactDigits) return parse_decimal(p, q);
  if (digits_end == body) return 0.0;  // a sign alone, or nothing
  const double fraction = static_cast<double>(fraction_digits);
  return (fraction / kExactPowersOfTen[fraction_count] + static_cast<double>(integer_digits)) * sign;
}

namespace {

// "N G" with N > 0 and G >= 0, then, past white space, the bytes of
// `keyword`: the shape of an object header and of a reference.
bool parse_number_pair_then(const char* p, const char* limit, std::string_view keyword, int& number,
                            int& generation) {
  const char* after_number = p;
  const int n = parse_int(p, limit, &after_number);
  if (after_number == p || n <= 0) return false;
  const char* after_generation = after_number;
  const int g = parse_int(after_number, limit, &after_generation);
  if (after_generation == after_number || g < 0) return false;
  const char* q = skip_space(after_generation, limit);
  if (static_cast<size_t>(limit - q) < keyword.size() || std::string_view(q, keyword.size()) != keyword) {
    return false;
  }
  number = n;
  generation = g;
  return true;
}

}  // namespace

bool parse_obj_header(const char* p, const char* limit, int& number, int& generation) {
  return parse_number_pair_then(p, limit, "obj", number, generation);
}

bool parse_reference(const char* p, const char* limit, int& number, int& generation) {
  return parse_number_pair_then(p, limit, "R", number, generation);
}

bool parse_xref_entry(const char* p, const char* limit, int& offset, int& generation, char& type) {
  const char* after_offset = p;
  const int o = parse_int(p, limit, &after_offset);
  if (after_offset == p || o < 0) return false;
  const char* after_generation = after_offset;
  const int g = parse_int(after_offset, limit, &after_generation);
  if (after_generation == after_offset || g < 0) return false;
  const char* q = skip_space(after_generation, limit);
  const uint8_t t = byte_at(q, limit);
  if (t != 'n' && t != 'f') return false;
  offset = o;
  generation = g;
  type = static_cast<char>(t);
  return true;
}

bool parse_two_ints_and_char(const char* p, const char* limit, int& first, int& second,
                             char& character, int& consumed) {
  const char* after_first = p;
  const int a = parse_int(p, limit, &after_first);
  if (after_first == p) return false;
  const char* after_second = after_first;
  const int b = parse_int(after_first, limit, &after_second);
  if (after_second == after_first) return false;
  const char* q = skip_space(after_second, limit);
  const uint8_t c = byte_at(q, limit);
  if (c == 0) return false;
  // The consumed length is an int; a run of whitespace beyond its range is
  // not a step this reader can report.
  if (q + 1 - p > INT_MAX) return false;
  first = a;
  second = b;
  character = static_cast<char>(c);
  consumed = static_cast<int>(q + 1 - p);
  return true;
}

Bytes read_literal_string(std::string_view bytes, size_t& pos) {
  Bytes out;
  read_literal_string_into(bytes, pos, out);
  return out;
}

void read_literal_string_into(std::string_view bytes, size_t& pos, Bytes& out) {
  out.clear();
  const size_t n = bytes.size();
  if (pos >= n || bytes[pos] != '(') return;
  // One allocation for the usual short string instead of one per doubling.
  out.reserve(std::min<size_t>(n - pos, 64));
  size_t i = pos + 1;
  size_t depth = 1;
  while (i < n && depth > 0) {
    const uint8_t c = static_cast<uint8_t>(bytes[i++]);
    if (c == '(') {
      ++depth;
      out.push_back(c);
    } else if (c == ')') {
      --depth;
      if (depth > 0) out.push_back(c);
    } else if (c == '\\') {
      if (i >= n) {
        out.push_back(c);  // a backslash as the very last byte stays itself
        break;
      }
      const uint8_t e = static_cast<uint8_t>(bytes[i++]);
      switch (e) {
        case '\n':
          break;
        case '\r':
          if (i < n && bytes[i] == '\n') ++i;
          break;
        case 'b': out.push_back(0x08); break;
        case 'f': out.push_back(0x0C); break;
        case 'n': out.push_back(0x0A); break;
        case 'r': out.push_back(0x0D); break;
        case 't': out.push_back(0x09); break;
        default:
          if (e >= '0' && e <= '7') {
            unsigned value = e - '0';
            for (int more = 0; more < 2 && i < n && bytes[i] >= '0' && bytes[i] <= '7'; ++more) {
              value = value * 8 + static_cast<unsigned>(bytes[i] - '0');
              ++i;
            }
            out.push_back(static_cast<uint8_t>(value & 0xFF));
          } else {
            // (, ) and backslash, and every unknown escape, stand for themselves.
            out.push_back(e);
          }
          break;
      }
    } else {
      out.push_back(c);
    }
  }
  pos = i;
}

Bytes read_hex_string(std::string_view bytes, size_t& pos) {
  Bytes out;
  read_hex_string_into(bytes, pos, out);
  return out;
}

void read_hex_string_into(std::string_view bytes, size_t& pos, Bytes& out) {
  out.clear();
  const size_t n = bytes.size();
  if (pos >= n || bytes[pos] != '<') return;
  if (pos + 1 < n && bytes[pos + 1] == '<') return;
  size_t i = pos + 1;
  // Room for every digit pair up to the closing ">" at once (white space
  // only makes it more than enough), instead of one allocation per doubling.
  const size_t close = bytes.find('>', i);
  out.reserve(((close == std::string_view::npos ? n : close) - i + 1) / 2);
  // Digits are paired as they come; a lone last digit is paired with 0.
  bool have_high = false;
  uint8_t high = 0;
  while (i < n && bytes[i] != '>') {
    const uint8_t c = static_cast<uint8_t>(bytes[i++]);
    if (is_pdf_whitespace(c)) continue;
    if (have_high) {
      out.push_back(hex_pair_value(high, c));
      have_high = false;
    } else {
      high = c;
      have_high = true;
    }
  }
  if (have_high) out.push_back(hex_pair_value(high, '0'));
  if (i < n) ++i;  // past the closing >
  pos = i;
}

uint8_t hex_pair_value(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(std::max(hex_digit_value(high), 0) * 16 + std::max(hex_digit_value(low), 0));
}

std::string decode_pdf_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '#' && i + 2 < name.size() && is_hex_digit(name[i + 1]) && is_hex_digit(name[i + 2])) {
      const uint8_t byte =
          hex_pair_value(static_cast<uint8_t>(name[i + 1]), static_cast<uint8_t>(name[i + 2]));
      // A name cannot hold the NUL byte: "#00" stays as written.
      if (byte != 0) {
        out.push_back(static_cast<char>(byte));
        i += 2;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

}  // namespace ZelExtract
