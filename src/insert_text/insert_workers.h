// The worker threads of an insertion call's page phase.
#pragma once

#include <atomic>
#include <functional>

namespace Zelvarn {

// Workers for `entries` page entries: `thread_count` when at least 1, else
// the hardware thread count (4 when it is not known), never more than the
// entries.
int insert_worker_count(int thread_count, int entries);

// Runs `work` on `workers` threads (on the calling thread when fewer than
// 2) and joins every thread it started. When threads cannot be started, the
// ones that did run `work` (the calling thread when none did): `work` must
// take its pages from a shared counter. An exception leaving `work` on any
// thread sets `failed` (so the others can stop taking pages) and, after all
// threads have ended, the first one in start order is rethrown on the
// calling thread: the call fails and nothing partial is returned.
void run_page_workers(int workers, const std::function<void(const std::atomic<bool>& failed)>& work);

}  // namespace Zelvarn
