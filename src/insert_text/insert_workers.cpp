/*
 * Picks how many page workers a call gets and runs them, collecting any exception a worker throws
 * and rethrowing it once every thread has been joined.
 */
#include "insert_text/insert_workers.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "pdf/worker_threads.h"

namespace Zelvarn {

int insert_worker_count(int thread_count, int entries) {
  int w = thread_count;
  if (w < 1) {
    const unsigned hardware = std::thread::hardware_concurrency();
    // Capped at 65536 threads; a hardware count of 0 means unknown and gives 4.
    w = hardware < 1 ? 4 : static_cast<int>(std::min<unsigned>(hardware, 1u << 16));
  }
  // Zero or negative entries give 0 workers, which run_page_workers runs on the calling thread.
  return std::max(0, std::min(w, entries));
}

void run_page_workers(int workers, const std::function<void(const std::atomic<bool>& failed)>& work) {
  std::atomic<bool> failed{false};
  if (workers < 2) {
    work(failed);
    return;
  }
  // One slot per worker, so the threads never write the same slot; after the join the slots are
  // rethrown in start order.
  std::vector<std::exception_ptr> errors(static_cast<size_t>(workers));
  auto body = [&](size_t slot) {
    try {
      work(failed);
    } catch (...) {
      errors[slot] = std::current_exception();
      // Set after the exception is stored, so the other workers stop taking pages while this error
      // is kept.
      failed = true;
    }
  };
  // With no worker started, the calling thread does the work.
  ZelExtract::WorkerThreads threads;
  if (ZelExtract::start_worker_threads(threads, static_cast<size_t>(workers), body) == 0) {
    work(failed);
    return;
  }
  threads.join_all();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace Zelvarn
