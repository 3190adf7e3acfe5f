#include "insert_text/insertion_at_exit.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "insert_text/font_slot.h"

namespace Zelvarn {
namespace {

std::atomic<bool> exiting{false};

// Takes `lock` within the deadline, polling: std::mutex has no timed wait.
bool lock_before(std::mutex& lock, std::chrono::steady_clock::time_point deadline) {
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

void hold_text_insertion_for_exit(std::chrono::milliseconds patience) {
  exiting = true;
  FontCache& cache = font_cache();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The order every call takes them in. Never released: the process ends
  // holding them, and callers still waiting stay blocked until it does.
  if (!lock_before(cache.font_cache_mutex, deadline)) return;
  lock_before(cache.shaping_mutex, deadline);
}

void stop_if_exiting() {
  if (exiting.load(std::memory_order_relaxed)) {
    throw std::runtime_error("text insertion stopped: the process is exiting");
  }
}

}  // namespace Zelvarn
