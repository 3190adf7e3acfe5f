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
#include "pdf/page_order.h"
#include "pdf/worker_threads.h"
#include "unicode/utf8.h"

namespace Zelvarn {

namespace {

// Runs `work(i)` for every page index of `order` on worker threads that draw
// them in that order from one shared counter. An error on a worker stops
// further drawing; every started worker is joined before the first error is
// rethrown.
template <typename Work>
void run_over_pages(const std::vector<int>& order, Work work) {
  const int page_count = static_cast<int>(order.size());
  const unsigned workers = worker_count(page_count);
  if (workers == 0) return;
  std::atomic<int> next_page_counter{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  auto loop = [&]() {
    while (!failed.load()) {
      const int next = next_page_counter.fetch_add(1);
      if (next >= page_count) return;
      try {
        work(order[static_cast<size_t>(next)]);
      } catch (...) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed.store(true);
        return;
      }
    }
  };
  // A thread that cannot start leaves its pages to the ones that did.
  ZelExtract::WorkerThreads threads;
  if (ZelExtract::start_worker_threads(threads, workers, [&loop](size_t) { loop(); }) == 0) loop();
  threads.join_all();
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

namespace {

// A finished page's text as a piece; room beyond an eighth of the text is
// given back, since the pieces of a large document add up.
ZelTextPiece make_piece(std::string text) {
  ZelTextPiece piece;
  if (text.capacity() > text.size() + text.size() / 8 + 64) text.shrink_to_fit();
  piece.valid = ZelExtract::measure_utf8(text, piece.code_points, piece.largest);
  piece.text = std::move(text);
  return piece;
}

}  // namespace

ZelDocumentText all_pages_text_pieces(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc) {
  const int n = doc->get_page_count();
  ZelDocumentText result;
  result.separator = "\f";
  result.pieces.resize(static_cast<size_t>(std::max(n, 0)));
  run_over_pages(ZelExtract::pages_costliest_first(*doc), [&, doc](int i) { result.pieces[static_cast<size_t>(i)] = make_piece(page_plain_text(doc, i, false)); });
  return result;
}

ZelDocumentText all_pages_json_pieces(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, bool include_chars,
                                      bool sort) {
  const int n = doc->get_page_count();
  ZelDocumentText result;
  result.prefix = "[";
  result.separator = ",";
  result.suffix = "]";
  result.pieces.resize(static_cast<size_t>(std::max(n, 0)));
  run_over_pages(ZelExtract::pages_costliest_first(*doc), [&, doc](int i) {
    const ZelExtract::PageText page = extract_page(doc, i);
    result.pieces[static_cast<size_t>(i)] = make_piece(page_json_text(page, i, include_chars, sort));
  });
  return result;
}

std::string join_document_text(ZelDocumentText& text) {
  size_t total = text.prefix.size() + text.suffix.size();
  for (const ZelTextPiece& piece : text.pieces) total += piece.text.size() + text.separator.size();
  std::string out;
  out.reserve(total);
  out += text.prefix;
  for (size_t i = 0; i < text.pieces.size(); ++i) {
    if (i > 0) out += text.separator;
    out += text.pieces[i].text;
    std::string().swap(text.pieces[i].text);
  }
  out += text.suffix;
  return out;
}

std::string all_pages_text(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc) {
  ZelDocumentText text = all_pages_text_pieces(doc);
  return join_document_text(text);
}

std::string all_pages_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, bool include_chars, bool sort) {
  ZelDocumentText text = all_pages_json_pieces(doc, include_chars, sort);
  return join_document_text(text);
}

}  // namespace Zelvarn
