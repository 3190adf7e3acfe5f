// How the fuzz drivers time the input they run. The hang limit counts the
// process's CPU time, so that a busy machine, which only stretches the wall
// clock, never turns an input into a hang; an input that stops using the
// CPU (a thread waiting for good) is a hang once the wall clock passes ten
// times the limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace zelfuzz {

inline int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CPU time of every thread of the process.
inline int64_t process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Started on the driver's thread for each input, read by its watchdog.
struct InputClock {
  std::atomic<int64_t> started_wall_ms{0};
  std::atomic<int64_t> started_cpu_ms{0};

  void start() {
    started_cpu_ms = process_cpu_ms();
    started_wall_ms = wall_ms();
  }
  int64_t elapsed_ms() const { return wall_ms() - started_wall_ms.load(); }
  int64_t cpu_ms() const { return process_cpu_ms() - started_cpu_ms.load(); }
  bool past_hang_limit(int64_t hang_ms) const { return cpu_ms() > hang_ms || elapsed_ms() > 10 * hang_ms; }
};

}  // namespace zelfuzz
