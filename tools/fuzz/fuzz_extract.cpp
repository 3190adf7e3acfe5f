// Fuzz driver for the road a malformed file takes: open from bytes, count
// pages, and for the first few pages gather content, box, fonts, colour
// spaces and forms, extract the text page and turn it into JSON and plain
// text; then write small incremental updates and open what they give, and
// redact: the content rewriter over the raw input, and the first pages of
// the document rewritten, saved with their superseded streams scrubbed and
// opened again.
//
// Built with -DZELVARN_BUILD_FUZZ=ON (AddressSanitizer and UBSan). Two forms:
//   - with -DZELVARN_FUZZ_LIBFUZZER=ON (Clang): a libFuzzer target, e.g.
//       zelvarn_fuzz_extract -dict=tools/fuzz/pdf.dict -max_len=65536 -timeout=20 CORPUS SEED_DIR
//   - otherwise a standalone runner:
//       zelvarn_fuzz_extract FILE...                 run each file once
//       zelvarn_fuzz_extract --seed N [--runs N] [--seconds S] [--out DIR]
//                            [--max-len BYTES] SEED_DIR...
//     mutates the seed files (sorted by name) with a generator seeded by N,
//     so a run is the same for the same seed and seed files.
//   --out DIR defaults to fuzz-findings when mutating; a replay writes no
//   file unless --out is given.
// Every input is written to DIR/current-<pid> before it runs; a sanitizer
// report, an unexpected exception or a watchdog timeout copies it to
// DIR/crash-<hash> / DIR/hang-<hash>. Inputs slower than the slow limit
// (default 2 s) are copied to DIR/slow-<hash> and reported, the run goes on.
#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <zlib.h>
#include <unistd.h>

#include "bindings/page_extraction.h"
#include "bindings/page_json.h"
#include "bindings/page_text_results.h"
#include "bindings/redact_pages.h"
#include "content/colorspace.h"
#include "content/form_xobject.h"
#include "pdf/document.h"
#include "bindings/insert_requests_json.h"
#include "insert_text/dict_text_edit.h"
#include "insert_text/insert_timing.h"
#include "insert_text/page_contents_update.h"
#include "insert_text/page_font_resources.h"
#include "insert_text/rect_insertion.h"
#include "insert_text/text_insertion.h"
#include "pdf/incremental_writer.h"
#include "redact/content_rewriter.h"

// Defaults for the sanitizers; ASAN_OPTIONS / UBSAN_OPTIONS still override.
// A fuzz input is a few kilobytes: any single allocation past 256 MB or a
// process past 2.5 GB is runaway memory, reported as a crash.
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=256:allocator_may_return_null=0:hard_rss_limit_mb=2560:"
         "detect_leaks=1:malloc_context_size=20:handle_abort=1:print_summary=1";
}
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

using ZelExtract::ZelPdfDocument;

constexpr int kMaxPages = 4;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_extract: %s\n", what);
  std::abort();
}

// Small edits through both incremental writers, then the result is opened
// and its first page extracted again (the writers' output is a new input).
void exercise_writers(const std::shared_ptr<ZelPdfDocument>& doc, int pages) {
  ZelExtract::PageContentMap contents;
  contents[0] = {'B', 'T', ' ', '/', 'F', '1', ' ', '9', ' ', 'T', 'f', ' ', '(', 'z', ')', ' ', 'T', 'j', ' ', 'E', 'T'};
  if (pages > 1) contents[pages - 1] = {'q', ' ', 'Q'};
  ZelExtract::RewrittenFormMap forms;
  if (pages > 0) {
    ZelExtract::ZelFormXObjectMapPtr page_forms = doc->get_page_form_xobjects(0);
    if (page_forms)
      for (const auto& [name, form] : *page_forms)
        if (form.object_number > 0) {
          forms[form.object_number] = {'0', ' ', 'g'};
          break;
        }
  }
  std::vector<std::vector<uint8_t>> outputs;
  outputs.push_back(ZelExtract::save_multiple_pages_content_incremental_to_bytes(*doc, contents, forms));

  const int next = static_cast<int>(std::clamp<int64_t>(int64_t{doc->max_object_number()} + 1, 1, 2147483647));
  ZelExtract::ObjectTextMap replaced;
  if (doc->root_object > 0)
    replaced[doc->root_object] = std::to_string(doc->root_object) + " 0 obj\n" +
                                 doc->get_object(doc->root_object).body_text + "\nendobj\n";
  ZelExtract::ObjectTextMap added;
  added[next] = std::to_string(next) + " 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
  outputs.push_back(ZelExtract::build_incremental_update_with_objects(*doc, replaced, added));

  for (const auto& bytes : outputs) {
    if (bytes.empty()) continue;
    auto again = ZelExtract::open_document_bytes(bytes);
    if (again->get_page_count() > 0) {
      ZelExtract::PageText page = Zelvarn::extract_page(again, 0);
      (void)Zelvarn::page_plain_text_of(page, false);
    }
  }
}

