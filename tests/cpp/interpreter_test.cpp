// The content interpreter over small documents: text and graphics state,
// clipping, colours, fonts from the document's loaders, and the page text
// entry that gathers a page's inputs and finishes its text page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content_interpreter.h"
#include "content/page_text.h"
#include "content_fixture.h"
#include "font_file_fixture.h"

using namespace ZelExtract;
using zeltest::chars_text;
using zeltest::page_chars;
using zeltest::pages_doc;
using zeltest::run_content;
using zeltest::TestPage;

namespace {

const char* kTwoFonts = "<< /Font << /F1 100 0 R /F2 101 0 R >> >>";
const char* kFontObjects =
    "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
    "101 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Courier-Bold >>\nendobj\n";

// The characters the content put on the page (synthetic spaces left out).
std::vector<ZelTextChar> chars_of_page(const std::string& content,
                                       const std::string& resources = kTwoFonts,
                                       const std::string& objects = kFontObjects,
                                       const std::string& media_box = "[0 0 612 792]") {
  auto doc = pages_doc({TestPage{resources, content, media_box}}, objects);
  std::vector<ZelTextChar> chars;
  for (const ZelTextChar& ch : page_chars(*doc, 0)) {
    if (!ch.synthetic) chars.push_back(ch);
  }
  return chars;
}

}  // namespace

TEST(InterpreterState, QInsideTextObjectRestoresTextState) {
  const auto chars =
      chars_of_page("BT /F1 10 Tf 100 700 Td q 50 0 Td /F2 12 Tf 2 Tc (A) Tj Q (BC) Tj ET");
  ASSERT_EQ(chars_text(chars), "ABC");
  // Inside q/Q: the moved line and the other font.
  EXPECT_FLOAT_EQ(chars[0].origin[0], 150.f);
  EXPECT_EQ(*chars[0].font, "Courier-Bold");
  EXPECT_FLOAT_EQ(chars[0].size, 12.f);
  EXPECT_EQ(chars[0].bold, 1);
  // After Q: the text matrix, font, size and spacing of the time of q.
  EXPECT_FLOAT_EQ(chars[1].origin[0], 100.f);
  EXPECT_FLOAT_EQ(chars[1].origin[1], 700.f);
  EXPECT_EQ(*chars[1].font, "Helvetica");
  EXPECT_FLOAT_EQ(chars[1].size, 10.f);
  EXPECT_EQ(chars[1].bold, 0);
  EXPECT_NEAR(chars[2].origin[0] - chars[1].origin[0], 6.67f, 1e-3);  // Helvetica B, no Tc
}

TEST(InterpreterState, CtmAndTextMatrixPlaceGlyphs) {
  const auto chars = chars_of_page("2 0 0 2 10 20 cm BT /F1 10 Tf 1 0 0 1 5 150 Tm (A) Tj 0 -20 TD (B) Tj T* (C) Tj ET");
  ASSERT_EQ(chars_text(chars), "ABC");
  EXPECT_FLOAT_EQ(chars[0].origin[0], 20.f);
  EXPECT_FLOAT_EQ(chars[0].origin[1], 320.f);
  EXPECT_FLOAT_EQ(chars[0].size, 20.f);
  // TD sets the leading that T* then uses.
  EXPECT_FLOAT_EQ(chars[1].origin[1], 320.f - 40.f);
  EXPECT_FLOAT_EQ(chars[2].origin[1], 320.f - 80.f);
  EXPECT_FLOAT_EQ(chars[2].origin[0], 20.f);
}

TEST(InterpreterClip, RectangleClipDropsGlyphsOutsideIt) {
  const auto chars = chars_of_page(
      "0 0 100 100 re W n BT /F1 10 Tf 10 10 Td (A) Tj 1 0 0 1 150 10 Tm (B) Tj "
      "1 0 0 1 100 50 Tm (C) Tj 1 0 0 1 99 50 Tm (D) Tj ET");
  // B lies outside; C only touches the right edge and counts as outside.
  EXPECT_EQ(chars_text(chars), "AD");
}

