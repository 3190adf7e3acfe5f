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

// The reading of file `file_number` of `doc` under `inputs`: the kept one,
// or a new one, not yet read, that is kept unless the file already has as
// many as are kept.
std::shared_ptr<ZelProgramWidths> program_widths_reading(ZelProgramWidthsMemo& memo, ZelPdfDocument& doc,
                                                         int file_number, ZelProgramWidthsInputs inputs);

}  // namespace ZelExtract
