// The page-phase workers of insertion: how many run, how an error on one of
// them fails the call after every worker has ended, and who does the work
// when no thread can be started.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <string>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "insert_text/insert_workers.h"

using namespace Zelvarn;

TEST(InsertWorkers, Count) {
  EXPECT_EQ(insert_worker_count(1, 10), 1);
  EXPECT_EQ(insert_worker_count(8, 3), 3);
  EXPECT_EQ(insert_worker_count(3, 10), 3);
  EXPECT_EQ(insert_worker_count(5, 0), 0);
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  const int chosen = hardware < 1 ? 4 : hardware;
  EXPECT_EQ(insert_worker_count(0, 1000), chosen);
  EXPECT_EQ(insert_worker_count(-3, 2), std::min(chosen, 2));
}

TEST(InsertWorkers, OneWorkerRunsOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id seen;
  run_page_workers(1, [&](const std::atomic<bool>&) { seen = std::this_thread::get_id(); });
  EXPECT_EQ(seen, caller);
  EXPECT_THROW(run_page_workers(0, [](const std::atomic<bool>&) { throw std::out_of_range("x"); }), std::out_of_range);
}

TEST(InsertWorkers, SharedCounterHandsOutEveryPageOnce) {
  std::atomic<int> next{0};
  std::mutex lock;
  std::multiset<int> done;
  std::set<std::thread::id> threads;
  run_page_workers(4, [&](const std::atomic<bool>&) {
    for (int k; (k = next.fetch_add(1)) < 200;) {
      std::lock_guard<std::mutex> guard(lock);
      done.insert(k);
      threads.insert(std::this_thread::get_id());
    }
  });
  EXPECT_EQ(done.size(), 200u);
  EXPECT_EQ(std::set<int>(done.begin(), done.end()).size(), 200u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(InsertWorkers, AnErrorFailsTheCallAfterAllWorkersEnded) {
  std::atomic<int> running{0}, finished{0}, stopped_early{0};
  try {
    run_page_workers(6, [&](const std::atomic<bool>& failed) {
      const int me = running.fetch_add(1);
      if (me == 2) throw std::out_of_range("stoi argument out of range");
      // The others see the failure and stop taking pages.
      for (int i = 0; i < 2000 && !failed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (failed) stopped_early.fetch_add(1);
      finished.fetch_add(1);
    });
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi argument out of range");
  }
  EXPECT_EQ(running.load(), 6);
  EXPECT_EQ(finished.load(), 5);  // every other worker had ended before the call failed
  EXPECT_EQ(stopped_early.load(), 5);
}

namespace {

// This process's address space in bytes, as the kernel counts it against
// RLIMIT_AS; 0 when it cannot be read.
rlim_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
  return 0;
}

}  // namespace

TEST(InsertWorkers, ThreadsThatCannotStartLeaveTheWorkToTheCaller) {
  const rlim_t in_use = address_space_in_use();
  ASSERT_GT(in_use, 0u);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> next{0};
  int done = 0;
  bool other_thread = false;
  // No room for a thread's stack: every thread fails to start.
  rlimit tight = saved;
  tight.rlim_cur = in_use + (2 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  // The C library keeps the stacks of threads that ended for new ones: in a
  // process that ran threads before (all tests in one process), a thread
  // may still start, and there is nothing left to test.
  pthread_t probe;
  if (pthread_create(&probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
    pthread_join(probe, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    GTEST_SKIP() << "a thread starts within the limit (a cached stack)";
  }
  try {
    run_page_workers(4, [&](const std::atomic<bool>&) {
      for (int k; (k = next.fetch_add(1)) < 100;) {
        ++done;
        if (std::this_thread::get_id() != caller) other_thread = true;
      }
    });
  } catch (...) {
    setrlimit(RLIMIT_AS, &saved);
    throw;
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(done, 100);
  EXPECT_FALSE(other_thread);
}
