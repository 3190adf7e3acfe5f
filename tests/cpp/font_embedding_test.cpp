// Font embedding: the five objects of a small TrueType and a small CFF font
// byte for byte, the /W blocks of a large font, bfchar blocks of 100 with
// surrogate pairs, names and tags, and stream compression.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "font_file_fixture.h"
#include "insert_font_fixture.h"
#include "insert_text/font_embedding.h"
#include "insert_text/stream_compression.h"
#include "insert_text/text_layout.h"

using namespace Zelvarn;
using zeltest::TestFontCache;
using zeltest::zlib_deflate;
using zeltest::zlib_inflate;

namespace {

// The closing lines of every ToUnicode CMap these tests expect: an expected CMap is
// kToUnicodeCMapHead, then any bfchar blocks, then this tail, and with no glyph text it is the
// head and tail alone.
const std::string kCMapTail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

// Builds the expected text of a deflated stream object: /Filter /FlateDecode and /Length come
// first, then `entries` (with its own leading space, e.g. " /Length1 2372"). It always names the
// filter, so the empty, unfiltered program is spelled out by hand instead.
std::string stream_object(int n, const std::string& entries, const std::string& data) {
  // /Length is the byte count of `data` as given, which is the compressed bytes that sit between
  // "stream" and "endstream".
  return std::to_string(n) + " 0 obj\n<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + entries +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// The data between "stream\n" and "\nendstream" of an object text.
std::string stream_data(const std::string& object) {
  // 10 is the length of ">>\nstream\n" (2 + 1 + 6 + 1), so `start` is the first data byte.
  const size_t start = object.find(">>\nstream\n") + 10;
  // rfind takes the last end marker, so compressed bytes that happen to contain
  // "\nendstream\nendobj\n" do not cut the data short.
  return object.substr(start, object.rfind("\nendstream\nendobj\n") - start);
}

// Shapes `text` through the recording resolver, as the font resolve pass does.
void resolve_pass(TestFontCache& fonts, const std::string& text) {
  // One default request serves every call; only the recording lambda's side effects matter here.
  static const TextInsertRequest request;
  // The recording lambda fills the slot's glyph_text with the glyphs shaped, which embed_font_slot
  // then uses for widths, tag and ToUnicode map.
  FontResolveContext context = fonts.context();
  layout_text_lines(text, resolve_and_record_slot_lambda(context, request), 12, 1e9f);
}

// Every expected CMap below is built by concatenating this head, so a change to it shows up here
// by its length first.
TEST(FontEmbedding, CMapHeadIs244Bytes) { EXPECT_EQ(std::string(kToUnicodeCMapHead).size(), 244u); }

// The five objects are numbered from the first object number on: program, descriptor, CIDFont,
// ToUnicode map, Type0 font.
TEST(FontEmbedding, TrueTypeFontIsEmbeddedWhole) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  resolve_pass(fonts, "AV");
  const EmbeddedFontSlot out = embed_font_slot(slot, 0, 0, 0, 10, fonts.cache->library);
  const std::string file = zeltest::read_file(zeltest::kSmallTrueType);
  ASSERT_EQ(out.objects.size(), 5u);
  // The tag of the glyphs shaped (4 and 6) and the first object number 10.
  ASSERT_EQ(subset_tag(slot.glyph_text, 10, 0), "LVCDQZ");
  // /Length1 is the uncompressed length of the font program, here the whole file.
  EXPECT_EQ(out.objects.at(10), stream_object(10, " /Length1 2372", zlib_deflate(file)));
  // /FontFile2 marks a TrueType program; /Flags 32 is the nonsymbolic flag.
  EXPECT_EQ(out.objects.at(11),
            "11 0 obj\n<< /Type /FontDescriptor /FontName /LVCDQZ+DejaVuSans /Flags 32 /FontBBox [-1020 -462 1793 "
            "1232] /ItalicAngle 0 /Ascent 928 /Descent -235 /CapHeight 928 /StemV 80 /FontFile2 10 0 R >>\n"
            "endobj\n");
  // 2048 units per em: .notdef's 1229 is 600, A's 1401 is 684.
  EXPECT_EQ(out.objects.at(12),
            "12 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LVCDQZ+DejaVuSans /CIDSystemInfo << "
            "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 11 0 R /DW 1000 /W [ 0 [ 600 "
            "318 361 318 684 611 684 989 613 612 592 ] \n] /CIDToGIDMap /Identity >>\nendobj\n");
  // Glyph 4 maps to U+0041 (A) and glyph 6 to U+0056 (V), one bfchar line each in ascending glyph
  // order.
  const std::string cmap = std::string(kToUnicodeCMapHead) + "2 beginbfchar\n<0004> <0041>\n<0006> <0056>\nendbfchar\n" + kCMapTail;
  // The ToUnicode stream carries no entries beyond filter and length.
  EXPECT_EQ(out.objects.at(13), stream_object(13, "", zlib_deflate(cmap)));
  // The Type0 name is the CIDFont's name with "-Identity-H" appended, and it points at the CIDFont
  // (12) and the map (13).
  EXPECT_EQ(out.objects.at(14),
            "14 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /LVCDQZ+DejaVuSans-Identity-H /Encoding /Identity-H "
            "/DescendantFonts [12 0 R] /ToUnicode 13 0 R >>\nendobj\n");
  // The entry is ready to be appended to a /Font dictionary: name, space, reference to the Type0
  // object, trailing space.
  EXPECT_EQ(out.font_entry, "/LVCDQZ+DejaVuSans 14 0 R ");
  EXPECT_EQ(slot.resource_name, "/LVCDQZ+DejaVuSans");
  EXPECT_EQ(slot.type0_object, 14);
  // For TrueType the slot keeps the whole file as its embedded program, and a FreeType face and
  // HarfBuzz font are built on it.
  EXPECT_EQ(std::string(slot.embedded_data.begin(), slot.embedded_data.end()), file);
  ASSERT_NE(slot.embedded_face, nullptr);
  ASSERT_NE(slot.embedded_hb_font, nullptr);
}

TEST(FontEmbedding, CffFontIsSubsetAndItsGlyphIdsRenumbered) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallCjkCff);
  resolve_pass(fonts, "\xE7\x95\x8C\xE4\xB8\x96");  // 界世: glyphs 18 and 6 of the file
  ASSERT_EQ(slot.glyph_text.count(6), 1u);
  ASSERT_EQ(slot.glyph_text.count(18), 1u);
  // A first object number of 100 puts the program at 100 and the Type0 font at 104.
  const EmbeddedFontSlot out = embed_font_slot(slot, 1, 0, 2, 100, fonts.cache->library);
  ASSERT_EQ(out.objects.size(), 5u);

  // The program: a subset whose glyph ids HarfBuzz renumbered densely.
  const std::string program = zlib_inflate(stream_data(out.objects.at(100)));
  // "OTTO" is the sfnt tag of an OpenType font with CFF outlines.
  ASSERT_EQ(program.substr(0, 4), "OTTO");
  // CFF goes out as /FontFile3 /Subtype /OpenType and, unlike TrueType, with no /Length1.
  EXPECT_EQ(out.objects.at(100), stream_object(100, " /Subtype /OpenType", stream_data(out.objects.at(100))));
  EXPECT_EQ(program, std::string(slot.embedded_data.begin(), slot.embedded_data.end()));
  ASSERT_NE(slot.embedded_face, nullptr);
  EXPECT_EQ(slot.embedded_face->num_glyphs, 4);  // .notdef, 世, a layout closure glyph, 界
  // Dense renumbering keeps the file's order: glyph 6 becomes 1, the closure glyph 2, glyph 18
  // becomes 3.
  EXPECT_EQ(FT_Get_Char_Index(slot.embedded_face, 0x4E16), 1u);
  EXPECT_EQ(FT_Get_Char_Index(slot.embedded_face, 0x754C), 3u);
  EXPECT_LT(slot.embedded_data.size(), slot.font_data.size());

  // The tag comes from the glyph ids of the written program.
  ASSERT_EQ(subset_tag({{1, {0x4E16}}, {3, {0x754C}}}, 100, 0), "HKMXKD");
  EXPECT_EQ(out.objects.at(101),
            "101 0 obj\n<< /Type /FontDescriptor /FontName /HKMXKD+NotoSansCJKjp-Regular /Flags 32 /FontBBox [-1002 "
            "-1048 2928 1808] /ItalicAngle 0 /Ascent 1160 /Descent -288 /CapHeight 1160 /StemV 80 /FontFile3 100 0 R "
            ">>\nendobj\n");
  // CIDFontType0 lists one width per subset glyph (four) and has no /CIDToGIDMap entry.
  EXPECT_EQ(out.objects.at(102),
            "102 0 obj\n<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HKMXKD+NotoSansCJKjp-Regular "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 101 0 R /DW "
            "1000 /W [ 0 [ 1000 1000 1000 1000 ] \n] >>\nendobj\n");
  // The map names the renumbered ids 1 and 3, not the file's 6 and 18.
  const std::string cmap = std::string(kToUnicodeCMapHead) + "2 beginbfchar\n<0001> <4E16>\n<0003> <754C>\nendbfchar\n" + kCMapTail;
  EXPECT_EQ(out.objects.at(103), stream_object(103, "", zlib_deflate(cmap)));
  EXPECT_EQ(out.objects.at(104),
            "104 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /HKMXKD+NotoSansCJKjp-Regular-Identity-H /Encoding "
            "/Identity-H /DescendantFonts [102 0 R] /ToUnicode 103 0 R >>\nendobj\n");
  EXPECT_EQ(out.font_entry, "/HKMXKD+NotoSansCJKjp-Regular 104 0 R ");

  // Page workers shape again in the subset: the ids the CMap names.
  static const TextInsertRequest request;
  FontResolveContext context = fonts.context();
  // The non-recording lambda shapes in the embedded subset face, so the ids drawn match the
  // program and its map.
  const std::vector<LayoutLine> lines =
      layout_text_lines("\xE4\xB8\x96\xE7\x95\x8C", resolve_slot_lambda(context, request), 12, 1e9f);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].glyphs.size(), 2u);
  EXPECT_EQ(lines[0].glyphs[0].glyph_id, 1u);
  EXPECT_EQ(lines[0].glyphs[1].glyph_id, 3u);
  // A glyph holds a pointer to the slot's resource name, so every glyph of the font shares that
  // one string.
  EXPECT_EQ(lines[0].glyphs[0].name, &slot.resource_name);
}

