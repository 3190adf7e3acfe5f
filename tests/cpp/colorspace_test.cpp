// Colour spaces of resources and the conversion of colour operands to
// packed sRGB.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "content/color_convert.h"
#include "content/colorspace.h"
#include "icc_fixture.h"
#include "pdf/document.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

ZelContentToken number(double v) {
  ZelContentToken t;
  t.kind = kTokenNumber;
  t.number = v;
  return t;
}

ZelContentToken name(const char* text) {
  ZelContentToken t;
  t.kind = kTokenName;
  t.text = text;
  return t;
}

// The colour of `operands` under `space`, starting from a marker colour so
// that "no colour found" shows as the marker.
constexpr uint32_t kUnchanged = 0xABCDEF;
// color_to_rgb must report found exactly when it changed the colour; a space that produced
// 0xABCDEF itself would break this check, which none of the cases here does.
uint32_t convert(const ZelColorSpaceDef& space, std::vector<ZelContentToken> operands) {
  uint32_t color = kUnchanged;
  const bool found = color_to_rgb(space, operands, color);
  EXPECT_EQ(found, color != kUnchanged);
  return color;
}

uint32_t convert_numbers(const ZelColorSpaceDef& space, std::vector<double> values) {
  std::vector<ZelContentToken> operands;
  for (double v : values) operands.push_back(number(v));
  return convert(space, operands);
}

// Parses with no document, so indirect references such as 9 0 R in the values below are not
// resolved.
ZelColorSpaceDef parse(const char* value) { return parse_color_space(value, nullptr, nullptr, 0); }

// A failed profile parse records a test failure but still returns the space built so far.
ZelColorSpaceDef srgb_like_icc_space() {
  const std::vector<zeltest::Tag> tags = zeltest::srgb_like_tags();
  ZelColorSpaceDef space = init_colorspace_def(kColorSpaceICCBased, 3);
  EXPECT_TRUE(parse_icc_rgb_profile(zeltest::build_profile(tags), space));
  return space;
}

}  // namespace

// --- conversions ---

