// Font files of a font folder as sfnt tables: whether every table a face
// lists lies inside the file and the tables an outline font needs are there,
// and one face of a collection ("ttcf") written out as a font file of its
// own, the form in which a face can be embedded in a PDF.
//
// Entry points for loading a folder's fonts:
//   is_font_collection(bytes)            the file starts with "ttcf"
//   collection_face(bytes, index)        one face as a standalone font file
//   sfnt_problem(bytes)                  why a single-face file is unusable
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zelvarn {

// One record of a table directory; offsets count from the file's start.
struct SfntTable {
  uint32_t tag = 0;
  uint32_t checksum = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

inline constexpr uint32_t sfnt_tag(const char (&name)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

// The table directory that starts at `offset`; none when the directory
// itself does not fit in the bytes. Tables are not checked.
std::optional<std::vector<SfntTable>> read_table_directory(const std::vector<uint8_t>& bytes, size_t offset);

bool is_font_collection(const std::vector<uint8_t>& bytes);

// Face `index` of a collection as a single-face font file: its own header
// and directory, then each of its tables (4-byte aligned), with the head
// table's checksum adjustment made for the new file. None when the
// collection has no such face or the face's directory or a table of it lies
// outside the bytes.
std::optional<std::vector<uint8_t>> collection_face(const std::vector<uint8_t>& bytes, uint32_t index);

// Empty when `bytes` is a single-face font whose every table lies inside
// the file and which has head, hhea, hmtx and maxp and its outlines (glyf
// with loca, whose glyph offsets stay inside glyf, or CFF or CFF2);
// otherwise what is wrong, in a few words.
std::string sfnt_problem(const std::vector<uint8_t>& bytes);

}  // namespace Zelvarn