TEST(FontEmbedding, AfterSubsettingTheSlotNamesGlyphsAsTheProgramDoes) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallCjkCff);
  resolve_pass(fonts, "\xE7\x95\x8C\xE4\xB8\x96");  // 界世: glyphs 18 and 6 of the file
  embed_font_slot(slot, 0, 0, 0, 10, fonts.cache->library);
  // The ids the ToUnicode map names, which the page content is shaped in.
  EXPECT_EQ(slot.glyph_text, (GlyphTextMap{{1, {0x4E16}}, {3, {0x754C}}}));
  // A TrueType font keeps the file's ids.
  TestFontCache whole;
  FontSlot& latin = whole.add(zeltest::kSmallTrueType);
  resolve_pass(whole, "AV");
  // A copy taken before embedding, to show TrueType leaves the map's keys untouched.
  const GlyphTextMap recorded = latin.glyph_text;
  embed_font_slot(latin, 0, 0, 0, 10, whole.cache->library);
  EXPECT_EQ(latin.glyph_text, recorded);
}

TEST(FontEmbedding, GlyphWidthIsTheOneTheWidthsArrayGives) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  // An empty program, first object 1, name "X" and no glyph text; the CIDFont is then object 3
  // (first + 2).
  const EmbeddedFontObjects out = write_embedded_font_objects({}, 1, slot.face, "X", {});
  const std::string& cid = out.objects.at(3);
  std::string listed;
  // Widths for every glyph of the face, in glyph order and space-separated, as the /W array must
  // list them.
  for (long g = 0; g < slot.face->num_glyphs; ++g) listed += std::to_string(pdf_glyph_width(slot.face, g)) + " ";
  EXPECT_NE(cid.find("/W [ 0 [ " + listed + "] \n]"), std::string::npos) << cid;
  EXPECT_EQ(pdf_glyph_width(slot.face, 4), 684);  // A: 1401 units of 2048
  // A null face gives width 0.
  EXPECT_EQ(pdf_glyph_width(nullptr, 4), 0);
}