TEST(ColorConvert, UnitToByteRoundsHalvesUpAndMapsNanToZero) {
  // 0.5 * 255 is 127.5, which rounds up to 128; out-of-range values clamp, NaN giving 0 and
  // infinity 255.
  EXPECT_EQ(unit_to_byte(0.5f), 128);
  EXPECT_EQ(unit_to_byte(-3.0f), 0);
  EXPECT_EQ(unit_to_byte(1.5f), 255);
  EXPECT_EQ(unit_to_byte(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(unit_to_byte(std::numeric_limits<float>::infinity()), 255);
  // Gray repeats one byte in all three channels: 0.5 gives 0x80 in each.
  EXPECT_EQ(gray_to_rgb(0.5f), 0x808080u);
  EXPECT_EQ(gray_to_rgb(-1.0f), 0x000000u);
  EXPECT_EQ(gray_to_rgb(2.0f), 0xFFFFFFu);
}

// Black with no other ink from k 0.999 up becomes the rich 0x231F20, while k 0.998 or a trace of
// cyan keeps the plain product. Inputs are clamped, so k 2 counts as 1 and c -1 as 0. With m 1 and
// y 0.25, green is 0 and blue 0.75 * 255 = 191 (0xBF).
TEST(ColorConvert, CmykPureBlackAndNeighbours) {
  struct Case {
    float c, m, y, k;
    uint32_t rgb;
  } cases[] = {
      {0, 0, 0, 1, 0x231F20},      {0, 0, 0, 0.999f, 0x231F20}, {0, 0, 0, 0.998f, 0x010101},
      {0.5f, 0, 0, 0, 0x80FFFF},   {0.000002f, 0, 0, 1, 0x000000}, {0, 0, 0, 0, 0xFFFFFF},
      {0, 0, 0, 2, 0x231F20},      {-1, 1, 0.25f, 0, 0xFF00BF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmyk_to_rgb(c.c, c.m, c.y, c.k), c.rgb) << c.c << " " << c.m << " " << c.y << " " << c.k;
  }
}

// Without a space the D50 white point is used; L 150 clamps to white and L 50 gives 0x77 in each
// channel.
TEST(ColorConvert, Lab) {
  EXPECT_EQ(lab_to_rgb(100, 0, 0, nullptr), 0xFFFFFFu);
  EXPECT_EQ(lab_to_rgb(0, 0, 0, nullptr), 0x000000u);
  EXPECT_EQ(lab_to_rgb(150, 0, 0, nullptr), 0xFFFFFFu);
  EXPECT_EQ(lab_to_rgb(50, 0, 0, nullptr), 0x777777u);
  // A D65 white point read from the space changes the result.
  const ZelColorSpaceDef d65 = parse("[/Lab << /WhitePoint [0.9505 1 1.089] >>]");
  // Under the D65 white point the same L 100 loses some red: 0xEB instead of 0xFF.
  EXPECT_EQ(lab_to_rgb(100, 0, 0, &d65), 0xEBFFFFu);
  EXPECT_EQ(convert_numbers(d65, {100, 0, 0}), 0xEBFFFFu);
  // Two numbers are too few for Lab: the count decides (gray of the first).
  EXPECT_EQ(convert_numbers(d65, {100, 0}), 0xFFFFFFu);
}

// The default curve is the identity clamped to [0, 1], and a negative gamma or an empty table
// falls back to it. A one-entry table is constant, and a longer one interpolates linearly. For
// example, 0.75 lies 1.5 steps along three entries, halfway between 0.2 and 1.0, giving 0.6.
TEST(ColorConvert, ToneCurves) {
  ZelToneCurve curve;
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, 0.3f), 0.3f);
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, 4.0f), 1.0f);
  curve.type = kToneCurveGamma;
  curve.gamma = 2.0f;
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, 0.5f), 0.25f);
  curve.gamma = -1.0f;
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, 0.5f), 0.5f);
  curve.type = kToneCurveTable;
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, 0.7f), 0.7f);
  curve.table = {0.5f};
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, 0.9f), 0.5f);
  curve.table = {0.0f, 0.2f, 1.0f};
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, 0.75f), 0.6f);
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(eval_tone_curve(curve, std::numeric_limits<float>::quiet_NaN()), 0.0f);
  // clamp_between keeps the value between its two bounds: 5 becomes 3 and -5 becomes 1.
  EXPECT_FLOAT_EQ(clamp_between(5, 3, 1), 3);
  EXPECT_FLOAT_EQ(clamp_between(-5, 3, 1), 1);
}

