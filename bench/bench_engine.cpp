// Single-thread timings of the engine's stages on one or more PDF files, for
// finding where extraction time goes without Python or worker threads in the
// way. Every stage is repeated and the best run is reported, per page.
//
//   ./build/dev/zelvarn_bench [--repeat N] file.pdf ...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bindings/page_extraction.h"
#include "bindings/page_json.h"
#include "bindings/page_text_results.h"
#include "content/page_text.h"
#include "pdf/document.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best wall time of `repeat` runs of `work`, in milliseconds.
double best_ms(int repeat, const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto t0 = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

void bench_file(const std::string& path, int repeat) {
  size_t sink = 0;
  const double open_ms = best_ms(repeat, [&] { sink += ZelExtract::open_document_file(path) ? 1 : 0; });
  auto doc = ZelExtract::open_document_file(path);
  if (!doc) {
    std::printf("%s: cannot open\n", path.c_str());
    return;
  }
  const int pages = doc->get_page_count();
  const double n = std::max(pages, 1);
  std::printf("%s: pages: %d\n", path.c_str(), pages);
  std::printf("%s: open: %.3f ms\n", path.c_str(), open_ms);

  // Fresh documents each run: nothing comes from the document caches.
  const double cold_ms = best_ms(repeat, [&] {
    auto fresh = ZelExtract::open_document_file(path);
    for (int i = 0; i < pages; ++i) sink += Zelvarn::extract_page(fresh, i).blocks.size();
  });
  std::printf("%s: extract_page, fresh document: %.3f ms/page\n", path.c_str(), cold_ms / n);

  const double content_ms = best_ms(repeat, [&] {
    for (int i = 0; i < pages; ++i) sink += doc->get_page_content(i).size();
  });
  std::printf("%s: get_page_content: %.3f ms/page\n", path.c_str(), content_ms / n);

  std::vector<ZelExtract::ZelPageInputs> inputs;
  const double gather_ms = best_ms(repeat, [&] {
    inputs.clear();
    for (int i = 0; i < pages; ++i) inputs.push_back(ZelExtract::gather_page_inputs(*doc, i));
  });
  std::printf("%s: gather_page_inputs (warm caches): %.3f ms/page\n", path.c_str(), gather_ms / n);

  std::vector<ZelExtract::PageText> built(static_cast<size_t>(pages));
  const double build_ms = best_ms(repeat, [&] {
    for (int i = 0; i < pages; ++i) built[static_cast<size_t>(i)] = ZelExtract::build_page_text(inputs[static_cast<size_t>(i)]);
  });
  std::printf("%s: build_page_text (interpret and finish): %.3f ms/page\n", path.c_str(), build_ms / n);

  const double dedup_ms = best_ms(repeat, [&] {
    for (int i = 0; i < pages; ++i) {
      ZelExtract::PageText copy = built[static_cast<size_t>(i)];
      Zelvarn::remove_duplicate_chars(copy);
      sink += copy.blocks.size();
    }
  });
  const double copy_ms = best_ms(repeat, [&] {
    for (int i = 0; i < pages; ++i) sink += ZelExtract::PageText(built[static_cast<size_t>(i)]).blocks.size();
  });
  std::printf("%s: remove_duplicate_chars: %.3f ms/page\n", path.c_str(), std::max(0.0, dedup_ms - copy_ms) / n);

  for (auto& page : built) Zelvarn::remove_duplicate_chars(page);
  const double plain_ms = best_ms(repeat, [&] {
    for (const auto& page : built) sink += Zelvarn::page_plain_text_of(page, false).size();
  });
  std::printf("%s: plain text: %.3f ms/page\n", path.c_str(), plain_ms / n);
  const double json_ms = best_ms(repeat, [&] {
    for (int i = 0; i < pages; ++i)
      sink += Zelvarn::serialize_page_json(Zelvarn::page_to_json(built[static_cast<size_t>(i)], i, true, true)).size();
  });
  std::printf("%s: JSON with chars, sorted, through the tree: %.3f ms/page\n", path.c_str(), json_ms / n);
  const double direct_ms = best_ms(repeat, [&] {
    for (int i = 0; i < pages; ++i)
      sink += Zelvarn::page_json_text(built[static_cast<size_t>(i)], i, true, true).size();
  });
  std::printf("%s: JSON with chars, sorted, written directly: %.3f ms/page\n", path.c_str(), direct_ms / n);
  if (sink == 42) std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: zelvarn_bench [--repeat N] file.pdf ...\n");
    return 2;
  }
  for (const auto& f : files) bench_file(f, repeat);
  return 0;
}