TEST(FontEmbedding, EmbeddingAgainReplacesTheEmbeddedProgram) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallCjkCff);
  resolve_pass(fonts, "\xE4\xB8\x96");
  const EmbeddedFontSlot first = embed_font_slot(slot, 0, 0, 0, 10, fonts.cache->library);
  // The second call starts from glyph_text already rekeyed by the first, yet yields byte-identical
  // objects and a face where 世 is still glyph 1.
  const EmbeddedFontSlot second = embed_font_slot(slot, 0, 0, 0, 10, fonts.cache->library);
  EXPECT_EQ(first.objects, second.objects);
  ASSERT_NE(slot.embedded_face, nullptr);
  EXPECT_EQ(FT_Get_Char_Index(slot.embedded_face, 0x4E16), 1u);
}

TEST(FontEmbedding, WidthsComeInBlocksOfAThousandWithLineFeedsAfterEveryTwentieth) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kDejaVuSansFull);
  const long glyphs = slot.face->num_glyphs;
  ASSERT_GT(glyphs, 2000);
  const EmbeddedFontObjects out = write_embedded_font_objects({}, 1, slot.face, "X", {});
  const std::string& cid = out.objects.at(3);
  // +3 skips "/W " so the slice starts at the array's "[".
  const size_t w_start = cid.find("/W [ ") + 3, w_end = cid.find(" /CIDToGIDMap");
  const std::string w = cid.substr(w_start, w_end - w_start);
  // Rebuild the expected array from the widths it lists.
  std::string expected = "[ ";
  // 2 skips the array's opening "[ ".
  size_t at = 2;
  for (long start = 0; start < glyphs; start += 1000) {
    expected += std::to_string(start) + " [ ";
    // Skips past this block's start number and its " [ ".
    at = w.find(" [ ", at) + 3;
    for (long g = start; g < start + 1000 && g < glyphs; ++g) {
      const size_t space = w.find(' ', at);
      expected += w.substr(at, space - at) + " ";
      at = space + 1;
      // A line feed follows the space after every 20th glyph counted from 0. Blocks start at
      // multiples of 1000, which are multiples of 20, so glyph 999 also ends its line; ++at steps
      // over the "\n".
      if (g % 20 == 19) {
        expected += "\n";
        ++at;
      }
    }
    // Each block closes with "] \n", which at += 3 steps over.
    expected += "] \n";
    at += 3;
  }
  expected += "]";
  EXPECT_EQ(w, expected);
  EXPECT_EQ(w.substr(0, 10), "[ 0 [ 600 ");
  EXPECT_NE(w.find("] \n1000 [ "), std::string::npos);
}

