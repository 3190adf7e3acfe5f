// Single-thread timings of the engine's stages on one or more PDF files, for
// finding where extraction time goes without Python or worker threads in the
// way. Every stage is repeated and the best run is reported, per page.
//
//   ./build/dev/zelvarn_bench [--repeat N] [--stage NAME] file.pdf ...
//
// --stage times one stage only (open, extract, content, inputs, build, dedup,
// plain, json-tree, json, redact); the stages it needs run once before it.
// This suits profilers that count instructions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "page_results/page_extraction.h"
#include "page_results/page_json.h"
#include "page_results/page_text_results.h"
#include "redact/redact_pages.h"
#include "content/page_text.h"
#include "pdf/document.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string only_stage;  // empty: every stage
size_t sink = 0;         // keeps results alive for the optimiser

bool timed(const char* stage) { return only_stage.empty() || only_stage == stage; }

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

// Times `work` when its stage is wanted, else runs it once when a later
// stage needs its result (`needed`).
void stage(const std::string& path, const char* name, const char* label, double per, int repeat, bool needed,
           const std::function<void()>& work) {
  if (timed(name)) {
    std::printf("%s: %s: %.3f ms%s\n", path.c_str(), label, best_ms(repeat, work) / per, per > 1 ? "/page" : "");
  } else if (needed) {
    work();
  }
}

void bench_file(const std::string& path, int repeat) {
  auto doc = ZelExtract::open_document_file(path);
  if (!doc) {
    std::printf("%s: cannot open\n", path.c_str());
    return;
  }
  const int pages = doc->get_page_count();
  const double n = std::max(pages, 1);
  const auto count = static_cast<size_t>(pages);
  std::printf("%s: pages: %d\n", path.c_str(), pages);
  const bool later = only_stage != "open" && only_stage != "extract" && only_stage != "content";

  stage(path, "open", "open", 1, repeat, false, [&] { sink += ZelExtract::open_document_file(path) ? 1 : 0; });
  // Fresh documents each run: nothing comes from the document caches.
  stage(path, "extract", "extract_page, fresh document", n, repeat, false, [&] {
    auto fresh = ZelExtract::open_document_file(path);
    for (int i = 0; i < pages; ++i) sink += Zelvarn::extract_page(fresh, i).blocks.size();
  });
  stage(path, "content", "get_page_content", n, repeat, false, [&] {
    for (int i = 0; i < pages; ++i) sink += doc->get_page_content(i).size();
  });

  std::vector<ZelExtract::ZelPageInputs> inputs(count);
  stage(path, "inputs", "gather_page_inputs (warm caches after the first run)", n, repeat, later, [&] {
    for (int i = 0; i < pages; ++i) inputs[static_cast<size_t>(i)] = ZelExtract::gather_page_inputs(*doc, i);
  });
  std::vector<ZelExtract::PageText> built(count);
  stage(path, "build", "build_page_text (interpret and finish)", n, repeat, later, [&] {
    for (size_t i = 0; i < count; ++i) built[i] = ZelExtract::build_page_text(inputs[i]);
  });
  std::vector<ZelExtract::PageText> copies;
  stage(path, "dedup", "remove_duplicate_chars (with a page copy)", n, repeat, later, [&] {
    copies = built;
    for (auto& page : copies) Zelvarn::remove_duplicate_chars(page);
  });
  if (later) built = std::move(copies);
  stage(path, "plain", "plain text", n, repeat, false, [&] {
    for (const auto& page : built) sink += Zelvarn::page_plain_text_of(page, false).size();
  });
  stage(path, "json-tree", "JSON with chars, sorted, through the tree", n, repeat, false, [&] {
    for (size_t i = 0; i < count; ++i)
      sink += Zelvarn::serialize_page_json(Zelvarn::page_to_json(built[i], static_cast<int>(i), true, true)).size();
  });
  stage(path, "json", "JSON with chars, sorted, written directly", n, repeat, false, [&] {
    for (size_t i = 0; i < count; ++i)
      sink += Zelvarn::page_json_text(built[i], static_cast<int>(i), true, true).size();
  });
  // Three word-sized rectangles per page (display space), one worker, the
  // new file image built and scrubbed.
  Zelvarn::PageRectsMap rects;
  for (int i = 0; i < pages; ++i) rects[i] = {{100, 100, 160, 112}, {200, 300, 260, 312}, {72, 500, 132, 512}};
  stage(path, "redact", "redact every page and save, one worker", n, repeat, false, [&] {
    try {
      const Zelvarn::RedactedPages redacted = Zelvarn::redact_pages_content(doc, rects, 1);
      sink += Zelvarn::redacted_document_bytes(*doc, redacted).size();
    } catch (const std::exception& e) {
      std::printf("%s: redaction failed: %s\n", path.c_str(), e.what());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--stage") == 0 && i + 1 < argc) {
      only_stage = argv[++i];
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: zelvarn_bench [--repeat N] [--stage NAME] file.pdf ...\n");
    return 2;
  }
  for (const auto& f : files) bench_file(f, repeat);
  return sink == 42 ? 1 : 0;
}
