// Widths read from a font program, kept per document by the inputs that
// decide them. Documents that write one font's dictionary again into every
// form that uses it (genealogytree.pdf: 1,434 font dictionaries over 70
// programs) would otherwise open the same program and load the same glyphs
// once per dictionary, which was most of their extraction time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fonts/font_types.h"
#include "pdf/keyed_work.h"

namespace ZelExtract {

// Everything besides the program itself that decides the width a code
// gets from it: the font kind, its CID-to-glyph map and, for each code of 0
// or more in the code-to-Unicode map, its first code point. A code's width
// depends on these and on the code alone, not on which other codes already
// had a width, so one reading serves every font of the program whatever
// its /Widths or /W arrays hold.
struct ZelProgramWidthsInputs {
  bool type0 = false;
  bool map_present = false;
  bool map_identity = false;
  std::vector<uint16_t> map_glyphs;
  std::vector<std::array<int32_t, 3>> first_code_points;  // code, first code point, 1 (0: no code point), by code

  friend bool operator==(const ZelProgramWidthsInputs&, const ZelProgramWidthsInputs&) = default;
};

ZelProgramWidthsInputs program_widths_inputs(bool type0, bool map_present, bool map_identity,
                                             const std::vector<uint16_t>& map_glyphs,
                                             const ToUnicodeMap* to_unicode);

// The width of every code that gets one from the program under those inputs
// (a reading made as if no code had a width yet).
struct ZelProgramWidths {
  ZelProgramWidthsInputs inputs;
  GlyphWidthMap widths;
};

// Kept readings by the font file's object number, a few per program.
struct ZelProgramWidthsMemo {
  std::mutex mutex;  // guards by_file
  std::unordered_map<int, std::vector<std::shared_ptr<const ZelProgramWidths>>> by_file;
  ZelKeyedMutexes reading;  // by file: one reading at a time
};
inline constexpr size_t kProgramWidthsKeptPerFile = 16;

// The kept reading of file `file_number` under `inputs`, or null.
std::shared_ptr<const ZelProgramWidths> find_program_widths(ZelProgramWidthsMemo& memo, int file_number,
                                                            const ZelProgramWidthsInputs& inputs);
// Keeps a reading, unless the file already has as many as are kept; gives
// the kept reading under its inputs (another thread's, when one came first).
std::shared_ptr<const ZelProgramWidths> keep_program_widths(ZelProgramWidthsMemo& memo, int file_number,
                                                            ZelProgramWidths reading);

}  // namespace ZelExtract
