/*
 * Turns PhaseClock's marks into seconds per phase, and writes the report built from them to
 * standard output.
 */
#include "insert_text/insert_timing.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace Zelvarn {

double PhaseClock::seconds(size_t phase) const {
  // Phase i needs marks i and i + 1. A phase that has no closing mark yet reads 0, so with only
  // the constructor's mark every phase prints 0.
  if (phase + 1 >= marks_.size()) return 0.0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(marks_[phase + 1] - marks_[phase]).count();
  return static_cast<double>(ns) / 1e9;
}

std::string timing_report(std::string_view title, const std::vector<std::string_view>& labels,
                          const PhaseClock& clock) {
  std::ostringstream out;
  // The classic locale keeps '.' as the decimal separator whatever the global locale is.
  out.imbue(std::locale::classic());
  out << title << "\n";
  for (size_t i = 0; i < labels.size(); ++i) out << labels[i] << clock.seconds(i) << "s\n";
  return out.str();
}

void print_to_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace Zelvarn
