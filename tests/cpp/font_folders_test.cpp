// Font slots and font folders: which files a folder scan loads, the style
// and family key of each slot, coverage, the family key table, slot moves,
// and a process that exits cleanly with the process-wide cache in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "font_file_fixture.h"
#include "insert_font_fixture.h"
#include "insert_text/font_embedding.h"
#include "insert_text/font_folders.h"
#include "insert_text/font_slot.h"
#include "insert_text/sfnt_faces.h"
#include "insert_text/text_layout.h"

using namespace Zelvarn;
using zeltest::kSmallTrueType;
using zeltest::ScopedTempCurrentDir;
using zeltest::TestFontCache;

namespace {

namespace fs = std::filesystem;

// Adds up the list sizes under every bold and italic index, so a test can check how many slots a
// scan loaded without knowing which style list each file went to.
size_t slot_count(const SlotLists& slots) {
  size_t n = 0;
  for (const auto& pair : slots)
    for (const auto& list : pair) n += list.size();
  return n;
}

TEST(FontFolders, LoadsOnlyTtfAndOtfFilesDirectlyInsideInAnyCase) {
  ScopedTempCurrentDir dir;
  dir.copy_font(kSmallTrueType, "folder/A.TTF");
  dir.copy_font(zeltest::kSmallCjkCff, "folder/b.otf");
  dir.copy_font(kSmallTrueType, "folder/c.ttc");
  dir.copy_font(kSmallTrueType, "folder/d.woff");
  dir.copy_font(kSmallTrueType, "folder/e.ttf/inner.ttf");  // a folder named like a font
  dir.copy_font(kSmallTrueType, "folder/sub/f.ttf");        // not scanned: no recursion
  dir.copy_font(kSmallTrueType, "folder/.ttf");             // a hidden name has no extension
  // The temporary stream creates the file and leaves it at zero bytes.
  std::ofstream(dir.root() / "folder/empty.ttf").flush();
  std::ofstream(dir.root() / "folder/garbage.otf") << "not a font at all";

  TestFontCache fonts;
  // Stderr is captured from before the scan, so every reason the scan writes can be checked.
  testing::internal::CaptureStderr();
  scan_font_directory((dir.root() / "folder").string(), fonts.cache->library, fonts.cache->slots);
  const std::string err = testing::internal::GetCapturedStderr();
  // This is an ASSERT because slots[0][0] is indexed below.
  ASSERT_EQ(slot_count(fonts.cache->slots), 2u);
  // Only the two font files that are no fonts are named; other files are
  // not font files at all.
  const std::string folder = (dir.root() / "folder").string();
  EXPECT_NE(err.find("Font file '" + folder + "/empty.ttf' left out: "), std::string::npos) << err;
  EXPECT_NE(err.find("Font file '" + folder + "/garbage.otf' left out: "), std::string::npos) << err;
  // There are exactly two lines, one per refused font file, so files turned away by their name or
  // kind write nothing.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  // Both fixtures carry no bold or italic flag and no style word in their file names, so both land
  // in the [0][0] list.
  const auto& regular = fonts.cache->slots[0][0];
  ASSERT_EQ(regular.size(), 2u);
  // The comparison goes through a set, so the order in which the scan visits the files is not
  // relied on.
  std::set<std::string> families = {regular[0].family_key, regular[1].family_key};
  EXPECT_EQ(families, (std::set<std::string>{"dejavusans", "notosanscjkjp"}));
  for (const FontSlot& slot : regular) {
    EXPECT_NE(slot.face, nullptr);
    EXPECT_NE(slot.hb_font, nullptr);
    // A freshly loaded slot holds none of an insertion call's state: object -1, no resource name,
    // not used.
    EXPECT_EQ(slot.type0_object, -1);
    EXPECT_TRUE(slot.resource_name.empty());
    EXPECT_FALSE(slot.used);
    EXPECT_EQ(slot.coverage.size(), kCoverageSize);
  }
}

// A folder that does not exist, a path naming a file, and an empty path each add nothing and write
// no slot.
TEST(FontFolders, MissingFolderOrFileGivesNothing) {
  ScopedTempCurrentDir dir;
  dir.copy_font(kSmallTrueType, "x.ttf");
  TestFontCache fonts;
  scan_font_directory((dir.root() / "nowhere").string(), fonts.cache->library, fonts.cache->slots);
  scan_font_directory((dir.root() / "x.ttf").string(), fonts.cache->library, fonts.cache->slots);
  scan_font_directory("", fonts.cache->library, fonts.cache->slots);
  EXPECT_EQ(slot_count(fonts.cache->slots), 0u);
}

// Traced, one.ttf (bold flag) and MyFont-Bold.ttf go to [1][0]. two.ttf (italic flag) and
// foo-OBLIQUE.ttf go to [0][1]. BoldItalic.otf.ttf goes to [1][1] and plain.ttf to [0][0], which
// gives the counts 1, 2, 2, 1 asserted below. File name words match in any case.
TEST(FontFolders, StyleFromFlagsFileNameAndFamilyName) {
  ScopedTempCurrentDir dir;
  dir.copy_font(zeltest::kLiberationSansBold, "fonts/one.ttf");     // bold by its flags
  dir.copy_font(zeltest::kLiberationSansItalic, "fonts/two.ttf");   // italic by its flags
  dir.copy_font(kSmallTrueType, "fonts/MyFont-Bold.ttf");           // regular face, bold file name
  dir.copy_font(kSmallTrueType, "fonts/foo-OBLIQUE.ttf");           // italic file name
  dir.copy_font(kSmallTrueType, "fonts/BoldItalic.otf.ttf");        // both
  dir.copy_font(kSmallTrueType, "fonts/plain.ttf");
  TestFontCache fonts;
  scan_font_directory((dir.root() / "fonts").string(), fonts.cache->library, fonts.cache->slots);
  const SlotLists& s = fonts.cache->slots;
  ASSERT_EQ(s[0][0].size(), 1u);
  ASSERT_EQ(s[1][0].size(), 2u);
  ASSERT_EQ(s[0][1].size(), 2u);
  ASSERT_EQ(s[1][1].size(), 1u);
  // plain.ttf keeps the fixture's family key even though its name carries no family.
  EXPECT_EQ(s[0][0][0].family_key, "dejavusans");
  for (const auto& slot : s[1][0]) EXPECT_TRUE(slot.bold && !slot.italic);
  for (const auto& slot : s[0][1]) EXPECT_TRUE(slot.italic && !slot.bold);
  // Liberation's family name carries no style word; the key is the family.
  bool saw_liberation = false;
  // The bold list holds Liberation and the renamed DejaVu copy in no fixed order, so the loop
  // searches for Liberation.
  for (const auto& slot : s[1][0]) saw_liberation |= slot.family_key == "liberationsans";
  EXPECT_TRUE(saw_liberation);
}

// Coverage has one byte per code point, set to 1 where the font's character map gives a glyph.
TEST(FontFolders, CoverageMarksEveryMappedCodePoint) {
  TestFontCache fonts;
  const FontSlot& slot = fonts.add(kSmallTrueType);
  size_t marked = 0;
  for (uint8_t v : slot.coverage) marked += v;
  // The small fixture maps exactly these ten characters, so the sum over the whole table is 10.
  EXPECT_EQ(marked, 10u);  // "AVTWaoy .-"
  for (char c : std::string("AVTWaoy .-")) EXPECT_EQ(slot.coverage[static_cast<uint8_t>(c)], 1) << c;
  EXPECT_EQ(slot.coverage['B'], 0);
  // The add helper leaves a copy of the coverage at the same style and slot index in
  // coverage_copies.
  EXPECT_EQ(fonts.cache->coverage_copies[0][0][0], slot.coverage);
}

// Each damaged file is refused with its reason; a collection gives its
// first face, taken out as a font file of its own.
TEST(FontFolders, OnlyCompleteOutlineFontsBecomeSlots) {
  const std::vector<uint8_t> truetype = zeltest::read_bytes(kSmallTrueType);
  const std::vector<uint8_t> collection = zeltest::read_bytes(zeltest::kFontFixtureDir + "/Collection-Small.ttc");
  // Keeps the first `size` bytes, for example 200 bytes of the TrueType fixture for the directory
  // case.
  auto cut = [](const std::vector<uint8_t>& b, size_t size) { return std::vector<uint8_t>(b.begin(), b.begin() + size); };
  std::vector<uint8_t> no_glyphs = truetype;
  {
    // maxp's glyph count (the table's bytes 4 and 5) set to 0.
    const auto tables = read_table_directory(no_glyphs, 0);
    // The maxp table is looked up through the table directory rather than at a fixed offset, since
    // its place differs from file to file.
    for (const SfntTable& t : *tables)
      if (t.tag == sfnt_tag("maxp")) no_glyphs[t.offset + 4] = no_glyphs[t.offset + 5] = 0;
  }
  const std::string bdf = zeltest::kBitmapFontBdf;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    // This holds the expected reason text, or an empty string when the bytes load.
    const char* problem;  // empty: loads
  } cases[] = {
      {"TrueType", truetype, ""},
      {"collection", collection, ""},
      {"empty", {}, "empty file"},
      {"truncated", cut(truetype, truetype.size() - 100), "ends past the end of the file"},
      {"cut inside its directory", cut(truetype, 200), "its table directory is cut off"},
      {"cut after its directory", cut(truetype, 400), "ends past the end of the file"},
      {"collection cut inside its first face", cut(collection, 1500),
       "the first face of the collection lies outside the file"},
      {"collection cut after its first face", cut(collection, 3000), ""},
      {"no glyphs", no_glyphs, "no glyphs"},
      {"bitmap font", std::vector<uint8_t>(bdf.begin(), bdf.end()), "not a TrueType or OpenType font"},
  };
  TestFontCache fonts;
  for (const auto& c : cases) {
    std::string problem;
    std::optional<FontSlot> slot = load_font_slot(fonts.cache->library, c.bytes, "x.ttf", &problem);
    EXPECT_EQ(slot.has_value(), std::string(c.problem).empty()) << c.what;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    if (!std::string(c.problem).empty()) {
      EXPECT_FALSE(problem.empty()) << c.what;
    }
  }
  // The collection's slot holds its first face alone.
  std::optional<FontSlot> first = load_font_slot(fonts.cache->library, collection, "Collection.ttf");
  ASSERT_TRUE(first.has_value());
  // The slot's bytes are the first face cut out of the collection, and FreeType then sees a
  // single-face file (num_faces 1).
  EXPECT_EQ(first->font_data, *collection_face(collection, 0));
  EXPECT_EQ(first->face->num_faces, 1);
  EXPECT_EQ(first->family_key, "dejavusans");
  EXPECT_EQ(first->coverage['A'], 1);
  EXPECT_EQ(first->coverage[0x4E16], 0);
}

