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
//       zelvarn_fuzz_extract FILE_OR_DIR...          run each file once
//       zelvarn_fuzz_extract --seed N [--runs N] [--seconds S] [--out DIR]
//                            [--max-len BYTES] SEED_DIR...
//     mutates the seed files (sorted by name) with a generator seeded by N,
//     so a run is the same for the same seed and seed files.
//   --out DIR defaults to fuzz-findings when mutating; a replay writes no
//   file unless --out is given.
// Every input is written to DIR/current-<pid> before it runs; a sanitizer
// report, an unexpected exception or a watchdog timeout copies it to
// DIR/crash-<hash> / DIR/hang-<hash> (the hang limit, --hang-ms, 30 s by
// default, counts CPU time: input_clock.h). Inputs slower than the slow
// limit (default 2 s) are copied to DIR/slow-<hash> and reported, the run
// goes on.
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

#include <zlib.h>
#include <unistd.h>

#include "fuzz_road.h"
#include "input_clock.h"

// Defaults for the sanitizers; ASAN_OPTIONS / UBSAN_OPTIONS still override.
// A fuzz input is a few kilobytes: any single allocation past 256 MB or a
// process past 2.5 GB is runaway memory, reported as a crash.
extern "C" const char* __asan_default_options() {
  // These defaults are read by AddressSanitizer when the process starts. handle_abort=1 lets it
  // report the std::abort calls in run_guarded as crashes, so the death callback still saves the
  // input. allocator_may_return_null=0 makes an oversized allocation a report rather than a null
  // pointer handed to the engine.
  return "max_allocation_size_mb=256:allocator_may_return_null=0:hard_rss_limit_mb=2560:"
         "detect_leaks=1:malloc_context_size=20:handle_abort=1:print_summary=1";
}
// halt_on_error=1 makes the first undefined-behaviour report end the run, so it goes through the
// same death callback and crash-file path as an ASan report.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

// Any exception leaving the road is a finding: the engine never throws its
// own errors (out-of-range pages are handled above).
void run_guarded(const uint8_t* data, size_t size) {
  // Every way out of the road except a normal return ends in std::abort. The sanitizer or
  // libFuzzer then treats it as a crash and keeps the input.
  try {
    zelfuzz::run_road(data, size);
  } catch (const zelfuzz::FuzzFinding& e) {
    std::fprintf(stderr, "fuzz_extract: %s\n", e.what());
    std::abort();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_extract: unexpected exception: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "fuzz_extract: unexpected exception of unknown type\n");
    std::abort();
  }
}

}  // namespace

#ifdef ZELVARN_LIBFUZZER

// libFuzzer requires a return of 0. Findings end the process through run_guarded, never through
// the return value.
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
// DIR/current-<pid> is rewritten before each input. If the process dies without the callback
// running, the file still holds the last input.
std::string g_current_path;
// The input being run, for the death callback and the watchdog.
const Bytes* g_current = nullptr;
// Shared with the watchdog thread. run_timed starts it before each input, and the watchdog reads
// CPU and wall time from it.
zelfuzz::InputClock g_clock;
// Only true while run_guarded is running. The watchdog skips its check otherwise, so time spent
// reading seeds or writing files never counts as a hang.
std::atomic<bool> g_running{false};

