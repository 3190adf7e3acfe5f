// The widths of the 14 standard fonts: the generated table, the font a base
// font name stands for, the glyph names of a simple font's codes, and the
// widths the page loader gives fonts that state none.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "font_fixture.h"
#include "glyph_widths_fixture.h"
#include "fonts/standard14_widths.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;

// Checks the generated table entry by entry: font i must carry names[i] and counts[i], and its
// glyph names must rise strictly under strcmp, which rules out both misordering and duplicates.
TEST(Standard14Widths, TableHoldsTheFourteenFontsInOrder) {
  const char* names[] = {"Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique",
                         "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
                         "Symbol", "Times-Bold", "Times-BoldItalic", "Times-Italic", "Times-Roman",
                         "ZapfDingbats"};
  // counts[i] belongs to names[i], so both arrays must be reordered together; they hold 14 entries
  // each, which the loop below relies on kStandard14FontCount matching.
  const size_t counts[] = {229, 229, 229, 229, 229, 229, 229, 229, 190, 229, 229, 229, 229, 202};
  for (size_t i = 0; i < kStandard14FontCount; ++i) {
    const Standard14Font& font = standard14_fonts[i];
    EXPECT_STREQ(font.name, names[i]);
    EXPECT_EQ(font.count, counts[i]) << font.name;
    // Byte order of names, each once: the lookup searches by halves.
    for (size_t g = 1; g < font.count; ++g)
      EXPECT_LT(std::strcmp(font.glyphs[g - 1].name, font.glyphs[g].name), 0) << font.name << " " << g;
  }
}

// Width lookup by glyph name within one font: a found case must write exactly the listed width,
// while a miss only has to return false.
TEST(Standard14Widths, GlyphWidthsByName) {
  struct Case {
    const char* font;
    const char* glyph;
    bool found;
    float width;
  };
  // The misses cover a glyph of another font's set (alpha in Helvetica, A in Symbol, a1 in
  // Courier) and the empty name.
  const Case cases[] = {
      {"Helvetica", "A", true, 0.667f},          {"Helvetica", "quoteright", true, 0.222f},
      {"Helvetica", "quotesingle", true, 0.191f}, {"Helvetica", "Euro", true, 0.556f},
      {"Helvetica-Bold", "i", true, 0.278f},     {"Helvetica-BoldOblique", "W", true, 0.944f},
      {"Times-Roman", "M", true, 0.889f},        {"Times-Roman", "a", true, 0.444f},
      {"Times-BoldItalic", "a", true, 0.5f},     {"Times-Italic", "W", true, 0.833f},
      {"Courier-Oblique", "W", true, 0.6f},      {"Symbol", "alpha", true, 0.631f},
      {"Symbol", "Omega", true, 0.768f},         {"Symbol", "apple", true, 0.79f},
      {"ZapfDingbats", "a1", true, 0.974f},      {"ZapfDingbats", "a191", true, 0.918f},
      {"Helvetica", "alpha", false, 0.f},        {"Symbol", "A", false, 0.f},
      {"Helvetica", "", false, 0.f},             {"Courier", "a1", false, 0.f},
  };
  for (const Case& c : cases) {
    // Looking a font up by its own exact name must give back that same entry, so every case here
    // also checks the exact-name path of standard14_font_for_name.
    const Standard14Font& font = standard14_font_for_name(c.font);
    ASSERT_STREQ(font.name, c.font);
    // Starting at -1 makes a found case that returns true without writing the width fail the float
    // check; on a miss the width is not checked, so nothing is promised about it.
    float width = -1.f;
    EXPECT_EQ(standard14_glyph_width(font, c.glyph, width), c.found) << c.font << " " << c.glyph;
    if (c.found) {
      EXPECT_FLOAT_EQ(width, c.width) << c.font << " " << c.glyph;
    }
  }
}