TEST(FontFolders, ScanNamesEachFileItLeavesOutOnce) {
  ScopedTempCurrentDir dir;
  dir.copy_font(kSmallTrueType, "fonts/good.ttf");
  // The file holds a collection but is named .ttf: the name decides whether it is tried, the bytes
  // decide how it loads.
  dir.copy_font(zeltest::kFontFixtureDir + "/Collection-Small.ttc", "fonts/Collection.ttf");
  const std::vector<uint8_t> truetype = zeltest::read_bytes(kSmallTrueType);
  // Only the first 1000 bytes are written, so one of the tables runs past the end.
  std::ofstream(dir.root() / "fonts/cut.ttf", std::ios::binary)
      .write(reinterpret_cast<const char*>(truetype.data()), 1000);
  TestFontCache fonts;
  testing::internal::CaptureStderr();
  scan_font_directory((dir.root() / "fonts").string(), fonts.cache->library, fonts.cache->slots);
  const std::string err = testing::internal::GetCapturedStderr();
  // good.ttf and Collection.ttf load, and cut.ttf is the only one left out.
  EXPECT_EQ(slot_count(fonts.cache->slots), 2u);
  const std::string cut = (dir.root() / "fonts" / "cut.ttf").string();
  // rfind with position 0 checks that the captured text begins with this prefix, so nothing is
  // written before it.
  EXPECT_EQ(err.rfind("Font file '" + cut + "' left out: table '", 0), 0u) << err;
  EXPECT_NE(err.find("' ends past the end of the file\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The header and the size are read before the bytes: a file of holes far
// larger than any font costs nothing, and each file is named once.
TEST(FontFolders, FilesThatAreNoFontsOrTooLargeAreLeftOutBeforeTheyAreRead) {
  ScopedTempCurrentDir dir;
  dir.copy_font(kSmallTrueType, "fonts/good.ttf");
  const fs::path folder = dir.root() / "fonts";
  const struct {
    const char* name;
    std::string head;
    uintmax_t size;
    const char* problem;
  } cases[] = {
      {"huge-opentype.otf", std::string("OTTO\0\x0a", 6), uintmax_t{3} << 30, "larger than 256 MiB, more than any font"},
      {"huge-collection.ttf", "ttcf", (uintmax_t{256} << 20) + 1, "larger than 256 MiB, more than any font"},
      {"huge-zeros.ttf", "", uintmax_t{3} << 30, "not a TrueType or OpenType font"},
      {"type1.otf", "%!PS-AdobeFont-1.0: Foo", 23, "not a TrueType or OpenType font"},
      {"three-bytes.ttf", std::string("\0\x01\0", 3), 3, "not a TrueType or OpenType font"},
      {"empty.ttf", "", 0, "empty file"},
  };
  for (const auto& c : cases) {
    // The temporary stream writes the head and closes before resize_file runs.
    std::ofstream(folder / c.name, std::ios::binary) << c.head;
    // resize_file grows the file with zero bytes after the head. For empty.ttf it leaves zero
    // bytes.
    fs::resize_file(folder / c.name, c.size);
  }
  TestFontCache fonts;
  testing::internal::CaptureStderr();
  scan_font_directory(folder.string(), fonts.cache->library, fonts.cache->slots);
  const std::string err = testing::internal::GetCapturedStderr();
  // Only good.ttf loads.
  EXPECT_EQ(slot_count(fonts.cache->slots), 1u);
  for (const auto& c : cases) {
    const std::string line = "Font file '" + (folder / c.name).string() + "' left out: " + c.problem + "\n";
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  }
  // The line count equals the number of cases, so no file is named twice.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), static_cast<long>(std::size(cases))) << err;
}

// A link that leads round a loop cannot be looked at: it is named once and
// left out, and the folder's other fonts load. A link to nothing, or a loop
// without a font's extension, is no font file and is passed over silently.
TEST(FontFolders, LoopingLinksAreLeftOutAndTheRestLoads) {
  ScopedTempCurrentDir dir;
  dir.copy_font(kSmallTrueType, "fonts/good.ttf");
  const fs::path folder = dir.root() / "fonts";
  // Link targets are relative and resolve inside the folder. alias.ttf reaches good.ttf and loads
  // as a second slot.
  fs::create_symlink("good.ttf", folder / "alias.ttf");
  fs::create_symlink("loop-b.ttf", folder / "loop-a.ttf");
  fs::create_symlink("loop-a.ttf", folder / "loop-b.ttf");
  // The link points at itself. The upper-case extension still counts as a font name, so it is
  // reported.
  fs::create_symlink("self.OTF", folder / "self.OTF");
  // A link to a missing file and a self-loop named .txt are both skipped without a line.
  fs::create_symlink("missing.ttf", folder / "gone.ttf");
  fs::create_symlink("other.txt", folder / "other.txt");
  TestFontCache fonts;
  testing::internal::CaptureStderr();
  scan_font_directory(folder.string(), fonts.cache->library, fonts.cache->slots);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(slot_count(fonts.cache->slots), 2u);  // good.ttf and the link to it
  for (const char* name : {"loop-a.ttf", "loop-b.ttf", "self.OTF"}) {
    const std::string line = "Font file '" + (folder / name).string() + "' left out: a loop of symbolic links\n";
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  }
  // There are three lines, one for each looping link with a font extension.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
}

TEST(FontFolders, UnreadableBytesGiveNoSlot) {
  TestFontCache fonts;
  EXPECT_FALSE(load_font_slot(fonts.cache->library, {}, "x.ttf").has_value());
  // An OTTO header with no table directory behind it loads nothing.
  EXPECT_FALSE(load_font_slot(fonts.cache->library, {'O', 'T', 'T', 'O', 0, 1}, "x.otf").has_value());
  // With no FreeType library, even a valid font gives no slot.
  EXPECT_FALSE(load_font_slot(nullptr, zeltest::read_bytes(kSmallTrueType), "x.ttf").has_value());
}

TEST(FontFolders, NormalizeFontFamilyTable) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"ABCDEF+Arial-BoldMT", "arial"},
      {"Times New Roman PS", "timesnewroman"},
      {"Noto Sans CJK JP", "notosanscjkjp"},
      {"AB+Roboto-Italic", "roboto"},
      {"Courier", "courier"},
      {"SevenCh+X", "x"},
      {"EightChr+Y", "eightchry"},  // '+' at index 8: no tag
      {"Arial-BoldItalicMT", "arialbolditalic"},
      {"Helvetica-BoldOblique", "helvetica"},
      {"Times-Roman", "times"},
      {"-Bold", ""},
      {"mt", ""},
      {"Caf\xC3\xA9 Sans", "cafsans"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_font_family(c.name), c.key) << c.name;
}

TEST(FontFolders, BuiltInFoldersUnderTheSourceRootThenRelative) {
  const std::vector<std::string> folders = builtin_font_folders();
  ASSERT_EQ(folders.size(), 4u);
  // The first folder is derived from the test data folder two levels up, then src/fonts.
  EXPECT_EQ(fs::path(folders[0]).lexically_normal(),
            (fs::path(ZELVARN_TEST_DATA_DIR) / ".." / ".." / "src" / "fonts").lexically_normal());
  // The second folder is zelvarn/fonts inside the first folder's parent.
  EXPECT_EQ(fs::path(folders[1]), fs::path(folders[0]).parent_path() / "zelvarn" / "fonts");
  // The last two folders are relative and resolve against the current directory.
  EXPECT_EQ(folders[2], "fonts");
  EXPECT_EQ(fs::path(folders[3]), fs::path("zelvarn") / "fonts");
  // The source tree's fonts folder holds the font tables' code, no font file.
  TestFontCache fonts;
  // Scanning a folder that holds no .ttf or .otf file loads nothing.
  scan_font_directory(folders[0], fonts.cache->library, fonts.cache->slots);
  EXPECT_EQ(slot_count(fonts.cache->slots), 0u);
}

TEST(FontSlots, MovingLeavesTheSourceEmpty) {
  TestFontCache fonts;
  FontSlot& loaded = fonts.add(kSmallTrueType);
  FT_Face face = loaded.face;
  // Move construction hands over the face, the HarfBuzz font, the bytes and the coverage, and
  // leaves each of them empty in the source.
  FontSlot moved(std::move(loaded));
  EXPECT_EQ(moved.face, face);
  EXPECT_EQ(loaded.face, nullptr);
  EXPECT_EQ(loaded.hb_font, nullptr);
  EXPECT_TRUE(loaded.font_data.empty());
  EXPECT_TRUE(loaded.coverage.empty());
  FontSlot assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.face, face);
  EXPECT_EQ(moved.face, nullptr);
  // A lookup through the twice-moved face still answers, with 4 for 'A' in this fixture.
  EXPECT_EQ(FT_Get_Char_Index(assigned.face, 'A'), 4u);  // the face still reads its bytes
}

