// What every text insertion pays for its fonts: loading a font folder into
// the four slot lists (files read, faces opened, coverage tables and their
// copies built) and laying out a 1,000-character paragraph (bidi fragments,
// font choice per run, shaping, line breaking). Best and mean of N runs.
//
//   ./build/dev/zelvarn_bench_fonts [--repeat N] [FONT_FOLDER]
//
// Without a folder, one is made in a temporary directory from Debian's
// DejaVu, Liberation, Noto (Hebrew, Arabic) and URW (CFF) fonts, the ones
// scripts/setup.sh installs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "insert_text/font_choice.h"
#include "insert_text/font_folders.h"
#include "insert_text/font_slot.h"
#include "insert_text/text_layout.h"
#include "insert_text/text_preparation.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Timing {
  double best = 1e300, total = 0;
  int runs = 0;
};

Timing time_runs(int repeat, const std::function<void()>& work) {
  Timing t;
  for (int r = 0; r < repeat; ++r) {
    const auto t0 = Clock::now();
    work();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t.best = std::min(t.best, ms);
    t.total += ms;
    ++t.runs;
  }
  return t;
}

void report(const char* name, const Timing& t) {
  std::printf("%s: best %.3f ms, mean %.3f ms (%d runs)\n", name, t.best, t.total / t.runs, t.runs);
}

fs::path make_default_folder() {
  const char* sources[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Bold.otf",
  };
  const fs::path folder = fs::temp_directory_path() / "zelvarn-bench-fonts";
  fs::create_directories(folder);
  for (const char* source : sources)
    if (fs::exists(source))
      fs::copy_file(source, folder / fs::path(source).filename(), fs::copy_options::overwrite_existing);
  return folder;
}

// About 1,000 characters: Latin prose, then the same with Hebrew and Arabic
// words and digits mixed in.
std::string paragraph(bool mixed) {
  const std::string latin = "The quick brown fox jumps over the lazy dog, 1234 times. ";
  const std::string other = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 2025. ";
  std::string text;
  size_t chars = 0;
  while (chars < 1000) {
    const std::string& piece = (mixed && (chars / latin.size()) % 2 == 1) ? other : latin;
    text += piece;
    chars = Zelvarn::decode_utf8_lenient(text).size();
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 20;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else folder = a;
  }
  if (folder.empty()) folder = make_default_folder().string();

  Zelvarn::FontCache cache;
  if (FT_Init_FreeType(&cache.library) != 0) return 1;
  size_t slots = 0;
  report("load font folder", time_runs(repeat, [&] {
           Zelvarn::clear_font_slots(cache);
           Zelvarn::scan_font_directory(folder, cache.library, cache.slots);
           Zelvarn::make_coverage_copies(cache);
         }));
  for (const auto& pair : cache.slots)
    for (const auto& list : pair) slots += list.size();
  std::printf("  folder %s: %zu fonts\n", folder.c_str(), slots);
  if (slots == 0) return 1;

  Zelvarn::FontResolveContext context{cache.coverage_copies, cache.slots};
  Zelvarn::TextInsertRequest request;
  for (bool mixed : {false, true}) {
    const std::string text = paragraph(mixed);
    size_t lines = 0;
    const Timing t = time_runs(repeat, [&] {
      std::lock_guard<std::mutex> shaping(cache.shaping_mutex);
      lines = Zelvarn::layout_text_lines(text, Zelvarn::resolve_and_record_slot_lambda(context, request), 12, 400)
                  .size();
    });
    char name[96];
    std::snprintf(name, sizeof(name), "layout %zu-character paragraph (%s)", Zelvarn::decode_utf8_lenient(text).size(),
                  mixed ? "Latin, Hebrew, Arabic" : "Latin");
    report(name, t);
    std::printf("  %zu lines of at most 400 pt at 12 pt\n", lines);
  }
  return 0;
}