// The rewriter over the input taken as one content stream, with a font of
// each kind (one byte per code, two bytes per code, vertical writing), then
// the first pages redacted under a small and a page-wide rectangle and the
// result opened again. The only error redaction may raise is its own work
// limit on forms.
void exercise_redaction(const std::shared_ptr<ZelPdfDocument>& doc, int pages, const uint8_t* data, size_t size) {
  using namespace ZelExtract;
  auto half = std::make_shared<const GlyphWidthMap>(GlyphWidthMap{{kDefaultWidthKey, 0.5f}});
  auto two = std::make_shared<const CodeSpaceRanges>(CodeSpaceRanges{{1, 0x00, 0x7F}, {2, 0x8000, 0xFFFF}});
  FontWidthTable widths{{"F1", half}, {"W", half}, {"V", half}};
  FontCodeBytesTable code_bytes{{"F1", 1}, {"W", 2}, {"V", 2}};
  FontCodeSpaceTable codespaces{{"W", two}, {"V", two}};
  FontMatrixTable matrices;
  ZelFontVerticalMetrics vertical;
  vertical.wmode = 1;
  FontVerticalMetricsTable metrics{{"V", vertical}};
  RedactVerticalFontTable vertical_fonts{{"V", RedactVerticalFont{}}};
  RedactFontTables fonts{&widths, &code_bytes, &codespaces, &matrices, &metrics, &vertical_fonts};
  RedactWork work;
  RewrittenFormMap forms;
  (void)rewrite_content_stream(data, size, kRedactIdentity, {{0.f, 0.f, 300.f, 400.f}, {100.f, 600.f, 120.f, 620.f}},
                               fonts, RedactFormsSource{}, &forms, 0, work);

  Zelvarn::PageRectsMap map;
  for (int i = 0; i < pages; ++i) {
    map[i] = {{60.f, 60.f, 200.f, 90.f}};
    if (i % 2 == 1) map[i].push_back({0.f, 0.f, 5000.f, 5000.f});
  }
  if (pages > 0) map[pages + 3] = {{0.f, 0.f, 1.f, 1.f}};  // outside the document: skipped
  try {
    const Zelvarn::RedactedPages redacted = Zelvarn::redact_pages_content(doc, map, 2);
    const std::vector<uint8_t> bytes = Zelvarn::redacted_document_bytes(*doc, redacted);
    if (!bytes.empty()) {
      if (bytes.size() <= static_cast<size_t>(doc->size)) fail("redaction wrote no update");
      auto again = ZelExtract::open_document_bytes(bytes);
      if (again->get_page_count() > 0) (void)Zelvarn::page_plain_text_of(Zelvarn::extract_page(again, 0), false);
    }
  } catch (const std::runtime_error& e) {
    if (std::string_view(e.what()).rfind("redact_page_content failed: ", 0) != 0) throw;
  }
}

// The documented failures of the insertion edits on a damaged page tree: a
// /Contents value that is no number, an object number past the int range,
// a page without a dictionary, an encrypted document, no object numbers
// left. Any other exception is a finding.
bool is_documented_insertion_error(const std::exception& e) {
  const std::string what = e.what();
  if (dynamic_cast<const std::invalid_argument*>(&e)) return what == "invalid stoi argument";
  if (dynamic_cast<const std::out_of_range*>(&e))
    return what == "stoi argument out of range" || what.rfind("page object without a dictionary", 0) == 0;
  return what == "Cannot insert into an encrypted document" || what.rfind("Cannot insert: ", 0) == 0;
}

void open_and_extract_first_page(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  auto again = ZelExtract::open_document_bytes(bytes);
  if (again->get_page_count() > 0) {
    ZelExtract::PageText page = Zelvarn::extract_page(again, 0);
    (void)Zelvarn::page_plain_text_of(page, false);
  }
}

// Text insertion with the small committed fonts, one font cache for the
// whole run as in the module. Nothing for the early returns; the timing
// report is not printed.
std::vector<uint8_t> insert_text(ZelPdfDocument& doc, const Zelvarn::TextRequestMap& requests, int threads) {
  static Zelvarn::FontCache* const cache = new Zelvarn::FontCache();
  std::lock_guard<std::mutex> lock(cache->font_cache_mutex);
  Zelvarn::PhaseClock clock;
  std::optional<std::vector<uint8_t>> image =
      Zelvarn::build_text_insertion(*cache, {}, doc, requests, ZELVARN_FONT_FIXTURES, {}, threads, threads > 1, clock);
  return image ? std::move(*image) : std::vector<uint8_t>();
}

// The new content of page 0 of a text insertion's image: what requests
// write reaches it only as numbers, operators, resource names and glyph ids
// in hexadecimal strings, and never as "inf" or "nan".
void check_inserted_text_content(const std::vector<uint8_t>& image, const ZelPdfDocument& before) {
  if (image.empty()) return;
  auto again = ZelExtract::open_document_bytes(image);
  if (again->get_page_count() < 1 || before.page_objects.empty()) return;
  const std::vector<uint8_t> content = again->get_page_content(0);
  const std::string text(content.begin(), content.end());
  const size_t head = text.rfind("q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\n");
  if (head == std::string::npos) return;
  const std::string added = text.substr(head);
  if (added.find("inf") != std::string::npos || added.find("nan") != std::string::npos ||
      added.find('(') != std::string::npos) {
    std::fprintf(stderr, "fuzz_extract: text insertion wrote a number that is not finite or a string\n");
    std::abort();
  }
}