// Fills the process-wide cache as an insertion call would (slots, an
// embedded program, shaping in both fonts) and ends the process: HarfBuzz
// frees its own FreeType library at exit, and nothing of the cache may be
// released after it.
[[noreturn]] void fill_process_cache_and_exit() {
  // This is the process-wide cache returned by font_cache(), not a TestFontCache.
  FontCache& cache = font_cache();
  // Exit codes 3, 4 and 5 tell which step failed. Only 0 means every step ran and the exit
  // completed.
  if (FT_Init_FreeType(&cache.library) != 0) std::exit(3);
  for (const std::string& path : {kSmallTrueType, zeltest::kSmallCjkCff}) {
    auto slot = load_font_slot(cache.library, zeltest::read_bytes(path), path);
    if (!slot) std::exit(4);
    // Slot 0 is the TrueType fixture and slot 1 the CFF fixture, both in the regular list.
    cache.slots[0][0].push_back(std::move(*slot));
  }
  // The coverage copies are made after both slots are in place, so the resolver below sees both.
  make_coverage_copies(cache);
  TextInsertRequest request;
  FontResolveContext context{cache.coverage_copies, cache.slots};
  // The recording resolver marks each slot whose font supplies a character of the text.
  layout_text_lines("AV \xE4\xB8\x96", resolve_and_record_slot_lambda(context, request), 12, 1e9f);
  // The object numbers are 10 for slot 0 and 15 for slot 1. n also steps past a slot that is not
  // embedded.
  int n = 10;
  for (FontSlot& slot : cache.slots[0][0]) {
    if (slot.used) embed_font_slot(slot, 0, 0, 0, n, cache.library);
    n += 5;
  }
  // Both slots must have embedded HarfBuzz fonts, showing the text reached both fonts.
  if (!cache.slots[0][0][0].embedded_hb_font || !cache.slots[0][0][1].embedded_hb_font) std::exit(5);
  // Layout runs again with the resolver that records nothing, while the embedded fonts are in
  // place.
  layout_text_lines("AV \xE4\xB8\x96", resolve_slot_lambda(context, request), 12, 1e9f);
  // std::exit runs static destructors with the cache still filled, which is the path this test
  // exercises.
  std::exit(0);
}