TEST(FontEmbedding, ToUnicodeLinesInBlocksOfAHundredWithSurrogatePairs) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  GlyphTextMap text;
  // Glyphs 0 to 100 map to A..Z in turn, 101 glyphs in all, so one full block of 100 and a block
  // of one.
  for (uint32_t g = 0; g < 101; ++g) text[g] = {0x41 + (g % 26)};
  text[5] = {0x1F600};
  text[6] = {'f', 'i'};
  text[200] = {};          // no code point: no line
  text[201] = {0x110000};  // nothing UTF-16 can carry: no line
  // First object 20 puts the ToUnicode map at 23.
  const EmbeddedFontObjects out = write_embedded_font_objects({}, 20, slot.face, "X", text);
  std::string lines;
  for (uint32_t g = 0; g < 100; ++g) {
    char line[32];
    std::snprintf(line, sizeof(line), "<%04X> <%04X>\n", g, 0x41 + (g % 26));
    // U+1F600 is beyond the BMP and is written as its UTF-16 surrogate pair.
    if (g == 5) std::snprintf(line, sizeof(line), "<0005> <D83DDE00>\n");
    // A glyph standing for two code points writes both, as consecutive UTF-16 units.
    if (g == 6) std::snprintf(line, sizeof(line), "<0006> <00660069>\n");
    lines += line;
  }
  const std::string cmap = std::string(kToUnicodeCMapHead) + "100 beginbfchar\n" + lines +
                           "endbfchar\n1 beginbfchar\n<0064> <0057>\nendbfchar\n" + kCMapTail;
  EXPECT_EQ(zlib_inflate(stream_data(out.objects.at(23))), cmap);
  // With no glyph text there is no bfchar block at all, not even an empty one.
  EXPECT_EQ(zlib_inflate(stream_data(write_embedded_font_objects({}, 20, slot.face, "X", {}).objects.at(23))),
            std::string(kToUnicodeCMapHead) + kCMapTail);
}

