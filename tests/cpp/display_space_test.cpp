// Page matrix, spans, reading order and the JSON page tree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "font_name_fixture.h"
#include "page_results/display_space.h"
#include "page_results/page_json.h"
#include "page_results/reading_order.h"
#include "page_results/page_extraction.h"
#include "page_results/text_spans.h"
#include "unicode/utf8.h"

using namespace Zelvarn;
using ZelExtract::ZelPageBox;
using ZelExtract::ZelTextBlock;
using ZelExtract::ZelTextChar;
using ZelExtract::ZelTextLine;

namespace {

// Builds a page box from the given media box, crop box and /Rotate value.
ZelPageBox make_box(Box4 media, Box4 crop, int rotate) {
  ZelPageBox b;
  b.media_box = media;
  b.crop_box = crop;
  b.rotate = rotate;
  return b;
}

// The quad is size/2 wide and size tall above the baseline origin. Its corners run top-left,
// top-right, bottom-left, bottom-right in user space.
ZelTextChar make_char(int32_t cp, float x, float y, float size = 10.f, const std::string& font = "F") {
  ZelTextChar c;
  c.cp = cp;
  c.origin = {x, y};
  c.size = size;
  c.font = zeltest::font_name(font);
  c.quad = {x, y + size, x + size / 2, y + size, x, y, x + size / 2, y};
  return c;
}

// A block 10 wide and 5 tall whose user-space bottom edge is bottom_user_y.
ZelTextBlock block_with_bottom(float x0, float bottom_user_y) {
  ZelTextBlock b;
  b.bbox = {x0, bottom_user_y, x0 + 10, bottom_user_y + 5};
  return b;
}

}  // namespace

// Rotations are taken modulo 360 and rounded to the nearest quarter turn. Ties go up: 44 stays
// upright, 45 becomes 90, 315 becomes 360. Odd quarter turns swap width and height, and -90 and
// 450 count as odd turns.
TEST(DisplaySpace, QuarterTurns) {
  struct Case {
    int rotate;
    float width, height;
  };
  const Case cases[] = {{0, 612, 792}, {90, 792, 612}, {-90, 792, 612}, {44, 612, 792}, {45, 792, 612},
                        {315, 612, 792}, {720, 612, 792}, {450, 792, 612}, {180, 612, 792},
                        {INT32_MIN, 792, 612}};  // 360 - (2^31 mod 360) = 232: a three-quarter turn
  for (const Case& c : cases) {
    const auto [w, h] = display_size(make_box({0, 0, 612, 792}, {0, 0, 612, 792}, c.rotate));
    EXPECT_NEAR(w, c.width, 1e-3) << c.rotate;
    EXPECT_NEAR(h, c.height, 1e-3) << c.rotate;
  }
  // Unrotated, the matrix flips y against the page top, so user (72, 720) maps to display (72, 792
  // - 720) = (72, 72).
  const Matrix6 m = page_matrix(make_box({0, 0, 612, 792}, {0, 0, 612, 792}, 0));
  EXPECT_EQ(m, (Matrix6{1, 0, 0, -1, 0, 792}));
  const auto [x, y] = transform_point(72, 720, m);
  EXPECT_FLOAT_EQ(x, 72);
  EXPECT_FLOAT_EQ(y, 72);
  // With a quarter turn, user (100, 200) lands at display (200, 100): display x follows user y and
  // display y follows user x.
  const Matrix6 r90 = page_matrix(make_box({0, 0, 612, 792}, {0, 0, 612, 792}, 90));
  const auto [rx, ry] = transform_point(100, 200, r90);
  EXPECT_NEAR(rx, 200, 1e-3);
  EXPECT_NEAR(ry, 100, 1e-3);
}