// Each base font name must map to one of the 14 fonts; the expected name is compared with the
// entry's name.
TEST(Standard14Widths, FontByBaseFontName) {
  struct Case {
    const char* base_font;
    const char* font;
  };
  // Going by these cases: a leading slash and a subset prefix before "+" are dropped, Arial,
  // Verdana and the empty name land in the Helvetica family, a style after a comma or hyphen picks
  // the bold or oblique variant, and Symbol ignores its style.
  const Case cases[] = {
      {"Helvetica", "Helvetica"},
      {"/ABCDEF+Helvetica-Bold", "Helvetica-Bold"},
      {"Arial", "Helvetica"},
      {"Arial,Bold", "Helvetica-Bold"},
      {"Arial,BoldItalic", "Helvetica-BoldOblique"},
      {"Arial-ItalicMT", "Helvetica-Oblique"},
      {"Verdana", "Helvetica"},
      {"", "Helvetica"},
      {"Times-Roman", "Times-Roman"},
      {"TimesNewRoman", "Times-Roman"},
      {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
      {"Times-Italic", "Times-Italic"},
      {"CourierNewPSMT", "Courier"},
      {"CourierNew,Bold", "Courier-Bold"},
      {"Courier-BoldOblique", "Courier-BoldOblique"},
      {"Symbol", "Symbol"},
      {"Symbol,Bold", "Symbol"},
      {"ZapfDingbats", "ZapfDingbats"},
      {"Times-Symbol", "Times-Roman"},  // the first family word counts
  };
  for (const Case& c : cases) EXPECT_STREQ(standard14_font_for_name(c.base_font).name, c.font) << c.base_font;
  // Only Symbol and ZapfDingbats are checked as symbolic, and Helvetica as not.
  EXPECT_TRUE(standard14_font_is_symbolic(standard14_font_for_name("Symbol")));
  EXPECT_TRUE(standard14_font_is_symbolic(standard14_font_for_name("ZapfDingbats")));
  EXPECT_FALSE(standard14_font_is_symbolic(standard14_font_for_name("Helvetica")));
}

// simple_font_glyph_names builds a code-to-glyph-name table from a font, a base encoding name and
// encoding dictionary text; each case checks one code in it.
TEST(Standard14Widths, GlyphNamesOfCodes) {
  struct Case {
    const char* font;
    const char* base_encoding;
    const char* dict;  // encoding dictionary text
    int code;
    const char* glyph;  // "" for none
  };
  // Traced through /Differences [39 /Euro /bullet 300 /A]: 39 gets Euro, the next name takes the
  // next code so 40 gets bullet, and 41, not listed, keeps the WinAnsi parenright; code 300 is
  // never checked.
  const Case cases[] = {
      {"Helvetica", "", "", 39, "quoteright"},  // StandardEncoding: the Latin fonts' own
      {"Helvetica", "", "", 225, "AE"},
      {"Helvetica", "", "", 128, ""},
      {"Helvetica", "WinAnsiEncoding", "", 39, "quotesingle"},
      {"Helvetica", "WinAnsiEncoding", "", 128, "Euro"},
      {"Helvetica", "WinAnsiEncoding", "", 129, "bullet"},
      {"Helvetica", "MacRomanEncoding", "", 128, "Adieresis"},
      {"Helvetica", "MacExpertEncoding", "", 97, "Asmall"},
      {"Helvetica", "Identity-H", "", 39, "quoteright"},  // a name that is no base encoding
      {"Helvetica", "WinAnsiEncoding", "<< /Differences [39 /Euro /bullet 300 /A] >>", 39, "Euro"},
      {"Helvetica", "WinAnsiEncoding", "<< /Differences [39 /Euro /bullet 300 /A] >>", 40, "bullet"},
      {"Helvetica", "WinAnsiEncoding", "<< /Differences [39 /Euro /bullet 300 /A] >>", 41, "parenright"},
      {"Symbol", "", "", 97, "alpha"},
      {"Symbol", "WinAnsiEncoding", "", 97, "alpha"},  // the built-in encoding whatever is named
      {"Symbol", "", "", 160, "Euro"},
      {"Symbol", "", "", 240, ""},
      {"Symbol", "", "<< /Differences [97 /Omega] >>", 97, "Omega"},
      {"ZapfDingbats", "", "", 33, "a1"},
      {"ZapfDingbats", "StandardEncoding", "", 254, "a191"},
      {"ZapfDingbats", "", "", 127, ""},
  };
  // A fresh name table is built for every case, so no case sees another's /Differences.
  for (const Case& c : cases) {
    const SimpleFontGlyphNames names =
        simple_font_glyph_names(standard14_font_for_name(c.font), c.base_encoding, c.dict);
    // The code is used directly as an index, so every code in the cases stays between 0 and 255.
    EXPECT_EQ(names[static_cast<size_t>(c.code)], c.glyph) << c.font << " " << c.base_encoding << " " << c.code;
  }
}

// Every name in the built-in encodings of Symbol and ZapfDingbats must have a width in its font's
// table and must appear at only one code.
TEST(Standard14Widths, BuiltInEncodingsEncodeEveryGlyphOnce) {
  for (const auto& [font_name, table] : {std::pair<const char*, const GlyphNameTable*>{"Symbol", &symbol_builtin_encoding},
                                         {"ZapfDingbats", &zapfdingbats_builtin_encoding}}) {
    const Standard14Font& font = standard14_font_for_name(font_name);
    std::set<std::string> encoded;
    for (const char* name : *table) {
      // A null slot is a code that names no glyph.
      if (name == nullptr) continue;
      float width = 0.f;
      EXPECT_TRUE(standard14_glyph_width(font, name, width)) << font_name << " " << name;
      EXPECT_TRUE(encoded.insert(name).second) << font_name << " " << name;
    }
    // Symbol's apple has no code of its own.
    EXPECT_EQ(encoded.size(), font.count - (std::strcmp(font_name, "Symbol") == 0 ? 1 : 0)) << font_name;
  }
}

// The page loader: a simple font that states no width takes its glyph's
// width in the standard font its name stands for; the approximation only
// where that font has no such glyph.
TEST(Standard14Widths, PageWidthsOfFontsThatStateNone) {
  // The font column is the whole font dictionary as it appears in the file; the width is the one
  // expected for the code.
  struct Case {
    const char* font;  // font dictionary text
    int code;
    float width;
  };
  // Traced examples: Arial,Bold maps to Helvetica-Bold, where WinAnsi code 39 is quotesingle at
  // 0.238; encoding object 5 maps 65 to Euro (0.556), leaves 66 as B (0.667) and 160 as the
  // WinAnsi space (0.278); /alpha in Helvetica and Symbol's apple have no width in their font, so
  // they get the approximation; the /Widths [500] case shows a stated width wins and is scaled by
  // 1/1000 to 0.5.
  const Case cases[] = {
      {"<< /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>", 'W', 1.0f},
      {"<< /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>", 'a', 0.5f},
      {"<< /Subtype /Type1 /BaseFont /Times-Roman >>", 'a', 0.444f},
      {"<< /Subtype /Type1 /BaseFont /Times-Roman >>", 39, 0.333f},  // quoteright
      {"<< /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >>", 39, 0.238f},
      {"<< /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >>", 'i', 0.278f},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding 5 0 R >>", 'A', 0.556f},  // /Euro by /Differences
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding 5 0 R >>", 'B', 0.667f},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding 5 0 R >>", 160, 0.278f},  // WinAnsi space
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /bullet] >> >>", 'A', 0.35f},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /alpha] >> >>", 'A', 0.667f},
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", 'a', 0.631f},
      {"<< /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>", 'W', 0.768f},
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", 240, 0.5f},  // apple: no code, the approximation
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", 172, 0.788f},
      {"<< /Subtype /Type1 /BaseFont /Courier-Oblique >>", 200, 0.6f},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [500] >>", 'A', 0.5f},
  };
  // Every case gets the same one-page document, with the font as object 4 under the name F1;
  // encoding object 5 is always present but only matters to the cases that name 5 0 R.
  for (const Case& c : cases) {
    auto doc = one_page_doc("<< /Font << /F1 4 0 R >> >>",
                            plain_object(4, c.font) +
                                plain_object(5, "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /Euro] >>"));
    // The page loader resolves the page's fonts into a table keyed by resource name, so F1 must
    // appear in it exactly once.
    const FontWidthTable table = doc->get_page_font_widths(0);
    ASSERT_EQ(table.count("F1"), 1u) << c.font;
    // all_glyph_widths expands the font's widths into a code-to-width map, and the code under test
    // must be in it.
    const GlyphWidthMap widths = zeltest::all_glyph_widths(*table.at("F1"));
    ASSERT_EQ(widths.count(c.code), 1u) << c.font << " " << c.code;
    EXPECT_FLOAT_EQ(widths.at(c.code), c.width) << c.font << " " << c.code;
  }
}
