// Phase timings of an insertion call, printed to standard output after the
// call: a title line, then one line per phase with its label and the
// elapsed seconds.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace Zelvarn {

// Monotonic marks: the first when constructed, then one by mark() at the
// end of each phase.
class PhaseClock {
 public:
  PhaseClock() : marks_{std::chrono::steady_clock::now()} {}
  void mark() { marks_.push_back(std::chrono::steady_clock::now()); }
  // Seconds of phase i (between mark i and mark i + 1), nanoseconds / 1e9.
  double seconds(size_t phase) const;
  size_t phases() const { return marks_.size() - 1; }

 private:
  std::vector<std::chrono::steady_clock::time_point> marks_;
};

// The report: `title` and a line end, then for each label the label, the
// phase's seconds in the default stream format (six significant digits,
// '.' as separator whatever the locale) and "s\n".
std::string timing_report(std::string_view title, const std::vector<std::string_view>& labels,
                          const PhaseClock& clock);

// Writes the text to standard output and flushes it, so it is there before
// control returns to the caller (who may read the file descriptor).
void print_to_stdout(const std::string& text);

}  // namespace Zelvarn
