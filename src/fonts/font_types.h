// Types shared by the font loaders, the CMap parsers and the content
// interpreter: the code-to-Unicode map, codespace ranges, glyph widths, /W2
// metrics, the vertical-metrics record, and the per-page font tables that
// the document's loaders hand out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZelExtract {

// Character code to the Unicode code points it stands for (never an empty
// sequence). A code is its bytes read big-endian, so the one-byte code 0x41
// and the two-byte code 0x0041 are one key; in the map of a character
// collection the key is a CID.
using ToUnicodeMap = std::unordered_map<int32_t, std::vector<int32_t>>;

// One codespace range of a CMap: codes of `byte_count` bytes (1 to 4) whose
// big-endian value lies in low_code..high_code (unsigned). A range whose low
// code exceeds its high code is kept and matches nothing.
struct ZelCodeSpaceRange {
  int byte_count = 0;
  uint32_t low_code = 0;
  uint32_t high_code = 0;
};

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

// Shared, immutable per-font tables: the caches of the document hold them and
// every page or form table that names the font points at the same object.
using ToUnicodeMapPtr = std::shared_ptr<const ToUnicodeMap>;
using GlyphWidthMapPtr = std::shared_ptr<const GlyphWidthMap>;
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
  GlyphWidthMapPtr widths;         // never null once filled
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
using FontWidthTable = std::unordered_map<std::string, GlyphWidthMapPtr>;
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

}  // namespace ZelExtract
