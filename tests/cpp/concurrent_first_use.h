// Checks that a process-wide table built on first use comes out once and
// whole when two threads ask for it at the same moment.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

// Calls `get` (returning a reference to the table) from two threads released
// together and exits with 0 when both saw the same table of `expected_size`
// entries. Meant to run as a death-test statement under the "threadsafe"
// style, whose child process starts afresh, so the table is really built
// there for the first time.
template <typename Accessor>
[[noreturn]] void exit_after_concurrent_first_use(Accessor get, size_t expected_size) {
  std::atomic<bool> go{false};
  const void* seen[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  auto worker = [&](int slot) {
    while (!go.load()) std::this_thread::yield();
    const auto& table = get();
    seen[slot] = &table;
    sizes[slot] = table.size();
  };
  std::thread first(worker, 0);
  std::thread second(worker, 1);
  go.store(true);
  first.join();
  second.join();
  const bool same_and_whole =
      seen[0] == seen[1] && sizes[0] == expected_size && sizes[1] == expected_size;
  std::exit(same_and_whole ? 0 : 1);
}

#define EXPECT_ONE_TABLE_FROM_CONCURRENT_FIRST_USE(accessor, expected_size)           \
  do {                                                                               \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                  \
    EXPECT_EXIT(exit_after_concurrent_first_use([]() -> decltype(auto) { return accessor(); }, \
                                                (expected_size)),                    \
                ::testing::ExitedWithCode(0), "");                                   \
  } while (0)
