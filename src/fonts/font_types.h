// Types shared by the font loaders, the CMap parsers and the content
// interpreter: the code-to-Unicode map, codespace ranges, glyph widths, /W2
// metrics, the vertical-metrics record, the per-page font tables that the
// document's loaders hand out, and the per-document stores of font readings
// that the document holds.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;

// The code points one character code stands for. Nearly every code maps to
// one, ligatures to a few: up to kInlineCodePoints are held in place, so a
// code map of a few hundred codes is a few hundred entries rather than as
// many heap blocks again.
class CodePoints {
 public:
  static constexpr uint32_t kInlineCodePoints = 3;

  using value_type = int32_t;
  using iterator = int32_t*;
  using const_iterator = const int32_t*;

  CodePoints() = default;
  CodePoints(std::initializer_list<int32_t> values) { assign(values.begin(), values.end()); }
  CodePoints(const std::vector<int32_t>& values) { assign(values.data(), values.data() + values.size()); }  // NOLINT
  CodePoints(const int32_t* first, const int32_t* last) { assign(first, last); }
  CodePoints(const CodePoints& other) { assign(other.begin(), other.end()); }
  CodePoints(CodePoints&& other) noexcept { take(other); }
  CodePoints& operator=(const CodePoints& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  CodePoints& operator=(CodePoints&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~CodePoints() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const int32_t* data() const { return on_heap() ? heap_ : inline_; }
  int32_t* data() { return on_heap() ? heap_ : inline_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  int32_t front() const { return data()[0]; }
  int32_t back() const { return data()[size_ - 1]; }
  int32_t operator[](size_t i) const { return data()[i]; }
  int32_t& operator[](size_t i) { return data()[i]; }

  void clear() { size_ = 0; }
  void push_back(int32_t value) {
    reserve(size_ + 1);
    data()[size_++] = value;
  }
  void assign(size_t count, int32_t value) {
    clear();
    reserve(static_cast<uint32_t>(count));
    std::fill_n(data(), count, value);
    size_ = static_cast<uint32_t>(count);
  }
  void assign(const int32_t* first, const int32_t* last) {
    const size_t count = static_cast<size_t>(last - first);
    clear();
    reserve(static_cast<uint32_t>(count));
    if (count != 0) std::memmove(data(), first, count * sizeof(int32_t));
    size_ = static_cast<uint32_t>(count);
  }
  std::vector<int32_t> to_vector() const { return std::vector<int32_t>(begin(), end()); }

  friend bool operator==(const CodePoints& a, const CodePoints& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const CodePoints& a, const CodePoints& b) { return !(a == b); }
  friend bool operator==(const CodePoints& a, const std::vector<int32_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const std::vector<int32_t>& a, const CodePoints& b) { return b == a; }
  friend std::ostream& operator<<(std::ostream& out, const CodePoints& points) {
    out << '{';
    for (size_t i = 0; i < points.size(); ++i) out << (i ? ", " : "") << points[i];
    return out << '}';
  }

 private:
  bool on_heap() const { return capacity_ > kInlineCodePoints; }
  void reserve(uint32_t wanted) {
    if (wanted <= capacity_) return;
    const uint32_t grown = std::max(wanted, capacity_ * 2);
    int32_t* block = new int32_t[grown];
    if (size_ != 0) std::memcpy(block, data(), size_ * sizeof(int32_t));
    release();
    heap_ = block;
    capacity_ = grown;
  }
  void release() {
    if (on_heap()) delete[] heap_;
    capacity_ = kInlineCodePoints;
  }
  // Leaves `other` empty and inline.
  void take(CodePoints& other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (other.on_heap()) {
      heap_ = other.heap_;
    } else {
      std::memcpy(inline_, other.inline_, sizeof(inline_));
    }
    other.size_ = 0;
    other.capacity_ = kInlineCodePoints;
  }

  uint32_t size_ = 0;
  uint32_t capacity_ = kInlineCodePoints;
  union {
    int32_t inline_[kInlineCodePoints] = {};
    int32_t* heap_;
  };
};

// Character code to the Unicode code points it stands for (never an empty
// sequence). A code is its bytes read big-endian, so the one-byte code 0x41
// and the two-byte code 0x0041 are one key; in the map of a character
// collection the key is a CID.
using ToUnicodeMap = std::unordered_map<int32_t, CodePoints>;

// One codespace range of a CMap: codes of `byte_count` bytes (1 to 4), read
// big-endian, from low_code to high_code. A range whose low code exceeds its
// high code is kept and matches nothing.
struct ZelCodeSpaceRange {
  int byte_count = 0;
  uint32_t low_code = 0;
  uint32_t high_code = 0;
};

// Whether the `byte_count`-byte code `value` lies in `range`: each of its
// bytes within the bounds' bytes at that place, as CMaps define ranges (GB
// 18030's four-byte range <81308130> <FE39FE39> holds no code whose second
// byte is a lead byte, though its value lies between the bounds). For a
// range with low code above its high code, the first byte where they
// differ admits nothing.
inline bool code_in_range(const ZelCodeSpaceRange& range, uint32_t value, int byte_count) {
  if (range.byte_count != byte_count) return false;
  // Inside byte by byte is inside by value too; a range whose later bytes
  // run from 00 to FF (most do: <0000> <FFFF>, the one-byte ranges) is
  // whole, and the value alone decides.
  if (value < range.low_code || value > range.high_code) return false;
  const uint32_t later = byte_count <= 1 ? 0u : byte_count >= 4 ? 0xFFFFFFu : (1u << (8 * (byte_count - 1))) - 1u;
  if ((range.low_code & later) == 0 && (range.high_code & later) == later) return true;
  for (int shift = 8 * (byte_count - 1); shift >= 0; shift -= 8) {
    const uint32_t b = (value >> shift) & 0xFFu;
    if (b < ((range.low_code >> shift) & 0xFFu) || b > ((range.high_code >> shift) & 0xFFu)) return false;
  }
  return true;
}

// A font's ranges, longest codes first: byte count descending, then low code,
// then high code ascending.
using CodeSpaceRanges = std::vector<ZelCodeSpaceRange>;

// Code to glyph width in units of font size. Key -1 holds the font's default
// width, key -2 (value 1.0) marks a simple font that is italic by its name;
// no other negative key is stored unless a /W array names it.
using GlyphWidthMap = std::unordered_map<int32_t, float>;
inline constexpr int32_t kDefaultWidthKey = -1;
inline constexpr int32_t kItalicMarkKey = -2;

// Vertical metrics of one CID from /W2, each the /W2 number divided by 1000.
struct ZelW2Metrics {
  float w1y = 0.f;
  float vx = 0.f;
  float vy = 0.f;
};

// CID to its /W2 metrics.
using W2MetricsMap = std::unordered_map<int32_t, ZelW2Metrics>;

// Font matrix a b c d e f, in the order of the PDF array.
using FontMatrix = std::array<float, 6>;
inline constexpr FontMatrix kIdentityFontMatrix{1.f, 0.f, 0.f, 1.f, 0.f, 0.f};

// Per-font extent above and below the baseline (fractions of the font size),
// name, style and writing mode. A default record holds the defaults.
struct ZelFontVerticalMetrics {
  float ascent = 0.8f;
  float descent = -0.2f;
  std::string base_font;  // /BaseFont without slash and subset tag; may be empty
  int32_t flags = 0;      // descriptor /Flags
  float weight = 400.f;   // descriptor /FontWeight
  bool bold = false;
  bool italic = false;
  bool serif = false;
  bool mono = false;
  int32_t wmode = 0;  // 0 horizontal, 1 vertical
};

struct ZelProgramWidths;

// A font's glyph widths in three layers, looked up in turn
// (find_glyph_width, fonts/glyph_width_lookup.h): `stated`, the widths the
// font's dictionaries give (/Widths, /W, the default -1 and the italic mark
// -2) and, for a simple font without an embedded program, the standard
// widths; then the widths of the embedded program, which is read only when a
// code first misses `stated` (most fonts state every width they show, and
// opening a program means inflating and parsing it); then `after_program`,
// the standard widths a simple font with a program gets for its codes
// /FirstChar to /LastChar that neither layer above gives.
struct ZelGlyphWidths {
  GlyphWidthMap stated;
  std::shared_ptr<ZelProgramWidths> program;  // null: no embedded program
  GlyphWidthMap after_program;                // empty without a program
};

// Shared, immutable per-font tables: the caches of the document hold them and
// every page or form table that names the font points at the same object.
using ToUnicodeMapPtr = std::shared_ptr<const ToUnicodeMap>;
using GlyphWidthsPtr = std::shared_ptr<const ZelGlyphWidths>;
using CodeSpaceRangesPtr = std::shared_ptr<const CodeSpaceRanges>;
using W2MetricsMapPtr = std::shared_ptr<const W2MetricsMap>;

// The parts of a font record, each worked out on its own when first needed.
enum ZelFontPart : unsigned {
  kFontToUnicode = 1u,   // tounicode
  kFontWidths = 2u,      // widths, w2 (needs the code-to-Unicode map)
  kFontCodes = 4u,       // code_bytes, codespaces, type0
  kFontMatrix = 8u,      // matrix
  kFontMetrics = 16u,    // vertical_metrics (needs the matrix)
  kFontAllParts = 31u,
};

// Everything the font loaders give for one font object, worked out by one
// road whichever page, form or thread meets the font first. Each part is
// filled when a loader first needs it and has the same value whoever works
// it out; a stored record is never changed (a record with more parts
// replaces it), so it is read without a lock. `parts` says which are filled.
struct ZelFontRecord {
  unsigned parts = 0;              // ZelFontPart bits
  ToUnicodeMapPtr tounicode;       // never null once filled
  GlyphWidthsPtr widths;           // never null once filled
  W2MetricsMapPtr w2;              // null when the font's /W2 gives no entry
  int code_bytes = 1;              // bytes per character code, 1 or more
  CodeSpaceRangesPtr codespaces;   // never null once filled; empty for a font that is not Type0
  bool type0 = false;              // /Subtype is exactly Type0 (pages list its ranges)
  FontMatrix matrix = kIdentityFontMatrix;
  ZelFontVerticalMetrics vertical_metrics;
};
using ZelFontRecordPtr = std::shared_ptr<const ZelFontRecord>;

// Per-page (or per-form) font tables: font resource name (without slash) to
// the font's value.
using FontToUnicodeTable = std::unordered_map<std::string, ToUnicodeMapPtr>;
using FontWidthTable = std::unordered_map<std::string, GlyphWidthsPtr>;
using FontCodeBytesTable = std::unordered_map<std::string, int>;
using FontCodeSpaceTable = std::unordered_map<std::string, CodeSpaceRangesPtr>;
using FontMatrixTable = std::unordered_map<std::string, FontMatrix>;
using FontVerticalMetricsTable = std::unordered_map<std::string, ZelFontVerticalMetrics>;
using FontW2Table = std::unordered_map<std::string, W2MetricsMapPtr>;

// The seven per-font tables of one page, as the seven per-page loaders give
// them one by one.
struct ZelPageFontTables {
  FontToUnicodeTable tounicode;
  FontWidthTable widths;
  FontCodeBytesTable code_bytes;
  FontCodeSpaceTable codespaces;
  FontMatrixTable font_matrices;
  FontVerticalMetricsTable vertical_metrics;
  FontW2Table w2;
};

// ---- Per-document stores of font readings (members of the document) ----

// Maps already held, by a hash of their contents (fonts/font_map_pool.h).
// Maps are equal when they have the same keys with the same values, floats
// compared bit for bit.
struct ZelFontMapPool {
  std::mutex mutex;
  std::unordered_multimap<uint64_t, ToUnicodeMapPtr> tounicode;
  std::unordered_multimap<uint64_t, GlyphWidthsPtr> widths;
  std::unordered_multimap<uint64_t, W2MetricsMapPtr> w2;
};

// Everything besides the program itself that decides the width a code
// gets from an embedded font program (fonts/program_widths.h): the font
// kind, its CID-to-glyph map and, for each code of 0 or more in the
// code-to-Unicode map, its first code point. A code's width depends on these
// and on the code alone, not on which other codes already had a width, so
// one reading serves every font of the program whatever its /Widths or /W
// arrays hold.
struct ZelProgramWidthsInputs {
  bool type0 = false;
  bool map_present = false;
  bool map_identity = false;
  std::vector<uint16_t> map_glyphs;
  std::vector<std::array<int32_t, 3>> first_code_points;  // code, first code point, 1 (0: no code point), by code

  friend bool operator==(const ZelProgramWidthsInputs&, const ZelProgramWidthsInputs&) = default;
};

// The widths one embedded program gives under those inputs: the width of
// every code that gets one (a reading made as if no code had a width yet),
// read on first need by whichever thread needs it first while the others
// that need it wait (read_program_widths, fonts/font_program.h). The
// document must still be open when it is read.
struct ZelProgramWidths {
  ZelPdfDocument* doc = nullptr;
  int file_number = 0;  // the font file's object number
  ZelProgramWidthsInputs inputs;
  std::mutex reading;          // held while the program is read
  std::atomic<bool> read{false};  // `widths` is complete
  GlyphWidthMap widths;
};

// Readings by the font file's object number, a few per program.
struct ZelProgramWidthsMemo {
  std::mutex mutex;  // guards by_file
  std::unordered_map<int, std::vector<std::shared_ptr<ZelProgramWidths>>> by_file;
};

// Where the glyphs of each font put their ink, by font object number
// (fonts/glyph_ink.h): null for a font that gives none to measure.
struct ZelFontInk;
struct ZelInkProgram;
struct ZelPaintedBounds;
struct ZelGlyphInkMemo {
  std::mutex mutex;  // guards the maps
  std::unordered_map<int, std::shared_ptr<ZelFontInk>> by_font;
  // The fonts of one program share its glyphs' ink (by the program's
  // object number): documents that write a font's dictionary again for
  // every use share a few programs among hundreds of fonts.
  std::unordered_map<int, std::shared_ptr<ZelInkProgram>> by_program;
  // What Type 3 glyph procedures paint (content/glyph_procedure_bounds.h),
  // in their own space, by the procedure's object number and the resources
  // its names are looked up in: several fonts that share one procedure
  // have it measured once.
  std::unordered_map<std::string, std::shared_ptr<const ZelPaintedBounds>> by_procedure;
};

// ToUnicode CMaps parsed, by a hash of their bytes: the bytes and what they
// parse to (fonts/parsed_cmaps.h).
struct ZelParsedCMaps {
  std::mutex mutex;
  std::unordered_multimap<uint64_t, std::pair<std::shared_ptr<const std::vector<uint8_t>>, ToUnicodeMapPtr>>
      by_content;
};

}  // namespace ZelExtract