TEST(ColorConvert, IccRgbThroughMatrixAndCurves) {
  const ZelColorSpaceDef gamma = srgb_like_icc_space();
  EXPECT_EQ(icc_rgb_to_srgb(&gamma, 1, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(icc_rgb_to_srgb(&gamma, 0, 0, 0), 0x000000u);
  EXPECT_EQ(convert_numbers(gamma, {1, 1, 1}), 0xFFFFFFu);
  // Pure red lands on sRGB red (within what the D50 matrix gives).
  const uint32_t red = icc_rgb_to_srgb(&gamma, 1, 0, 0);
  // Red within two of 255, with green and blue at most 1, allows for the rounding the D50 matrix
  // brings.
  EXPECT_GE(red >> 16, 0xFDu);
  EXPECT_LE(red & 0xFFFF, 0x0101u);

  // A one-entry table maps every input of the channel to that entry.
  ZelColorSpaceDef flat = gamma;
  ZelToneCurve one_entry;
  one_entry.type = kToneCurveTable;
  one_entry.table = {0.5f};
  flat.tone_curves[0] = std::make_shared<const ZelToneCurve>(one_entry);
  ZelColorSpaceDef linear = gamma;
  linear.tone_curves = {};
  EXPECT_EQ(icc_rgb_to_srgb(&flat, 0, 1, 1), icc_rgb_to_srgb(&linear, 0.5f, 1, 1));
  EXPECT_EQ(icc_rgb_to_srgb(&flat, 1, 0, 0), icc_rgb_to_srgb(&linear, 0.5f, 0, 0));
  EXPECT_NE(icc_rgb_to_srgb(&flat, 1, 0, 0), icc_rgb_to_srgb(&gamma, 1, 0, 0));
  // Without a matrix the values are taken as they are.
  EXPECT_EQ(icc_rgb_to_srgb(nullptr, 1, 0.5f, 0), 0xFF8000u);
}

// The count of values decides how RGB and CMYK are read: two RGB values give the gray of the
// first, three CMYK values are read as RGB and one as gray. Lab with two values, ICCBased with no
// space, Separation and the unknown kind find nothing.
TEST(ColorConvert, ComponentsByKind) {
  struct Case {
    int kind;
    std::vector<float> values;
    bool found;
    uint32_t rgb;
  } cases[] = {
      {kColorSpaceGray, {0.5f}, true, 0x808080},
      {kColorSpaceGray, {}, false, 0},
      {kColorSpaceRGB, {1, 0, 0.5f}, true, 0xFF0080},
      {kColorSpaceRGB, {0.25f, 1}, true, 0x404040},
      {kColorSpaceCMYK, {0, 0, 0, 1}, true, 0x231F20},
      {kColorSpaceCMYK, {1, 0, 0}, true, 0xFF0000},
      {kColorSpaceCMYK, {1}, true, 0xFFFFFF},
      {kColorSpaceLab, {100, 0}, false, 0},
      {kColorSpaceICCBased, {1, 0, 0}, false, 0},  // no space given
      {kColorSpaceSeparation, {1}, false, 0},
      {kColorSpaceUnknown, {1, 1, 1}, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t rgb = 0;
    EXPECT_EQ(components_to_rgb(c.kind, c.values, nullptr, rgb), c.found) << c.kind;
    if (c.found) {
      EXPECT_EQ(rgb, c.rgb) << c.kind;
    }
  }
  // ICCBased without a matrix goes by the space's component count.
  const ZelColorSpaceDef icc4 = init_colorspace_def(kColorSpaceICCBased, 4);
  uint32_t rgb = 0;
  EXPECT_FALSE(components_to_rgb(kColorSpaceICCBased, {0, 0, 0}, &icc4, rgb));
  EXPECT_TRUE(components_to_rgb(kColorSpaceICCBased, {0, 0, 0, 1}, &icc4, rgb));
  EXPECT_EQ(rgb, 0x231F20u);
}

TEST(ColorConvert, DeviceAndUnknownSpaces) {
  EXPECT_EQ(convert_numbers(device_color_space("DeviceGray"), {0.5}), 0x808080u);
  EXPECT_EQ(convert_numbers(device_color_space("DeviceCMYK"), {0, 0, 0, 1}), 0x231F20u);
  // A default-constructed space goes by the operand count: three as RGB, four as CMYK, one as
  // gray, and none leaves the colour untouched.
  const ZelColorSpaceDef unknown;
  EXPECT_EQ(convert_numbers(unknown, {1, 0, 0}), 0xFF0000u);
  EXPECT_EQ(convert_numbers(unknown, {0, 0, 0, 1}), 0x231F20u);
  EXPECT_EQ(convert_numbers(unknown, {0.25}), 0x404040u);
  EXPECT_EQ(convert(unknown, {}), kUnchanged);
  // ICCBased without a profile goes by its component count.
  EXPECT_EQ(convert_numbers(init_colorspace_def(kColorSpaceICCBased, 4), {0, 0, 0, 1}), 0x231F20u);
  EXPECT_EQ(convert_numbers(init_colorspace_def(kColorSpaceICCBased, 1), {0.25}), 0x404040u);
}

TEST(ColorConvert, SeparationThroughTintFunction) {
  // The type 2 function maps tint 1 to C1 = [0 0 0 1], pure CMYK black and so 0x231F20, and tint 0
  // to C0, white.
  const ZelColorSpaceDef spot = parse(
      "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [0 0 0 1] /N 1 >>]");
  ASSERT_TRUE(spot.tint_function);
  EXPECT_EQ(convert_numbers(spot, {1}), 0x231F20u);
  EXPECT_EQ(convert_numbers(spot, {0}), 0xFFFFFFu);
  // An unknown alternate: three outputs are drawn as RGB.
  const ZelColorSpaceDef guessed =
      parse("[/Separation /Spot /Foo << /FunctionType 2 /C0 [0 0 0] /C1 [1 0 0] >>]");
  EXPECT_EQ(convert_numbers(guessed, {1}), 0xFF0000u);
}

TEST(ColorConvert, SeparationAndDeviceNFallbacks) {
  // The function cannot be loaded (type 4): one tint under each alternate.
  const ZelColorSpaceDef cmyk = parse("[/Separation /Spot /DeviceCMYK << /FunctionType 4 >>]");
  EXPECT_FALSE(cmyk.tint_function);
  // Without a function one tint is drawn per alternate. Under DeviceCMYK it acts as k, so 0.5
  // gives 0x80 and 1 the rich black. Under DeviceGray 0.25 gives 0.75 * 255 = 191 (0xBF), and
  // under DeviceRGB it gives 0x40 as gray.
  EXPECT_EQ(convert_numbers(cmyk, {0.5}), 0x808080u);
  EXPECT_EQ(convert_numbers(cmyk, {1}), 0x231F20u);
  const ZelColorSpaceDef gray = parse("[/Separation /Spot /DeviceGray 9 0 R]");
  EXPECT_EQ(convert_numbers(gray, {0.25}), 0xBFBFBFu);
  const ZelColorSpaceDef rgb = parse("[/Separation /Spot /DeviceRGB 9 0 R]");
  EXPECT_EQ(convert_numbers(rgb, {0.25}), 0x404040u);

  // The single /Black tint, with its function reference left unresolved, gives CMYK rich black.
  const ZelColorSpaceDef black = parse("[/DeviceN [/Black] /DeviceCMYK 9 0 R]");
  EXPECT_EQ(convert_numbers(black, {1}), 0x231F20u);
  // Two tints under CMYK: drawn as CMYK components, so as gray of the first.
  const ZelColorSpaceDef two = parse("[/DeviceN [/Cyan /Magenta] /DeviceCMYK 9 0 R]");
  EXPECT_EQ(convert_numbers(two, {0.25, 1}), 0x404040u);
  // No alternate at all: the count of numbers decides.
  EXPECT_EQ(convert_numbers(parse("[/Separation /Spot]"), {0.25}), 0x404040u);
}

// Index 0 gives black and 1 white even though the lookup string starts with red, and 200 clamps to
// white.
TEST(ColorConvert, IndexedDrawsTheIndexInItsBase) {
  const ZelColorSpaceDef indexed = parse("[/Indexed /DeviceRGB 255 <FF0000 00FF00>]");
  EXPECT_EQ(convert_numbers(indexed, {0}), 0x000000u);
  EXPECT_EQ(convert_numbers(indexed, {1}), 0xFFFFFFu);
  EXPECT_EQ(convert_numbers(indexed, {200}), 0xFFFFFFu);
}

TEST(ColorConvert, PatternKeepsTheColourWithoutComponents) {
  // A name operand alone leaves the colour as it was. Numbers before the name are converted by
  // their count in a plain /Pattern, and by the base space in [/Pattern base].
  const ZelColorSpaceDef plain = parse("/Pattern");
  EXPECT_EQ(convert(plain, {name("P0")}), kUnchanged);
  EXPECT_EQ(convert(plain, {number(0.5), name("P0")}), 0x808080u);
  const ZelColorSpaceDef uncoloured = parse("[/Pattern /DeviceRGB]");
  EXPECT_EQ(convert(uncoloured, {name("P0")}), kUnchanged);
  EXPECT_EQ(convert(uncoloured, {number(1), number(0), number(0), name("P0")}), 0xFF0000u);
  const ZelColorSpaceDef cmyk_pattern = parse("[/Pattern /DeviceCMYK]");
  EXPECT_EQ(convert(cmyk_pattern, {number(0), number(0), number(0), number(1), name("P1")}),
            0x231F20u);
}

// --- colour-space values ---

TEST(ColorSpaceParse, FamiliesAndArrays) {
  // ICCBased takes the device kind for /N 1, 3 or 4 and keeps its own kind for /N 2 or a missing
  // /N, where the count defaults to 3. Family names are case sensitive, /G and /I are accepted as
  // short names, and a DeviceN array holding no names still gives one component.
  struct Case {
    const char* value;
    int kind;
    int components;
    int alternate_kind;
    int alternate_components;
  } cases[] = {
      {"/DeviceRGB", kColorSpaceRGB, 3, 0, 0},
      {" [/DeviceRGB] ", kColorSpaceRGB, 3, 0, 0},
      {"/G", kColorSpaceGray, 1, 0, 0},
      {"/CalGray", kColorSpaceGray, 1, 0, 0},
      {"[/CalRGB << /Gamma [2.2 2.2 2.2] /Matrix [1 0 0 0 1 0 0 0 1] >>]", kColorSpaceRGB, 3, 0, 0},
      {"/CMYK", kColorSpaceCMYK, 4, 0, 0},
      {"/devicergb", kColorSpaceUnknown, 0, 0, 0},
      {"[/Lab]", kColorSpaceLab, 3, 0, 0},
      {"[/ICCBased << /N 4 >>]", kColorSpaceCMYK, 4, 0, 0},
      {"[/ICCBased << /N 1 >>]", kColorSpaceGray, 1, 0, 0},
      {"[/ICCBased << /N 3 >>]", kColorSpaceRGB, 3, 0, 0},
      {"[/ICCBased << /N 2 >>]", kColorSpaceICCBased, 2, 0, 0},
      {"[/ICCBased << /Alternate /DeviceRGB >>]", kColorSpaceICCBased, 3, 0, 0},
      {"[/ICCBased]", kColorSpaceICCBased, 3, 0, 0},
      {"[/ICCBased /DeviceRGB]", kColorSpaceICCBased, 3, 0, 0},
      {"[/ICCBased 5 0 R]", kColorSpaceICCBased, 3, 0, 0},  // no document
      {"[/Separation /Spot /DeviceCMYK 7 0 R]", kColorSpaceSeparation, 1, kColorSpaceCMYK, 4},
      {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK 8 0 R]", kColorSpaceDeviceN, 2, kColorSpaceCMYK, 4},
      {"[/DeviceN [1 2] /DeviceGray 8 0 R]", kColorSpaceDeviceN, 1, kColorSpaceGray, 1},
      {"[/Indexed /DeviceRGB 255 <00FF00>]", kColorSpaceIndexed, 1, kColorSpaceRGB, 3},
      {"[/I /G 1 (ab)]", kColorSpaceIndexed, 1, kColorSpaceGray, 1},
      {"[/Pattern /DeviceRGB]", kColorSpacePattern, 3, kColorSpaceRGB, 3},
      {"/Pattern", kColorSpacePattern, 0, 0, 0},
      {"[/Pattern]", kColorSpacePattern, 0, 0, 0},
      {"[]", kColorSpaceUnknown, 0, 0, 0},
      {"[/Foo]", kColorSpaceUnknown, 0, 0, 0},
      {"(DeviceRGB)", kColorSpaceUnknown, 0, 0, 0},
      {"", kColorSpaceUnknown, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ZelColorSpaceDef space = parse(c.value);
    EXPECT_EQ(space.kind, c.kind) << c.value;
    EXPECT_EQ(space.components, c.components) << c.value;
    EXPECT_EQ(space.alternate_kind, c.alternate_kind) << c.value;
    EXPECT_EQ(space.alternate_components, c.alternate_components) << c.value;
  }
}

// A white point is taken only with three numbers and a Y of 1; otherwise, and for a reference that
// cannot be resolved here, D50 stays.
TEST(ColorSpaceParse, LabWhitePoint) {
  const ZelColorSpaceDef d65 = parse("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]");
  EXPECT_FLOAT_EQ(d65.white_point[0], 0.9505f);
  EXPECT_FLOAT_EQ(d65.white_point[2], 1.089f);
  for (const char* value : {"[/Lab << /WhitePoint [0.9505 0 1.089] >>]",
                            "[/Lab << /WhitePoint [0.9505 1] >>]", "[/Lab 5 0 R]"}) {
    const ZelColorSpaceDef d50 = parse(value);
    EXPECT_EQ(d50.kind, kColorSpaceLab) << value;
    EXPECT_FLOAT_EQ(d50.white_point[0], 0.9642f) << value;
    EXPECT_FLOAT_EQ(d50.white_point[2], 0.8249f) << value;
  }
}

TEST(ColorSpaceParse, SiblingNamesAndDepthLimit) {
  // An empty document leaves no references to resolve, so the spaces below link only by name.
  auto doc = open_document_bytes({});
  ZelColorSpaceMap spaces;
  // Names resolve among sibling entries. /CS1 reaches DeviceCMYK through /CS0, while a
  // self-reference and the /Ping-/Pong cycle end unknown. An Indexed base can name a sibling, and
  // a key with no value is not added.
  load_resource_color_spaces(
      *doc,
      "<< /ColorSpace << /CS0 /DeviceCMYK /CS1 /CS0 /Loop /Loop /Ping /Pong /Pong /Ping "
      "/CS3 [/Indexed /CS1 3 <>] /Empty >> >> /Font << >>",
      spaces);
  EXPECT_EQ(spaces.at("CS1").kind, kColorSpaceCMYK);
  EXPECT_EQ(spaces.at("Loop").kind, kColorSpaceUnknown);
  EXPECT_EQ(spaces.at("Ping").kind, kColorSpaceUnknown);
  EXPECT_EQ(spaces.at("CS3").alternate_kind, kColorSpaceCMYK);
  EXPECT_EQ(spaces.count("Empty"), 0u);

  // Bases nested deeper than the limit end as the unknown space.
  std::string nested = "/DeviceRGB";
  // Forty levels of Indexed exceed the depth limit; the test checks only that the top two levels
  // keep the Indexed kind.
  for (int i = 0; i < 40; ++i) nested = "[/Indexed " + nested + " 1 <>]";
  const ZelColorSpaceDef deep = parse(nested.c_str());
  EXPECT_EQ(deep.kind, kColorSpaceIndexed);
  EXPECT_EQ(deep.alternate_kind, kColorSpaceIndexed);
  std::string shallow = "[/Indexed [/Indexed /DeviceRGB 1 <>] 1 <>]";
  EXPECT_EQ(parse(shallow.c_str()).alternate_kind, kColorSpaceIndexed);
}

// A device family name resolves directly, a name in the map gives its entry, and an unknown name
// yields the current space.
TEST(ColorSpaceParse, ResolveByName) {
  ZelColorSpaceMap spaces;
  spaces["CS0"] = init_colorspace_def(kColorSpaceLab, 3);
  const ZelColorSpaceDef current = init_colorspace_def(kColorSpaceCMYK, 4);
  EXPECT_EQ(resolve_color_space_by_name(spaces, "DeviceRGB", current).kind, kColorSpaceRGB);
  EXPECT_EQ(resolve_color_space_by_name(spaces, "CS0", current).kind, kColorSpaceLab);
  EXPECT_EQ(resolve_color_space_by_name(spaces, "CS9", current).kind, kColorSpaceCMYK);
  // A negative count takes the family's default: four for CMYK, none for Indexed.
  EXPECT_EQ(init_colorspace_def(kColorSpaceCMYK, -1).components, 4);
  EXPECT_EQ(init_colorspace_def(kColorSpaceIndexed, -1).components, 0);
}

// --- spaces from objects and pages ---

namespace {

std::string icc_stream(int number, int n, const zeltest::Bytes& profile) {
  return std::to_string(number) + " 0 obj\n<< /N " + std::to_string(n) +
         " /Filter /ASCIIHexDecode /Length # >>\nstream\n" + zeltest::hex_text(profile) +
         "\nendstream\nendobj\n";
}

// Page 0 (object 3) holds seven spaces, and page 1 inherits /Inherited from its /Pages node. Page
// 2 reaches its spaces through two references, and page 3's parent names page 3 as its own parent.
// Object 6 carries a CMYK profile under /N 3, and object 12 is an Indexed space whose base is
// itself.
std::shared_ptr<ZelPdfDocument> colour_document() {
  const zeltest::Bytes rgb = zeltest::build_profile(zeltest::srgb_like_tags());
  const zeltest::Bytes cmyk = zeltest::build_profile(zeltest::srgb_like_tags(), "CMYK");
  std::string tpl =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 40 0 R 41 0 R] /Count 4\n"
      "   /Resources << /ColorSpace << /Inherited /DeviceGray >> >> >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 9 0 R >>\n"
      "   /ColorSpace << /A [/ICCBased 5 0 R] /B [/ICCBased 6 0 R] /C [/ICCBased 7 0 R]\n"
      "                  /D [/ICCBased 8 0 R] /E [/Separation /Spot /DeviceCMYK 10 0 R]\n"
      "                  /F [/DeviceN [/Cyan /Magenta] /DeviceCMYK 10 0 R] /G 12 0 R >> >> >>\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "40 0 obj\n<< /Type /Page /Parent 2 0 R /Resources 20 0 R >>\nendobj\n"
      "41 0 obj\n<< /Type /Page /Parent 42 0 R >>\nendobj\n"
      "42 0 obj\n<< /Type /Pages /Parent 41 0 R >>\nendobj\n" +
      icc_stream(5, 3, rgb) + icc_stream(6, 3, cmyk) + icc_stream(7, 4, cmyk) +
      icc_stream(8, 1, cmyk) +
      "10 0 obj\n<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>\nendobj\n"
      "12 0 obj\n[/Indexed 12 0 R 1 <00FF>]\nendobj\n"
      "20 0 obj\n<< /ColorSpace 21 0 R /ProcSet [/PDF] >>\nendobj\n"
      "21 0 obj\n<< /Cs1 [/Pattern /DeviceCMYK] /Cs2 /Cs1 >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 43 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  return open_document_bytes(to_bytes(build_pdf(tpl)));
}

}  // namespace

TEST(PageColorSpaces, SpacesFromObjects) {
  auto doc = colour_document();
  ASSERT_EQ(doc->get_page_count(), 4);
  const ZelColorSpaceMap spaces = doc->get_page_colorspaces(0);
  ASSERT_EQ(spaces.size(), 7u);

  const ZelColorSpaceDef& icc = spaces.at("A");
  EXPECT_EQ(icc.kind, kColorSpaceICCBased);
  EXPECT_EQ(icc.components, 3);
  EXPECT_EQ(icc.has_icc_matrix, 1);
  ASSERT_TRUE(icc.tone_curves[0]);
  EXPECT_FLOAT_EQ(icc.tone_curves[0]->gamma, 2.19921875f);
  EXPECT_EQ(convert_numbers(icc, {1, 1, 1}), 0xFFFFFFu);

  // /N 3 with a profile that is not matrix/TRC RGB: plain RGB behaviour.
  EXPECT_EQ(spaces.at("B").kind, kColorSpaceICCBased);
  EXPECT_EQ(spaces.at("B").components, 3);
  EXPECT_EQ(spaces.at("B").has_icc_matrix, 0);
  EXPECT_EQ(convert_numbers(spaces.at("B"), {1, 0, 0}), 0xFF0000u);
  // For objects 7 and 8 the kind follows /N, 4 and 1, though both hold the CMYK profile.
  EXPECT_EQ(spaces.at("C").kind, kColorSpaceCMYK);
  EXPECT_EQ(spaces.at("D").kind, kColorSpaceGray);

  const ZelColorSpaceDef& spot = spaces.at("E");
  EXPECT_EQ(spot.kind, kColorSpaceSeparation);
  ASSERT_TRUE(spot.tint_function);
  // The tint function reads one input and gives four outputs, matching the DeviceCMYK alternate.
  EXPECT_EQ(spot.tint_function->inputs, 1);
  EXPECT_EQ(spot.tint_function->outputs, 4);
  EXPECT_EQ(convert_numbers(spot, {1}), 0x231F20u);
  EXPECT_EQ(spaces.at("F").components, 2);
  EXPECT_TRUE(spaces.at("F").tint_function);
  // An object naming itself ends at the depth limit.
  EXPECT_EQ(spaces.at("G").kind, kColorSpaceIndexed);
}

TEST(PageColorSpaces, InheritedAndReferencedResources) {
  auto doc = colour_document();
  const ZelColorSpaceMap inherited = doc->get_page_colorspaces(1);
  ASSERT_EQ(inherited.size(), 1u);
  EXPECT_EQ(inherited.at("Inherited").kind, kColorSpaceGray);

  // Page 2's resources and their /ColorSpace are both indirect; Cs2 names Cs1 and so takes its
  // four CMYK components.
  const ZelColorSpaceMap referenced = doc->get_page_colorspaces(2);
  ASSERT_EQ(referenced.size(), 2u);
  EXPECT_EQ(referenced.at("Cs1").kind, kColorSpacePattern);
  EXPECT_EQ(referenced.at("Cs1").alternate_kind, kColorSpaceCMYK);
  EXPECT_EQ(referenced.at("Cs2").components, 4);

  // A /Parent cycle without resources ends with nothing.
  EXPECT_TRUE(doc->get_page_colorspaces(3).empty());
  // A page index below zero or at the page count gives an empty map.
  EXPECT_TRUE(doc->get_page_colorspaces(-1).empty());
  EXPECT_TRUE(doc->get_page_colorspaces(4).empty());
}
