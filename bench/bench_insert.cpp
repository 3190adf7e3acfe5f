// Text insertion on every page of a many-page document: one line per page,
// the pages loop on one worker thread and on all of them. Prints the best
// run of each with pages per second, and the five phases of that run.
//
//   ./build/dev/zelvarn_bench_insert [--pages N] [--repeat R] [--fonts FOLDER] [file.pdf]
//
// Without a file, a document of N pages (default 1000) is generated, each
// page showing a few lines in Helvetica through a compressed content stream.
// Without a folder, one is made in a temporary directory holding Debian's
// DejaVu Sans (a whole TrueType font, embedded once per call). The PDFium
// re-save that the Python methods add is measured by bench/bench_text.py.
//
// Then one multiline request of 20,000 to 200,000 characters on one page,
// with the time of each phase and of reading the page back (its text
// extracted from the result, as the Python methods read back what they
// insert): characters that no font of the folder covers (Han, every one
// distinct, and one character repeated), and Latin text set in the TrueType
// font (embedded whole), in a CFF font (subset, URW's Nimbus Sans when
// installed) and in a box one word wide, where fitting the lines to the box
// sets the text at a fraction of a point. Every phase must stay linear in
// the request, so the time per character must not grow with the length.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "insert_text/font_folders.h"
#include "insert_text/font_slot.h"
#include "insert_text/text_insertion.h"
#include "page_results/page_extraction.h"
#include "pdf/document.h"

namespace {

namespace fs = std::filesystem;

std::string deflated(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

// Catalog 1, Pages 2, font 3, then page and content pairs.
std::vector<uint8_t> synthetic_pdf(int pages) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (int p = 0; p < pages; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 72 700 Td";
    for (int line = 0; line < 20; ++line)
      content += " (Existing text of page " + std::to_string(p + 1) + ", line " + std::to_string(line + 1) + ") ' ";
    content += " ET";
    const std::string data = deflated(content);
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           std::to_string(5 + 2 * p) + " 0 R >>");
    object("<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char row[32];
    std::snprintf(row, sizeof(row), "%010zu 00000 n \n", offset);
    out += row;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path make_default_folder() {
  const fs::path folder = fs::temp_directory_path() / "zelvarn-bench-insert-fonts";
  fs::create_directories(folder);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "DejaVuSans.ttf",
                fs::copy_options::overwrite_existing);
  return folder;
}

struct Run {
  double total = 1e300;  // seconds
  std::vector<double> phases;
  double read_back = 0;  // seconds
  size_t bytes = 0;
};

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The texts of the length series: `count` characters each.
enum class SeriesText { kUncoveredDistinct, kUncoveredRepeated, kLatin };

std::string series_text(SeriesText kind, int count) {
  static const std::string kWords = "Lorem ipsum dolor sit amet, Grüße naïve café: ÀÉÎÕÜ àéîõü ßæøå 0123456789. ";
  std::string text;
  if (kind == SeriesText::kLatin) {
    // Code points, not bytes: the words hold two-byte characters.
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < kWords.size();) {
      const unsigned char c = static_cast<unsigned char>(kWords[i]);
      if (c < 0x80) { cps.push_back(c); ++i; }
      else { cps.push_back(((c & 0x1F) << 6) | (kWords[i + 1] & 0x3F)); i += 2; }
    }
    for (int i = 0; i < count; ++i) append_utf8(text, cps[static_cast<size_t>(i) % cps.size()]);
    return text;
  }
  for (int i = 0; i < count; ++i)
    append_utf8(text, 0x4E00 + static_cast<uint32_t>(kind == SeriesText::kUncoveredDistinct ? i % 20000 : 0));
  return text;
}

// One page; one request of `text`, broken into lines over the box from
// (72, 36) to (x1, 700); then the page extracted from the result.
Run time_one_request(Zelvarn::FontCache& cache, const std::string& folder, const std::string& text, float x1) {
  const std::vector<uint8_t> pdf = synthetic_pdf(1);
  auto doc = ZelExtract::open_document_bytes(pdf);
  Zelvarn::TextInsertRequest request;
  request.text = text;
  request.x0 = 72;
  request.y0 = 36;
  request.x1 = x1;
  request.y1 = 700;
  request.multiline = true;
  const Zelvarn::TextRequestMap requests{{0, {request}}};
  std::lock_guard<std::mutex> lock(cache.font_cache_mutex);
  Zelvarn::PhaseClock clock;
  const auto t0 = std::chrono::steady_clock::now();
  std::optional<std::vector<uint8_t>> image =
      Zelvarn::build_text_insertion(cache, {}, *doc, requests, folder, {}, 1, false, clock);
  Run run;
  if (!image || image->empty()) return run;
  run.total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (size_t i = 0; i < clock.phases(); ++i) run.phases.push_back(clock.seconds(i));
  run.bytes = image->size();
  const auto t1 = std::chrono::steady_clock::now();
  const ZelExtract::PageText page = Zelvarn::extract_page(ZelExtract::open_document_bytes(*image), 0);
  run.read_back = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  if (page.blocks.empty()) run.phases.clear();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 1000;
  int repeat = 5;
  std::string folder, file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pages" && i + 1 < argc) pages = std::max(1, std::atoi(argv[++i]));
    else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--fonts" && i + 1 < argc) folder = argv[++i];
    else file = a;
  }
  if (folder.empty()) folder = make_default_folder().string();
  auto doc = ZelExtract::open_document_bytes(file.empty() ? synthetic_pdf(pages) : read_file(file));
  const int page_count = doc->get_page_count();
  Zelvarn::TextRequestMap requests;
  for (int p = 0; p < page_count; ++p) {
    Zelvarn::TextInsertRequest request;
    request.text = "Inserted line on page " + std::to_string(p + 1) + ": Grüße, naïve café";
    request.x0 = 72;
    request.y0 = 36;
    request.x1 = 540;
    request.y1 = 60;
    request.size = 14;
    requests[p] = {request};
  }
  std::printf("insertion: %d pages, fonts from %s\n", page_count, folder.c_str());

