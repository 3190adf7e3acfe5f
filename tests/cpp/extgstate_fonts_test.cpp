// Fonts set through ExtGState /Font entries: which entries of a resources
// dictionary give a font and a size, under which key the font stands in the
// per-font tables, and how extraction and the page's tables take them.
#include <gtest/gtest.h>

#include <string>

#include "content/form_xobject.h"
#include "content_fixture.h"
#include "font_fixture.h"
#include "fonts/extgstate_fonts.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;

namespace {

// Courier (4) named by no /Font dictionary; ExtGStates 5 (Courier at 20), 6
// (no /Font), 7 (its /Font array in object 8).
const std::string kObjects = plain_object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>") +
                             plain_object(5, "<< /Type /ExtGState /Font [4 0 R 20] /CA 0.5 >>") +
                             plain_object(6, "<< /Type /ExtGState /CA 0.5 >>") +
                             plain_object(7, "<< /Font 8 0 R >>") + plain_object(8, "[4 0 R 7.5]") +
                             plain_object(9, "<< /GA 5 0 R /GB 6 0 R >>");

struct Read {
  GStateFontTable gs_fonts;
  NameRefMap fonts;
};

Read read(const std::string& resources, GStateFontTable inherited = {}) {
  auto doc = one_page_doc("<< >>", kObjects);
  Read out;
  out.gs_fonts = std::move(inherited);
  read_extgstate_fonts(*doc, resources, out.gs_fonts, out.fonts);
  return out;
}

}  // namespace

TEST(ExtGStateFonts, EntriesThatSetAFont) {
  struct Case {
    const char* resources;
    std::string gs;     // name of the one ExtGState expected to set a font ("" for none)
    float size;
  };
  const Case cases[] = {
      {"<< /ExtGState << /GS0 5 0 R /GS1 6 0 R >> >>", "GS0", 20.f},
      {"<< /ExtGState 9 0 R >>", "GA", 20.f},  // the dictionary by reference
      {"<< /ExtGState << /In << /Type /ExtGState /Font [4 0 R 12] >> >> >>", "In", 12.f},  // inline
      {"<< /ExtGState << /Arr 7 0 R >> >>", "Arr", 7.5f},  // the array in an object
      {"<< /ExtGState << /Bad << /Font [4 0 R] >> /Bad2 << /Font [(x) 12] >> /Bad3 << /Font 4 >> >> >>", "", 0.f},
      {"<< /ExtGState << /Zero << /Font [0 0 R 12] >> >> >>", "", 0.f},
      {"<< /Font << /F1 4 0 R >> >>", "", 0.f},
      {"", "", 0.f},
  };
  for (const Case& c : cases) {
    const Read r = read(c.resources);
    if (c.gs.empty()) {
      EXPECT_TRUE(r.gs_fonts.empty()) << c.resources;
      EXPECT_TRUE(r.fonts.empty()) << c.resources;
      continue;
    }
    ASSERT_EQ(r.gs_fonts.size(), 1u) << c.resources;
    const ZelGStateFont& font = r.gs_fonts.at(c.gs);
    EXPECT_EQ(font.font_key, "4 0 R") << c.resources;
    EXPECT_EQ(font.font_number, 4) << c.resources;
    EXPECT_FLOAT_EQ(font.size, c.size) << c.resources;
    EXPECT_EQ(r.fonts, (NameRefMap{{"4 0 R", 4}})) << c.resources;
  }
}

TEST(ExtGStateFonts, OwnEntriesReplaceInheritedOnes) {
  // A form's ExtGState of the same name replaces the enclosing one, also by
  // setting no font; names it does not list keep theirs.
  const GStateFontTable inherited{{"GS0", {"9 0 R", 9, 5.f}}, {"GS1", {"9 0 R", 9, 5.f}}, {"GS2", {"9 0 R", 9, 5.f}}};
  const Read r = read("<< /ExtGState << /GS0 5 0 R /GS1 6 0 R >> >>", inherited);
  EXPECT_EQ(r.gs_fonts.at("GS0").font_key, "4 0 R");
  EXPECT_EQ(r.gs_fonts.count("GS1"), 0u);
  EXPECT_EQ(r.gs_fonts.at("GS2").font_key, "9 0 R");
  EXPECT_EQ(gstate_font_key(123), "123 0 R");
}

TEST(ExtGStateFonts, PageTablesAndExtraction) {
  auto doc = one_page_doc("<< /Font << /F1 4 0 R >> /ExtGState << /GS0 5 0 R >> >>", kObjects);
  const ZelFormTables tables = load_page_tables(*doc, 0);
  ASSERT_EQ(tables.gs_fonts.count("GS0"), 1u);
  EXPECT_EQ(tables.widths.count("4 0 R"), 1u);
  EXPECT_EQ(tables.vertical_metrics.at("4 0 R").base_font, "Courier");

  // "gs" selects the font and size wherever it stands; "Tf" after it and Q
  // take it back.
  auto page = zeltest::pages_doc(
      {zeltest::TestPage{"<< /Font << /F1 20 0 R >> /ExtGState << /GS0 5 0 R >> >>",
                         "BT /F1 10 Tf 72 700 Td (A) Tj /GS0 gs (BB) Tj /F1 10 Tf (C) Tj ET "
                         "q /GS0 gs BT 72 600 Td (D) Tj ET Q BT 72 500 Td (E) Tj ET"}},
      plain_object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>") +
          plain_object(5, "<< /Type /ExtGState /Font [4 0 R 20] >>") +
          plain_object(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  const auto chars = zeltest::page_chars(*page, 0);
  ASSERT_EQ(zeltest::chars_text(chars), "ABBCDE");
  EXPECT_EQ(*chars[1].font, "Courier");
  EXPECT_FLOAT_EQ(chars[1].size, 20.f);
  EXPECT_FLOAT_EQ(chars[2].origin[0] - chars[1].origin[0], 12.f);  // Courier at 20
  EXPECT_EQ(*chars[3].font, "Helvetica");
  EXPECT_EQ(*chars[4].font, "Courier");
  EXPECT_EQ(*chars[5].font, "Helvetica");
  EXPECT_FLOAT_EQ(chars[5].size, 10.f);
}
