// Fuzz driver for the font files text insertion reads: one input is one
// font file. It goes the road of a font in a font folder: checked as sfnt
// tables (a collection's faces taken out as font files of their own), loaded
// into a slot (face, style, family key, coverage, HarfBuzz font), laid out with texts of
// several scripts through the recording resolver, embedded (subset when it
// is CFF-flavoured OpenType, five objects), laid out again in the embedded
// program, and measured by measure_text_width from a file.
//
// Built with -DZELVARN_BUILD_FUZZ=ON (AddressSanitizer and UBSan). Two forms:
//   - with -DZELVARN_FUZZ_LIBFUZZER=ON (Clang): a libFuzzer target;
//   - otherwise a standalone runner:
//       zelvarn_fuzz_fonts FILE...                   run each file once
//       zelvarn_fuzz_fonts --seed N [--runs N] [--seconds S] [--out DIR]
//                          [--max-len BYTES] SEED_FILE_OR_DIR...
//     mutates the seeds (sorted by path) with a generator seeded by N: byte
//     flips, random bytes, truncation, copied and spliced chunks, and 16- and
//     32-bit values at random places and in the table directory set to
//     telling values (0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFFFFFF, ...).
// Inputs are written to DIR/current-<pid> before they run; a sanitizer
// report copies the input to DIR/crash-<hash>.ttf, a run over --hang-ms
// (default 30 s of CPU time: input_clock.h) to DIR/hang-<hash>.ttf.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "input_clock.h"
#include "insert_text/font_choice.h"
#include "insert_text/font_embedding.h"
#include "insert_text/font_folders.h"
#include "insert_text/font_slot.h"
#include "insert_text/sfnt_faces.h"
#include "insert_text/text_layout.h"
#include "insert_text/text_width.h"

extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=512:allocator_may_return_null=0:hard_rss_limit_mb=3072:"
         "detect_leaks=1:malloc_context_size=20:handle_abort=1:print_summary=1";
}
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Latin with kerning pairs, Arabic, Hebrew with digits, CJK, a combining
// mark, an emoji, a line feed and an uncovered private-use character.
const char* const kTexts[] = {
    "AV To Wa fi ffl 0123",
    "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xA8\xD9\x8A\xD8\xAA",
    "ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12 cd",
    "\xE4\xB8\x96\xE7\x95\x8C\xE3\x81\x8B\xE3\x81\xAA",
    "e\xCC\x81\n\xF0\x9F\x98\x80 \xEE\x80\x80 x",
};

std::string g_measure_path;  // where the input is written for measuring

void run_one(const uint8_t* data, size_t size) {
  // Every face of a collection, not only the first that a slot takes.
  const Bytes bytes(data, data + size);
  for (uint32_t index = 0; index < 4; ++index)
    if (std::optional<Bytes> face = Zelvarn::collection_face(bytes, index)) (void)Zelvarn::sfnt_problem(*face);
  (void)Zelvarn::sfnt_problem(bytes);
  Zelvarn::FontCache cache;
  if (FT_Init_FreeType(&cache.library) != 0) std::abort();
  std::optional<Zelvarn::FontSlot> slot = Zelvarn::load_font_slot(cache.library, Bytes(data, data + size), "Fuzz-BoldItalic.otf");
  if (slot) {
    cache.slots[slot->bold][slot->italic].push_back(std::move(*slot));
    Zelvarn::make_coverage_copies(cache);
    Zelvarn::FontResolveContext context{cache.coverage_copies, cache.slots};
    Zelvarn::TextInsertRequest request;
    request.font_family = "Fuzz";
    for (const char* text : kTexts)
      (void)Zelvarn::layout_text_lines(text, Zelvarn::resolve_and_record_slot_lambda(context, request), 12, 50);
    int n = 10;
    for (const auto& [b, i] : Zelvarn::kSlotListOrder)
      for (size_t k = 0; k < cache.slots[b][i].size(); ++k) {
        Zelvarn::FontSlot& s = cache.slots[b][i][k];
        if (!s.used) continue;
        const Zelvarn::EmbeddedFontSlot out = Zelvarn::embed_font_slot(s, b, i, static_cast<int>(k), n, cache.library);
        if (out.objects.size() != 5) {
          std::fprintf(stderr, "fuzz_fonts: %zu objects embedded\n", out.objects.size());
          std::abort();
        }
        n += 5;
      }
    for (const char* text : kTexts)
      (void)Zelvarn::layout_text_lines(text, Zelvarn::resolve_slot_lambda(context, request), 7.5f, 1e9f);
    Zelvarn::reset_font_cache_call_state(cache);
  }
  if (!g_measure_path.empty()) {
    std::ofstream(g_measure_path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (const char* text : kTexts) (void)Zelvarn::measure_text_width_impl(text, g_measure_path, 12.9f, false, false);
  }
}

void run_guarded(const uint8_t* data, size_t size) {
  try {
    run_one(data, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_fonts: unexpected exception: %s\n", e.what());
    std::abort();
  }
}

}  // namespace

#ifdef ZELVARN_LIBFUZZER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_measure_path.empty()) g_measure_path = (fs::temp_directory_path() / ("zelvarn-fuzz-font-" + std::to_string(::getpid()))).string();
  run_guarded(data, size);
  return 0;
}

#else

extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

std::string g_out_dir;
const Bytes* g_current = nullptr;
zelfuzz::InputClock g_clock;
std::atomic<bool> g_running{false};

