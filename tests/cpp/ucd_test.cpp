// Spot values of the compiled-in Unicode 16.0 tables and of compat_decompose.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "unicode/ucd.h"
#include "unicode/ucd_tables.h"

namespace ZelExtract {
namespace {

// script holds either an exact expected script value or kOwnScript.
struct PropertyCase {
  uint32_t cp;
  int category;
  int bidi;
  int script;  // -1: a script of its own (neither Common, Inherited nor Unknown)
};

// -1 can never match a real script here, because the loop requires real scripts to lie between 1
// and 170.
constexpr int kOwnScript = -1;

// These values show that unassigned code points, including those beyond U+10FFFF and those that
// wrap to huge unsigned values, get Cn, ON and Unknown, even inside right-to-left blocks. Ranges
// listed as First/Last pairs in UnicodeData are filled across their full span. Surrogates and
// private use get L with script Unknown.
TEST(UcdProperties, SpotValues) {
  const PropertyCase cases[] = {
      {0x0041, kGcLu, kBidiL, kOwnScript},
      {0x05D0, kGcLo, kBidiR, kOwnScript},
      {0x0627, kGcLo, kBidiAL, kOwnScript},
      {0x0660, kGcNd, kBidiAN, kOwnScript},
      {0x0300, kGcMn, kBidiNSM, kScriptInherited},
      {0x0020, kGcZs, kBidiWS, kScriptCommon},
      // Unassigned, also inside a right-to-left block: no derived default R/AL.
      {0x0378, kGcCn, kBidiON, kScriptUnknown},
      {0x05FF, kGcCn, kBidiON, kScriptUnknown},
      {0x0880, kGcLo, kBidiAL, kOwnScript},  // Arabic Extended-B
      {0xFFFE, kGcCn, kBidiON, kScriptUnknown},
      {0x10FFFF, kGcCn, kBidiON, kScriptUnknown},
      {0x110000, kGcCn, kBidiON, kScriptUnknown},
      {uint32_t(-1), kGcCn, kBidiON, kScriptUnknown},
      {uint32_t(INT32_MIN), kGcCn, kBidiON, kScriptUnknown},
      // Ranges given by First/Last pairs in UnicodeData.
      {0x4E00, kGcLo, kBidiL, kOwnScript},
      {0x9FFF, kGcLo, kBidiL, kOwnScript},
      {0xAC01, kGcLo, kBidiL, kOwnScript},
      {0x2EBF0, kGcLo, kBidiL, kOwnScript},  // CJK Extension I, new in 16.0
      {0xD800, kGcCs, kBidiL, kScriptUnknown},
      {0xDFFF, kGcCs, kBidiL, kScriptUnknown},
      {0xE000, kGcCo, kBidiL, kScriptUnknown},
      {0x10FFFD, kGcCo, kBidiL, kScriptUnknown},
      // Garay is new in 16.0; U+10940 was first assigned after 16.0.
      {0x10D40, kGcNd, kBidiAN, kOwnScript},
      {0x10940, kGcCn, kBidiON, kScriptUnknown},
  };
  for (const PropertyCase& c : cases) {
    // Each failing check is labelled with the code point in hex, because the three EXPECTs below
    // share one case.
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.cp);
    EXPECT_EQ(general_category_of(c.cp), c.category);
    EXPECT_EQ(bidi_class_of(c.cp), c.bidi);
    const int script = script_of(c.cp);
    // For kOwnScript only the kind of script is checked (not Common, Inherited or Unknown, and
    // within 1..170), not which script it is.
    if (c.script == kOwnScript) {
      EXPECT_NE(script, kScriptCommon);
      EXPECT_NE(script, kScriptInherited);
      EXPECT_NE(script, kScriptUnknown);
      EXPECT_GE(script, 1);
      EXPECT_LE(script, 170);
    } else {
      EXPECT_EQ(script, c.script);
    }
  }
}

// These cover the bidi classes that the spot table leaves out: segment and paragraph separators,
// the isolate, embedding and override controls, a boundary neutral, and the number-related
// classes.
TEST(UcdProperties, BidiClassesOfControlsAndSeparators) {
  const std::pair<uint32_t, int> cases[] = {
      {0x0009, kBidiS},   {0x000A, kBidiB},   {0x000D, kBidiB},   {0x001C, kBidiB},
      {0x0085, kBidiB},   {0x2029, kBidiB},   {0x2066, kBidiLRI}, {0x2067, kBidiRLI},
      {0x2068, kBidiFSI}, {0x2069, kBidiPDI}, {0x202A, kBidiLRE}, {0x202B, kBidiRLE},
      {0x202C, kBidiPDF}, {0x202D, kBidiLRO}, {0x202E, kBidiRLO}, {0x200B, kBidiBN},
      {0x0025, kBidiET},  {0x002C, kBidiCS},  {0x002B, kBidiES},  {0x0031, kBidiEN},
  };
  for (const auto& [cp, bidi] : cases) {
    EXPECT_EQ(bidi_class_of(cp), bidi) << "U+" << std::hex << cp;
  }
}

// These compare script values only with each other, so the tests do not depend on how scripts are
// numbered.
TEST(UcdProperties, ScriptsDistinguishNeighbours) {
  EXPECT_EQ(script_of('A'), script_of('z'));
  EXPECT_NE(script_of('A'), script_of(0x03B1));  // Greek alpha
  EXPECT_NE(script_of(0x0627), script_of(0x05D0));
  EXPECT_NE(script_of(0x10D40), script_of(0x0041));
  EXPECT_EQ(script_of(0x0627), script_of(0xFEFC));
}

// Code points 0x110000 and 0xFFFFFFFF return the same record object, which holds the unassigned
// defaults. U+0300 having 230 shows that the combining class field is filled for real records.
TEST(UcdProperties, RecordZeroIsUnassigned) {
  const UcdRecord& r = ucd_record(0x110000);
  EXPECT_EQ(&r, &ucd_record(0xFFFFFFFFu));
  EXPECT_EQ(r.general_category, kGcCn);
  EXPECT_EQ(r.bidi_class, kBidiON);
  EXPECT_EQ(r.script, kScriptUnknown);
  EXPECT_EQ(r.combining_class, 0);
  EXPECT_EQ(ucd_record(0x0300).combining_class, 230);
}

// Pins the sizes of the generated tables, so any change to their layout fails here. The modulo
// checks require each later stage to hold whole blocks of 32, 8, 64 and 16 entries.
TEST(UcdTables, Shape) {
  EXPECT_EQ(kUcdPropStage1Size, 4352);
  EXPECT_EQ(kUcdDecompStage1Size, 1088);
  EXPECT_EQ(kUcdRecordCount, 1169);
  EXPECT_EQ(kUcdLongestDecomposition, 18);
  EXPECT_EQ(kUcdPropStage2Size % 32, 0);
  EXPECT_EQ(kUcdPropStage3Size % 8, 0);
  EXPECT_EQ(kUcdDecompStage2Size % 64, 0);
  EXPECT_EQ(kUcdDecompStage3Size % 16, 0);
  EXPECT_EQ(kUcdDecompData[0] >> 8, 0);
}

struct DecompositionCase {
  uint32_t cp;
  std::vector<int32_t> mapping;
};

// Mappings include canonical ones and go only one level deep. Hangul syllables and characters with
// no mapping return 0, including code points beyond U+10FFFF.
TEST(CompatDecompose, SpotValues) {
  const DecompositionCase cases[] = {
      {0xFB01, {0x66, 0x69}},
      {0xFEFC, {0x644, 0x627}},
      {0xFE70, {0x20, 0x64B}},
      {0xFDFA, {0x635, 0x644, 0x649, 0x20, 0x627, 0x644, 0x644, 0x647, 0x20, 0x639, 0x644,
                0x64A, 0x647, 0x20, 0x648, 0x633, 0x644, 0x645}},
      {0x00C0, {0x41, 0x300}},     // canonical mappings are included
      {0x1E9B, {0x17F, 0x307}},    // one level: U+017F is not expanded to 's'
      {0x1D15E, {0x1D157, 0x1D165}},  // targets outside the BMP
      {0x1D400, {0x41}},
      {0x2F800, {0x4E3D}},
      {0xAC00, {}},                // Hangul syllables are algorithmic
      {0x0041, {}},
      {0x10FFFF, {}},
      {0x110000, {}},
      {uint32_t(-1), {}},
  };
  for (const DecompositionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.cp);
    // One extra slot filled with -7 lets the test see whether anything is written after the n
    // returned values.
    int32_t out[kMaxDecompositionLength + 1];
    for (int32_t& v : out) v = -7;
    const int n = compat_decompose(c.cp, out);
    // ASSERT ends the case early, so the later checks never read out with a wrong length.
    ASSERT_EQ(n, int(c.mapping.size()));
    EXPECT_EQ(std::vector<int32_t>(out, out + n), c.mapping);
    EXPECT_EQ(out[n], -7);  // nothing written past the mapping
  }
}

// out has exactly kMaxDecompositionLength slots, and every code point is swept through it. Each
// returned value must then lie in 1..0x10FFFF.
TEST(CompatDecompose, NoMappingExceedsTheOutputArray) {
  int32_t out[kMaxDecompositionLength];
  int longest = 0;
  uint32_t longest_cp = 0;
  for (uint32_t cp = 0; cp < 0x110000; ++cp) {
    const int n = compat_decompose(cp, out);
    if (n > longest) {
      longest = n;
      longest_cp = cp;
    }
    for (int i = 0; i < n; ++i) {
      ASSERT_GT(out[i], 0);
      ASSERT_LT(out[i], 0x110000);
    }
  }
  // The longest mapping, 18 values at U+FDFA, matches kUcdLongestDecomposition in the Shape test.
  EXPECT_EQ(longest, 18);
  EXPECT_EQ(longest_cp, 0xFDFAu);
}

}  // namespace
}  // namespace ZelExtract