  Zelvarn::FontCache cache;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  static const char* const kPhases[] = {"font resolve", "font subset", "pages loop", "dict update", "save"};
  for (const int threads : {1, 0}) {
    Run best;
    for (int r = 0; r < repeat + 1; ++r) {  // the first run loads the folder
      std::lock_guard<std::mutex> lock(cache.font_cache_mutex);
      Zelvarn::PhaseClock clock;
      const auto t0 = std::chrono::steady_clock::now();
      std::optional<std::vector<uint8_t>> image =
          Zelvarn::build_text_insertion(cache, {}, *doc, requests, folder, {}, threads, false, clock);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!image || image->empty()) {
        std::fprintf(stderr, "insertion produced nothing\n");
        return 1;
      }
      if (r == 0) continue;
      if (seconds < best.total) {
        best.total = seconds;
        best.phases.clear();
        for (size_t i = 0; i < clock.phases(); ++i) best.phases.push_back(clock.seconds(i));
        best.bytes = image->size();
      }
    }
    std::printf("insertion, %s: best of %d %.1f ms, %.0f pages/s (pages loop alone %.0f pages/s), %zu bytes\n",
                threads == 1 ? "1 thread" : (std::to_string(hardware) + " threads").c_str(), repeat,
                best.total * 1000, page_count / best.total, page_count / best.phases[2], best.bytes);
    for (size_t i = 0; i < best.phases.size() && i < 5; ++i)
      std::printf("  %-13s %8.2f ms\n", kPhases[i], best.phases[i] * 1000);
  }

  // Every phase must stay linear in the request's length: font choice,
  // layout and shaping (font resolve), subsetting (a CFF font's subset
  // grows with the distinct characters only), the content stream (pages
  // loop) and the save. The time per character must not grow.
  const fs::path cff_font = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  fs::path cff_folder;
  if (fs::exists(cff_font)) {
    cff_folder = fs::temp_directory_path() / "zelvarn-bench-insert-cff";
    fs::create_directories(cff_folder);
    fs::copy_file(cff_font, cff_folder / cff_font.filename(), fs::copy_options::overwrite_existing);
  }
  const struct {
    const char* what;
    SeriesText text;
    std::string folder;
    float x1;
  } series[] = {
      {"uncovered characters (all distinct)", SeriesText::kUncoveredDistinct, folder, 540},
      {"uncovered characters (one repeated)", SeriesText::kUncoveredRepeated, folder, 540},
      {"covered Latin text, TrueType font embedded whole", SeriesText::kLatin, folder, 540},
      {"covered Latin text, CFF font subset (NimbusSans-Regular.otf)", SeriesText::kLatin, cff_folder.string(), 540},
      {"covered Latin text in a box 28 points wide, TrueType font", SeriesText::kLatin, folder, 100},
  };
  for (const auto& one : series) {
    if (one.folder.empty()) {
      std::printf("%s: skipped, the font is not installed\n", one.what);
      continue;
    }
    std::printf("%s, one request:\n", one.what);
    for (const int count : {20000, 50000, 100000, 200000}) {
      const std::string text = series_text(one.text, count);
      Run best;
      for (int r = 0; r < std::max(repeat, 3); ++r) {  // the first run of a folder loads it
        Run run = time_one_request(cache, one.folder, text, one.x1);
        if (run.phases.empty()) {
          std::fprintf(stderr, "insertion produced nothing\n");
          return 1;
        }
        if (run.total < best.total) best = std::move(run);
      }
      std::printf("  %6d characters: %8.1f ms, %.2f us per character;", count, best.total * 1000,
                  best.total * 1e6 / count);
      for (size_t i = 0; i < best.phases.size() && i < 5; ++i)
        std::printf(" %s %.1f", kPhases[i], best.phases[i] * 1000);
      std::printf(" ms; read back %.1f ms\n", best.read_back * 1000);
    }
  }
  return 0;
}
