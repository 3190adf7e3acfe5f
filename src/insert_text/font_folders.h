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
// nothing; files that cannot be read or opened are skipped silently. A
// failing directory listing throws std::filesystem::filesystem_error.
void scan_font_directory(const std::string& folder, FT_Library library, SlotLists& slots);

// A slot made from a font file's bytes: face 0 opened from memory, style from
// the face's flags and from "bold" / "italic" / "oblique" in the file name
// (the last path component) or the family name, family key, coverage, and a
// HarfBuzz font that reports advances in 1/64 font units. None when FreeType
// cannot open the bytes.
std::optional<FontSlot> load_font_slot(FT_Library library, std::vector<uint8_t> bytes,
                                       std::string_view file_name);

// The family key: a subset tag "ABCDEF+" dropped, one style suffix removed
// ("-Bold", "MT", "PS", ...), then only ASCII letters and digits, lower-cased.
std::string normalize_font_family(std::string_view name);

// The built-in folders in the order they are tried: "fonts" and
// "zelvarn/fonts" under the source root fixed at build time (the parent of
// the folder that holds the insertion sources), then the same two relative to
// the current directory.
std::vector<std::string> builtin_font_folders();

}  // namespace Zelvarn