TEST(FontSlotsDeathTest, ProcessExitsCleanlyWithTheProcessCacheInUse) {
  // The threadsafe style re-executes the test binary for the death test. The empty pattern accepts
  // any stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fill_process_cache_and_exit(), ::testing::ExitedWithCode(0), "");
}

TEST(FontSlots, ResetKeepsTheFileAndDropsTheCallState) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallCjkCff);
  TextInsertRequest request;
  FontResolveContext context = fonts.context();
  // Laying out the text through the recording resolver marks this slot as used.
  layout_text_lines("\xE4\xB8\x96", resolve_and_record_slot_lambda(context, request), 12, 1e9f);
  ASSERT_TRUE(slot.used);
  // Object number 7 is used for the embedded font.
  embed_font_slot(slot, 0, 0, 0, 7, fonts.cache->library);
  ASSERT_NE(slot.embedded_hb_font, nullptr);
  // Reset clears what one call built (use marks, code points, glyph text, embedded copies) and
  // keeps the loaded file, its face, its HarfBuzz font and its coverage.
  reset_font_cache_call_state(*fonts.cache);
  EXPECT_FALSE(slot.used);
  EXPECT_TRUE(slot.used_code_points.empty());
  EXPECT_TRUE(slot.glyph_text.empty());
  EXPECT_TRUE(slot.embedded_data.empty());
  EXPECT_EQ(slot.embedded_face, nullptr);
  EXPECT_EQ(slot.embedded_hb_font, nullptr);
  EXPECT_NE(slot.face, nullptr);
  EXPECT_NE(slot.hb_font, nullptr);
  EXPECT_EQ(slot.coverage[0x4E16], 1);
}

}  // namespace