// The font resources update and the /Contents update of text insertion on
// the first pages, and rectangle insertion on the first and last page; what
// they write is opened again.
void exercise_insertion(const std::shared_ptr<ZelPdfDocument>& doc, int pages) {
  const int listed = static_cast<int>(std::min<size_t>(doc->page_objects.size(), kMaxPages));
  try {
    std::mutex read_lock, output_lock;
    ZelExtract::ObjectTextMap replaced, added;
    Zelvarn::TextPageContents contents;
    for (int i = 0; i < listed; ++i) {
      const ZelExtract::ZelIndirectObject page = doc->get_object(doc->page_objects[static_cast<size_t>(i)]);
      const std::string text = Zelvarn::add_font_resources(page, "/AAAAAA+Fuzz 900 0 R ", *doc, read_lock,
                                                           output_lock, replaced);
      replaced[doc->page_objects[static_cast<size_t>(i)]] =
          Zelvarn::whole_object_text(doc->page_objects[static_cast<size_t>(i)], page.generation, text);
      contents[i] = Zelvarn::deflate_bytes(std::string_view("0 g"));
    }
    if (!contents.empty() && doc->max_object_number() < 2000000000) {
      Zelvarn::update_text_page_contents(*doc, contents, doc->max_object_number() + 1, added, replaced, read_lock,
                                         output_lock);
      open_and_extract_first_page(ZelExtract::build_incremental_update_with_objects(*doc, replaced, added));
    }
  } catch (const std::exception& e) {
    if (!is_documented_insertion_error(e)) throw;
  }
  try {
    Zelvarn::TextRequestMap requests;
    Zelvarn::TextInsertRequest request;
    request.text = "AVTWaoy \xe4\xb8\x96\n.-";
    request.x0 = 10;
    request.y0 = 10;
    request.x1 = 200;
    request.y1 = 40;
    requests[0] = {request};
    if (pages > 1) requests[pages - 1] = {request, request};
    const std::vector<uint8_t> image = insert_text(*doc, requests, 2);
    check_inserted_text_content(image, *doc);
    open_and_extract_first_page(image);
  } catch (const std::exception& e) {
    if (!is_documented_insertion_error(e)) throw;
  }
  try {
    Zelvarn::RectRequestMap requests;
    requests[0] = {Zelvarn::RectInsertRequest{10, 10, 50, 30, 255, 0, 0}};
    if (pages > 1) requests[pages - 1] = {Zelvarn::RectInsertRequest{0, 0, 1e30f, 5, 0, 0, 0}};
    Zelvarn::PhaseClock clock;
    open_and_extract_first_page(Zelvarn::build_rect_insertion(*doc, requests, {}, clock));
  } catch (const std::exception& e) {
    if (!is_documented_insertion_error(e)) throw;
  }
}

// A JSON input: both request readers, and the rectangles it asks for drawn on
// a small document. Reading fails only with "JSON parse error: ...", and no
// request ever writes "inf" or "nan".
void run_json(std::string_view text) {
  // One page turned by a quarter, its content an empty array.
  static const std::string page = [] {
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 /Contents [] >>"};
    std::string out = "%PDF-1.4\n";
    std::string rows = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
      char row[32];
      std::snprintf(row, sizeof(row), "%010zu 00000 n \n", out.size());
      rows += row;
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    return out + rows + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }();
  auto expect_parse_error = [](const std::runtime_error& e) {
    if (std::string(e.what()).rfind("JSON parse error: ", 0) != 0) {
      std::fprintf(stderr, "fuzz_extract: JSON reader: %s\n", e.what());
      std::abort();
    }
  };
  Zelvarn::TextRequestMap text_requests;
  try {
    text_requests = Zelvarn::parse_text_requests_json(text);
  } catch (const std::runtime_error& e) {
    expect_parse_error(e);
  }
  if (!text_requests.empty()) {
    std::vector<uint8_t> bytes(page.begin(), page.end());
    auto doc = ZelExtract::open_document_bytes(bytes);
    const std::vector<uint8_t> image = insert_text(*doc, text_requests, 1);
    check_inserted_text_content(image, *doc);
    open_and_extract_first_page(image);
  }
  Zelvarn::RectRequestMap requests;
  try {
    requests = Zelvarn::parse_rect_requests_json(text);
  } catch (const std::runtime_error& e) {
    expect_parse_error(e);
    return;
  }
  std::vector<uint8_t> bytes(page.begin(), page.end());
  auto doc = ZelExtract::open_document_bytes(bytes);
  Zelvarn::PhaseClock clock;
  const std::vector<uint8_t> image = Zelvarn::build_rect_insertion(*doc, requests, {}, clock);
  const std::string added(image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), page.size())), image.end());
  if (added.find("inf") != std::string::npos || added.find("nan") != std::string::npos) {
    std::fprintf(stderr, "fuzz_extract: a rectangle wrote a number that is not finite\n");
    std::abort();
  }
  open_and_extract_first_page(image);
}

