#include "page_results/page_text_results.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "page_results/display_space.h"
#include "page_results/page_extraction.h"
#include "page_results/page_json.h"
#include "page_results/reading_order.h"
#include "page_results/text_spans.h"

namespace Zelvarn {

namespace {

// Runs `work(i)` for every page index on worker threads that draw indices
// from one shared counter. An error on a worker stops further drawing; every
// started worker is joined before the first error is rethrown.
template <typename Work>
void run_over_pages(int page_count, Work work) {
  const unsigned workers = worker_count(page_count);
  if (workers == 0) return;
  std::atomic<int> next_page_counter{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  auto loop = [&]() {
    while (!failed.load()) {
      const int i = next_page_counter.fetch_add(1);
      if (i >= page_count) return;
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed.store(true);
        return;
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(loop);
  } catch (...) {
    // A thread that cannot start: the ones that did finish the work.
    if (threads.empty()) {
      loop();
    }
  }
  for (auto& t : threads) t.join();
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace

unsigned worker_count(int items) {
  if (items <= 0) return 0;
  unsigned hw = std::thread::hardware_concurrency();
  if (hw == 0) hw = 4;
  return std::min<unsigned>(hw, static_cast<unsigned>(items));
}

std::string page_plain_text_of(const ZelExtract::PageText& page, bool sort) {
  std::string text;
  text.reserve(8192);
  std::vector<const ZelExtract::ZelTextBlock*> blocks;
  for (const auto& b : page.blocks) blocks.push_back(&b);
  if (sort) reading_order_sort(blocks, page_matrix(page.box));
  std::vector<const ZelExtract::ZelTextBlock*> text_blocks;
  for (const auto* b : blocks)
    if (b->kind == 0) text_blocks.push_back(b);
  // Unlike text_page_to_plain, only a final U+002D of a joined line goes.
  ZelExtract::append_blocks_plain_text(text, text_blocks, [](int32_t cp) { return cp == 0x2D; });
  return text;
}

std::string page_plain_text(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, int page_index, bool sort) {
  return page_plain_text_of(extract_page(doc, page_index), sort);
}

std::string all_pages_text(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc) {
  const int n = doc->get_page_count();
  std::vector<std::string> slots(static_cast<size_t>(std::max(n, 0)));
  run_over_pages(n, [&, doc](int i) { slots[static_cast<size_t>(i)] = page_plain_text(doc, i, false); });
  size_t total = 0;
  for (const auto& slot : slots) total += slot.size() + 1;
  std::string out;
  out.reserve(total);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.push_back('\f');
    out += slots[static_cast<size_t>(i)];
  }
  return out;
}

std::string all_pages_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, bool include_chars, bool sort) {
  const int n = doc->get_page_count();
  std::vector<std::string> slots(static_cast<size_t>(std::max(n, 0)));
  run_over_pages(n, [&, doc](int i) {
    const ZelExtract::PageText page = extract_page(doc, i);
    slots[static_cast<size_t>(i)] = page_json_text(page, i, include_chars, sort);
  });
  size_t total = 2;
  for (const auto& slot : slots) total += slot.size() + 1;
  std::string out;
  out.reserve(total);
  out.push_back('[');
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.push_back(',');
    out += slots[static_cast<size_t>(i)];
  }
  out.push_back(']');
  return out;
}

}  // namespace Zelvarn
