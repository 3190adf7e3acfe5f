// Per-font maps with equal contents are held once per document: the pool's
// equality (same keys, same values, floats bit for bit, whatever order the
// maps were built in) and the sharing between font records.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "font_fixture.h"
#include "fonts/font_map_pool.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;

namespace {

// The same entries inserted in the opposite order into a map with another
// bucket count: equal contents, another internal order.
template <typename Map>
Map rebuilt_reversed(const Map& map) {
  std::vector<typename Map::value_type> entries(map.begin(), map.end());
  Map out;
  out.rehash(entries.size() * 7 + 3);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) out.insert(*it);
  return out;
}

TEST(FontMapPool, EqualContentsShareOneMapAndAnyDifferenceKeepsItsOwn) {
  const GlyphWidthMap base{{-1, 1.f}, {32, 0.25f}, {65, 0.722f}, {66, 0.667f}, {300, 0.5f}};
  struct Case {
    const char* what;
    GlyphWidthMap map;
    bool shared;
  };
  GlyphWidthMap other_value = base, extra_key = base, missing_key = base, other_key = base;
  other_value[65] = 0.7220001f;
  extra_key[67] = 0.5f;
  missing_key.erase(300);
  other_key.erase(66);
  other_key[67] = 0.667f;
  const std::vector<Case> cases = {
      {"same entries, other order", rebuilt_reversed(base), true},
      {"one width differs in its last bit", other_value, false},
      {"one more code", extra_key, false},
      {"one code fewer", missing_key, false},
      {"a width moved to another code", other_key, false},
  };
  const auto stated = [](GlyphWidthMap map) {
    ZelGlyphWidths widths;
    widths.stated = std::move(map);
    return widths;
  };
  ZelFontMapPool pool;
  const GlyphWidthsPtr first = pooled_map(pool, stated(base));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GlyphWidthsPtr got = pooled_map(pool, stated(c.map));
    EXPECT_EQ(got == first, c.shared);
    EXPECT_EQ(got->stated, c.map);
  }
  // 0.0 and -0.0 compare equal as floats but are kept apart.
  EXPECT_NE(pooled_map(pool, stated({{1, 0.f}})), pooled_map(pool, stated({{1, -0.f}})));

  // The layers count: the same maps over another program reading, or a
  // width in the other layer, are other widths.
  ZelGlyphWidths with_program = stated(base);
  with_program.program = std::make_shared<ZelProgramWidths>();
  const GlyphWidthsPtr over_program = pooled_map(pool, ZelGlyphWidths(with_program));
  EXPECT_NE(over_program, first);
  EXPECT_EQ(pooled_map(pool, ZelGlyphWidths(with_program)), over_program);
  ZelGlyphWidths other_reading = with_program;
  other_reading.program = std::make_shared<ZelProgramWidths>();
  EXPECT_NE(pooled_map(pool, std::move(other_reading)), over_program);
  ZelGlyphWidths moved_layer = with_program;
  moved_layer.after_program[300] = moved_layer.stated.at(300);
  moved_layer.stated.erase(300);
  EXPECT_NE(pooled_map(pool, std::move(moved_layer)), over_program);
}

TEST(FontMapPool, CodeMapsAndW2MapsCompareEverySequenceAndField) {
  ZelFontMapPool pool;
  const ToUnicodeMap base{{65, {65}}, {0xfb01, {0x66, 0x69}}, {7, {0x66, 0x66, 0x69, 0x6c}}};
  const ToUnicodeMapPtr first = pooled_map(pool, ToUnicodeMap(base));
  EXPECT_EQ(pooled_map(pool, rebuilt_reversed(base)), first);
  ToUnicodeMap longer = base, shorter = base;
  longer[65] = {65, 0};
  shorter[7] = {0x66, 0x66, 0x69};
  EXPECT_NE(pooled_map(pool, std::move(longer)), first);
  EXPECT_NE(pooled_map(pool, std::move(shorter)), first);

  const W2MetricsMap w2{{1, {-1.f, 0.5f, 0.88f}}, {2, {-1.f, 0.5f, 0.8f}}};
  const W2MetricsMapPtr w2_first = pooled_map(pool, W2MetricsMap(w2));
  EXPECT_EQ(pooled_map(pool, rebuilt_reversed(w2)), w2_first);
  W2MetricsMap moved_vx = w2;
  moved_vx[2].vx = 0.4f;
  EXPECT_NE(pooled_map(pool, std::move(moved_vx)), w2_first);
}

TEST(FontMapPool, ThreadsPoolingEqualMapsAllGetTheFirstOneHeld) {
  ZelFontMapPool pool;
  ToUnicodeMap map;
  for (int code = 0; code < 256; ++code) map[code] = {0x100 + code};
  std::vector<ToUnicodeMapPtr> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = pooled_map(pool, ToUnicodeMap(map)); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(pool.tounicode.size(), 1u);
}

TEST(FontMapPool, FontObjectsWithTheSameDictionaryShareTheirMaps) {
  // Objects 4 and 5 are one font written twice (as a form-heavy document
  // repeats a font in every form); object 6 differs in one width.
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
                           "/Widths [722 667] /Encoding /WinAnsiEncoding >>";
  const std::string other = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
                            "/Widths [722 600] /Encoding /WinAnsiEncoding >>";
  auto doc = one_page_doc("<< /Font << /A 4 0 R /B 5 0 R /C 6 0 R >> >>",
                          plain_object(4, font) + plain_object(5, font) + plain_object(6, other));
  const FontWidthTable widths = doc->get_page_font_widths(0);
  const FontToUnicodeTable codes = doc->get_page_font_tounicode(0);
  ASSERT_EQ(doc->font_records.size(), 3u);
  EXPECT_EQ(widths.at("A"), widths.at("B"));
  EXPECT_NE(widths.at("A"), widths.at("C"));
  EXPECT_FLOAT_EQ(widths.at("C")->stated.at(66), 0.6f);
  EXPECT_FLOAT_EQ(widths.at("A")->stated.at(66), 0.667f);
  EXPECT_EQ(codes.at("A"), codes.at("B"));
  EXPECT_EQ(codes.at("A"), codes.at("C"));  // the widths differ, the codes do not
  EXPECT_EQ(doc->font_records.at(4)->widths, doc->font_records.at(5)->widths);
}

}  // namespace