// An xor-then-multiply hash over every byte, used only to name saved files. The same input always
// gives the same name, so a repeated finding overwrites its earlier copy instead of adding one.
uint64_t hash_of(const Bytes& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string save_as(const char* kind, const Bytes& b) {
  char name[64];
  // The name is the kind followed by the hash as 16 zero-padded hex digits and ".pdf", e.g.
  // "crash-00000000000000ff.pdf". It fits in 64 bytes for the kinds used here.
  std::snprintf(name, sizeof(name), "%s-%016" PRIx64 ".pdf", kind, hash_of(b));
  const std::string path = g_out_dir + "/" + name;
  // A temporary stream, closed at the end of the statement, so the file is complete before the
  // path is printed. Callers must make sure g_out_dir is set; every caller checks it or runs only
  // in mutating mode.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
  return path;
}

// Run by the sanitizer just before the process dies. It does nothing in replay mode without --out,
// or between inputs when g_current is null.
void on_death() {
  if (g_current == nullptr || g_out_dir.empty()) return;
  const std::string path = save_as("crash", *g_current);
  std::fprintf(stderr, "fuzz_extract: input saved as %s\n", path.c_str());
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which the
  // seed loader skips.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- Mutations ----

struct Mutator {
  // Seeded once from --seed and used for every random choice, so the same seed and the same sorted
  // seed files give the same sequence of inputs.
  std::mt19937_64 rng;
  // Holds a reference to main's seed vector, which outlives the mutator. It must be non-empty,
  // because next() and splice index it with below(size).
  const std::vector<Bytes>& corpus;
  size_t max_len;

  // Returns a value in [0, n), or 0 when n is 0. That keeps below(b.size()) usable on empty
  // buffers, though callers that index still guard b.empty().
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); }
  // True with the given percentage, e.g. chance(70) is true for the 70 draws 0..69 of 100.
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
    // 70% of the time a fixed value is used. Otherwise a random signed 64-bit value is shifted
    // right by 0..62 bits, so magnitudes range from full width down to a few bits.
    if (chance(70)) return table[below(std::size(table))];
    return std::to_string(static_cast<int64_t>(rng()) >> below(63));
  }

  // [start, end) of a run of digits (with sign) around a random place.
  bool pick_number(const Bytes& b, size_t& start, size_t& end) {
    // Tries up to 16 random positions and gives up if none lands on a digit. A buffer with few
    // digits therefore often gets no tweak.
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
      // below(17) is 0..16, so this adds -8..+8; "12" becomes a number from 4 to 20.
      case 1: with = std::to_string(static_cast<int64_t>(value + below(17) - 8)); break;
      case 2: with = std::to_string(static_cast<int64_t>(value * (1 + below(1000)))); break;
      // Negation in unsigned arithmetic; "12" becomes "-12", and "0" stays "0".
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
    // One key per call. Keys with a trailing space or bracket, such as "/W [", only match that
    // spelling.
    const std::string_view key = keys[below(std::size(keys))];
    std::vector<size_t> hits;
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    // Records at most 64 occurrences, so a key repeated throughout a large file only has its first
    // 64 places as candidates.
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
      // The scan stops once it is more than 200 bytes past the first occurrence of the key in the
      // buffer.
      if (p - hits.front() > 200) return;
    }
  }

  void insert_text(Bytes& b, std::string_view text) {
    // at may equal b.size(), so text can also be appended at the very end.
    const size_t at = below(b.size() + 1);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
  }

  void deep_nesting(Bytes& b) {
    static const char* const openers[] = {"[", "<<", "q ", "BT ", "(", "<< /A ", "[ 0 ", "q 1 0 0 1 0 0 cm ",
                                          "/F1 1 Tf BT ", "BDC ", "/P <</MCID 0>> BDC ", "{"};
    const std::string_view unit = openers[below(std::size(openers))];
    // Half the time 64..575 repeats, otherwise 1000..60999. Building stops once the text reaches
    // max_len, so it overshoots by at most one unit. next() truncates the result anyway.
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
    // The token list holds both PDF syntax and JSON fragments, so the same mutator serves both
    // kinds of seed file.
    insert_text(b, tokens[below(std::size(tokens))]);
  }

  // "N G R" pointed at the object that holds it, or at another object.
  void redirect_reference(Bytes& b) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    std::vector<size_t> refs;
    // Collects up to 128 " R" positions. Each may or may not be a real reference; the digit checks
    // below reject those not preceded by "N G".
    for (size_t p = text.find(" R"); p != std::string_view::npos && refs.size() < 128; p = text.find(" R", p + 1))
      refs.push_back(p);
    if (refs.empty()) return;
    const size_t r = refs[below(refs.size())];
    // Walk back over "N G".
    size_t g_end = r, g_start = r;
    while (g_start > 0 && is_digit(b[g_start - 1])) --g_start;
    // Needs digits right before " R" (the generation) and room for at least one more byte and a
    // separator before them. Otherwise the hit is left alone.
    if (g_start == g_end || g_start < 2) return;
    // n_end is the separator byte between the object number and the generation, so only the object
    // number is replaced.
    size_t n_end = g_start - 1, n_start = n_end;
    while (n_start > 0 && is_digit(b[n_start - 1])) --n_start;
    if (n_start == n_end) return;
    std::string target;
    // The last " obj" at or before the reference is taken as the object that contains it. "endobj"
    // never matches because a 'd' precedes its "obj".
    const size_t obj = text.rfind(" obj", r);
    if (chance(50) && obj != std::string_view::npos) {
      size_t e = obj;
      while (e > 0 && is_digit(b[e - 1])) --e;  // generation
      size_t s = e > 0 ? e - 1 : 0;
      while (s > 0 && is_digit(b[s - 1])) --s;
      // From "7 0 obj", e is the start of "0" and s the start of "7", so the target is "7". That
      // makes the reference point at its own holder.
      target = std::string(text.substr(s, e > s ? e - 1 - s : 0));
    }
    // Used when the coin says so or no holder was found: a number 0..39, which may or may not name
    // an existing object.
    if (target.empty()) target = std::to_string(below(40));
    replace(b, n_start, n_end, target);
  }

  void splice(Bytes& b) {
    const Bytes& other = corpus[below(corpus.size())];
    if (other.empty()) return;
    const size_t from = below(other.size());
    // len is 1 up to the lesser of 4096 and what remains of the other seed after from, so the copy
    // never reads past its end.
    const size_t len = 1 + below(std::min<size_t>(other.size() - from, 4096));
    const size_t at = below(b.size() + 1);
    // Half the time the chunk overwrites bytes in place, clipped at the buffer's end so the size
    // stays the same. Otherwise it is inserted and the buffer grows by len.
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
    // The dictionary is taken as everything from the last "obj" before the keyword up to the
    // keyword. It is searched only for the filter names and /Length below.
    const size_t dict_start = text.rfind("obj", keyword);
    const std::string_view dict =
        text.substr(dict_start == std::string_view::npos ? 0 : dict_start,
                    keyword - (dict_start == std::string_view::npos ? 0 : dict_start));
    const bool flate = dict.find("/FlateDecode") != std::string_view::npos || dict.find("/Fl ") != std::string_view::npos ||
                       dict.find("/Fl]") != std::string_view::npos || dict.find("/Fl/") != std::string_view::npos;
    Bytes data(b.begin() + static_cast<std::ptrdiff_t>(data_start), b.begin() + static_cast<std::ptrdiff_t>(data_end));
    bool deflate_again = false;
    if (flate && !data.empty()) {
      // Starts at eight times the compressed size, at least 4096. On Z_BUF_ERROR it grows fourfold
      // while under 4 MiB; 100 bytes try 4096, then 16384, and so on.
      Bytes plain(std::max<size_t>(data.size() * 8, 4096));
      for (;;) {
        uLongf out_len = static_cast<uLongf>(plain.size());
        const int rc = uncompress(plain.data(), &out_len, data.data(), static_cast<uLong>(data.size()));
        if (rc == Z_BUF_ERROR && plain.size() < (1u << 22)) {
          plain.resize(plain.size() * 4);
          continue;
        }
        // Any other zlib error, or a buffer still too small at the limit, leaves the raw
        // compressed bytes to be mutated as they are. They are not deflated again.
        if (rc == Z_OK) {
          plain.resize(out_len);
          data.swap(plain);
          deflate_again = true;
        }
        break;
      }
    }
    // One to four mutations at depth+1. mutate_once only picks mutate_stream at depth 0, so a
    // stream mutation never nests another.
    for (size_t n = 1 + below(4); n > 0; --n) mutate_once(data, depth + 1);
    if (deflate_again) {
      Bytes packed(compressBound(static_cast<uLong>(data.size())));
      uLongf packed_len = static_cast<uLongf>(packed.size());
      // If compression fails, the function returns before touching b, so the input keeps its
      // original stream.
      if (compress2(packed.data(), &packed_len, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) return;
      packed.resize(packed_len);
      data.swap(packed);
    }
    // Only the data range is replaced. Bytes before data_start keep their offsets, which is why
    // dict_start and keyword stay valid for the /Length search below.
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(data_start), b.begin() + static_cast<std::ptrdiff_t>(data_end));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(data_start), data.begin(), data.end());
    if (dict_start == std::string_view::npos) return;
    const std::string_view new_text(reinterpret_cast<const char*>(b.data()), b.size());
    const size_t length = new_text.find("/Length ", dict_start);
    if (length == std::string_view::npos || length > keyword) return;
    size_t e = length + 8;
    while (e < b.size() && is_digit(b[e])) ++e;
    // Only a direct number is rewritten. An indirect "/Length N 0 R" or a /Length with no digits
    // is left, so its declared size stays stale on purpose.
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
        "/F1", "/F0", "/GS0", "/Span", "/P", "/X0", "/Fm0", "/CS0", "/DeviceRGB", "/Pattern", "(a)", "(\\)", "()",
        "<00>", "<FEFF>", "<D800>", "[(a) -1e9 (b)]", "[]", "[1e38 (x)]", "<< /ActualText (x) >>",
        "<< /MCID 0 >>", "<< /ActualText <FEFFD800> >>", "true", "null"};
    // Zero to six random operands and then one operator, with spaces around the whole thing so it
    // forms separate tokens wherever it is inserted.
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
    // Each " /" counts as a key, including names used as values or inside arrays. Up to 512 are
    // collected.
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
    // The value ends at an unmatched closing bracket, at a '/' outside brackets that is not its
    // first byte, or after 200 bytes. "/Name" as a value is kept whole, and the next key ends it.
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
    // One time in five the key and its value are removed together. Otherwise only the value is
    // replaced, including its leading spaces; each replacement starts with a space, or is empty.
    if (chance(20)) {
      replace(b, key, e, "");
      return;
    }
    replace(b, value_start, e, values[below(std::size(values))]);
  }

  void mutate_once(Bytes& b, int depth = 0) {
    // A quarter of top-level calls mutate one stream's data. Inside mutate_stream depth is 1, so
    // this branch is skipped.
    if (depth == 0 && chance(25)) {
      mutate_stream(b, depth);
      return;
    }
    // 17 cases: insert_operator, tweak_number and tweak_key each get two, and the default gets
    // case 13 alone.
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
        // Truncates to a random length 0..size-1, so a one-byte buffer becomes empty.
        if (!b.empty()) b.resize(below(b.size()));
        break;
      case 3: {
        if (b.empty()) break;
        const size_t at = below(b.size());
        // Erases 1 to 256 bytes, never past the end.
        const size_t len = 1 + below(std::min<size_t>(b.size() - at, 256));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
        break;
      }
      case 4: {
        if (b.empty()) break;
        const size_t at = below(b.size());
        const size_t len = 1 + below(std::min<size_t>(b.size() - at, 512));
        const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
        // Copies up to 512 existing bytes to a random place, duplicating structure such as whole
        // objects.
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
        // Replaces any picked number, not only object numbers, with a value 0..63.
        if (pick_number(b, s, e)) replace(b, s, e, std::to_string(below(64)));
        break;
      }
    }
  }

  Bytes next() {
    Bytes b = corpus[below(corpus.size())];
    // 70% of inputs get 1..3 rounds, the rest 1..16, so most mutants stay close to a seed.
    const size_t rounds = 1 + (chance(70) ? below(3) : below(16));
    for (size_t i = 0; i < rounds; ++i) mutate_once(b);
    // The length limit is applied once at the end, after all rounds, so growth within one input is
    // capped by max_len.
    if (b.size() > max_len) b.resize(max_len);
    return b;
  }
};

