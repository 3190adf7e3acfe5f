// Font dictionaries that share one embedded program or one ToUnicode CMap's
// bytes are worked out from a single reading of it per document: each font
// must still get exactly what it gets in a document of its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "font_file_fixture.h"
#include "font_fixture.h"
#include "glyph_widths_fixture.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;
using zeltest::read_file;
using zeltest::stream_object;

namespace {

const char* kCMapOf66IsW =
    "begincmap\n1 begincodespacerange <00> <FF> endcodespacerange\n"
    "2 beginbfchar <42> <0057> <01> <004D> endbfchar\nendcmap\n";

// Fonts over one Liberation Sans program (object 30, descriptor 31), each a
// dictionary of its own; the objects it needs besides the program come
// after it, from object 40 + 10 * its place.
struct SharingFont {
  const char* what;
  std::string dict;    // "%D" stands for the descriptor, "%N" for the font's first spare object
  std::string extra;   // objects numbered from "%N" on
  // A CID font with a descendant declares every width (/W and /DW) and reads
  // no program: it must get its own widths among fonts that do.
  bool reads_program = true;
};

std::string filled(std::string text, int spare) {
  for (size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, "31 0 R");
  for (int k = 0; k < 3; ++k) {
    const std::string mark = "%N" + std::to_string(k);
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), std::to_string(spare + k));
  }
  return text;
}

const std::vector<SharingFont>& sharing_fonts() {
  static const std::vector<SharingFont> fonts = {
      {"simple, /Widths for one code",
       "<< /Subtype /TrueType /FirstChar 65 /LastChar 65 /Widths [700] /FontDescriptor %D >>", ""},
      {"simple, /Widths for six codes",
       "<< /Subtype /TrueType /FirstChar 65 /LastChar 70 /Widths [1 2 3 4 5 6] /FontDescriptor %D >>", ""},
      {"simple, no /Widths", "<< /Subtype /TrueType /FontDescriptor %D >>", ""},
      {"simple, a ToUnicode that names other glyphs",
       "<< /Subtype /TrueType /FirstChar 65 /LastChar 65 /Widths [700] /FontDescriptor %D /ToUnicode %N0 0 R >>",
       stream_object(0, "", kCMapOf66IsW)},
      {"Type0, identity", "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [%N0 0 R] >>",
       plain_object(0, "<< /Subtype /CIDFontType2 /W [36 [500]] /FontDescriptor %D >>"), false},
      {"Type0, a CID-to-glyph table",
       "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [%N0 0 R] >>",
       plain_object(0, "<< /Subtype /CIDFontType2 /CIDToGIDMap %N1 0 R /FontDescriptor %D >>") +
           stream_object(1, "", std::string("\x00\x24\x00\x25\x00\x26", 6)), false},
  };
  return fonts;
}

// The spare objects of a font are written with numbers from 0; they move
// to the font's own range here.
std::string renumbered(const std::string& objects, int spare) {
  std::string out = objects;
  for (int k = 2; k >= 0; --k) {
    const std::string header = std::to_string(k) + " 0 obj";
    size_t at = out.find(header);
    if (at != std::string::npos && (at == 0 || out[at - 1] == '\n')) out.replace(at, header.size(), std::to_string(spare + k) + " 0 obj");
  }
  return filled(out, spare);
}

// A page naming the fonts `order` (indexes into sharing_fonts), F<i> at
// object 4 + i, all over the one program.
std::shared_ptr<ZelPdfDocument> page_with(const std::vector<size_t>& order, const std::string& program) {
  std::string names, objects;
  for (size_t i : order) {
    const SharingFont& font = sharing_fonts()[i];
    const int spare = 40 + 10 * static_cast<int>(i);
    names += "/F" + std::to_string(i) + " " + std::to_string(4 + i) + " 0 R ";
    objects += plain_object(4 + static_cast<int>(i), filled(font.dict, spare)) + renumbered(font.extra, spare);
  }
  objects += stream_object(30, "", program) + plain_object(31, "<< /Type /FontDescriptor /FontFile2 30 0 R >>");
  return one_page_doc("<< /Font << " + names + ">> >>", objects);
}

// The widths of each sharing font in a document of its own.
std::vector<GlyphWidthMap> widths_alone(const std::string& program) {
  std::vector<GlyphWidthMap> alone;
  for (size_t i = 0; i < sharing_fonts().size(); ++i)
    alone.push_back(zeltest::all_glyph_widths(*page_with({i}, program)->get_page_font_widths(0).at("F" + std::to_string(i))));
  return alone;
}

