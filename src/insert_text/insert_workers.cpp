#include "insert_text/insert_workers.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace Zelvarn {

int insert_worker_count(int thread_count, int entries) {
  int w = thread_count;
  if (w < 1) {
    const unsigned hardware = std::thread::hardware_concurrency();
    w = hardware < 1 ? 4 : static_cast<int>(std::min<unsigned>(hardware, 1u << 16));
  }
  return std::max(0, std::min(w, entries));
}

void run_page_workers(int workers, const std::function<void(const std::atomic<bool>& failed)>& work) {
  std::atomic<bool> failed{false};
  if (workers < 2) {
    work(failed);
    return;
  }
  std::vector<std::exception_ptr> errors(static_cast<size_t>(workers));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(workers));
  auto body = [&](size_t slot) {
    try {
      work(failed);
    } catch (...) {
      errors[slot] = std::current_exception();
      failed = true;
    }
  };
  try {
    for (int i = 0; i < workers; ++i) threads.emplace_back(body, static_cast<size_t>(i));
  } catch (...) {
    // A thread that cannot be started: stop the others and fail the call
    // once they have ended.
    failed = true;
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace Zelvarn