bool looks_like_json(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  return i < size && (data[i] == '{' || data[i] == '[' || data[i] == 'n');
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
    uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (size_t k = 1; k <= n; ++k) {
      const uint8_t d = static_cast<uint8_t>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t min_of[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_of[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool has_invalid_font_name(const ZelExtract::PageText& page) {
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines)
      for (const auto& ch : line.chars)
        if (!valid_utf8(ch.font)) return true;
  return false;
}

void run_one(const uint8_t* data, size_t size) {
  if (looks_like_json(data, size)) {
    run_json(std::string_view(reinterpret_cast<const char*>(data), size));
    return;
  }
  std::vector<uint8_t> bytes(data, data + size);
  std::shared_ptr<ZelPdfDocument> doc = ZelExtract::open_document_bytes(bytes);
  if (!doc) fail("open_document_bytes gave null");
  const int count = doc->get_page_count();
  if (count < 0) fail("negative page count");
  const int pages = std::min(count, kMaxPages);
  for (int i = 0; i < pages; ++i) {
    (void)doc->get_page_content(i);
    (void)doc->get_page_box(i);
    (void)doc->get_page_font_vertical_metrics(i);
    (void)doc->get_page_colorspaces(i);
    (void)doc->get_page_form_xobjects(i);
    ZelExtract::PageText page = Zelvarn::extract_page(doc, i);
    nlohmann::json tree = Zelvarn::page_to_json(page, i, true, true);
    try {
      (void)Zelvarn::serialize_page_json(tree);
    } catch (const nlohmann::json::type_error& e) {
      // A font name as written in the file may be any bytes, and then the
      // serialiser refuses it (the documented error); the text of the
      // characters is always valid UTF-8, so any other refusal is a finding.
      if (!has_invalid_font_name(page)) {
        std::fprintf(stderr, "fuzz_extract: page %d JSON: %s\n", i, e.what());
        std::abort();
      }
    }
    (void)Zelvarn::page_to_json(page, i, false, false);
    (void)Zelvarn::page_plain_text_of(page, true);
    (void)Zelvarn::page_plain_text_of(page, false);
  }
  // Out-of-range pages give the documented error, nothing else.
  for (int outside : {-1, count}) {
    try {
      (void)Zelvarn::extract_page(doc, outside);
      fail("extract_page accepted a page outside the document");
    } catch (const std::runtime_error&) {
    }
  }
  (void)doc->get_page_content(count);
  (void)doc->get_page_box(-1);
  exercise_writers(doc, pages);
  exercise_redaction(doc, pages, data, size);
  exercise_insertion(doc, pages);
}

// Any exception leaving the road is a finding: the engine never throws its
// own errors (out-of-range pages are handled above).
void run_guarded(const uint8_t* data, size_t size) {
  try {
    run_one(data, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_extract: unexpected exception: %s\n", e.what());
    std::abort();
  } catch (...) {
    fail("unexpected exception of unknown type");
  }
}

}  // namespace

#ifdef ZELVARN_LIBFUZZER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run_guarded(data, size);
  return 0;
}

#else  // standalone runner

// Weak, so the driver also links without the sanitizers (for timing runs).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Empty in replay mode without --out: nothing is written.
std::string g_out_dir;
std::string g_current_path;
// The input being run, for the death callback and the watchdog.
const Bytes* g_current = nullptr;
std::atomic<int64_t> g_started_ms{0};
std::atomic<bool> g_running{false};

uint64_t hash_of(const Bytes& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string save_as(const char* kind, const Bytes& b) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s-%016" PRIx64 ".pdf", kind, hash_of(b));
  const std::string path = g_out_dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
  return path;
}

void on_death() {
  if (g_current == nullptr || g_out_dir.empty()) return;
  const std::string path = save_as("crash", *g_current);
  std::fprintf(stderr, "fuzz_extract: input saved as %s\n", path.c_str());
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- Mutations ----

struct Mutator {
  std::mt19937_64 rng;
  const std::vector<Bytes>& corpus;
  size_t max_len;

  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

  static bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

  // A number that tends to break readers.
  std::string interesting_number() {
    static const char* const table[] = {
        "0",          "-1",          "1",          "2",         "3",          "4",
        "7",          "8",          "15",         "16",        "24",         "32",
        "255",        "256",        "65535",      "65536",     "2147483647", "2147483648",
        "-2147483648", "4294967295", "4294967296", "99999999999999999999", "1e308", "-0",
        "100000",     "1000000",    "16777216",   "0.5",       "-3.4e38",    "nan"};
    if (chance(70)) return table[below(std::size(table))];
    return std::to_string(static_cast<int64_t>(rng()) >> below(63));
  }

  // [start, end) of a run of digits (with sign) around a random place.
  bool pick_number(const Bytes& b, size_t& start, size_t& end) {
    for (int tries = 0; tries < 16 && !b.empty(); ++tries) {
      size_t i = below(b.size());
      if (!is_digit(b[i])) continue;
      start = i;
      end = i;
      while (start > 0 && (is_digit(b[start - 1]) || b[start - 1] == '.')) --start;
      if (start > 0 && b[start - 1] == '-') --start;
      while (end < b.size() && (is_digit(b[end]) || b[end] == '.')) ++end;
      return true;
    }
    return false;
  }

  void replace(Bytes& b, size_t start, size_t end, std::string_view with) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(end));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(start), with.begin(), with.end());
  }

  void tweak_number(Bytes& b) {
    size_t start, end;
    if (!pick_number(b, start, end)) return;
    std::string with;
    const std::string old(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(end));
    // Wrapping arithmetic: the tweak itself must not overflow.
    const uint64_t value = static_cast<uint64_t>(std::strtoll(old.c_str(), nullptr, 10));
    switch (below(4)) {
      case 0: with = interesting_number(); break;
      case 1: with = std::to_string(static_cast<int64_t>(value + below(17) - 8)); break;
      case 2: with = std::to_string(static_cast<int64_t>(value * (1 + below(1000)))); break;
      default: with = std::to_string(static_cast<int64_t>(0 - value)); break;
    }
    replace(b, start, end, with);
  }

  // The number after a key that the readers trust.
  void tweak_key(Bytes& b) {
    static const char* const keys[] = {
        "/Length", "/W ", "/W [", "/Size", "/N ", "/First", "/Columns", "/Predictor", "/Count",
        "/Prev", "/XRefStm", "/BitsPerComponent", "/Colors", "/Index", "/FirstChar", "/LastChar",
        "/Widths", "/DW", "/Rotate", "/MediaBox", "/Matrix", "/FontMatrix", "/BBox", "/Range",
        "/Domain", "/Size [", "/Encode", "/Decode", "/C0", "/C1", "/WMode", "/Kids", "/Contents",
        "/Resources", "/Font", "/Root", "startxref", "xref", "begincodespacerange", "beginbfrange",
        "beginbfchar", "begincidrange", "/EarlyChange", "/Ascent", "/Descent", "/Flags", "/FontFile",
        "/Differences", "/ToUnicode", "/DescendantFonts", "/Encoding", "/XObject", "/ColorSpace"};
    const std::string_view key = keys[below(std::size(keys))];
    std::vector<size_t> hits;
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    for (size_t p = text.find(key); p != std::string_view::npos && hits.size() < 64; p = text.find(key, p + 1))
      hits.push_back(p);
    if (hits.empty()) return;
    size_t p = hits[below(hits.size())] + key.size();
    // Up to a few numbers further on (arrays such as /W [1 2 1]).
    for (size_t skip = below(4); p < b.size(); ++p) {
      if (is_digit(b[p]) || b[p] == '-') {
        size_t e = p;
        while (e < b.size() && (is_digit(b[e]) || b[e] == '-' || b[e] == '.')) ++e;
        if (skip-- == 0) {
          replace(b, p, e, interesting_number());
          return;
        }
        p = e;
      }
      if (p - hits.front() > 200) return;
    }
  }

  void insert_text(Bytes& b, std::string_view text) {
    const size_t at = below(b.size() + 1);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
  }

  void deep_nesting(Bytes& b) {
    static const char* const openers[] = {"[", "<<", "q ", "BT ", "(", "<< /A ", "[ 0 ", "q 1 0 0 1 0 0 cm ",
                                          "/F1 1 Tf BT ", "BDC ", "/P <</MCID 0>> BDC ", "{"};
    const std::string_view unit = openers[below(std::size(openers))];
    const size_t count = chance(50) ? 64 + below(512) : 1000 + below(60000);
    std::string text;
    for (size_t i = 0; i < count && text.size() < max_len; ++i) text += unit;
    insert_text(b, text);
  }

  void insert_token(Bytes& b) {
    static const char* const tokens[] = {
        " R ", " 0 R ", " obj ", " endobj\n", "\nstream\n", "\nendstream\n", "\nxref\n", "\ntrailer\n",
        "\nstartxref\n", " << ", " >> ", " [ ", " ] ", " /Type /Page ", " /Type /Pages ",
        " /Filter /FlateDecode ", " /Filter /LZWDecode ", " /Filter /ASCIIHexDecode ",
        " /Filter /ASCII85Decode ", " /Filter /RunLengthDecode ", " /Filter [/AHx /Fl] ",
        " /DecodeParms << /Predictor 12 /Columns 4 >> ", " /Type /XRef ", " /Type /ObjStm ",
        " BT ", " ET ", " Tj ", " TJ ", " ' ", " \" ", " Tf ", " Td ", " TD ", " Tm ", " T* ", " Do ",
        " cm ", " q ", " Q ", " re W n ", " BI /W 1 /H 1 ID \x00 EI ", " sh ", " scn ", " cs ",
        " BMC ", " BDC ", " EMC ", " /ActualText ", " gs ", " d0 ", " d1 ", " Tz ", " TL ", " Tr ", " Ts ",
        "\xfe\xff", "%%EOF\n", " (\\", " <FEFF", " /Subtype /Form ", " /Subtype /Type0 ",
        " /Subtype /Type3 ", " /Subtype /TrueType ", " /Encoding /Identity-H ", " /Encoding /Identity-V ",
        " /Encoding /UniJIS-UCS2-H ", " /Encoding /90ms-RKSJ-H ", " /WMode 1 ", " /Parent 2 0 R ",
        " /Resources 1 0 R ", " /Contents [1 0 R 1 0 R] ", " /ColorSpace /Indexed ",
        " [/ICCBased 1 0 R] ", " [/Separation /A /DeviceRGB 1 0 R] ", " /FunctionType 4 ",
        " /FunctionType 0 ", " /FunctionType 3 ", " usecmap ", " begincodespacerange <00> <FFFFFFFF> endcodespacerange ",
        " beginbfrange <0000> <FFFF> <0041> endbfrange ", " beginbfrange <00> <FF> [<41>] endbfrange ",
        " begincidrange <0000> <FFFF> 0 endcidrange ", " /Encrypt 1 0 R ", " /Linearized 1 ", " %",
        // Insertion requests (JSON inputs).
        "\"rect\": [", "\"color\": [", "\"pad\": ", "\"size\": ", "\"text\": ", "null", "true", "1e39",
        "-1e39", "99999999999", "\" 3\": [", "{}", "[]", ", ", ": ", "\"\\ud800\""};
    insert_text(b, tokens[below(std::size(tokens))]);
  }

  // "N G R" pointed at the object that holds it, or at another object.
  void redirect_reference(Bytes& b) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    std::vector<size_t> refs;
    for (size_t p = text.find(" R"); p != std::string_view::npos && refs.size() < 128; p = text.find(" R", p + 1))
      refs.push_back(p);
    if (refs.empty()) return;
    const size_t r = refs[below(refs.size())];
    // Walk back over "N G".
    size_t g_end = r, g_start = r;
    while (g_start > 0 && is_digit(b[g_start - 1])) --g_start;
    if (g_start == g_end || g_start < 2) return;
    size_t n_end = g_start - 1, n_start = n_end;
    while (n_start > 0 && is_digit(b[n_start - 1])) --n_start;
    if (n_start == n_end) return;
    std::string target;
    const size_t obj = text.rfind(" obj", r);
    if (chance(50) && obj != std::string_view::npos) {
      size_t e = obj;
      while (e > 0 && is_digit(b[e - 1])) --e;  // generation
      size_t s = e > 0 ? e - 1 : 0;
      while (s > 0 && is_digit(b[s - 1])) --s;
      target = std::string(text.substr(s, e > s ? e - 1 - s : 0));
    }
    if (target.empty()) target = std::to_string(below(40));
    replace(b, n_start, n_end, target);
  }

  void splice(Bytes& b) {
    const Bytes& other = corpus[below(corpus.size())];
    if (other.empty()) return;
    const size_t from = below(other.size());
    const size_t len = 1 + below(std::min<size_t>(other.size() - from, 4096));
    const size_t at = below(b.size() + 1);
    if (chance(50) && at < b.size()) {
      const size_t over = std::min(len, b.size() - at);
      std::copy(other.begin() + static_cast<std::ptrdiff_t>(from),
                other.begin() + static_cast<std::ptrdiff_t>(from + over), b.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
               other.begin() + static_cast<std::ptrdiff_t>(from + len));
    }
  }

  // A stream's data mutated as decoded: Flate data is inflated, mutated and
  // deflated again (so fonts, CMaps, object and cross-reference streams of
  // compressed files are reached), and a direct /Length is set to the new
  // size.
  void mutate_stream(Bytes& b, int depth) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    std::vector<size_t> starts;
    for (size_t p = text.find("stream"); p != std::string_view::npos && starts.size() < 256;
         p = text.find("stream", p + 6))
      if (p == 0 || text[p - 1] != 'd') starts.push_back(p);
    if (starts.empty()) return;
    const size_t keyword = starts[below(starts.size())];
    size_t data_start = keyword + 6;
    if (data_start < b.size() && b[data_start] == '\r') ++data_start;
    if (data_start < b.size() && b[data_start] == '\n') ++data_start;
    size_t data_end = text.find("endstream", data_start);
    if (data_end == std::string_view::npos) return;
    while (data_end > data_start && (b[data_end - 1] == '\n' || b[data_end - 1] == '\r')) --data_end;
    const size_t dict_start = text.rfind("obj", keyword);
    const std::string_view dict =
        text.substr(dict_start == std::string_view::npos ? 0 : dict_start,
                    keyword - (dict_start == std::string_view::npos ? 0 : dict_start));
    const bool flate = dict.find("/FlateDecode") != std::string_view::npos || dict.find("/Fl ") != std::string_view::npos ||
                       dict.find("/Fl]") != std::string_view::npos || dict.find("/Fl/") != std::string_view::npos;
    Bytes data(b.begin() + static_cast<std::ptrdiff_t>(data_start), b.begin() + static_cast<std::ptrdiff_t>(data_end));
    bool deflate_again = false;
    if (flate && !data.empty()) {
      Bytes plain(std::max<size_t>(data.size() * 8, 4096));
      for (;;) {
        uLongf out_len = static_cast<uLongf>(plain.size());
        const int rc = uncompress(plain.data(), &out_len, data.data(), static_cast<uLong>(data.size()));
        if (rc == Z_BUF_ERROR && plain.size() < (1u << 22)) {
          plain.resize(plain.size() * 4);
          continue;
        }
        if (rc == Z_OK) {
          plain.resize(out_len);
          data.swap(plain);
          deflate_again = true;
        }
        break;
      }
    }
    for (size_t n = 1 + below(4); n > 0; --n) mutate_once(data, depth + 1);
    if (deflate_again) {
      Bytes packed(compressBound(static_cast<uLong>(data.size())));
      uLongf packed_len = static_cast<uLongf>(packed.size());
      if (compress2(packed.data(), &packed_len, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) return;
      packed.resize(packed_len);
      data.swap(packed);
    }
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(data_start), b.begin() + static_cast<std::ptrdiff_t>(data_end));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(data_start), data.begin(), data.end());
    if (dict_start == std::string_view::npos) return;
    const std::string_view new_text(reinterpret_cast<const char*>(b.data()), b.size());
    const size_t length = new_text.find("/Length ", dict_start);
    if (length == std::string_view::npos || length > keyword) return;
    size_t e = length + 8;
    while (e < b.size() && is_digit(b[e])) ++e;
    if (e == length + 8 || (e + 4 < b.size() && new_text.substr(e, 4) == " 0 R")) return;
    replace(b, length + 8, e, std::to_string(data.size()));
  }

  // A content operator with operands of any type, most of them telling
  // values (huge, negative, zero, NaN-making).
  void insert_operator(Bytes& b) {
    static const char* const ops[] = {
        "Tj", "TJ", "'", "\"", "Tf", "Td", "TD", "Tm", "T*", "Tc", "Tw", "Tz", "TL", "Tr", "Ts", "cm", "q", "Q",
        "Do", "BT", "ET", "BDC", "BMC", "EMC", "MP", "DP", "re", "W", "W*", "n", "cs", "CS", "sc", "scn", "SC",
        "SCN", "g", "G", "rg", "RG", "k", "K", "gs", "sh", "d0", "d1", "BX", "EX", "m", "l", "c", "h", "f",
        "S", "BI", "ID", "EI", "d", "i", "j", "J", "M", "w", "ri"};
    static const char* const operands[] = {
        "0", "1", "-1", "12", "1e30", "-1e30", "3.4e38", "-3.4e38", "1e-30", "0.0001", "2147483648",
        "/F1", "/F0", "/Span", "/P", "/X0", "/Fm0", "/CS0", "/DeviceRGB", "/Pattern", "(a)", "(\\)", "()",
        "<00>", "<FEFF>", "<D800>", "[(a) -1e9 (b)]", "[]", "[1e38 (x)]", "<< /ActualText (x) >>",
        "<< /MCID 0 >>", "<< /ActualText <FEFFD800> >>", "true", "null"};
    std::string text = " ";
    for (size_t n = below(7); n > 0; --n) {
      text += operands[below(std::size(operands))];
      text += ' ';
    }
    text += ops[below(std::size(ops))];
    text += ' ';
    insert_text(b, text);
  }

  // A dictionary value replaced by one of another type, or its key removed.
  void retype_value(Bytes& b) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    std::vector<size_t> keys;
    for (size_t p = text.find(" /"); p != std::string_view::npos && keys.size() < 512; p = text.find(" /", p + 2))
      keys.push_back(p + 1);
    if (keys.empty()) return;
    const size_t key = keys[below(keys.size())];
    size_t v = key + 1;
    while (v < b.size() && !std::isspace(b[v]) && b[v] != '/' && b[v] != '[' && b[v] != '<' && b[v] != '(') ++v;
    const size_t value_start = v;
    while (v < b.size() && b[v] == ' ') ++v;
    // The value: up to the next key, or a closing bracket.
    size_t e = v;
    int depth = 0;
    while (e < b.size() && e - v < 200) {
      const uint8_t c = b[e];
      if (c == '[' || c == '<' || c == '(') ++depth;
      if (c == ']' || c == '>' || c == ')') {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 && c == '/' && e > v) break;
      ++e;
    }
    static const char* const values[] = {" 0", " -1", " 2147483647", " 1 0 R", " 0 0 R", " 99999 0 R", " /Name",
                                         " (str)", " <>", " []", " [1 0 R]", " <<>>", " << /Type /Page >>",
                                         " null", " true", " [0 0 0 0]", " [1e38 1e38 -1e38 -1e38]", ""};
    if (chance(20)) {
      replace(b, key, e, "");
      return;
    }
    replace(b, value_start, e, values[below(std::size(values))]);
  }

  void mutate_once(Bytes& b, int depth = 0) {
    if (depth == 0 && chance(25)) {
      mutate_stream(b, depth);
      return;
    }
    switch (below(17)) {
      case 14: case 15: insert_operator(b); return;
      case 16: retype_value(b); return;
      case 0:
        if (!b.empty()) b[below(b.size())] ^= static_cast<uint8_t>(1u << below(8));
        break;
      case 1:
        for (size_t n = 1 + below(8); n > 0 && !b.empty(); --n) b[below(b.size())] = static_cast<uint8_t>(rng());
        break;
      case 2:
        if (!b.empty()) b.resize(below(b.size()));
        break;
      case 3: {
        if (b.empty()) break;
        const size_t at = below(b.size());
        const size_t len = 1 + below(std::min<size_t>(b.size() - at, 256));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
        break;
      }
      case 4: {
        if (b.empty()) break;
        const size_t at = below(b.size());
        const size_t len = 1 + below(std::min<size_t>(b.size() - at, 512));
        const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), chunk.begin(), chunk.end());
        break;
      }
      case 5: case 6: tweak_number(b); break;
      case 7: case 8: tweak_key(b); break;
      case 9: if (chance(30)) deep_nesting(b); else insert_token(b); break;
      case 10: insert_token(b); break;
      case 11: redirect_reference(b); break;
      case 12: splice(b); break;
      default: {
        // A whole object's number swapped with another's.
        size_t s, e;
        if (pick_number(b, s, e)) replace(b, s, e, std::to_string(below(64)));
        break;
      }
    }
  }

  Bytes next() {
    Bytes b = corpus[below(corpus.size())];
    const size_t rounds = 1 + (chance(70) ? below(3) : below(16));
    for (size_t i = 0; i < rounds; ++i) mutate_once(b);
    if (b.size() > max_len) b.resize(max_len);
    return b;
  }
};

