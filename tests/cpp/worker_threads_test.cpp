// Starting a call's worker threads: a failure part way (memory running out
// while the list of threads grows) leaves the threads that run, and every
// way out of the call joins them, so the process never ends in
// std::terminate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "pdf/worker_threads.h"

using ZelExtract::start_worker_threads;
using ZelExtract::WorkerThreads;

namespace {

// A body whose copies fail from the `fail_at`-th on, as the copy a new
// thread takes fails when memory runs out.
struct BodyFailingToCopy {
  std::atomic<int>* copies;
  std::atomic<int>* ran;
  const std::atomic<bool>* go;
  int fail_at;

  BodyFailingToCopy(std::atomic<int>* copies, std::atomic<int>* ran, const std::atomic<bool>* go, int fail_at)
      : copies(copies), ran(ran), go(go), fail_at(fail_at) {}
  BodyFailingToCopy(const BodyFailingToCopy& other)
      : copies(other.copies), ran(other.ran), go(other.go), fail_at(other.fail_at) {
    if (copies->fetch_add(1) + 1 >= fail_at) throw std::bad_alloc();
  }
  BodyFailingToCopy(BodyFailingToCopy&&) = default;

  void operator()(size_t) const {
    // Still running while the start fails.
    while (!go->load()) std::this_thread::yield();
    ran->fetch_add(1);
  }
};

}  // namespace

TEST(WorkerThreads, MemoryRunningOutPartWayLeavesTheStartedThreadsToFinish) {
  for (int fail_at : {1, 2, 3, 5}) {
    std::atomic<int> copies{0}, ran{0};
    std::atomic<bool> go{false};
    size_t started = 0;
    {
      WorkerThreads threads;
      started = start_worker_threads(threads, 8, BodyFailingToCopy(&copies, &ran, &go, fail_at));
      go = true;
    }
    EXPECT_LT(started, 8u) << fail_at;
    EXPECT_EQ(ran.load(), static_cast<int>(started)) << fail_at;
  }
}

TEST(WorkerThreads, EveryThreadRunsItsOwnIndex) {
  std::atomic<int> seen[6] = {};
  WorkerThreads threads;
  ASSERT_EQ(start_worker_threads(threads, 6, [&seen](size_t i) { seen[i].fetch_add(1); }), 6u);
  threads.join_all();
  for (const std::atomic<int>& count : seen) EXPECT_EQ(count.load(), 1);
}

TEST(WorkerThreads, AnErrorOnTheCallingThreadWaitsForTheWorkers) {
  std::atomic<int> finished{0};
  EXPECT_THROW(
      {
        WorkerThreads threads;
        start_worker_threads(threads, 3, [&finished](size_t) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          finished.fetch_add(1);
        });
        throw std::runtime_error("the caller's own work failed");
      },
      std::runtime_error);
  EXPECT_EQ(finished.load(), 3);
}