TEST(SharedFontReadings, FontsOverOneProgramGetWhatEachGetsAlone) {
  const std::string program = read_file(zeltest::kLiberationSans);
  ASSERT_FALSE(program.empty());
  const size_t count = sharing_fonts().size();
  const std::vector<GlyphWidthMap> alone = widths_alone(program);
  for (size_t i = 0; i < count; ++i) {
    if (sharing_fonts()[i].reads_program) {
      EXPECT_GT(alone[i].size(), 3u) << sharing_fonts()[i].what;  // the program gave widths
    } else {
      EXPECT_LE(alone[i].size(), 2u) << sharing_fonts()[i].what;  // /W and /DW only
    }
  }
  std::vector<size_t> forward(count), backward(count);
  for (size_t i = 0; i < count; ++i) forward[i] = i, backward[i] = count - 1 - i;
  for (const auto& order : {forward, backward}) {
    auto doc = page_with(order, program);
    // One font at a time, in this order, so that later fonts find the readings of earlier ones.
    for (size_t i : order) {
      SCOPED_TRACE(sharing_fonts()[i].what);
      const ZelFontRecordPtr record = doc->font_record(4 + static_cast<int>(i));
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(zeltest::all_glyph_widths(*record->widths), alone[i]);
    }
    // The /Widths arrays do not matter to the reading: fonts 0 to 2 share
    // one; font 3 reads through its ToUnicode map; the CID fonts read none.
    EXPECT_EQ(doc->program_widths.by_file.at(30).size(), 2u);
  }
  // What the shared reading must not override: the dictionary's own widths.
  EXPECT_FLOAT_EQ(alone[1].at(66), 0.002f);
  EXPECT_NE(alone[3].at(66), alone[0].at(66));  // code 66 is 'W' through the ToUnicode map
}

TEST(SharedFontReadings, ThreadsMeetingOneProgramAtOnceGetTheSameWidths) {
  // Every thread asks for every font at once, in its own order: readings
  // are made once and shared, and each font gets what it gets alone.
  const std::string program = read_file(zeltest::kLiberationSans);
  ASSERT_FALSE(program.empty());
  const size_t count = sharing_fonts().size();
  const std::vector<GlyphWidthMap> alone = widths_alone(program);
  std::vector<size_t> all(count);
  for (size_t i = 0; i < count; ++i) all[i] = i;
  auto doc = page_with(all, program);
  constexpr size_t kThreads = 8;
  std::vector<std::vector<GlyphWidthMap>> seen(kThreads, std::vector<GlyphWidthMap>(count));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < count; ++k) {
        const size_t i = (k + t) % count;
        seen[t][i] = zeltest::all_glyph_widths(*doc->font_record(4 + static_cast<int>(i))->widths);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[t][i], alone[i]) << sharing_fonts()[i].what;
  EXPECT_EQ(doc->program_widths.by_file.at(30).size(), 2u);

  // The same through a page's font tables, which take fonts that another
  // thread is analysing last.
  doc = page_with(all, program);
  threads.clear();
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const FontWidthTable table = doc->get_page_font_tables(0).widths;
      for (size_t i = 0; i < count; ++i) seen[t][i] = zeltest::all_glyph_widths(*table.at("F" + std::to_string(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[t][i], alone[i]) << sharing_fonts()[i].what;
}

TEST(SharedFontReadings, ToUnicodeCMapsOfTheSameBytesAreParsedOnce) {
  const std::string cmap =
      "begincmap\n1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfrange <41> <43> <0061> endbfrange\nendcmap\n";
  const std::string other =
      "begincmap\n1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar <41> <263A> endbfchar\nendcmap\n";
  auto font = [](int number, int cmap_number) {
    return plain_object(number, "<< /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::to_string(cmap_number) +
                                    " 0 R >>");
  };
  auto doc = one_page_doc("<< /Font << /A 4 0 R /B 5 0 R /C 6 0 R >> >>",
                          font(4, 10) + font(5, 11) + font(6, 12) + stream_object(10, "", cmap) +
                              stream_object(11, "", cmap) + stream_object(12, "", other));
  const FontToUnicodeTable codes = doc->get_page_font_tounicode(0);
  EXPECT_EQ(codes.at("A")->at(0x42), CodePoints{0x62});
  EXPECT_EQ(codes.at("B")->at(0x43), CodePoints{0x63});
  EXPECT_EQ(codes.at("C")->at(0x41), CodePoints{0x263A});
  EXPECT_EQ(codes.at("C")->at(0x42), CodePoints{0x42});  // from the encoding
  EXPECT_EQ(doc->parsed_cmaps.by_content.size(), 2u);
}

}  // namespace