TEST(FontEmbedding, EmptyProgramIsWrittenWithoutAFilter) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  const EmbeddedFontObjects out = write_embedded_font_objects({}, 5, slot.face, "N", {});
  // An empty program gets neither a filter nor compressed bytes: both lengths are 0.
  EXPECT_EQ(out.objects.at(5), "5 0 obj\n<< /Length 0 /Length1 0 >>\nstream\n\nendstream\nendobj\n");
  // The name is used as given, with only the leading slash added.
  EXPECT_EQ(out.resource_name, "/N");
}

TEST(FontEmbedding, FaceWithoutPostScriptNameGetsTheFallbackName) {
  TestFontCache fonts;
  const std::vector<uint8_t> nameless = zeltest::without_name_table(zeltest::read_bytes(zeltest::kSmallTrueType));
  // Two copies are loaded so index 1 of the list exists for the embedding below.
  for (int k = 0; k < 2; ++k) {
    std::optional<FontSlot> loaded = load_font_slot(fonts.cache->library, nameless, "nameless.ttf");
    ASSERT_TRUE(loaded.has_value());
    fonts.cache->slots[0][0].push_back(std::move(*loaded));
  }
  FontSlot& second = fonts.cache->slots[0][0][1];
  const EmbeddedFontSlot out = embed_font_slot(second, 0, 0, 1, 30, fonts.cache->library);
  const std::string tag = subset_tag({}, 30, 0);
  // Nothing was shaped, so the tag comes from an empty glyph map; the name after "+" is the
  // fallback built from the slot's place.
  EXPECT_EQ(second.resource_name, "/" + tag + "+F_ZLVRN_1");
  EXPECT_NE(out.objects.at(31).find("/FontName /" + tag + "+F_ZLVRN_1 "), std::string::npos);
  // First object 40 puts the Type0 font at 44.
  EXPECT_EQ(embed_font_slot(second, 1, 1, 3, 40, fonts.cache->library).font_entry,
            "/" + subset_tag({}, 40, 0) + "+F_ZLVBI_3 44 0 R ");
}

TEST(FontEmbedding, FirstObjectNumberMustLeaveRoomForFive) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  // At INT_MAX there is no room for four more numbers, and 0 is refused as well; both give no
  // objects.
  EXPECT_TRUE(embed_font_slot(slot, 0, 0, 0, 2147483647, fonts.cache->library).objects.empty());
  EXPECT_TRUE(embed_font_slot(slot, 0, 0, 0, 0, fonts.cache->library).objects.empty());
  // The failed calls leave the slot unembedded, with -1 as its Type0 object.
  EXPECT_EQ(slot.type0_object, -1);
  EXPECT_EQ(embed_font_slot(slot, 0, 0, 0, kMaxFirstObjectNumber, fonts.cache->library).objects.size(), 5u);
}

TEST(FontEmbedding, SubsetTagsComeFromTheGlyphsTheCallAndTheAttempt) {
  const GlyphTextMap ab = {{4, {'A'}}, {5, {'B'}}};
  const GlyphTextMap abc = {{4, {'A'}}, {5, {'B'}}, {6, {'C'}}};
  // Six capital letters, the same for the same glyphs, call and attempt
  // (the text a glyph stands for does not count).
  const std::string tag = subset_tag(ab, 100, 0);
  ASSERT_EQ(tag.size(), 6u);
  for (char c : tag) EXPECT_TRUE(c >= 'A' && c <= 'Z') << tag;
  // Only the glyph ids count: other text, or none, gives the same tag.
  EXPECT_EQ(subset_tag({{4, {'x'}}, {5, {}}}, 100, 0), tag);
  // Any change of glyphs, first object number or attempt gives another tag.
  const std::vector<std::string> others = {subset_tag(abc, 100, 0), subset_tag(ab, 101, 0), subset_tag(ab, 100, 1),
                                           subset_tag({}, 100, 0), subset_tag({{4, {}}}, 100, 0)};
  for (const std::string& other : others) EXPECT_NE(other, tag);
  // The five changed inputs also give five different tags among themselves.
  std::set<std::string> distinct(others.begin(), others.end());
  EXPECT_EQ(distinct.size(), others.size());
}

