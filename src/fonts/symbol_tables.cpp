#include "fonts/symbol_tables.h"

#include <cstddef>

namespace ZelExtract {

namespace {

// Codes first..last give first_code_point, first_code_point + 1, and so on.
struct ZelCodeRun {
  int32_t first;
  int32_t last;
  int32_t first_code_point;
};

// TeX math italic (OML): Greek capitals 0-10, Greek lower case and variants
// 11-39, harpoons 40-43, old-style digits as ASCII digits, letters at their own
// codes. 15 (\epsilon) gives U+03F1 and 37 (\varrho) U+03F0; the hook pieces
// 44 and 45 give the arrows U+2192 and U+2190, the triangles 46 and 47 give
// U+22B3 and U+22B2, the vector accent 126 the combining U+20D7; the tie
// accent 127 has no entry.
constexpr ZelCodeRun kCmmiRuns[] = {
  {0, 1, 0x0393}, {2, 2, 0x0398}, {3, 3, 0x039B}, {4, 4, 0x039E}, {5, 5, 0x03A0}, {6, 6, 0x03A3},
  {7, 8, 0x03A5}, {9, 10, 0x03A8}, {11, 14, 0x03B1}, {15, 15, 0x03F1}, {16, 24, 0x03B6},
  {25, 26, 0x03C0}, {27, 29, 0x03C3}, {30, 30, 0x03D5}, {31, 33, 0x03C7}, {34, 34, 0x03B5},
  {35, 35, 0x03D1}, {36, 36, 0x03D6}, {37, 37, 0x03F0}, {38, 38, 0x03C2}, {39, 39, 0x03C6},
  {40, 41, 0x21BC}, {42, 43, 0x21C0}, {44, 44, 0x2192}, {45, 45, 0x2190}, {46, 46, 0x22B3},
  {47, 47, 0x22B2}, {48, 57, 0x0030}, {58, 58, 0x002E}, {59, 59, 0x002C}, {60, 60, 0x003C},
  {61, 61, 0x002F}, {62, 62, 0x003E}, {63, 63, 0x22C6}, {64, 64, 0x2202}, {65, 90, 0x0041},
  {91, 93, 0x266D}, {94, 94, 0x2323}, {95, 95, 0x2322}, {96, 96, 0x2113}, {97, 122, 0x0061},
  {123, 123, 0x0131}, {124, 124, 0x0237}, {125, 125, 0x2118}, {126, 126, 0x20D7},
};

// TeX math symbols (OMS). 22 and 23 give U+22BC and U+22BD; the double arrows
// stand at 41-45 (one place later than in OMS) and 46 and 47 both give U+2192;
// the negation slash 54 gives U+002F; the calligraphic capitals 65-90 give the
// mathematical script capitals, using the Letterlike Symbols characters where
// Unicode codes them there.
constexpr ZelCodeRun kCmsyRuns[] = {
  {0, 0, 0x2212}, {1, 1, 0x22C5}, {2, 2, 0x00D7}, {3, 3, 0x2217}, {4, 4, 0x00F7}, {5, 5, 0x22C4},
  {6, 6, 0x00B1}, {7, 7, 0x2213}, {8, 12, 0x2295}, {13, 13, 0x25EF}, {14, 14, 0x2218},
  {15, 15, 0x2022}, {16, 16, 0x224D}, {17, 17, 0x2261}, {18, 19, 0x2286}, {20, 21, 0x2264},
  {22, 23, 0x22BC}, {24, 24, 0x223C}, {25, 25, 0x2248}, {26, 27, 0x2282}, {28, 29, 0x226A},
  {30, 31, 0x227A}, {32, 32, 0x2190}, {33, 33, 0x2192}, {34, 34, 0x2191}, {35, 36, 0x2193},
  {37, 38, 0x2197}, {39, 39, 0x2196}, {40, 40, 0x2199}, {41, 41, 0x21D0}, {42, 42, 0x21D2},
  {43, 43, 0x21D1}, {44, 45, 0x21D3}, {46, 46, 0x2192}, {47, 47, 0x2192}, {48, 48, 0x2032},
  {49, 49, 0x221E}, {50, 50, 0x2208}, {51, 51, 0x220B}, {52, 52, 0x25B3}, {53, 53, 0x25BD},
  {54, 54, 0x002F}, {55, 55, 0x21A6}, {56, 56, 0x2200}, {57, 57, 0x2203}, {58, 58, 0x00AC},
  {59, 59, 0x2205}, {60, 60, 0x211C}, {61, 61, 0x2111}, {62, 63, 0x22A4}, {64, 64, 0x2135},
  {65, 65, 0x1D49C}, {66, 66, 0x212C}, {67, 68, 0x1D49E}, {69, 70, 0x2130}, {71, 71, 0x1D4A2},
  {72, 72, 0x210B}, {73, 73, 0x2110}, {74, 75, 0x1D4A5}, {76, 76, 0x2112}, {77, 77, 0x2133},
  {78, 81, 0x1D4A9}, {82, 82, 0x211B}, {83, 90, 0x1D4AE}, {91, 91, 0x222A}, {92, 92, 0x2229},
  {93, 93, 0x228E}, {94, 95, 0x2227}, {96, 97, 0x22A2}, {98, 99, 0x230A}, {100, 101, 0x2308},
  {102, 102, 0x007B}, {103, 103, 0x007D}, {104, 105, 0x27E8}, {106, 106, 0x007C},
  {107, 107, 0x2225}, {108, 108, 0x2195}, {109, 109, 0x21D5}, {110, 110, 0x005C},
  {111, 111, 0x2240}, {112, 112, 0x221A}, {113, 113, 0x2A3F}, {114, 114, 0x2207},
  {115, 115, 0x222B}, {116, 116, 0x2294}, {117, 117, 0x2293}, {118, 119, 0x2291},
  {120, 120, 0x00A7}, {121, 122, 0x2020}, {123, 123, 0x00B6}, {124, 124, 0x2663},
  {125, 125, 0x2662}, {126, 126, 0x2661}, {127, 127, 0x2660},
};

// The Symbol font's encoding as ordinary Unicode characters rather than the
// glyph list's private-use values, except 96 (radicalex, U+F8E5). The serif
// and sans serif forms of (R), (C) and TM (210-212, 226-228) give the same
// characters; 230-239 are the left parenthesis, bracket and brace pieces and
// 243-251 the right-hand ones. Space, Euro and 252-254 have no entry.
constexpr ZelCodeRun kSymbolRuns[] = {
  {33, 33, 0x0021}, {34, 34, 0x2200}, {35, 35, 0x0023}, {36, 36, 0x2203}, {37, 38, 0x0025},
  {39, 39, 0x220D}, {40, 41, 0x0028}, {42, 42, 0x2217}, {43, 44, 0x002B}, {45, 45, 0x2212},
  {46, 63, 0x002E}, {64, 64, 0x2245}, {65, 66, 0x0391}, {67, 67, 0x03A7}, {68, 69, 0x0394},
  {70, 70, 0x03A6}, {71, 71, 0x0393}, {72, 72, 0x0397}, {73, 73, 0x0399}, {74, 74, 0x03D1},
  {75, 78, 0x039A}, {79, 80, 0x039F}, {81, 81, 0x0398}, {82, 82, 0x03A1}, {83, 85, 0x03A3},
  {86, 86, 0x03C2}, {87, 87, 0x03A9}, {88, 88, 0x039E}, {89, 89, 0x03A8}, {90, 90, 0x0396},
  {91, 91, 0x005B}, {92, 92, 0x2234}, {93, 93, 0x005D}, {94, 94, 0x22A5}, {95, 95, 0x005F},
  {96, 96, 0xF8E5}, {97, 98, 0x03B1}, {99, 99, 0x03C7}, {100, 101, 0x03B4}, {102, 102, 0x03D5},
  {103, 103, 0x03B3}, {104, 104, 0x03B7}, {105, 105, 0x03B9}, {106, 106, 0x03D5},
  {107, 110, 0x03BA}, {111, 112, 0x03BF}, {113, 113, 0x03B8}, {114, 114, 0x03C1},
  {115, 117, 0x03C3}, {118, 118, 0x03D6}, {119, 119, 0x03C9}, {120, 120, 0x03BE},
  {121, 121, 0x03C8}, {122, 122, 0x03B6}, {123, 125, 0x007B}, {126, 126, 0x223C},
  {161, 161, 0x03D2}, {162, 162, 0x2032}, {163, 163, 0x2264}, {164, 164, 0x2044},
  {165, 165, 0x221E}, {166, 166, 0x0192}, {167, 167, 0x2663}, {168, 168, 0x2666},
  {169, 169, 0x2665}, {170, 170, 0x2660}, {171, 171, 0x2194}, {172, 175, 0x2190},
  {176, 177, 0x00B0}, {178, 178, 0x2033}, {179, 179, 0x2265}, {180, 180, 0x00D7},
  {181, 181, 0x221D}, {182, 182, 0x2202}, {183, 183, 0x2022}, {184, 184, 0x00F7},
  {185, 186, 0x2260}, {187, 187, 0x2248}, {188, 188, 0x2026}, {189, 189, 0x23D0},
  {190, 190, 0x23AF}, {191, 191, 0x21B5}, {192, 192, 0x2135}, {193, 193, 0x2111},
  {194, 194, 0x211C}, {195, 195, 0x2118}, {196, 196, 0x2297}, {197, 197, 0x2295},
  {198, 198, 0x2205}, {199, 200, 0x2229}, {201, 201, 0x2283}, {202, 202, 0x2287},
  {203, 203, 0x2284}, {204, 204, 0x2282}, {205, 205, 0x2286}, {206, 207, 0x2208},
  {208, 208, 0x2220}, {209, 209, 0x2207}, {210, 210, 0x00AE}, {211, 211, 0x00A9},
  {212, 212, 0x2122}, {213, 213, 0x220F}, {214, 214, 0x221A}, {215, 215, 0x22C5},
  {216, 216, 0x00AC}, {217, 218, 0x2227}, {219, 219, 0x21D4}, {220, 223, 0x21D0},
  {224, 224, 0x22C4}, {225, 225, 0x27E8}, {226, 226, 0x00AE}, {227, 227, 0x00A9},
  {228, 228, 0x2122}, {229, 229, 0x2211}, {230, 232, 0x239B}, {233, 235, 0x23A1},
  {236, 239, 0x23A7}, {241, 241, 0x27E9}, {242, 242, 0x222B}, {243, 245, 0x239E},
  {246, 248, 0x23A4}, {249, 251, 0x23AB},
};

// ZapfDingbats: the published ZapfDingbats glyph list values for 32-126, and
// U+275F for 127, which the encoding itself leaves without a glyph.
constexpr ZelCodeRun kDingbatsRuns[] = {
  {32, 32, 0x0020}, {33, 36, 0x2701}, {37, 37, 0x260E}, {38, 41, 0x2706}, {42, 42, 0x261B},
  {43, 43, 0x261E}, {44, 71, 0x270C}, {72, 72, 0x2605}, {73, 107, 0x2729}, {108, 108, 0x25CF},
  {109, 109, 0x274D}, {110, 110, 0x25A0}, {111, 114, 0x274F}, {115, 115, 0x25B2},
  {116, 116, 0x25BC}, {117, 117, 0x25C6}, {118, 118, 0x2756}, {119, 119, 0x25D7},
  {120, 127, 0x2758},
};

template <size_t N>
SymbolCodeTable build_table(const ZelCodeRun (&runs)[N]) {
  SymbolCodeTable table;
  for (const ZelCodeRun& run : runs) {
    for (int32_t code = run.first; code <= run.last; ++code) {
      table.emplace(code, run.first_code_point + (code - run.first));
    }
  }
  return table;
}

}  // namespace

// Function-local statics: built once under the language's thread-safe
// initialisation (a failed build is retried by the next call) and never
// destroyed: threads a daemon thread of Python started may still read them
// while the process exits.
const SymbolCodeTable& cmmi_unicode_table() {
  static const SymbolCodeTable& table = *new SymbolCodeTable(build_table(kCmmiRuns));
  return table;
}

const SymbolCodeTable& cmsy_unicode_table() {
  static const SymbolCodeTable& table = *new SymbolCodeTable(build_table(kCmsyRuns));
  return table;
}

const SymbolCodeTable& symbol_unicode_table() {
  static const SymbolCodeTable& table = *new SymbolCodeTable(build_table(kSymbolRuns));
  return table;
}

const SymbolCodeTable& dingbats_unicode_table() {
  static const SymbolCodeTable& table = *new SymbolCodeTable(build_table(kDingbatsRuns));
  return table;
}

}  // namespace ZelExtract