TEST(DisplaySpace, VisibleBoxCases) {
  // A page whose media box starts at (100, 100): its top-left corner maps to (0, 0).
  const Matrix6 m = page_matrix(make_box({100, 100, 400, 500}, {100, 100, 400, 500}, 0));
  const auto [x, y] = transform_point(100, 500, m);
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_FLOAT_EQ(y, 0);
  // A crop box that does not overlap the media box: V = (0, 0, 1, 1).
  EXPECT_EQ(page_matrix(make_box({0, 0, 100, 100}, {200, 200, 300, 300}, 0)), (Matrix6{1, 0, 0, -1, 0, 1}));
  // A crop box reaching past the media box: the page is what lies on both,
  // for the size as for the origin.
  const auto [w, h] = display_size(make_box({0, 0, 100, 100}, {0, 0, 200, 300}, 0));
  EXPECT_FLOAT_EQ(w, 100);
  EXPECT_FLOAT_EQ(h, 100);
  // The visible box is the overlap (0, 0, 300, 792): 300 wide and 792 tall, which the quarter turn
  // reports as 792 by 300.
  const auto [w2, h2] = display_size(make_box({0, 0, 612, 792}, {-50, -50, 300, 900}, 90));
  EXPECT_NEAR(w2, 792, 1e-3);
  EXPECT_NEAR(h2, 300, 1e-3);
  EXPECT_EQ(visible_box(make_box({0, 0, 612, 792}, {-50, -50, 300, 900}, 0)), (Box4{0, 0, 300, 792}));
  // Boxes that do not overlap leave the one-point page at the origin.
  const auto [w3, h3] = display_size(make_box({0, 0, 100, 100}, {200, 200, 300, 300}, 0));
  EXPECT_FLOAT_EQ(w3, 1);
  EXPECT_FLOAT_EQ(h3, 1);
  // A zero-size rectangle under a pure translation becomes the translated point (5, 7).
  EXPECT_EQ(transform_rect({0, 0, 0, 0}, Matrix6{1, 0, 0, 1, 5, 7}), (Box4{5, 7, 5, 7}));
}

// Every box the page reader gives (numbers, width and height within half
// the float range) has a finite size and matrix in every quarter turn, also
// where a turn's rounding residue meets the largest of them.
TEST(DisplaySpace, BoxesAtTheFloatRangesEdgeStayFinite) {
  // Coordinates reach at most half the float maximum, so the widest box is exactly half the range
  // across.
  const float half = std::numeric_limits<float>::max() / 2;
  const Box4 boxes[] = {
      {0, -half / 2, 612, half / 2}, {-half / 2, -half / 2, half / 2, half / 2}, {0, 0, half, half},
      {-half, -half, 0, 0}, {0, 0, 612, half}, {half / 2, half / 2, half, half},
  };
  for (const Box4& box : boxes) {
    for (const int rotate : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << box[0] << " " << box[1] << " " << box[2] << " " << box[3] << " / " << rotate);
      const ZelPageBox page = make_box(box, box, rotate);
      const auto [w, h] = display_size(page);
      EXPECT_TRUE(std::isfinite(w) && std::isfinite(h)) << w << " " << h;
      for (const float v : page_matrix(page)) EXPECT_TRUE(std::isfinite(v)) << v;
    }
  }
}

// A new span starts on a size change of 0.02 after 10.005, on a bold change, on a bidi change and
// on the synthetic flag. The 0.005 step between a and b does not split them.
TEST(TextSpans, GroupingRules) {
  ZelTextLine line;
  line.chars = {make_char('a', 0, 0, 10.f), make_char('b', 5, 0, 10.005f), make_char('c', 10, 0, 10.02f)};
  ZelTextChar bold = make_char('d', 15, 0, 10.02f);
  bold.bold = 1;
  line.chars.push_back(bold);
  ZelTextChar rtl = make_char('e', 20, 0, 10.02f);
  rtl.bold = 1;
  rtl.bidi = 3;
  line.chars.push_back(rtl);
  ZelTextChar synthetic = make_char(' ', 25, 0, 10.02f);
  synthetic.bold = 1;
  synthetic.bidi = 3;
  synthetic.synthetic = 1;
  line.chars.push_back(synthetic);
  const std::vector<TextSpan> spans = group_line_spans(line);
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(span_text(spans[0]), "ab");
  EXPECT_EQ(span_text(spans[1]), "c");
  EXPECT_EQ(span_text(spans[2]), "d");
  EXPECT_EQ(span_text(spans[3]), "e");
  EXPECT_EQ(span_text(spans[4]), " ");
  // The span's bbox is the union of its chars' quads: from (0, 0) to b's right edge, 5 + 10.005/2,
  // and b's top, 10.005.
  EXPECT_EQ(spans[0].bbox, (std::array<float, 4>{0, 0, 5 + 10.005f / 2, 10.005f}));
  TextSpan styled;
  styled.bold = styled.italic = styled.serif = 1;
  // bold, italic and serif together give the flag value 22.
  EXPECT_EQ(span_flags(styled), 22);
}