// Runs for the whole process on a detached thread and checks every 200 ms, so a hang is noticed up
// to about 200 ms past the limit.
void watchdog(int64_t hang_ms) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!g_running.load()) continue;
    if (g_clock.past_hang_limit(hang_ms)) {
      const int64_t elapsed = g_clock.elapsed_ms(), cpu = g_clock.cpu_ms();
      const Bytes* input = g_current;
      // Saves the input only when the output directory is set; "-" is printed otherwise.
      const std::string path = input && !g_out_dir.empty() ? save_as("hang", *input) : std::string("-");
      std::fprintf(stderr, "fuzz_extract: input running for %lld ms (%lld ms of CPU time), saved as %s\n",
                   static_cast<long long>(elapsed), static_cast<long long>(cpu), path.c_str());
      // _Exit ends the process at once, without destructors or atexit handlers, while the road is
      // still running on the main thread.
      std::_Exit(3);
    }
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: zelvarn_fuzz_extract FILE_OR_DIR...\n"
               "       zelvarn_fuzz_extract --seed N [--runs N] [--seconds S] [--out DIR] [--max-len BYTES]\n"
               "                            [--slow-ms MS] [--hang-ms MS] SEED_DIR...\n");
  return 2;
}

}  // namespace

// Without --seed the arguments are replayed once each; with --seed, seed files are mutated until
// --runs or --seconds is reached, or forever if neither is given.
int main(int argc, char** argv) {
  uint64_t seed = 0;
  bool have_seed = false;
  // -1 means no limit.
  long long runs = -1;
  long long seconds = -1;
  size_t max_len = 64 * 1024;
  int64_t slow_ms = 2000;
  int64_t hang_ms = 30000;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last with no value reads as "0"; for --out this makes "0" the output
    // directory.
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
  // Mutating always has an output directory, which the slow-input path relies on when it calls
  // save_as.
  if (have_seed && g_out_dir.empty()) g_out_dir = "fuzz-findings";
  if (!g_out_dir.empty()) {
    fs::create_directories(g_out_dir);
    // The process id keeps parallel runners sharing one directory from overwriting each other's
    // current input.
    g_current_path = g_out_dir + "/current-" + std::to_string(::getpid());
  }
  // The weak declaration resolves to null when no sanitizer runtime is linked, so the callback is
  // only installed when one is.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
  std::thread(watchdog, hang_ms).detach();

  // The order matters: the input is written to disk and g_current is set before g_running turns
  // true. A crash or the watchdog firing mid-run therefore always finds the input.
  auto run_timed = [&](const Bytes& input) {
    if (!g_current_path.empty())
      std::ofstream(g_current_path, std::ios::binary)
          .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    g_current = &input;
    g_clock.start();
    g_running = true;
    run_guarded(input.data(), input.size());
    g_running = false;
    const int64_t elapsed = g_clock.elapsed_ms();
    g_current = nullptr;
    return elapsed;
  };

  if (!have_seed) {
    // Replay: each file once; a folder gives its files in name order.
    std::vector<std::string> inputs;
    for (const std::string& p : paths) {
      // Plain paths are run even without the ".pdf" extension; only folders are filtered.
      if (!fs::is_directory(p)) {
        inputs.push_back(p);
        continue;
      }
      std::vector<std::string> found;
      // Replay lists a folder's own entries only, not subfolders, and only files ending in ".pdf".
      for (const auto& entry : fs::directory_iterator(p))
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") found.push_back(entry.path().string());
      std::sort(found.begin(), found.end());
      inputs.insert(inputs.end(), found.begin(), found.end());
    }
    for (const std::string& p : inputs) {
      const Bytes input = read_file(p);
      const int64_t elapsed = run_timed(input);
      // In replay mode slow inputs are only marked in the output, never copied.
      std::printf("%s: %zu bytes, %lld ms%s\n", p.c_str(), input.size(), static_cast<long long>(elapsed),
                  elapsed > slow_ms ? " (slow)" : "");
    }
    // Replay ends here, so the current-<pid> file remains holding the last input.
    return 0;
  }

  std::vector<fs::path> files;
  for (const std::string& p : paths) {
    if (fs::is_directory(p)) {
      // Seed folders are read recursively and take every regular file, not only ".pdf" files.
      for (const auto& entry : fs::recursive_directory_iterator(p))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(p);
    }
  }
  // Sorted so a given seed mutates the same corpus in the same order, whatever order the file
  // system lists entries in.
  std::sort(files.begin(), files.end());
  std::vector<Bytes> corpus;
  for (const auto& f : files) {
    Bytes b = read_file(f);
    // Empty files and seeds longer than max_len are left out, so every corpus entry is non-empty
    // and within the length limit.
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

  // Built after the seeds have run, so the seed runs consume no random numbers.
  Mutator mutator{std::mt19937_64(seed), corpus, max_len};
  const int64_t start = zelfuzz::wall_ms();
  long long done = 0, slow = 0;
  for (;;) {
    if (runs >= 0 && done >= runs) break;
    // The time limit is checked only between inputs, so a run may last up to one input longer than
    // --seconds.
    if (seconds >= 0 && zelfuzz::wall_ms() - start >= seconds * 1000) break;
    const Bytes input = mutator.next();
    const int64_t elapsed = run_timed(input);
    ++done;
    // Only mutated inputs are checked for slowness; a slow one is saved and counted, and the run
    // continues.
    if (elapsed > slow_ms) {
      ++slow;
      const std::string path = save_as("slow", input);
      std::printf("fuzz_extract: slow input (%lld ms) saved as %s\n", static_cast<long long>(elapsed), path.c_str());
    }
    // Progress is printed every 1000 runs, and stdout is flushed so it shows up promptly when
    // redirected.
    if (done % 1000 == 0) {
      std::printf("fuzz_extract: %lld runs, %lld slow, %lld s\n", done, slow,
                  static_cast<long long>((zelfuzz::wall_ms() - start) / 1000));
      std::fflush(stdout);
    }
  }
  std::printf("fuzz_extract: done, %lld runs, %lld slow\n", done, slow);
  // Removed only on a normal end of a mutating run; a crash or hang leaves it holding the last
  // input.
  if (!g_current_path.empty()) std::remove(g_current_path.c_str());
  return 0;
}

#endif
