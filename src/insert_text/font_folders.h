// Font folders of text insertion: every .ttf or .otf file directly inside a
// folder becomes one FontSlot in the list its style selects.
//
// Entry points:
//   scan_font_directory(folder, library, slots)  one folder, not recursive
//   builtin_font_folders()                       the folders tried when a
//                                                call's fonts_dir gives none
//   normalize_font_family(name)                  family key of slots and requests
//   load_font_slot(library, bytes, file_name)    one slot from a file's bytes
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "insert_text/font_slot.h"

namespace Zelvarn {

// Appends one slot per usable font file of `folder` (regular files whose
// extension is .ttf or .otf in any case, in directory listing order) to list
// [bold][italic]. A missing folder or a path that is no directory adds
// nothing. A font file that cannot be read or that load_font_slot refuses is
// left out with one line on standard error: "Font file '<path>' left out: "
// and the reason; so is an entry with a font's extension that cannot be
// looked at (a loop of symbolic links). One whose first bytes are no TrueType, OpenType or
// collection header, or that is larger than kMaxFontFileBytes, is left out
// so before it is read whole. A failing directory listing throws
// std::filesystem::filesystem_error.
void scan_font_directory(const std::string& folder, FT_Library library, SlotLists& slots);

// A slot made from a font file's bytes: face 0 opened from memory (a
// collection's first face taken out as a font file of its own, which is then
// the slot's font_data), style from the face's flags and from "bold" /
// "italic" / "oblique" in the file name (the last path component) or the
// family name, family key, coverage, and a HarfBuzz font that reports
// advances in 1/64 font units. None, with the reason in `problem` when given,
// when the file is not a complete outline font: a table outside the file or
// one it needs missing (sfnt_problem), FreeType cannot open it or load the
// outlines of its first and last glyphs, or HarfBuzz finds no glyphs. None
// without a reason when `library` is null.
std::optional<FontSlot> load_font_slot(FT_Library library, std::vector<uint8_t> bytes, std::string_view file_name,
                                       std::string* problem = nullptr);

// The family key: a subset tag "ABCDEF+" dropped, one style suffix removed
// ("-Bold", "MT", "PS", ...), then only ASCII letters and digits, lower-cased.
std::string normalize_font_family(std::string_view name);

// The built-in folders in the order they are tried: "fonts" and
// "zelvarn/fonts" under the source root fixed at build time (the parent of
// the folder that holds the insertion sources), then the same two relative to
// the current directory.
std::vector<std::string> builtin_font_folders();

}  // namespace Zelvarn
