// Font files as sfnt tables: which single-face files are complete outline
// fonts (sfnt_problem), and a collection's face written out as a font file of
// its own (collection_face) that FreeType opens as a single face.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "insert_font_fixture.h"
#include "insert_text/sfnt_faces.h"

using namespace Zelvarn;
using zeltest::read_bytes;
using zeltest::TestFontCache;

namespace {

// The tests below use faces 0 and 1 of this collection and expect index 2 to fail.
const std::string kCollection = zeltest::kFontFixtureDir + "/Collection-Small.ttc";

// Reads a big-endian 32-bit value; the caller must keep at + 4 within the vector.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Writes v big-endian over the four bytes at `at`, which must already exist.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// The directory record of `tag` in the single-face file `font`.
size_t record_of(const std::vector<uint8_t>& font, const char* tag) {
  // The table count is the big-endian 16-bit value at offset 4. Records start at 12, 16 bytes
  // each, tag first. A missing tag fails the test and returns 0.
  const size_t count = (size_t{font[4]} << 8) | font[5];
  for (size_t i = 0; i < count; ++i)
    if (std::string(font.begin() + 12 + 16 * i, font.begin() + 16 + 16 * i) == tag) return 12 + 16 * i;
  ADD_FAILURE() << tag;
  return 0;
}

// Sums whole big-endian words, wrapping modulo 2^32. Fewer than four trailing bytes are ignored,
// so callers pad first.
uint32_t checksum_of(const std::vector<uint8_t>& b) {
  uint32_t sum = 0;
  for (size_t at = 0; at + 4 <= b.size(); at += 4) sum += u32(b, at);
  return sum;
}

// A record's offset field is at +8 and its length at +12. Overwriting the first tag byte renames
// the table, so a test sees it as missing. An offset of 0xFFFFFFF0 puts the cmap's end past the
// file, and a loca length of 4 is too short for the glyphs.
TEST(SfntFaces, WhatMakesASingleFaceFileUnusable) {
  const std::vector<uint8_t> truetype = read_bytes(zeltest::kSmallTrueType);
  const std::vector<uint8_t> cff = read_bytes(zeltest::kSmallCjkCff);
  using Edit = std::function<std::vector<uint8_t>()>;
  auto edited = [](std::vector<uint8_t> font, const std::function<void(std::vector<uint8_t>&)>& change) {
    change(font);
    return font;
  };
  const struct {
    const char* what;
    Edit bytes;
    std::string problem;
  } cases[] = {
      {"TrueType", [&] { return truetype; }, ""},
      {"CFF OpenType", [&] { return cff; }, ""},
      {"a few bytes", [] { return std::vector<uint8_t>{0, 1, 0, 0, 0}; }, "too short to be a font"},
      {"text", [] { return std::vector<uint8_t>(64, 'x'); }, "not a TrueType or OpenType font"},
      {"collection", [&] { return read_bytes(kCollection); }, "a font collection"},
      {"directory cut off", [&] { return std::vector<uint8_t>(truetype.begin(), truetype.begin() + 40); },
       "its table directory is cut off"},
      {"last bytes missing", [&] { return std::vector<uint8_t>(truetype.begin(), truetype.end() - 8); },
       "ends past the end of the file"},
      {"table moved past the end",
       [&] { return edited(truetype, [](auto& f) { put32(f, record_of(f, "cmap") + 8, 0xFFFFFFF0u); }); },
       "table 'cmap' ends past the end of the file"},
      {"no hmtx", [&] { return edited(truetype, [](auto& f) { f[record_of(f, "hmtx")] = 'X'; }); },
       "no 'hmtx' table"},
      {"no outlines", [&] { return edited(truetype, [](auto& f) { f[record_of(f, "glyf")] = 'X'; }); },
       "no glyph outlines"},
      {"CFF table renamed", [&] { return edited(cff, [](auto& f) { f[record_of(f, "CFF ")] = 'X'; }); },
       "no glyph outlines"},
      {"loca too short",
       [&] { return edited(truetype, [](auto& f) { put32(f, record_of(f, "loca") + 12, 4); }); },
       "its 'loca' table is cut short"},
  };
  for (const auto& c : cases) {
    // An empty expectation means the file must pass. Otherwise the reported problem must contain
    // the expected phrase.
    const std::string problem = sfnt_problem(c.bytes());
    if (c.problem.empty())
      EXPECT_EQ(problem, "") << c.what;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

// Each extracted face must have the source file's sfnt version, the same tables in the same order
// at 4-aligned offsets, and table bytes identical to the single-face source. head is the
// exception, since its checksum adjustment is the new file's.
TEST(SfntFaces, EachFaceOfACollectionBecomesAFontFileOfItsOwn) {
  const std::vector<uint8_t> collection = read_bytes(kCollection);
  ASSERT_TRUE(is_font_collection(collection));
  const struct {
    uint32_t index;
    std::string source;
    const char* family;
  } faces[] = {{0, zeltest::kSmallTrueType, "DejaVu Sans"}, {1, zeltest::kSmallCjkCff, "Noto Sans CJK JP"}};
  TestFontCache fonts;
  for (const auto& f : faces) {
    const std::optional<std::vector<uint8_t>> face = collection_face(collection, f.index);
    ASSERT_TRUE(face.has_value()) << f.index;
    const std::vector<uint8_t> source = read_bytes(f.source);
    EXPECT_FALSE(is_font_collection(*face));
    EXPECT_EQ(u32(*face, 0), u32(source, 0));
    EXPECT_EQ(sfnt_problem(*face), "");
    // The same tables, byte for byte, and nothing of the other face.
    const auto own = read_table_directory(*face, 0);
    const auto original = read_table_directory(source, 0);
    ASSERT_TRUE(own && original);
    ASSERT_EQ(own->size(), original->size());
    for (size_t i = 0; i < own->size(); ++i) {
      const SfntTable& a = (*own)[i];
      const SfntTable& b = (*original)[i];
      EXPECT_EQ(a.tag, b.tag);
      EXPECT_EQ(a.offset % 4, 0u);
      if (a.tag == sfnt_tag("head")) continue;  // its checksum adjustment is the new file's
      EXPECT_EQ(std::vector<uint8_t>(face->begin() + a.offset, face->begin() + a.offset + a.length),
                std::vector<uint8_t>(source.begin() + b.offset, source.begin() + b.offset + b.length));
    }
    // Nothing beyond the source's own tables, plus at most three bytes of padding, may be copied.
    EXPECT_LE(face->size(), source.size() + 3);
    // The whole file sums to the magic number the head table's adjustment keeps.
    std::vector<uint8_t> padded = *face;
    // The file is padded to whole words so its last bytes count in the sum.
    padded.resize((padded.size() + 3) / 4 * 4, 0);
    EXPECT_EQ(checksum_of(padded), 0xB1B0AFBAu);
    // FreeType opens it as one face of the family.
    FT_Face opened = nullptr;
    // Face index 0 of the memory buffer; any nonzero FreeType error fails the test.
    ASSERT_EQ(FT_New_Memory_Face(fonts.cache->library, face->data(), static_cast<FT_Long>(face->size()), 0, &opened), 0);
    EXPECT_EQ(opened->num_faces, 1);
    EXPECT_STREQ(opened->family_name, f.family);
    FT_Done_Face(opened);
  }
}

TEST(SfntFaces, CollectionsWhoseFaceCannotBeTakenOut) {
  const std::vector<uint8_t> collection = read_bytes(kCollection);
  // The first face's directory offset is the word at 12 of the collection header; the face count
  // is at 8.
  const size_t face0 = u32(collection, 12);
  auto edited = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> b = collection;
    change(b);
    return b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t index;
  } cases[] = {
      {"no such face", collection, 2},
      {"a face count past the header", edited([](auto& b) { put32(b, 8, 0xFFFFFFFFu); }), 5000},
      {"directory past the end", edited([](auto& b) { put32(b, 12, static_cast<uint32_t>(b.size() - 8)); }), 0},
      {"table past the end", edited([&](auto& b) { put32(b, face0 + 12 + 8, static_cast<uint32_t>(b.size())); }), 0},
      {"cut short", std::vector<uint8_t>(collection.begin(), collection.begin() + collection.size() / 2), 1},
      {"no sfnt face", edited([&](auto& b) { put32(b, face0, 0x12345678u); }), 0},
      // Every record naming the largest table: the face would be far larger
      // than the collection.
      {"one table listed many times",
       edited([&](auto& b) {
         // The face's table count is at face0 + 4. Copying record 0's offset and length (bytes 8
         // to 15) into every record makes them all name one table.
         const size_t count = (size_t{b[face0 + 4]} << 8) | b[face0 + 5];
         for (size_t i = 1; i < count; ++i)
           for (size_t k = 8; k < 16; ++k) b[face0 + 12 + 16 * i + k] = b[face0 + 12 + k];
         // The first record as long as the rest of the file.
         put32(b, face0 + 12 + 12, static_cast<uint32_t>(b.size() - u32(b, face0 + 12 + 8)));
         // Every record then claims that long length, so the face would need count times the rest
         // of the file.
         for (size_t i = 1; i < count; ++i) put32(b, face0 + 12 + 16 * i + 12, u32(b, face0 + 12 + 12));
       }),
       0},
  };
  for (const auto& c : cases) EXPECT_FALSE(collection_face(c.bytes, c.index).has_value()) << c.what;
  // A single-face file is not a collection, so no face can be taken from it.
  EXPECT_FALSE(collection_face(read_bytes(zeltest::kSmallTrueType), 0).has_value());
  // Four bytes hold only the collection tag, with no header after it.
  EXPECT_FALSE(collection_face({'t', 't', 'c', 'f'}, 0).has_value());
}

}  // namespace
