// The worker threads of one call. A std::thread destroyed while it runs ends
// the process (std::terminate), so the threads are joined on every way out
// of the call, and starting them stops quietly at the first that cannot
// start: no memory for its stack, its record or the list that holds it, or
// the system's limit on threads. The workers of every call share their
// work through a counter, so fewer threads only take longer, and with none
// started the calling thread does the work.
#pragma once

#include <cxxabi.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace ZelExtract {

struct WorkerThreads {
  std::vector<std::thread> threads;

  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { join_all(); }

  void join_all() {
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }
};

// Starts up to `count` threads into `workers`, the i-th (from 0) running
// body(i); returns how many run.
template <typename Body>
size_t start_worker_threads(WorkerThreads& workers, size_t count, const Body& body) {
  try {
    workers.threads.reserve(workers.threads.size() + count);
    for (size_t i = 0; i < count; ++i) workers.threads.emplace_back(body, i);
  } catch (const abi::__forced_unwind&) {
    throw;  // a cancelled thread must finish unwinding
  } catch (...) {
    // Fewer threads than asked for.
  }
  return workers.threads.size();
}

}  // namespace ZelExtract