uint64_t hash_of(const Bytes& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string save_as(const char* kind, const Bytes& b) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s-%016" PRIx64 ".ttf", kind, hash_of(b));
  const std::string path = g_out_dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

void on_death() {
  if (g_current && !g_out_dir.empty()) std::fprintf(stderr, "fuzz_fonts: input saved as %s\n", save_as("crash", *g_current).c_str());
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Mutator {
  std::mt19937_64 rng;
  const std::vector<Bytes>& corpus;
  size_t max_len;

  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); }

  uint32_t telling_value() {
    static const uint32_t values[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF, 0x10000,
                                      0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    return below(4) == 0 ? static_cast<uint32_t>(rng()) : values[below(std::size(values))];
  }

  void put(Bytes& b, size_t at, uint32_t value, int bytes) {
    for (int k = 0; k < bytes && at + k < b.size(); ++k) b[at + k] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - k)));
  }

  // An offset inside the sfnt table directory (12-byte header, 16-byte
  // records: tag, checksum, offset, length), or anywhere.
  size_t directory_place(const Bytes& b) {
    if (b.size() < 12) return below(b.size());
    const size_t tables = (static_cast<size_t>(b[4]) << 8) | b[5];
    const size_t records = std::min(tables, (b.size() - 12) / 16);
    if (records == 0) return below(12);
    return 12 + 16 * below(records) + 8 + 4 * below(2);  // offset or length
  }

  void mutate_once(Bytes& b) {
    if (b.empty()) return;
    switch (below(9)) {
      case 0: b[below(b.size())] ^= static_cast<uint8_t>(1u << below(8)); break;
      case 1:
        for (size_t n = 1 + below(16); n > 0; --n) b[below(b.size())] = static_cast<uint8_t>(rng());
        break;
      case 2: b.resize(below(b.size())); break;
      case 3: put(b, below(b.size()), telling_value(), 2); break;
      case 4: put(b, below(b.size()), telling_value(), 4); break;
      case 5: put(b, directory_place(b), telling_value(), 4); break;
      case 6: {
        const size_t at = below(b.size());
        const size_t len = 1 + below(std::min<size_t>(b.size() - at, 1024));
        const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), chunk.begin(), chunk.end());
        break;
      }
      case 7: {
        const Bytes& other = corpus[below(corpus.size())];
        if (other.empty()) break;
        const size_t from = below(other.size());
        const size_t len = std::min(1 + below(4096), other.size() - from);
        const size_t at = below(b.size());
        for (size_t k = 0; k < len && at + k < b.size(); ++k) b[at + k] = other[from + k];
        break;
      }
      default: {
        const size_t at = below(b.size());
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                b.begin() + static_cast<std::ptrdiff_t>(at + 1 + below(std::min<size_t>(b.size() - at, 256))));
        break;
      }
    }
  }

  Bytes next() {
    Bytes b = corpus[below(corpus.size())];
    for (size_t n = 1 + below(6); n > 0; --n) mutate_once(b);
    if (b.size() > max_len) b.resize(max_len);
    return b;
  }
};

void watchdog(int64_t hang_ms) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!g_running.load()) continue;
    if (g_clock.past_hang_limit(hang_ms)) {
      const int64_t elapsed = g_clock.elapsed_ms(), cpu = g_clock.cpu_ms();
      const std::string path = g_current && !g_out_dir.empty() ? save_as("hang", *g_current) : std::string("-");
      std::fprintf(stderr, "fuzz_fonts: input running for %lld ms (%lld ms of CPU time), saved as %s\n", static_cast<long long>(elapsed), static_cast<long long>(cpu), path.c_str());
      std::_Exit(3);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 0;
  bool have_seed = false;
  long long runs = -1, seconds = -1;
  size_t max_len = 512 * 1024;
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
    else if (a == "--hang-ms") hang_ms = std::atoll(value());
    else if (a.rfind("--", 0) == 0) { std::fprintf(stderr, "fuzz_fonts: unknown option %s\n", a.c_str()); return 2; }
    else paths.push_back(a);
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: zelvarn_fuzz_fonts FILE... | --seed N [--runs N] [--seconds S] [--out DIR] SEEDS...\n");
    return 2;
  }
  if (have_seed && g_out_dir.empty()) g_out_dir = "fuzz-findings";
  if (!g_out_dir.empty()) fs::create_directories(g_out_dir);
  const std::string current = g_out_dir.empty() ? std::string() : g_out_dir + "/current-" + std::to_string(::getpid());
  g_measure_path = (fs::temp_directory_path() / ("zelvarn-fuzz-font-" + std::to_string(::getpid()))).string();
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
  std::thread(watchdog, hang_ms).detach();

  auto run_timed = [&](const Bytes& input) {
    if (!current.empty())
      std::ofstream(current, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    g_current = &input;
    g_clock.start();
    g_running = true;
    run_guarded(input.data(), input.size());
    g_running = false;
    g_current = nullptr;
    return g_clock.elapsed_ms();
  };

  if (!have_seed) {
    for (const std::string& p : paths) {
      const Bytes input = read_file(p);
      std::printf("%s: %zu bytes, %lld ms\n", p.c_str(), input.size(), static_cast<long long>(run_timed(input)));
    }
    std::remove(g_measure_path.c_str());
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
    std::fprintf(stderr, "fuzz_fonts: no seed of at most %zu bytes\n", max_len);
    return 2;
  }
  Mutator mutator{std::mt19937_64(seed), corpus, max_len};
  const int64_t end = seconds < 0 ? -1 : zelfuzz::wall_ms() + seconds * 1000;
  long long done = 0;
  for (; (runs < 0 || done < runs) && (end < 0 || zelfuzz::wall_ms() < end); ++done) run_timed(mutator.next());
  std::printf("fuzz_fonts: %lld runs, seed %" PRIu64 "\n", done, seed);
  std::remove(g_measure_path.c_str());
  if (!current.empty()) std::remove(current.c_str());
  return 0;
}

#endif
