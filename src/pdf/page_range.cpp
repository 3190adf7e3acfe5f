#include "pdf/page_range.h"

#include <cstdint>

namespace ZelExtract {

namespace {

void skip_spaces(std::string_view text, size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
}

// The page number at `at` with the spaces around it; false when there is no
// digit there or the number is 0 or past `last_page`. Digits past the count
// are read without adding them up, so no length of number overflows.
bool read_page_number(std::string_view text, size_t& at, int64_t last_page, int64_t& number) {
  skip_spaces(text, at);
  const size_t first_digit = at;
  number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    if (number <= last_page) number = number * 10 + (text[at] - '0');
  if (at == first_digit) return false;
  skip_spaces(text, at);
  return number >= 1 && number <= last_page;
}

}  // namespace

std::optional<std::string> checked_page_range(std::string_view text, int page_count) {
  if (page_count <= 0) return std::nullopt;
  std::string written;
  size_t at = 0;
  for (;;) {
    int64_t first = 0;
    if (!read_page_number(text, at, page_count, first)) return std::nullopt;
    int64_t last = first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      if (!read_page_number(text, at, page_count, last) || last < first) return std::nullopt;
    }
    if (!written.empty()) written += ',';
    written += std::to_string(first);
    if (last != first) written += '-' + std::to_string(last);
    if (at == text.size()) return written;
    if (text[at] != ',') return std::nullopt;
    ++at;
  }
}

}  // namespace ZelExtract