TEST(FontEmbedding, BaseFontNameAvoidsEveryNameInUse) {
  const GlyphTextMap glyphs = {{4, {'A'}}};
  const std::string first = subset_tag(glyphs, 57, 0) + "+DejaVuSans";
  const std::string second = subset_tag(glyphs, 57, 1) + "+DejaVuSans";
  const std::string third = subset_tag(glyphs, 57, 2) + "+DejaVuSans";
  EXPECT_EQ(base_font_name("DejaVuSans", glyphs, 57, {}), first);
  // Only an exact match counts as in use; "F1" and the name with a suffix do not.
  EXPECT_EQ(base_font_name("DejaVuSans", glyphs, 57, {"F1", first + "X"}), first);
  EXPECT_EQ(base_font_name("DejaVuSans", glyphs, 57, {first}), second);
  // Each name already in use moves to the next attempt number of the tag.
  EXPECT_EQ(base_font_name("DejaVuSans", glyphs, 57, {first, second}), third);
  // Through embedding: a slot's name is never one in use.
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  resolve_pass(fonts, "AV");
  const std::string plain = "/" + subset_tag(slot.glyph_text, 10, 0) + "+DejaVuSans";
  EXPECT_EQ(embed_font_slot(slot, 0, 0, 0, 10, fonts.cache->library).font_entry, plain + " 14 0 R ");
  // Names in use are passed without the leading slash; this one forces attempt 1.
  const EmbeddedFontSlot avoided = embed_font_slot(slot, 0, 0, 0, 10, fonts.cache->library, {plain.substr(1)});
  EXPECT_EQ(slot.resource_name, "/" + subset_tag(slot.glyph_text, 10, 1) + "+DejaVuSans");
  EXPECT_NE(avoided.objects.at(14).find("/BaseFont " + slot.resource_name + "-Identity-H "), std::string::npos);
}

TEST(FontEmbedding, NamesAreSanitised) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Plain-Name_1", "Plain-Name_1"},
      {"With Space", "With-Space"},
      {"a/b<c>d[e]f(g)h", "a-b-c-d-e-f-g-h"},
      {"a{b}c%d#e", "a-b-c-d-e"},
      {"caf\xC3\xA9\x7F\t", "caf----"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_font_name(c.in), c.out) << c.in;
}

TEST(StreamCompression, EmptyInputGivesAnEmptyUnlabelledBody) {
  // Empty input is not compressed: no data and no flate mark, so the object gets no /Filter.
  const DeflatedBytes out = deflate_bytes(std::string_view());
  EXPECT_TRUE(out.data.empty());
  EXPECT_FALSE(out.flate);
  EXPECT_EQ(flate_filter_entry(out), "");
}

TEST(StreamCompression, ZlibStreamThatInflatesBack) {
  const std::string text = "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nQ\nq\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nQ\n";
  const DeflatedBytes out = deflate_bytes(text);
  ASSERT_TRUE(out.flate);
  EXPECT_EQ(flate_filter_entry(out), " /Filter /FlateDecode");
  ASSERT_GE(out.data.size(), 6u);
  // 0x78 is the first byte of a zlib header for deflate with a 32 KiB window.
  EXPECT_EQ(out.data[0], 0x78);
  EXPECT_EQ(zlib_inflate(std::string_view(reinterpret_cast<const char*>(out.data.data()), out.data.size())), text);
  // The output matches the test helper's deflate byte for byte, so the expected objects above can
  // be built with it.
  EXPECT_EQ(std::string(out.data.begin(), out.data.end()), zlib_deflate(text));
}

TEST(StreamCompression, IncompressibleInputFinishesWithinTheBound) {
  // A fixed seed keeps the noise, and so the test, the same on every run.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(200000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  const DeflatedBytes out = deflate_bytes(noise);
  ASSERT_TRUE(out.flate);
  // Noise barely compresses, yet the output must stay within zlib's compressBound for the input
  // size.
  EXPECT_LE(out.data.size(), compressBound(static_cast<uLong>(noise.size())));
  const std::string back = zlib_inflate(std::string_view(reinterpret_cast<const char*>(out.data.data()), out.data.size()));
  EXPECT_EQ(back, std::string(noise.begin(), noise.end()));
}

}  // namespace
