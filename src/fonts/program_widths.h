// Widths read from a font program, kept per document by the inputs that
// decide them. Documents that write one font's dictionary again into every
// form that uses it (genealogytree.pdf: 1,434 font dictionaries over 70
// programs) would otherwise open the same program and load the same glyphs
// once per dictionary, which was most of their extraction time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fonts/font_types.h"

namespace ZelExtract {

// The inputs of a reading (ZelProgramWidthsInputs, fonts/font_types.h).
ZelProgramWidthsInputs program_widths_inputs(bool type0, bool map_present, bool map_identity,
                                             const std::vector<uint16_t>& map_glyphs,
                                             const ToUnicodeMap* to_unicode);

// Readings kept per font file at most.
inline constexpr size_t kProgramWidthsKeptPerFile = 16;

// The kept reading of file `file_number` under `inputs`, or null.
std::shared_ptr<const ZelProgramWidths> find_program_widths(ZelProgramWidthsMemo& memo, int file_number,
                                                            const ZelProgramWidthsInputs& inputs);
// Keeps a reading, unless the file already has as many as are kept; gives
// the kept reading under its inputs (another thread's, when one came first).
std::shared_ptr<const ZelProgramWidths> keep_program_widths(ZelProgramWidthsMemo& memo, int file_number,
                                                            ZelProgramWidths reading);

}  // namespace ZelExtract
