/*
 * Exercises the ICC reader on profiles built in icc_fixture.h: an RGB profile's three XYZ tags
 * become the columns of a 3×3 matrix, and its three TRC tags become tone curves. Unusable profiles
 * must return false and leave the colour-space record as it was. The curve parser and the
 * big-endian readers are checked on their own at exact byte edges, including offsets and counts
 * that would wrap.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "content/colorspace.h"
#include "content/icc_profile.h"
#include "icc_fixture.h"

using namespace ZelExtract;
using namespace zeltest;


TEST(IccProfile, ReadsMatrixAndGammaCurves) {
  ZelColorSpaceDef space = init_colorspace_def(kColorSpaceICCBased, 3);
  ASSERT_TRUE(parse_icc_rgb_profile(build_profile(srgb_like_tags()), space));
  EXPECT_EQ(space.kind, kColorSpaceICCBased);
  EXPECT_EQ(space.components, 3);
  EXPECT_EQ(space.has_icc_matrix, 1);
  // Rows X, Y, Z; columns red, green, blue.
  const float expected[9] = {0.4361f, 0.3851f, 0.1431f, 0.2225f, 0.7169f,
                             0.0606f, 0.0139f, 0.0971f, 0.7141f};
  // Values pass through s15Fixed16, which truncates to steps of 1/65536, so one step is the
  // tolerance.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(space.icc_matrix[i], expected[i], 1.0 / 65536) << i;
  for (int c = 0; c < 3; ++c) {
    ASSERT_TRUE(space.tone_curves[c]);
    EXPECT_EQ(space.tone_curves[c]->type, kToneCurveGamma);
    // A single curv entry is read as 8.8 fixed point: 0x0233 is 563/256, which is 2.19921875.
    EXPECT_FLOAT_EQ(space.tone_curves[c]->gamma, 2.19921875f);
  }
}

TEST(IccProfile, UnusableProfilesLeaveTheRecord) {
  Bytes short_profile = build_profile(srgb_like_tags());
  // 131 bytes is the header plus three bytes, too few for the four-byte tag count.
  short_profile.resize(131);
  std::vector<Tag> no_btrc = srgb_like_tags();
  no_btrc.pop_back();
  std::vector<Tag> lut_curve = srgb_like_tags();
  // A para tag of function type 3 sits in the red curve's place; the curve test below shows
  // parse_icc_curve refuses it.
  lut_curve[3].data = para_tag(3, 0x00026666);
  std::vector<Tag> short_xyz = srgb_like_tags();
  // An XYZ tag needs 20 bytes: the signature, four reserved bytes and three values, so 19 is one
  // short.
  short_xyz[0].size_override = 19;
  std::vector<Tag> wrong_xyz_type = srgb_like_tags();
  std::memcpy(wrong_xyz_type[1].data.data(), "curv", 4);

  const Bytes cases[] = {
      short_profile,
      build_profile(srgb_like_tags(), "CMYK"),
      build_profile(no_btrc),
      build_profile(lut_curve),
      build_profile(short_xyz),
      build_profile(wrong_xyz_type),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ZelColorSpaceDef space = init_colorspace_def(kColorSpaceRGB, 3);
    EXPECT_FALSE(parse_icc_rgb_profile(cases[i], space)) << i;
    // On failure the record keeps its kind, its matrix flag and its curves.
    EXPECT_EQ(space.kind, kColorSpaceRGB) << i;
    EXPECT_EQ(space.has_icc_matrix, 0) << i;
    EXPECT_FALSE(space.tone_curves[0]) << i;
  }
}

TEST(IccProfile, LaterDuplicateTagWins) {
  std::vector<Tag> tags = srgb_like_tags();
  // The second rXYZ fills the red column, which is matrix entries 0, 3 and 6.
  tags.push_back({"rXYZ", xyz_tag(0.5, 0.25, 0.125)});
  ZelColorSpaceDef space;
  ASSERT_TRUE(parse_icc_rgb_profile(build_profile(tags), space));
  EXPECT_FLOAT_EQ(space.icc_matrix[0], 0.5f);
  EXPECT_FLOAT_EQ(space.icc_matrix[3], 0.25f);
  EXPECT_FLOAT_EQ(space.icc_matrix[6], 0.125f);
}

TEST(IccProfile, EntryPastTheEndIsSkipped) {
  // The later bTRC runs past the end and is skipped: the earlier one stays.
  std::vector<Tag> tags = srgb_like_tags();
  tags.push_back({"bTRC", curv_tag({0x0100}), 4000});
  ZelColorSpaceDef space;
  ASSERT_TRUE(parse_icc_rgb_profile(build_profile(tags), space));
  EXPECT_FLOAT_EQ(space.tone_curves[2]->gamma, 2.19921875f);

  // Without another bTRC the profile is not usable.
  tags = srgb_like_tags();
  tags[5].size_override = 4000;
  // Assigning a fresh record inside the call clears what the earlier parse left.
  EXPECT_FALSE(parse_icc_rgb_profile(build_profile(tags), space = ZelColorSpaceDef{}));

  // An offset near 2^32 whose sum with the size wraps in 32 bits.
  tags = srgb_like_tags();
  // 0xFFFFFFF0 plus 0x20 wraps to 0x10 in 32 bits, and that must not pass as in range.
  tags[5].offset_override = 0xFFFFFFF0;
  tags[5].size_override = 0x20;
  EXPECT_FALSE(parse_icc_rgb_profile(build_profile(tags), space));
}

TEST(IccProfile, HugeTagCountStopsAtTheEndOfTheTable) {
  Bytes p = build_profile(srgb_like_tags());
  // The tag count at byte 128 becomes 0xFFFFFFFF, yet the six real entries are still read, so the
  // parse succeeds.
  put_u32(p, 128, 0xFFFFFFFF);
  ZelColorSpaceDef space;
  EXPECT_TRUE(parse_icc_rgb_profile(p, space));
}

TEST(IccProfileCurve, CurvAndParaTags) {
  struct Case {
    Bytes tag;
    bool ok;
    int type;
    float gamma;
  } cases[] = {
      {curv_tag({}), true, kToneCurveIdentity, 1.0f},
      {curv_tag({0x0233}), true, kToneCurveGamma, 2.19921875f},
      {curv_tag({0}), true, kToneCurveGamma, 1.0f},
      {para_tag(0, 0x00026666), true, kToneCurveGamma, float(0x00026666 / 65536.0)},
      {para_tag(0, 0xFFFF0000), true, kToneCurveGamma, 1.0f},  // -1: not above 0
      {para_tag(3, 0x00026666), false, kToneCurveIdentity, 1.0f},
      {xyz_tag(1, 1, 1), false, kToneCurveIdentity, 1.0f},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The tag at offset 16 of the bytes.
    Bytes profile = cases[i].tag;
    // Sixteen leading zero bytes put the tag at offset 16, so the offset must be honoured, not
    // taken as 0.
    profile.insert(profile.begin(), 16, 0);
    ZelToneCurve curve;
    curve.type = kToneCurveTable;
    // Failing cases expect an identity curve with gamma 1, so a table curve going in shows the
    // curve is reset even when parsing fails.
    curve.table = {0.5f};
    EXPECT_EQ(parse_icc_curve(profile, 16, uint32_t(cases[i].tag.size()), curve), cases[i].ok) << i;
    EXPECT_EQ(curve.type, cases[i].type) << i;
    EXPECT_FLOAT_EQ(curve.gamma, cases[i].gamma) << i;
  }
  EXPECT_LT(float(0x00026666 / 65536.0), 2.4f);
}

TEST(IccProfileCurve, TableCurve) {
  Bytes tag = curv_tag({0, 0x8000, 0xFFFF});
  ZelToneCurve curve;
  ASSERT_TRUE(parse_icc_curve(tag, 0, uint32_t(tag.size()), curve));
  EXPECT_EQ(curve.type, kToneCurveTable);
  ASSERT_EQ(curve.table.size(), 3u);
  // Entries scale by 1/65535: 0x8000 gives 32768/65535 and 0xFFFF gives 1.
  EXPECT_FLOAT_EQ(curve.table[1], 32768.0f / 65535.0f);
  EXPECT_FLOAT_EQ(curve.table[2], 1.0f);
  // One entry short of its count.
  EXPECT_FALSE(parse_icc_curve(tag, 0, uint32_t(tag.size() - 2), curve));
  // A count near 2^32 in a small tag is refused before anything is sized.
  Bytes hostile = curv_tag({1, 2});
  // The count at byte 8 becomes 0xFFFFFFFF while only two entries follow; a stated size of
  // 0xFFFFFFFF is refused as well.
  put_u32(hostile, 8, 0xFFFFFFFF);
  EXPECT_FALSE(parse_icc_curve(hostile, 0, uint32_t(hostile.size()), curve));
  EXPECT_FALSE(parse_icc_curve(hostile, 0, 0xFFFFFFFF, curve));
  // Tags of 11 bytes or less, or starting outside the bytes.
  EXPECT_FALSE(parse_icc_curve(tag, 0, 11, curve));
  EXPECT_FALSE(parse_icc_curve(tag, 0xFFFFFFFC, 16, curve));
}

TEST(IccProfileReaders, BigEndianAndSigned) {
  const Bytes b = {0xFF, 0xFF, 0x00, 0x00, 0x12, 0x34};
  float f = 0;
  ASSERT_TRUE(read_icc_s15fixed16(b, 0, f));
  EXPECT_FLOAT_EQ(f, -1.0f);
  uint16_t u16 = 0;
  ASSERT_TRUE(read_icc_u16(b, 4, u16));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_FALSE(read_icc_u16(b, 5, u16));
  uint32_t u32 = 0;
  // Bytes 2 to 5 read big-endian as 0x00001234; from offset 3 only three bytes remain.
  ASSERT_TRUE(read_icc_u32(b, 2, u32));
  EXPECT_EQ(u32, 0x00001234u);
  EXPECT_FALSE(read_icc_u32(b, 3, u32));
  // An offset near 2^64 must fail rather than wrap when four is added to it.
  EXPECT_FALSE(read_icc_u32(b, UINT64_MAX - 1, u32));

  Bytes tag = xyz_tag(0, 0, 0);
  // 0xFFFF0000 read as s15Fixed16 is -1.0.
  put_u32(tag, 8, 0xFFFF0000);
  float x = 9, y = 9, z = 9;
  ASSERT_TRUE(read_icc_xyz(tag, 0, 20, x, y, z));
  EXPECT_FLOAT_EQ(x, -1.0f);
  EXPECT_FALSE(read_icc_xyz(tag, 0, 19, x, y, z));
  // From offset 4 only 16 of the tag's 20 bytes remain, so the read fails.
  EXPECT_FALSE(read_icc_xyz(tag, 4, 20, x, y, z));
}