TEST(InterpreterClip, ClipIsSetAtThePathEndAndNeverGrows) {
  struct Case {
    const char* what;
    const char* content;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"W then a stroke", "0 0 100 100 re W S BT /F1 10 Tf 150 10 Td (B) Tj ET", ""},
      {"W without a painting operator has no effect yet",
       "0 0 100 100 re W BT /F1 10 Tf 150 10 Td (B) Tj ET", "B"},
      {"a second, larger clip does not grow it",
       "0 0 100 100 re W n 0 0 500 500 re W n BT /F1 10 Tf 150 10 Td (B) Tj ET", ""},
      {"Q restores the clip", "q 0 0 100 100 re W n Q BT /F1 10 Tf 150 10 Td (B) Tj ET", "B"},
      {"a path without W does not clip", "0 0 100 100 re f BT /F1 10 Tf 150 10 Td (B) Tj ET", "B"},
      {"curve control points widen the box",
       "0 0 m 100 0 l 200 300 100 300 100 100 c h W n BT /F1 10 Tf 150 250 Td (B) Tj ET", "B"},
      {"the clip is taken in device space",
       "2 0 0 2 0 0 cm 0 0 100 100 re W n 0.5 0 0 0.5 0 0 cm BT /F1 10 Tf 150 10 Td (B) Tj ET", "B"},
      {"clips that do not overlap hold nothing",
       "0 0 50 50 re W n 100 100 50 50 re W n BT /F1 10 Tf 10 10 Td (A) Tj 110 110 Td (B) Tj ET", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(chars_text(chars_of_page(c.content)), c.text) << c.what;
}

TEST(InterpreterState, FormStartsWithTheTextStateOfItsDo) {
  // The page's F1 (Helvetica) at 10 points with Tc 2 and Tw 3 carries into
  // the form, whose own F1 is another font; the form's text matrix starts
  // afresh, and so do its scaling, rise and leading (T* stays on the line).
  const std::string objects = std::string(kFontObjects) +
                              zeltest::form_object(102, "/Resources << /Font << /F1 101 0 R >> >>",
                                                   "BT 10 20 Td (A A) Tj 0 30 Td T* (B) Tj ET");
  const auto chars = chars_of_page("BT /F1 10 Tf 2 Tc 3 Tw 150 Tz 5 Ts 14 TL ET /Fm Do",
                                   "<< /Font << /F1 100 0 R >> /XObject << /Fm 102 0 R >> >>", objects);
  ASSERT_EQ(chars_text(chars), "A AB");
  EXPECT_EQ(*chars[0].font, "Helvetica");
  EXPECT_FLOAT_EQ(chars[0].size, 10.f);
  EXPECT_FLOAT_EQ(chars[0].origin[0], 10.f);
  EXPECT_FLOAT_EQ(chars[0].origin[1], 20.f);
  // A (6.67) + Tc, then the space (2.78) + Tc + Tw, all unscaled.
  EXPECT_NEAR(chars[2].origin[0], 10.f + 6.67f + 2.f + 2.78f + 2.f + 3.f, 1e-3);
  EXPECT_FLOAT_EQ(chars[3].origin[1], 50.f);
  // A Tf in the form takes the form's own F1 by name.
  const auto own = chars_of_page("BT /F1 10 Tf ET /Fm Do",
                                 "<< /Font << /F1 100 0 R >> /XObject << /Fm 103 0 R >> >>",
                                 std::string(kFontObjects) +
                                     zeltest::form_object(103, "/Resources << /Font << /F1 101 0 R >> >>",
                                                          "BT /F1 10 Tf (A) Tj ET"));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(*own[0].font, "Courier-Bold");
}

TEST(InterpreterFonts, DefaultsWithoutTf) {
  const auto chars = chars_of_page("BT 10 20 Td (AB) Tj ET", "<< >>", "");
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(*chars[0].font, "Unknown");
  EXPECT_FLOAT_EQ(chars[0].size, 12.f);
  EXPECT_FLOAT_EQ(chars[1].origin[0] - chars[0].origin[0], 0.55f * 12.f);
  // A font missing from every table keeps the defaults and its resource name.
  const auto missing = chars_of_page("BT /Nope 10 Tf 10 20 Td (a ) Tj ET", "<< >>", "");
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(*missing[0].font, "Nope");
  EXPECT_FLOAT_EQ(missing[1].origin[0] - missing[0].origin[0], 5.5f);
  // A resource name that says bold makes the characters bold.
  EXPECT_EQ(chars_of_page("BT /Heavy 10 Tf 10 20 Td (a) Tj ET", "<< >>", "")[0].bold, 1);
}

TEST(InterpreterOperators, OperandRules) {
  // Text shown outside BT/ET is shown at the text matrix in force: the
  // identity before any text object, then where the last one left it.
  const auto outside = chars_of_page("(X) Tj BT 10 500 Td (A) Tj ET (Y) Tj [(Z)] TJ", "<< >>", "");
  ASSERT_EQ(chars_text(outside), "XAYZ");
  EXPECT_FLOAT_EQ(outside[0].origin[0], 0.f);
  EXPECT_FLOAT_EQ(outside[0].origin[1], 0.f);
  EXPECT_FLOAT_EQ(outside[2].origin[0], 10.f + 0.55f * 12.f);
  EXPECT_FLOAT_EQ(outside[2].origin[1], 500.f);
  EXPECT_FLOAT_EQ(outside[3].origin[0], 10.f + 2 * 0.55f * 12.f);
  // ' moves the text line and shows outside BT/ET too (the line also seen
  // through the position of a DP text).
  const auto moved = chars_of_page("BT 10 500 Td ET 20 TL (X) ' /S << /ActualText (Z) >> DP");
  ASSERT_EQ(chars_text(moved), "XZ");
  EXPECT_FLOAT_EQ(moved[0].origin[1], 480.f);
  EXPECT_FLOAT_EQ(moved[1].origin[1], 480.f);
  // Tc takes its last operand; after a name it does nothing.
  const auto tc = chars_of_page("BT 1 2 Tc 10 10 Td (AA) Tj ET", "<< >>", "");
  EXPECT_FLOAT_EQ(tc[1].origin[0] - tc[0].origin[0], 6.6f + 2.f);
  const auto named = chars_of_page("BT /X Tc 10 10 Td (AA) Tj ET", "<< >>", "");
  EXPECT_FLOAT_EQ(named[1].origin[0] - named[0].origin[0], 6.6f);
  // The double quote sets Tw and Tc, moves the line and shows.
  const auto quote = chars_of_page("BT 100 100 Td 10 TL 4 1 (A B) \" ET", "<< >>", "");
  ASSERT_EQ(chars_text(quote), "A B");
  EXPECT_FLOAT_EQ(quote[0].origin[1], 90.f);
  EXPECT_FLOAT_EQ(quote[2].origin[0] - quote[1].origin[0], 0.33f * 12.f + 1.f + 4.f);
  // Stray delimiters, unknown operators and keywords are stepped over.
  EXPECT_EQ(chars_text(chars_of_page("BT } ) ] >> { true null 1 0 0 RG gs d0 10 10 Td (k) Tj ET")),
            "k");
  // An inline image is skipped whole, even when its data looks like text.
  EXPECT_EQ(chars_text(chars_of_page("BI /W 2 /H 1 ID (zz) Tj BT EI BT 10 10 Td (i) Tj ET")), "i");
}

TEST(InterpreterColour, ColourOperators) {
  struct Case {
    const char* what;
    const char* ops;
    int32_t color;
  };
  const std::vector<Case> cases = {
      {"default black", "", 0x000000},
      {"gray", "0.5 g", 0x808080},
      {"rgb", "1 0.5 0 rg", 0xFF8000},
      {"cmyk", "0 1 1 0 k", 0xFF0000},
      {"pure black ink", "0 0 0 1 k", 0x231F20},
      {"named RGB space", "/CS0 cs 0 0 1 sc", 0x0000FF},
      {"device name", "/DeviceGray cs 1 scn", 0xFFFFFF},
      {"stroke with render mode 1", "0 1 0 RG 1 Tr", 0x00FF00},
      {"stroke space", "/CS0 CS 1 0 1 SCN 1 Tr", 0xFF00FF},
      {"sc without numbers keeps the colour", "0.5 g sc", 0x808080},
      {"g sets the gray space again", "/CS0 cs 0.5 g 1 sc", 0xFFFFFF},
  };
  for (const Case& c : cases) {
    const auto chars = chars_of_page(std::string(c.ops) + " BT /F1 10 Tf 10 10 Td (A) Tj ET",
                                     "<< /Font << /F1 100 0 R >> /ColorSpace << /CS0 /DeviceRGB >> >>");
    ASSERT_EQ(chars.size(), 1u) << c.what;
    EXPECT_EQ(chars[0].color, c.color) << c.what;
  }
  // Invisible text (render mode 3) is extracted.
  EXPECT_EQ(chars_text(chars_of_page("BT 3 Tr /F1 10 Tf 10 10 Td (hid) Tj ET")), "hid");
}

TEST(InterpreterPage, MediaBoxClipsAndSizesThePage) {
  auto doc = pages_doc({TestPage{"<< >>", "BT 100 700 Td (in) Tj 700 0 Td (out) Tj ET"}});
  const PageText text = build_page_text(*doc, 0);
  EXPECT_EQ(chars_text(page_chars(text)), "in");
  EXPECT_EQ(text.rect, (std::array<float, 4>{0.f, 0.f, 612.f, 792.f}));
  EXPECT_EQ(text.box.media_box, (std::array<float, 4>{0.f, 0.f, 612.f, 792.f}));
}

TEST(InterpreterPage, ReversedMediaBoxCornersKeepTheText) {
  for (const char* box : {"[0 792 612 0]", "[612 792 0 0]", "[612 0 0 792]"}) {
    EXPECT_EQ(chars_text(chars_of_page("BT 100 700 Td (kept) Tj 700 0 Td (out) Tj ET", "<< >>", "", box)),
              "kept")
        << box;
  }
}

TEST(InterpreterPage, PagesOutsideTheDocumentAreEmpty) {
  auto doc = pages_doc({TestPage{"<< >>", "BT 10 10 Td (a) Tj ET"}});
  for (int index : {-1, 1}) {
    const PageText text = build_page_text(*doc, index);
    EXPECT_TRUE(text.blocks.empty());
    EXPECT_EQ(text.rect, (std::array<float, 4>{0.f, 0.f, 595.f, 842.f}));
  }
}

TEST(InterpreterFonts, CompositeFontThroughTheLoaders) {
  // A Type0 font whose CMap has one-byte codes 00..80 and two-byte codes
  // 8140..9FFC, and whose ToUnicode maps a ligature and a two-character text.
  const std::string cmap =
      "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n";
  const std::string objects =
      "100 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /TestCJK /Encoding 101 0 R "
      "/DescendantFonts [102 0 R] /ToUnicode 103 0 R >>\nendobj\n"
      "101 0 obj\n<< /Type /CMap /Length # >>\nstream\n" + cmap + "\nendstream\nendobj\n"
      "102 0 obj\n<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestCJK /DW 500 >>\nendobj\n"
      "103 0 obj\n<< /Length # >>\nstream\n" + cmap +
      "4 beginbfchar <8140> <4E00> <41> <0041> <42> <FB01> <43> <00660069> endbfchar\n"
      "\nendstream\nendobj\n";
  const auto chars = chars_of_page("BT /F1 10 Tf 100 600 Td <8140414243> Tj ET",
                                   "<< /Font << /F1 100 0 R >> >>", objects);
  EXPECT_EQ(chars_text(chars), "\xE4\xB8\x80" "Afifi");
  ASSERT_EQ(chars.size(), 6u);
  EXPECT_EQ(*chars[0].font, "TestCJK");
  EXPECT_FLOAT_EQ(chars[1].origin[0], 105.f);  // /DW 500 at size 10
  EXPECT_FLOAT_EQ(chars[2].origin[0], 110.f);
  EXPECT_FLOAT_EQ(chars[4].origin[0], 115.f);
}

TEST(InterpreterFonts, SimpleFontTextCleanUp) {
  const std::string objects =
      "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 101 0 R >>\nendobj\n"
      "101 0 obj\n<< /Length # >>\nstream\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "3 beginbfchar <01> <0009> <02> <000A> <03> <0093> endbfchar\n"
      "\nendstream\nendobj\n";
  const auto chars = chars_of_page("BT /F1 10 Tf 10 10 Td <4101410241034100> Tj ET",
                                   "<< /Font << /F1 100 0 R >> >>", objects);
  EXPECT_EQ(chars_text(chars), "A A A\xE2\x80\x9C" "A\xEF\xBF\xBD");
}

TEST(InterpreterFonts, WidthsFromAnEmbeddedFontProgram) {
  const std::string font = zeltest::read_file(zeltest::kLiberationSans);
  ASSERT_FALSE(font.empty());
  const std::string objects =
      "100 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans "
      "/FontDescriptor 101 0 R >>\nendobj\n"
      "101 0 obj\n<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 "
      "/FontFile2 102 0 R >>\nendobj\n"
      "102 0 obj\n<< /Length # >>\nstream\n" + font + "\nendstream\nendobj\n";
  const auto chars = chars_of_page("BT /F1 20 Tf 10 10 Td (BA) Tj ET",
                                   "<< /Font << /F1 100 0 R >> >>", objects);
  ASSERT_EQ(chars_text(chars), "BA");
  EXPECT_EQ(*chars[0].font, "LiberationSans");
  EXPECT_NEAR(chars[1].origin[0] - chars[0].origin[0], 20.f * 1366.f / 2048.f, 1e-3);
}

TEST(InterpreterRobustness, DeepStacksAndManyOperands) {
  // Unbalanced q far beyond the saved-state cap, then as many Q: the text
  // state saved by the first q comes back at the end.
  std::string content = "BT 10 10 Td q 50 0 Td ";
  for (int i = 0; i < 5000; ++i) content += "q ";
  for (int i = 0; i < 5001; ++i) content += "Q ";
  content += "(a) Tj ET ";
  // Thousands of stray operands before an operator.
  for (int i = 0; i < 5000; ++i) content += "1 ";
  content += "BT 20 20 Td (b) Tj ET";
  const auto chars = run_content(content);
  ASSERT_EQ(chars_text(chars), "ab");
  EXPECT_FLOAT_EQ(chars[0].origin[0], 10.f);
  // Truncated constructs end the stream quietly.
  for (const char* cut : {"BT 10 10 Td (abc", "BT 10 10 Td <4142", "BT [(a) 5", "BI /W 1 ID xx",
                          "BT /S << /ActualText (t) BDC", "BT 1 2 3"}) {
    (void)run_content(cut);
  }
}