// codepoint_to_utf8 returns "" for 0, for surrogates and for values past 0x10FFFF, and encodes
// U+2028 as it is.
TEST(TextSpans, Utf8Encoders) {
  EXPECT_EQ(codepoint_to_utf8(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(codepoint_to_utf8(0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_EQ(codepoint_to_utf8(0), "");
  EXPECT_EQ(codepoint_to_utf8(0xDC00), "");
  EXPECT_EQ(codepoint_to_utf8(0x110000), "");
  EXPECT_EQ(codepoint_to_utf8(0x2028), "\xE2\x80\xA8");
  std::string s;
  // append_utf8 writes U+2028 and U+2029 as "\n" and drops the surrogate and the negative value,
  // so only A, two newlines and U+00E9 remain.
  for (int32_t cp : {0x41, 0x2028, 0xD800, -5, 0x2029, 0xE9}) ZelExtract::append_utf8(s, cp);
  EXPECT_EQ(s, "A\n\n\xC3\xA9");
}

// The row key is the display bottom edge rounded to an even number. 99.2 and 100.8 both key to
// 100. 100.99 keys to 100 but 101.0 keys to 102, so a halfway value rounds up. Within a row the
// smaller left edge goes first, and identical blocks compare false both ways.
TEST(ReadingOrder, RowsSnapToEvenNumbers) {
  // Display y of a block's bottom edge = 1000 - user y0 for this page matrix.
  const Matrix6 m{1, 0, 0, -1, 0, 1000};
  struct Case {
    float bottom_a, left_a, bottom_b, left_b;
    bool a_first;
  };
  const Case cases[] = {
      {99.2f, 50, 100.8f, 10, false},   // same row (key 100): left edge decides
      {100.99f, 50, 101.0f, 10, true},  // keys 100 and 102: different rows
      {100, 10, 100, 10, false},        // equal: neither goes first
  };
  for (const Case& c : cases) {
    // bbox y0..y1 in user space; display bottom edge is 1000 - y0.
    ZelTextBlock a = block_with_bottom(c.left_a, 1000 - c.bottom_a);
    ZelTextBlock b = block_with_bottom(c.left_b, 1000 - c.bottom_b);
    EXPECT_EQ(text_order_less(a, b, m), c.a_first) << c.bottom_a << " " << c.bottom_b;
  }
  // Display bottoms are 1000 minus user y0: upper at 200, the same pair at 500, lower at 900. The
  // NaN block sorts last.
  ZelTextBlock lower = block_with_bottom(0, 100), upper = block_with_bottom(300, 800), same1 = block_with_bottom(5, 500),
               same2 = block_with_bottom(5, 500), nan_block = block_with_bottom(NAN, NAN);
  std::vector<std::pair<const ZelTextBlock*, int>> items = {
      {&lower, 0}, {&same1, 1}, {&nan_block, 2}, {&upper, 3}, {&same2, 4}};
  // The index in each pair records where the block started. The equal blocks keep their input
  // order, 1 before 4.
  reading_order_sort_indexed(items, m);
  std::vector<int> order;
  for (const auto& it : items) order.push_back(it.second);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 0, 2}));
}

// A character is removed when an earlier kept one with the same code point lies closer than 0.1 of
// its size, here 1.0, even in another font. The second B is 0.99 away and goes. The second block's
// A and B are 0.5 off in x and y, so they go and the emptied block is dropped. The third block's A
// is exactly 1.0 away and stays.
TEST(RemoveDuplicates, RuleAcrossBlocksAndLines) {
  using ZelExtract::PageText;
  auto line_of = [](std::vector<ZelTextChar> chars) {
    ZelTextLine l;
    l.chars = std::move(chars);
    return l;
  };
  PageText page;
  ZelTextBlock first, second, third;
  first.lines.push_back(line_of({make_char('A', 0, 0), make_char('B', 6, 0), make_char('B', 6 + 0.99f, 0)}));
  first.lines.push_back(line_of({make_char(' ', 0, -20)}));  // only a space: removed once anything is
  second.lines.push_back(line_of({make_char('A', 0.5f, 0.5f, 10, "G"), make_char('B', 6.5f, 0.5f, 10, "G")}));
  third.lines.push_back(line_of({make_char('A', 1.0f, 0)}));  // exactly 0.1 size away: kept (strict)
  page.blocks = {first, second, third};
  remove_duplicate_chars(page);
  ASSERT_EQ(page.blocks.size(), 2u);  // the second block lost every character
  ASSERT_EQ(page.blocks[0].lines.size(), 1u);
  ASSERT_EQ(page.blocks[0].lines[0].chars.size(), 2u);  // the B 0.099 size away went
  EXPECT_EQ(page.blocks[1].lines[0].chars[0].origin[0], 1.0f);

  PageText untouched;
  ZelTextBlock only;
  only.lines.push_back(line_of({make_char('A', 0, 0)}));
  only.lines.push_back(line_of({make_char(' ', 0, -20)}));
  untouched.blocks = {only};
  remove_duplicate_chars(untouched);
  EXPECT_EQ(untouched.blocks[0].lines.size(), 2u);  // nothing removed: the space line stays
}

// Output is compact and keys are sorted, so "blocks" precedes the rest and a block starts with
// "bbox". Text is UTF-8, color is an integer, and floats print their double value, so 0.8f appears
// as 0.800000011920929. Whole numbers keep ".0", and the origin is in display space (720 becomes
// 72). Per-character entries appear only when the third argument is true. The second argument
// becomes page_num, and a default PageText serialises as 595 by 842.
TEST(PageJson, CompactSortedUtf8) {
  ZelExtract::PageText page;
  page.box = make_box({0, 0, 612, 792}, {0, 0, 612, 792}, 0);
  ZelTextBlock block;
  ZelTextLine line;
  ZelTextChar c = make_char(0xE9, 72, 720);
  c.color = 0xFFFFFF;
  c.ascender = 0.8f;
  line.chars = {c};
  line.dir = {1, 0};
  block.lines = {line};
  page.blocks = {block};
  const std::string text = serialize_page_json(page_to_json(page, 3, false, false));
  EXPECT_EQ(text.rfind("{\"blocks\":[{\"bbox\":", 0), 0u) << text;
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_NE(text.find("\"text\":\"\xC3\xA9\""), std::string::npos);
  EXPECT_NE(text.find("\"color\":16777215"), std::string::npos);
  EXPECT_NE(text.find("\"ascender\":0.800000011920929"), std::string::npos);
  EXPECT_NE(text.find("\"size\":10.0"), std::string::npos);
  EXPECT_NE(text.find("\"origin\":[72.0,72.0]"), std::string::npos);
  EXPECT_EQ(text.find("\"chars\""), std::string::npos);
  EXPECT_NE(serialize_page_json(page_to_json(page, 3, true, false)).find("\"chars\":[{\"bbox\""), std::string::npos);
  ZelExtract::PageText empty;
  EXPECT_EQ(serialize_page_json(page_to_json(empty, 0, true, true)),
            "{\"blocks\":[],\"height\":842.0,\"page_num\":0,\"width\":595.0}");
}
