// Font programs read through FreeType: CID-to-glyph maps, glyph lookup,
// program widths, measured extents, substitute font files and the per-thread
// library. Fonts are real Debian font files embedded in small PDFs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <thread>

#include "font_file_fixture.h"
#include "font_fixture.h"
#include "fonts/font_program.h"
#include "fonts/freetype_library.h"
#include "fonts/substitute_fonts.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::kBitmapFontBdf;
using zeltest::kDejaVuSans;
using zeltest::kLiberationSans;
using zeltest::kNimbusSansBoldOtf;
using zeltest::kNimbusSansOtf;
using zeltest::plain_object;
using zeltest::read_file;
using zeltest::ScopedEnvVar;
using zeltest::ScopedTempCurrentDir;
using zeltest::stream_object;

namespace {

std::string zlib_compress(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

// One table of an OpenType file (the bare CFF program of a CFF-flavoured
// font, for /FontFile3 /Type1C); empty when the tag is not there.
std::string sfnt_table(const std::string& font, const char tag[4]) {
  auto u16 = [&](size_t at) { return (uint8_t(font[at]) << 8) | uint8_t(font[at + 1]); };
  auto u32 = [&](size_t at) { return (uint32_t(u16(at)) << 16) | uint32_t(u16(at + 2)); };
  if (font.size() < 12) return {};
  const size_t count = u16(4);
  for (size_t i = 0; i < count && 12 + 16 * i + 16 <= font.size(); ++i) {
    const size_t record = 12 + 16 * i;
    if (font.compare(record, 4, tag, 4) != 0) continue;
    const size_t offset = u32(record + 8), length = u32(record + 12);
    if (offset > font.size() || length > font.size() - offset) return {};
    return font.substr(offset, length);
  }
  return {};
}

// Object numbers of the fonts in the shared test document.
enum FontObject {
  kLiberationTrueType = 4,    // simple, /FontFile2
  kDejaVuIdentity = 7,        // Type0, descendant without /CIDToGIDMap
  kDejaVuFiveByteMap = 11,    // Type0, /CIDToGIDMap stream of 5 bytes
  kDejaVuOneByteMap = 14,     // Type0, /CIDToGIDMap stream of 1 byte
  kNimbusFontFile3 = 17,      // simple, /FontFile3 /OpenType only
  kFontFile2WithoutStream = 20,  // /FontFile2 object without stream, then /FontFile3
  kUndecodableFilter = 23,    // /FontFile2 under a filter that decodes to nothing
  kFlateLiberation = 26,      // /FontFile2 FlateDecode
  kBitmapFont = 29,           // /FontFile2 holding a BDF font (0 units per em)
  kOtherMapName = 32,         // Type0, /CIDToGIDMap /Other
  kNoDescendants = 34,        // Type0 without /DescendantFonts
  kAbsentMapObject = 35,      // Type0, /CIDToGIDMap names an absent object
  kIdentityByName = 38,       // Type0, /CIDToGIDMap /Identity
  kNoDescriptor = 40,         // /BaseFont /Helvetica-Bold, no descriptor
  kEmptyMapStream = 41,       // Type0, /CIDToGIDMap stream without bytes
  kBareCff = 44,              // simple, /FontFile3 /Type1C
};

std::shared_ptr<ZelPdfDocument> make_font_doc() {
  const std::string liberation = read_file(kLiberationSans);
  const std::string dejavu = read_file(kDejaVuSans);
  const std::string nimbus = read_file(kNimbusSansOtf);
  EXPECT_FALSE(liberation.empty() || dejavu.empty() || nimbus.empty())
      << "Debian font packages missing: run scripts/setup.sh";
  const std::string five_bytes("\x00\x24\x00\x44\xFF", 5);  // glyphs 36 ('A') and 68 ('a')
  std::string objects;
  objects += plain_object(4, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans "
                             "/FontDescriptor 5 0 R >>");
  objects += plain_object(5, "<< /Type /FontDescriptor /FontFile2 6 0 R >>");
  objects += stream_object(6, "", liberation);
  objects += plain_object(7, "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans "
                             "/Encoding /Identity-H /DescendantFonts [8 0 R] >>");
  objects += plain_object(8, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 9 0 R >>");
  objects += plain_object(9, "<< /Type /FontDescriptor /FontFile2 10 0 R >>");
  objects += stream_object(10, "", dejavu);
  objects += plain_object(11, "<< /Type /Font /Subtype /Type0 /DescendantFonts [12 0 R] >>");
  objects += plain_object(12, "<< /Subtype /CIDFontType2 /FontDescriptor 9 0 R /CIDToGIDMap 13 0 R >>");
  objects += stream_object(13, "", five_bytes);
  objects += plain_object(14, "<< /Type /Font /Subtype /Type0 /DescendantFonts [15 0 R] >>");
  objects += plain_object(15, "<< /Subtype /CIDFontType2 /FontDescriptor 9 0 R /CIDToGIDMap 16 0 R >>");
  objects += stream_object(16, "", std::string("\x24", 1));
  objects += plain_object(17, "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular "
                              "/FontDescriptor 18 0 R >>");
  objects += plain_object(18, "<< /Type /FontDescriptor /FontFile3 19 0 R >>");
  objects += stream_object(19, "/Subtype /OpenType", nimbus);
  objects += plain_object(20, "<< /Type /Font /Subtype /TrueType /BaseFont /Times-Roman /FontDescriptor 21 0 R >>");
  objects += plain_object(21, "<< /Type /FontDescriptor /FontFile2 22 0 R /FontFile3 19 0 R >>");
  objects += plain_object(22, "<< /Type /Bogus >>");
  objects += plain_object(23, "<< /Type /Font /Subtype /TrueType /FontDescriptor 24 0 R >>");
  objects += plain_object(24, "<< /Type /FontDescriptor /FontFile2 25 0 R >>");
  objects += stream_object(25, "/Filter /DCTDecode", liberation);
  objects += plain_object(26, "<< /Type /Font /Subtype /TrueType /FontDescriptor 27 0 R >>");
  objects += plain_object(27, "<< /Type /FontDescriptor /FontFile2 28 0 R >>");
  objects += stream_object(28, "/Filter /FlateDecode", zlib_compress(liberation));
  objects += plain_object(29, "<< /Type /Font /Subtype /TrueType /FontDescriptor 30 0 R >>");
  objects += plain_object(30, "<< /Type /FontDescriptor /FontFile2 31 0 R >>");
  objects += stream_object(31, "", kBitmapFontBdf);
  objects += plain_object(32, "<< /Type /Font /Subtype /Type0 /DescendantFonts [33 0 R] >>");
  objects += plain_object(33, "<< /Subtype /CIDFontType2 /CIDToGIDMap /Other >>");
  objects += plain_object(34, "<< /Type /Font /Subtype /Type0 /BaseFont /X >>");
  objects += plain_object(35, "<< /Type /Font /Subtype /Type0 /DescendantFonts [36 0 R] >>");
  objects += plain_object(36, "<< /Subtype /CIDFontType2 /CIDToGIDMap 37 0 R >>");
  objects += plain_object(38, "<< /Type /Font /Subtype /Type0 /DescendantFonts [39 0 R] >>");
  objects += plain_object(39, "<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity >>");
  objects += plain_object(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  objects += plain_object(41, "<< /Type /Font /Subtype /Type0 /DescendantFonts [42 0 R] >>");
  objects += plain_object(42, "<< /Subtype /CIDFontType2 /CIDToGIDMap 43 0 R >>");
  objects += stream_object(43, "", "");
  const std::string cff = sfnt_table(nimbus, "CFF ");
  EXPECT_FALSE(cff.empty());
  objects += plain_object(44, "<< /Type /Font /Subtype /Type1 /FontDescriptor 45 0 R >>");
  objects += plain_object(45, "<< /Type /FontDescriptor /FontFile3 46 0 R >>");
  objects += stream_object(46, "/Subtype /Type1C", cff);
  return zeltest::one_page_doc("<< >>", objects);
}

ZelPdfDocument& font_doc() {
  static std::shared_ptr<ZelPdfDocument> doc = make_font_doc();
  return *doc;
}

// What the font's program adds to `widths`, read afresh rather than taken
// from the document's kept reading.
GlyphWidthMap program_widths(int font_number, const ToUnicodeMap* to_unicode = nullptr,
                             GlyphWidthMap widths = {}) {
  ZelPdfDocument& doc = font_doc();
  const auto kept = font_program_widths(doc, doc.get_object(font_number), to_unicode);
  if (kept == nullptr) return widths;
  ZelProgramWidths fresh;
  fresh.doc = kept->doc;
  fresh.file_number = kept->file_number;
  fresh.inputs = kept->inputs;
  for (const auto& [code, width] : read_program_widths(fresh)) widths.emplace(code, width);
  return widths;
}

// Liberation Sans and DejaVu Sans advances in their units (2048 per em).
constexpr float kLiberationEm = 2048.f;
constexpr float kLiberationA = 1366 / kLiberationEm;       // 'A', also 'Ä' and 'È'
constexpr float kLiberationEAcute = 1139 / kLiberationEm;  // 'é'
constexpr float kLiberationM = 1706 / kLiberationEm;
constexpr float kLiberationLowerA = 1139 / kLiberationEm;
constexpr float kLiberationSpace = 569 / kLiberationEm;
constexpr float kDejaVuA = 1401 / 2048.f;  // glyph 36
constexpr float kDejaVuLowerA = 1255 / 2048.f;  // glyph 68
constexpr float kDejaVuM = 1767 / 2048.f;

// Expected ascent and descent of a font file: its ascender and descender,
// pushed out by the glyph extremes, which the head table's box records.
std::pair<float, float> expected_extent(const char* path) {
  FT_Face face = nullptr;
  EXPECT_EQ(FT_New_Face(thread_ft_library(), path, 0, &face), 0);
  const float em = face->units_per_EM;
  const std::pair<float, float> extent{std::max(face->ascender / em, face->bbox.yMax / em),
                                       std::min(face->descender / em, face->bbox.yMin / em)};
  FT_Done_Face(face);
  return extent;
}

std::vector<std::string> urw_paths(const std::string& file) {
  std::vector<std::string> paths;
  for (const char* prefix : {"", "../", "../../", "../../../", "../../../../", "../../../../../"})
    paths.push_back(std::string(prefix) + "resources/fonts/urw/" + file);
  return paths;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(SubstituteFontPaths, ExactListsByFamilyAndStyle) {
  ScopedEnvVar windir("WINDIR", std::nullopt);
  const std::string f = "C:\\Windows\\Fonts\\";
  struct Case {
    const char* name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"ABCDEF+Helvetica-BoldOblique",
       concat(urw_paths("NimbusSans-BoldItalic.cff"), {f + "arialbi.ttf", f + "arial.ttf", f + "times.ttf"})},
      // arial picks the URW file but no system file.
      {"Arial-BoldMT", concat(urw_paths("NimbusSans-Bold.cff"), {f + "arial.ttf", f + "times.ttf"})},
      {"/Helvetica",
       concat(urw_paths("NimbusSans-Regular.cff"), {f + "arial.ttf", f + "arial.ttf", f + "times.ttf"})},
      {"Times-Italic",
       concat(urw_paths("NimbusRoman-Italic.cff"), {f + "timesi.ttf", f + "arial.ttf", f + "times.ttf"})},
      {"Courier,Bold",
       concat(urw_paths("NimbusMonoPS-Bold.cff"), {f + "courbd.ttf", f + "arial.ttf", f + "times.ttf"})},
      {"SYMBOL", concat(urw_paths("StandardSymbolsPS.cff"), {f + "symbol.ttf", f + "arial.ttf", f + "times.ttf"})},
      // symbol wins the resource table, times the system table.
      {"SymbolTimes-Italic",
       concat(urw_paths("StandardSymbolsPS.cff"), {f + "timesi.ttf", f + "arial.ttf", f + "times.ttf"})},
      {"ZapfDingbats", concat(urw_paths("Dingbats.cff"), {f + "arial.ttf", f + "times.ttf"})},
      {"NimbusMonoPS-BlackOblique",
       concat(urw_paths("NimbusMonoPS-BoldItalic.cff"), {f + "arial.ttf", f + "times.ttf"})},
      {"ABCDEF+Garamond", {f + "arial.ttf", f + "times.ttf"}},
      {"", {f + "arial.ttf", f + "times.ttf"}},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute_font_paths(c.name), c.expected) << c.name;
}

TEST(SubstituteFontPaths, FontsFolderComesFromWindir) {
  ScopedEnvVar windir("WINDIR", std::string("D:\\WinNT"));
  const std::vector<std::string> expected = concat(
      urw_paths("NimbusRoman-BoldItalic.cff"),
      {"D:\\WinNT\\Fonts\\timesbi.ttf", "D:\\WinNT\\Fonts\\arial.ttf", "D:\\WinNT\\Fonts\\times.ttf"});
  EXPECT_EQ(substitute_font_paths("TimesNewRomanPS-BoldItalicMT"), expected);
}

TEST(CidToGidMap, StatesFromTheFirstDescendant) {
  ZelPdfDocument& doc = font_doc();
  struct Case {
    int font;
    bool present, identity;
    std::vector<uint16_t> glyphs;
  };
  const Case cases[] = {
      {kDejaVuIdentity, true, true, {}},       // no /CIDToGIDMap entry
      {kIdentityByName, true, true, {}},
      {kDejaVuFiveByteMap, true, false, {36, 68}},  // the odd last byte is dropped
      {kDejaVuOneByteMap, false, false, {}},
      {kEmptyMapStream, false, false, {}},
      {kAbsentMapObject, false, false, {}},
      {kOtherMapName, false, false, {}},
      {kNoDescendants, false, false, {}},
      {kLiberationTrueType, false, false, {}},  // not Type0
  };
  for (const Case& c : cases) {
    const CidToGidMap map = load_cid_to_gid_map(doc, doc.get_object(c.font));
    EXPECT_EQ(map.present, c.present) << c.font;
    EXPECT_EQ(map.identity, c.identity) << c.font;
    EXPECT_EQ(map.glyphs, c.glyphs) << c.font;
  }
}

TEST(CodeToGlyphIndex, Type0MapsAndCharmapFallback) {
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(thread_ft_library(), kDejaVuSans, 0, &face), 0);
  ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
  const FT_CharMap unicode = face->charmap;
  const int32_t glyph_count = static_cast<int32_t>(face->num_glyphs);

  CidToGidMap identity;
  identity.present = identity.identity = true;
  CidToGidMap table;
  table.present = true;
  table.glyphs = {36, 68};
  const CidToGidMap absent;
  EXPECT_EQ(code_to_glyph_index(face, true, identity, 36), 36u);
  EXPECT_EQ(code_to_glyph_index(face, true, identity, glyph_count - 1), static_cast<FT_UInt>(glyph_count - 1));
  EXPECT_EQ(code_to_glyph_index(face, true, identity, glyph_count), 0u);
  EXPECT_EQ(code_to_glyph_index(face, true, identity, -1), 0u);
  EXPECT_EQ(code_to_glyph_index(face, true, table, 1), 68u);
  EXPECT_EQ(code_to_glyph_index(face, true, table, 2), 0u);
  EXPECT_EQ(code_to_glyph_index(face, true, absent, 36), 0u);

  // Simple fonts: the selected charmap, then the others (0x80 is Mac Roman 'Ä').
  EXPECT_EQ(code_to_glyph_index(face, false, absent, 0x41), FT_Get_Char_Index(face, 0x41));
  const FT_UInt a_umlaut = FT_Get_Char_Index(face, 0xC4);
  ASSERT_NE(a_umlaut, 0u);
  EXPECT_EQ(code_to_glyph_index(face, false, absent, 0x80), a_umlaut);
  EXPECT_EQ(face->charmap, unicode);
  EXPECT_EQ(code_to_glyph_index(face, false, absent, 0x10FFFE), 0u);
  EXPECT_EQ(face->charmap, unicode);
  FT_Done_Face(face);
}

TEST(ProgramWidths, SimpleTrueTypeRestoresTheUnicodeCharmap) {
  const GlyphWidthMap w = program_widths(kLiberationTrueType);
  EXPECT_FLOAT_EQ(w.at(0x41), kLiberationA);
  EXPECT_FLOAT_EQ(w.at(0x20), kLiberationSpace);
  // 0x80 has no glyph in the Unicode charmap; the Mac charmap gives 'Ä'.
  EXPECT_FLOAT_EQ(w.at(0x80), kLiberationA);
  // Later codes are looked up in the Unicode charmap again: 0xE9 is 'é', not
  // the Mac Roman 'È' (which is wider).
  EXPECT_FLOAT_EQ(w.at(0xE9), kLiberationEAcute);
  for (const auto& [code, width] : w) {
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 255);
  }
}

TEST(ProgramWidths, ToUnicodeFirstAndExistingEntriesStay) {
  // A simple font's first pass looks up the code point, not the code.
  const ToUnicodeMap to_unicode{{0x41, {0x4D}}, {0x42, {}}, {-3, {0x41}}, {0x300, {0x61}}};
  GlyphWidthMap preset{{0x43, 0.5f}, {-1, 0.25f}};
  const GlyphWidthMap w = program_widths(kLiberationTrueType, &to_unicode, preset);
  EXPECT_FLOAT_EQ(w.at(0x41), kLiberationM);
  EXPECT_FLOAT_EQ(w.at(0x43), 0.5f);
  EXPECT_FLOAT_EQ(w.at(-1), 0.25f);
  EXPECT_FLOAT_EQ(w.at(0x300), kLiberationLowerA);
  EXPECT_EQ(w.count(-3), 0u);
}

TEST(ProgramWidths, Type0IdentityUsesCidsThenCodePoints) {
  const ToUnicodeMap to_unicode{{70000, {0x41}}, {7000, {0x61}}, {36, {0x4D}}};
  const GlyphWidthMap w = program_widths(kDejaVuIdentity, &to_unicode);
  EXPECT_FLOAT_EQ(w.at(36), kDejaVuA);        // the CID is the glyph
  EXPECT_FLOAT_EQ(w.at(68), kDejaVuLowerA);
  EXPECT_EQ(w.count(0), 0u);                  // glyph 0 counts as none
  EXPECT_FLOAT_EQ(w.at(7000), kDejaVuLowerA); // beyond the glyph count: through its code point
  EXPECT_EQ(w.count(7001), 0u);
  EXPECT_FLOAT_EQ(w.at(70000), kDejaVuA);     // outside the CID space, first pass only
}

TEST(ProgramWidths, FiveByteCidToGidMapCoversTwoCids) {
  const GlyphWidthMap plain = program_widths(kDejaVuFiveByteMap);
  EXPECT_EQ(plain, (GlyphWidthMap{{0, kDejaVuA}, {1, kDejaVuLowerA}}));
  const ToUnicodeMap to_unicode{{2, {0x4D}}};
  const GlyphWidthMap with_unicode = program_widths(kDejaVuFiveByteMap, &to_unicode);
  EXPECT_FLOAT_EQ(with_unicode.at(2), kDejaVuM);
}

TEST(ProgramWidths, OneByteCidToGidMapFindsGlyphsOnlyByCodePoint) {
  EXPECT_TRUE(program_widths(kDejaVuOneByteMap).empty());
  const ToUnicodeMap to_unicode{{5, {0x4D}}};
  EXPECT_EQ(program_widths(kDejaVuOneByteMap, &to_unicode), (GlyphWidthMap{{5, kDejaVuM}}));
}

TEST(ProgramWidths, WhichFontFileOpens) {
  // /FontFile3 alone (CFF-flavoured OpenType, 1000 units per em), and the
  // bare CFF program of the same font.
  EXPECT_FLOAT_EQ(program_widths(kNimbusFontFile3).at(0x41), 0.667f);
  EXPECT_FLOAT_EQ(program_widths(kBareCff).at(0x41), 0.667f);
  // A /FontFile2 entry without stream blocks the /FontFile3 that follows.
  EXPECT_TRUE(program_widths(kFontFile2WithoutStream).empty());
  // A filter that decodes to nothing: the raw bytes are the program.
  EXPECT_FLOAT_EQ(program_widths(kUndecodableFilter).at(0x41), kLiberationA);
  EXPECT_FLOAT_EQ(program_widths(kFlateLiberation).at(0x41), kLiberationA);
  EXPECT_TRUE(program_widths(kNoDescriptor).empty());
  EXPECT_TRUE(program_widths(999).empty());  // absent font object
}

TEST(ProgramWidths, ZeroUnitsPerEmDividesByThousand) {
  const GlyphWidthMap w = program_widths(kBitmapFont);
  EXPECT_FLOAT_EQ(w.at(0x41), 384 / 1000.f);  // 6 px in 26.6 units
  EXPECT_FLOAT_EQ(w.at(0x42), 256 / 1000.f);
}

TEST(ProgramMetrics, EmbeddedProgramsAreMeasuredGlyphByGlyph) {
  ZelPdfDocument& doc = font_doc();
  struct Case {
    int font;
    const char* file;
  };
  // Liberation's and DejaVu's glyphs reach beyond ascender and descender.
  for (const Case& c : {Case{kLiberationTrueType, kLiberationSans}, Case{kDejaVuIdentity, kDejaVuSans}}) {
    float ascent = 0.5f, descent = -0.1f;
    EXPECT_TRUE(font_vertical_metrics_from_program(doc, doc.get_object(c.font), ascent, descent));
    const auto [top, bottom] = expected_extent(c.file);
    EXPECT_FLOAT_EQ(ascent, top) << c.font;
    EXPECT_FLOAT_EQ(descent, bottom) << c.font;
  }
}

TEST(ProgramScope, KeptProgramReadsLikeAFreshOne) {
  // Widths and metrics read through a kept face, in either order and twice,
  // equal those read through faces opened afresh: the Mac charmap fallback of
  // Liberation's widths leaves nothing behind for the next reader.
  ZelPdfDocument& doc = font_doc();
  for (int font : {kLiberationTrueType, kDejaVuIdentity}) {
    SCOPED_TRACE(font);
    const GlyphWidthMap fresh_widths = program_widths(font);
    float fresh_ascent = 0.f, fresh_descent = 0.f;
    ASSERT_TRUE(font_vertical_metrics_from_program(doc, doc.get_object(font), fresh_ascent, fresh_descent));
    for (bool metrics_first : {false, true}) {
      ZelFontProgramScope scope;
      for (int round = 0; round < 2; ++round) {
        float ascent = 0.f, descent = 0.f;
        if (metrics_first) {
          ASSERT_TRUE(font_vertical_metrics_from_program(doc, doc.get_object(font), ascent, descent));
          EXPECT_EQ(program_widths(font), fresh_widths);
        } else {
          EXPECT_EQ(program_widths(font), fresh_widths);
          ASSERT_TRUE(font_vertical_metrics_from_program(doc, doc.get_object(font), ascent, descent));
        }
        EXPECT_EQ(ascent, fresh_ascent);
        EXPECT_EQ(descent, fresh_descent);
      }
      // Another program under the same scope is opened and closed as usual.
      EXPECT_EQ(program_widths(kLiberationTrueType == font ? kDejaVuIdentity : kLiberationTrueType).empty(), false);
    }
  }
}

TEST(ProgramMetrics, FaceWithoutAscenderUsesDefaultsUnlessGlyphsReachFurther) {
  ZelPdfDocument& doc = font_doc();
  float ascent = 0.5f, descent = -0.1f;
  EXPECT_TRUE(font_vertical_metrics_from_program(doc, doc.get_object(kBitmapFont), ascent, descent));
  // Bitmap glyphs reach 0.384 and -0.128 (26.6 units over 1000): inside 0.8 / -0.2.
  EXPECT_FLOAT_EQ(ascent, 0.8f);
  EXPECT_FLOAT_EQ(descent, -0.2f);
}

TEST(ProgramMetrics, SubstituteFilesFromTheCurrentDirectoryAndItsParents) {
  ZelPdfDocument& doc = font_doc();
  ScopedEnvVar windir("WINDIR", std::nullopt);
  const auto [top, bottom] = expected_extent(kNimbusSansBoldOtf);
  {
    ScopedTempCurrentDir dir;
    // Only the regular style is there; /Helvetica-Bold wants the bold file.
    dir.copy_font(kNimbusSansOtf, "resources/fonts/urw/NimbusSans-Regular.cff");
    float ascent = 0.5f, descent = -0.1f;
    EXPECT_FALSE(font_vertical_metrics_from_program(doc, doc.get_object(kNoDescriptor), ascent, descent));
    EXPECT_EQ(ascent, 0.5f);
    EXPECT_EQ(descent, -0.1f);

    dir.copy_font(kNimbusSansBoldOtf, "resources/fonts/urw/NimbusSans-Bold.cff");
    std::filesystem::create_directories(dir.root() / "a/b/c/d/e");
    for (const char* sub : {".", "a/b", "a/b/c/d/e"}) {
      std::filesystem::current_path(dir.root() / sub);
      ascent = 0.5f, descent = -0.1f;
      EXPECT_TRUE(font_vertical_metrics_from_program(doc, doc.get_object(kNoDescriptor), ascent, descent)) << sub;
      EXPECT_FLOAT_EQ(ascent, top) << sub;
      EXPECT_FLOAT_EQ(descent, bottom) << sub;
    }
  }
  {
    // Six levels up is beyond the search.
    ScopedTempCurrentDir dir;
    dir.copy_font(kNimbusSansBoldOtf, "resources/fonts/urw/NimbusSans-Bold.cff");
    std::filesystem::create_directories(dir.root() / "a/b/c/d/e/f");
    std::filesystem::current_path(dir.root() / "a/b/c/d/e/f");
    float ascent = 0.5f, descent = -0.1f;
    EXPECT_FALSE(font_vertical_metrics_from_program(doc, doc.get_object(kNoDescriptor), ascent, descent));
  }
}

TEST(ProgramMetrics, UnusableEmbeddedProgramFallsBackToSubstitutes) {
  ZelPdfDocument& doc = font_doc();
  ScopedEnvVar windir("WINDIR", std::nullopt);
  ScopedTempCurrentDir dir;
  // Font 20 (/Times-Roman) names a /FontFile2 object without stream. Nimbus
  // Roman's descender lies below its lowest glyph, its highest glyph above
  // its ascender.
  dir.copy_font(zeltest::kNimbusRomanOtf, "resources/fonts/urw/NimbusRoman-Regular.cff");
  float ascent = 0.5f, descent = -0.1f;
  EXPECT_TRUE(font_vertical_metrics_from_program(doc, doc.get_object(kFontFile2WithoutStream), ascent, descent));
  const auto [top, bottom] = expected_extent(zeltest::kNimbusRomanOtf);
  EXPECT_FLOAT_EQ(ascent, top);
  EXPECT_FLOAT_EQ(descent, bottom);
}

TEST(FreeTypeLibrary, OnePerThread) {
  FT_Library here = thread_ft_library();
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(thread_ft_library(), here);
  FT_Library there = nullptr;
  std::thread worker([&] {
    there = thread_ft_library();
    // The worker can use its own library while this thread's stays untouched.
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(there, kLiberationSans, 0, &face), 0);
    if (face) FT_Done_Face(face);
  });
  worker.join();
  EXPECT_NE(there, nullptr);
  EXPECT_NE(there, here);
}