void watchdog(int64_t hang_ms) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!g_running.load()) continue;
    const int64_t elapsed = now_ms() - g_started_ms.load();
    if (elapsed > hang_ms) {
      const Bytes* input = g_current;
      const std::string path = input && !g_out_dir.empty() ? save_as("hang", *input) : std::string("-");
      std::fprintf(stderr, "fuzz_extract: input running for %lld ms, saved as %s\n",
                   static_cast<long long>(elapsed), path.c_str());
      std::_Exit(3);
    }
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: zelvarn_fuzz_extract FILE...\n"
               "       zelvarn_fuzz_extract --seed N [--runs N] [--seconds S] [--out DIR] [--max-len BYTES]\n"
               "                            [--slow-ms MS] [--hang-ms MS] SEED_DIR...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 0;
  bool have_seed = false;
  long long runs = -1;
  long long seconds = -1;
  size_t max_len = 64 * 1024;
  int64_t slow_ms = 2000;
  int64_t hang_ms = 30000;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (a == "--seed") { seed = std::strtoull(value(), nullptr, 10); have_seed = true; }
    else if (a == "--runs") runs = std::atoll(value());
    else if (a == "--seconds") seconds = std::atoll(value());
    else if (a == "--out") g_out_dir = value();
    else if (a == "--max-len") max_len = static_cast<size_t>(std::atoll(value()));
    else if (a == "--slow-ms") slow_ms = std::atoll(value());
    else if (a == "--hang-ms") hang_ms = std::atoll(value());
    else if (a.rfind("--", 0) == 0) return usage();
    else paths.push_back(a);
  }
  if (paths.empty()) return usage();
  if (have_seed && g_out_dir.empty()) g_out_dir = "fuzz-findings";
  if (!g_out_dir.empty()) {
    fs::create_directories(g_out_dir);
    g_current_path = g_out_dir + "/current-" + std::to_string(::getpid());
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
  std::thread(watchdog, hang_ms).detach();

  auto run_timed = [&](const Bytes& input) {
    if (!g_current_path.empty())
      std::ofstream(g_current_path, std::ios::binary)
          .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    g_current = &input;
    g_started_ms = now_ms();
    g_running = true;
    run_guarded(input.data(), input.size());
    g_running = false;
    const int64_t elapsed = now_ms() - g_started_ms.load();
    g_current = nullptr;
    return elapsed;
  };

  if (!have_seed) {
    // Replay: each file once.
    for (const std::string& p : paths) {
      const Bytes input = read_file(p);
      const int64_t elapsed = run_timed(input);
      std::printf("%s: %zu bytes, %lld ms%s\n", p.c_str(), input.size(), static_cast<long long>(elapsed),
                  elapsed > slow_ms ? " (slow)" : "");
    }
    return 0;
  }

  std::vector<fs::path> files;
  for (const std::string& p : paths) {
    if (fs::is_directory(p)) {
      for (const auto& entry : fs::recursive_directory_iterator(p))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> corpus;
  for (const auto& f : files) {
    Bytes b = read_file(f);
    if (!b.empty() && b.size() <= max_len) corpus.push_back(std::move(b));
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "fuzz_extract: no seed of at most %zu bytes\n", max_len);
    return 2;
  }
  std::printf("fuzz_extract: seed %" PRIu64 ", %zu seed inputs\n", seed, corpus.size());
  std::fflush(stdout);

  // The seeds themselves first.
  for (const Bytes& b : corpus) run_timed(b);

  Mutator mutator{std::mt19937_64(seed), corpus, max_len};
  const int64_t start = now_ms();
  long long done = 0, slow = 0;
  for (;;) {
    if (runs >= 0 && done >= runs) break;
    if (seconds >= 0 && now_ms() - start >= seconds * 1000) break;
    const Bytes input = mutator.next();
    const int64_t elapsed = run_timed(input);
    ++done;
    if (elapsed > slow_ms) {
      ++slow;
      const std::string path = save_as("slow", input);
      std::printf("fuzz_extract: slow input (%lld ms) saved as %s\n", static_cast<long long>(elapsed), path.c_str());
    }
    if (done % 1000 == 0) {
      std::printf("fuzz_extract: %lld runs, %lld slow, %lld s\n", done, slow,
                  static_cast<long long>((now_ms() - start) / 1000));
      std::fflush(stdout);
    }
  }
  std::printf("fuzz_extract: done, %lld runs, %lld slow\n", done, slow);
  if (!g_current_path.empty()) std::remove(g_current_path.c_str());
  return 0;
}

#endif
