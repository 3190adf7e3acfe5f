// Redacting pages of whole documents: rectangles from display space, forms,
// the work limit, and the driver that redacts many pages on worker threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "page_results/display_space.h"
#include "redact/redact_pages.h"
#include "content_fixture.h"
#include "deflate_fixture.h"
#include "pdf/inflate.h"
#include "redact/redact_page.h"
#include "redact/tokens/tokenizer.h"

using namespace ZelExtract;
using zeltest::form_object;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

// Courier: every glyph 0.6 em wide.
const std::string kFont = "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
const std::string kFontResources = "<< /Font << /F1 100 0 R >> >>";

std::string page_text(ZelPdfDocument& doc, int page) {
  std::string text;
  for (const ZelTextChar& ch : zeltest::page_chars(doc, page)) {
    if (!ch.synthetic) text += static_cast<char>(ch.cp);
  }
  return text;
}

RedactMatrix matrix_of(ZelPdfDocument& doc, int page) { return Zelvarn::page_matrix(doc.get_page_box(page)); }

std::string redact(ZelPdfDocument& doc, int page, const std::vector<RedactRect>& rects, RewrittenFormMap& forms,
                   RedactPageOutcome* outcome = nullptr) {
  const RedactMatrix m = matrix_of(doc, page);
  const std::vector<uint8_t> out = redact_page_content(doc, page, rects, forms, &m, outcome);
  return std::string(out.begin(), out.end());
}

// A line of Courier 10 at x 100, baseline 700: each glyph is 6 wide, so in
// display space (page 792 high) the glyph k spans x 100+6k..106+6k around
// the baseline at y 92.
const std::string kLine = "BT /F1 10 Tf 100 700 Td (Hello secret world) Tj ET";
const RedactRect kOverSecret{137.f, 88.f, 171.f, 96.f};  // "secret": glyphs 6..11

}  // namespace

TEST(RedactPage, RectanglesIntoUserSpace) {
  ZelPageBox box;
  box.media_box = {0, 0, 612, 792};
  box.crop_box = box.media_box;
  const RedactMatrix upright = Zelvarn::page_matrix(box);
  std::vector<RedactRect> r = redaction_rects_in_user_space(box, {{72, 72, 144, 100}}, &upright);
  EXPECT_EQ(r[0], (RedactRect{72, 692, 144, 720}));
  EXPECT_EQ(redaction_rects_in_user_space(box, {{72, 72, 144, 100}}, nullptr)[0], (RedactRect{72, 692, 144, 720}));
  EXPECT_EQ(redaction_rects_in_user_space(box, {{144, 100, 72, 72}}, &upright)[0], (RedactRect{72, 692, 144, 720}));
  EXPECT_EQ(redaction_rects_in_user_space(box, {{144, 100, 72, 72}}, nullptr)[0], (RedactRect{72, 692, 144, 720}));

  box.rotate = 90;
  const RedactMatrix turned = Zelvarn::page_matrix(box);
  r = redaction_rects_in_user_space(box, {{10, 20, 30, 40}}, &turned);
  const RedactRect expected{20, 10, 40, 30};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[0][i], expected[i], 1e-3) << i;
}

// Coordinates beyond the float range, infinities included, stand for the
// largest floats, on every side and on turned and cropped pages alike: a
// rectangle reaching to infinity on one side stays bounded on the others.
TEST(RedactPage, RectanglesReachingToInfinity) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float big = std::numeric_limits<float>::max();
  struct Case {
    int rotate;
    std::array<float, 4> crop;
    RedactRect display;
    RedactRect user;
  };
  const Case cases[] = {
      {0, {0, 0, 612, 792}, {-inf, -inf, inf, inf}, {-big, -big, big, big}},
      {0, {0, 0, 612, 792}, {inf, inf, -inf, -inf}, {-big, -big, big, big}},
      {0, {0, 0, 612, 792}, {100, -inf, inf, 92}, {100, 700, big, big}},
      {90, {0, 0, 612, 792}, {-inf, -inf, inf, inf}, {-big, -big, big, big}},
      {90, {0, 0, 612, 792}, {-inf, 100, inf, inf}, {100, -big, big, big}},
      {180, {0, 0, 612, 792}, {-inf, 92, 512, inf}, {100, 92, big, big}},
      {270, {50, 60, 400, 700}, {-inf, -inf, 40, inf}, {-big, 660, big, big}},
      {270, {50, 60, 400, 700}, {-inf, -inf, inf, inf}, {-big, -big, big, big}},
  };
  for (const Case& c : cases) {
    ZelPageBox box;
    box.media_box = {0, 0, 612, 792};
    box.crop_box = c.crop;
    box.rotate = c.rotate;
    const RedactMatrix m = Zelvarn::page_matrix(box);
    const RedactRect r = redaction_rects_in_user_space(box, {c.display}, &m)[0];
    for (int i = 0; i < 4; ++i) {
      if (std::fabs(c.user[i]) == big) {
        EXPECT_EQ(r[i], c.user[i]) << c.rotate << " " << i;
      } else {
        EXPECT_NEAR(r[i], c.user[i], 1e-3) << c.rotate << " " << i;
      }
    }
  }
  ZelPageBox box;
  box.media_box = {0, 0, 612, 792};
  box.crop_box = box.media_box;
  EXPECT_EQ(redaction_rects_in_user_space(box, {{-inf, 0, inf, inf}}, nullptr)[0], (RedactRect{-big, -big, big, 792}));
}

TEST(RedactPage, WordUnderARectangleIsGoneAndTheRestStays) {
  auto doc = pages_doc({TestPage{kFontResources, kLine}}, kFont);
  RewrittenFormMap forms;
  const std::string out = redact(*doc, 0, {kOverSecret}, forms);
  EXPECT_NE(out.find("[<48656C6C6F20> -3600.000244141 <20776F726C64>] TJ"), std::string::npos) << out;
  EXPECT_TRUE(forms.empty());
}

// An inline image before the line, its data holding "EI": extraction and
// redaction both read the line after it, and the image is copied as it
// stands. The colour space /Cs1 comes from the page's resources, or from a
// form's when the form draws the image.
TEST(RedactPage, TextAfterAnInlineImageIsRedacted) {
  const std::string page_resources = "<< /Font << /F1 100 0 R >> /ColorSpace << /Cs1 /DeviceRGB >> >>";
  const std::vector<std::string> images = {
      "BI /W 8 /H 1 /BPC 8 /CS /G ID a EI (bc EI",
      "BI /W 4 /H 1 /BPC 8 /CS /Cs1 ID a EI (bcdefg EI",
      "BI /W 2 /H 1 /BPC 8 /CS /G ID abEI",
      "BI /W 6 /H 1 /IM true ID \x01" "EI",
      "BI /W 4 /H 4 /BPC 8 /CS /G",
      // Filtered data holding "EI" (and "(") ends where its decoder ends it.
      "BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 41 EI (42> EI",
      "BI /W 2 /H 1 /BPC 8 /CS /G /F /A85 ID !! EI (u~> EI",
      "BI /W 2 /H 1 /BPC 8 /CS /G /F /RL ID \x06 EI (ab\x80 EI",
      "BI /W 7 /H 1 /BPC 8 /CS /G /F /Fl ID " + zeltest::zlib_stored("a EI (b") + " EI",
      // LZW: a clear code, the 9-bit codes of "AA\x04\xA9H\x14AAAAAA" (which
      // spell " EI (" in bytes 3 to 7) and the end-of-data code.
      "BI /W 12 /H 1 /BPC 8 /CS /G /F /LZW ID \x80\x10\x48\x20\x45\x49\x20\x28\x41\x20\x90\x48\x24\x12\x0C\x04 EI",
  };
  for (const std::string& image : images) {
    for (const bool in_form : {false, true}) {
      const std::string content = "q 10 0 0 10 300 300 cm " + image + " Q " + kLine;
      std::string objects = kFont;
      TestPage page{page_resources, content};
      if (in_form) {
        objects += form_object(20, "/Resources " + page_resources, content);
        page = TestPage{"<< /XObject << /Fm1 20 0 R >> >>", "/Fm1 Do"};
      }
      auto doc = pages_doc({page}, objects);
      EXPECT_EQ(page_text(*doc, 0), "Hello secret world") << image;
      RewrittenFormMap forms;
      std::string out = redact(*doc, 0, {kOverSecret}, forms);
      if (in_form) out = zeltest::as_text(forms[20]);
      EXPECT_NE(out.find(" " + image), std::string::npos) << out;
      EXPECT_NE(out.find("[<48656C6C6F20> -3600.000244141 <20776F726C64>] TJ"), std::string::npos) << out;
    }
  }
}

TEST(RedactPage, NoRectanglesRewritesTokenByToken) {
  auto doc = pages_doc({TestPage{kFontResources, "q 1 0 0 1 5 5 cm " + kLine + " Q"}}, kFont);
  RewrittenFormMap forms;
  EXPECT_EQ(redact(*doc, 0, {}, forms),
            " q\n 1 0 0 1 5 5 cm\nBT\n /F1 10 Tf\n 100 700 Td\n[<48656C6C6F2073656372657420776F726C64>] TJ\nET\n Q\n");
}

TEST(RedactPage, PagesWithoutContentOrOutsideGiveNothing) {
  auto doc = pages_doc({TestPage{kFontResources, ""}}, kFont);
  RewrittenFormMap forms;
  EXPECT_EQ(redact(*doc, 0, {kOverSecret}, forms), "");
  EXPECT_EQ(redact(*doc, 3, {kOverSecret}, forms), "");
  EXPECT_EQ(redact(*doc, -1, {kOverSecret}, forms), "");
}

TEST(RedactPage, RotatedAndCroppedPages) {
  // Turned a quarter, the line runs down the display.
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R >> >>", kLine, "[0 0 612 792] /Rotate 90"}}, kFont);
  RewrittenFormMap forms;
  const RedactMatrix m = matrix_of(*doc, 0);
  // Where "secret" lands in display space: its user-space box mapped.
  const RedactRect user{137.f, 698.f, 171.f, 704.f};
  const RedactRect display = transform_rect_bbox(user, m);
  const std::string out = redact(*doc, 0, {display}, forms);
  EXPECT_NE(out.find("-3600"), std::string::npos) << out;

  // A crop box moves display space's origin to the visible corner.
  auto cropped = pages_doc({TestPage{kFontResources, kLine, "[0 0 612 792] /CropBox [50 50 400 750]"}}, kFont);
  const RedactRect shifted{kOverSecret[0] - 50, kOverSecret[1] - 42, kOverSecret[2] - 50, kOverSecret[3] - 42};
  EXPECT_NE(redact(*cropped, 0, {shifted}, forms).find("-3600"), std::string::npos);
}

TEST(RedactPage, FormDrawnByThePageIsRewritten) {
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>", "q /Fm Do Q"}},
                       kFont + form_object(200, "", kLine));
  RewrittenFormMap forms;
  const std::string out = redact(*doc, 0, {kOverSecret}, forms);
  EXPECT_EQ(out, " q\n /Fm Do\n Q\n");
  ASSERT_EQ(forms.count(200), 1u);
  const std::string form(forms[200].begin(), forms[200].end());
  EXPECT_NE(form.find("-3600"), std::string::npos) << form;
}

TEST(RedactPage, NamesAFormDoesNotListAreLookedUpAroundIt) {
  // The outer form's own resources list no /XObject; renderers draw /In
  // from the page's resources all the same.
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Out 200 0 R /In 201 0 R >> >>", "/Out Do"}},
                       kFont + form_object(200, "/Resources << /Font << /F1 100 0 R >> >>", "/In Do") +
                           form_object(201, "/Resources << /Font << /F1 100 0 R >> >>", kLine));
  RewrittenFormMap forms;
  redact(*doc, 0, {kOverSecret}, forms);
  ASSERT_EQ(forms.count(201), 1u);
  const std::string inner(forms[201].begin(), forms[201].end());
  EXPECT_NE(inner.find("-3600"), std::string::npos) << inner;
}

TEST(RedactPage, FormThatDrawsItselfLosesTheGlyphsOfEveryLevel) {
  // Each level is drawn 20 points lower: level 3 shows the line at 640.
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>", "/Fm Do"}},
      kFont + form_object(200, "/Matrix [1 0 0 1 0 -20]", kLine + " /Fm Do"));
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  const RedactRect level3{kOverSecret[0], kOverSecret[1] + 60, kOverSecret[2], kOverSecret[3] + 60};
  redact(*doc, 0, {level3}, forms, &outcome);
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
  ASSERT_EQ(forms.count(200), 1u);
  const std::string form(forms[200].begin(), forms[200].end());
  EXPECT_NE(form.find("-3600"), std::string::npos) << form;
  EXPECT_EQ(outcome.forms_with_removals, (std::set<int>{200}));
  // A rectangle below every level the redaction follows removes nothing
  // and still ends.
  forms.clear();
  const RedactRect far{kOverSecret[0], kOverSecret[1] + 20 * 70, kOverSecret[2], kOverSecret[3] + 20 * 70};
  redact(*doc, 0, {far}, forms, &outcome);
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
}

TEST(RedactPage, FormThatDrawsItselfSeveralTimesStopsAtTheWorkLimit) {
  // Every level draws the form three times: the places queue up faster than
  // they are rewritten, and the work limit ends the page, on a worker thread
  // whose stack does not grow with the queue.
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>", "/Fm Do"},
       TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>", "q Q"}},
      kFont + form_object(200, "/Matrix [0.9 0 0 0.9 5 5]", kLine + " /Fm Do q 1 0 0 1 3 0 cm /Fm Do Q /Fm Do"));
  try {
    Zelvarn::redact_pages_content(doc, {{0, {kOverSecret}}, {1, {kOverSecret}}}, 2);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "redact_page_content failed: page 0 draws more form content than redaction allows");
  }
}

TEST(RedactPage, FormsNestedBeyondTheLoaderFailTheRedaction) {
  std::string objects = kFont;
  for (int level = 1; level <= 40; ++level) {
    const int number = 200 + level;
    objects += form_object(number, "/Resources << /Font << /F1 100 0 R >> /XObject << /N " + std::to_string(number + 1) + " 0 R >> >>",
                           "BT /F1 10 Tf 10 10 Td (x) Tj ET /N Do");
  }
  auto doc = pages_doc({TestPage{"<< /XObject << /N 201 0 R >> >>", "/N Do"}}, objects);
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  EXPECT_EQ(redact(*doc, 0, {{0, 0, 1, 1}}, forms, &outcome), "");
  EXPECT_EQ(outcome.failure, RedactFailure::kFormsTooDeep);
}

TEST(RedactPage, ArrayPastTheElementBudgetFailsThePage) {
  // Written back without the elements past the budget, the array would
  // lose content: the page fails with its own message instead.
  std::string big = "[";
  for (size_t i = 0; i < kMaxRedactArrayElements + 10; ++i) big += "0 ";
  big += "] pop ";
  auto doc = pages_doc({TestPage{kFontResources, big + kLine}, TestPage{kFontResources, "[0 0] pop " + kLine}}, kFont);
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  EXPECT_EQ(redact(*doc, 0, {kOverSecret}, forms, &outcome), "");
  EXPECT_EQ(outcome.failure, RedactFailure::kArrayTooLarge);
  try {
    Zelvarn::redact_pages_content(doc, {{0, {kOverSecret}}, {1, {kOverSecret}}}, 2);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "redact_page_content failed: page 0 holds a content array larger than redaction reads");
  }
  // A page of ordinary arrays is redacted as usual.
  EXPECT_EQ(page_text(*doc, 1), "Hello secret world");
  RewrittenFormMap none;
  EXPECT_NE(redact(*doc, 1, {kOverSecret}, none), "");
}

// Content with a "<<" that never closes, on the page or in a form it
// draws: the rewriter cannot read past it; or an inline image whose end
// moves with what is written after it. With no rectangle over the
// page's text, the page and its forms stay as they are; with one, the page
// fails with its own message.
TEST(RedactPage, ContentThatCannotBeReadToItsEnd) {
  const std::string resources = "<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>";
  const std::string unclosed = " << /A 1 << /B 2 >> ";
  const std::vector<std::pair<std::string, std::string>> pages = {
      {kLine + unclosed + "BT /F1 10 Tf 100 600 Td (After) Tj ET", ""},
      {kLine + " BT /F1 10 Tf 100 600 Td [(Af) <<(ter)] TJ ET", ""},
      {kLine + " /Fm Do", "BT /F1 10 Tf 100 600 Td (After) Tj ET" + unclosed},
      // Inline images whose decoder reads the content after them: hex data
      // without its ">" (a ">" written after the image would end it
      // there), Flate data with no "EI" after its end.
      {kLine + " BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 41 EI BT /F1 10 Tf 100 600 Td (After) Tj ET", ""},
      {kLine + " /Fm Do", "BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 41 EI BT /F1 10 Tf 100 600 Td (After) Tj ET"},
      {kLine + " BI /W 2 /H 1 /BPC 8 /CS /G /F /Fl ID " +
           zeltest::zlib_stored("a EI BT /F1 10 Tf 100 600 Td (After) Tj ET "), ""}};
  const RedactRect nowhere{500, 500, 600, 600};
  for (const auto& [content, form] : pages) {
    auto doc = pages_doc({TestPage{resources, content}}, kFont + form_object(200, "", form));
    const std::vector<uint8_t> original = doc->get_page_content(0);
    RewrittenFormMap forms{{7, {'q'}}};
    RedactPageOutcome outcome;
    const RedactMatrix m = matrix_of(*doc, 0);
    EXPECT_EQ(redact_page_content(*doc, 0, {nowhere}, forms, &m, &outcome), original) << content;
    EXPECT_EQ(outcome.failure, RedactFailure::kNone);
    EXPECT_EQ(forms, (RewrittenFormMap{{7, {'q'}}}));

    EXPECT_EQ(redact(*doc, 0, {nowhere, kOverSecret}, forms, &outcome), "");
    EXPECT_EQ(outcome.failure, RedactFailure::kUnreadableContent);
    try {
      Zelvarn::redact_pages_content(doc, {{0, {kOverSecret}}}, 1);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "redact_page_content failed: page 0 has content that cannot be read to its end (a dictionary "
                   "that never closes, or an inline image whose end depends on the content after it) under a "
                   "rectangle that covers text");
    }
    const Zelvarn::RedactedPages kept = Zelvarn::redact_pages_content(doc, {{0, {nowhere}}}, 1);
    EXPECT_EQ(kept.contents.at(0), original);
    EXPECT_TRUE(kept.forms.empty());
  }
}

TEST(RedactPage, FormsThatFanOutStopAtTheWorkLimit) {
  // Eight levels of forms, each drawing the next one sixteen times.
  std::string objects = kFont;
  for (int level = 1; level <= 8; ++level) {
    const int number = 200 + level;
    std::string content = "BT /F1 10 Tf 10 10 Td (x) Tj ET";
    if (level < 8) {
      for (int k = 0; k < 16; ++k) content += " /N Do";
    }
    objects += form_object(number, "/Resources << /Font << /F1 100 0 R >> /XObject << /N " + std::to_string(number + 1) + " 0 R >> >>",
                           content);
  }
  auto doc = pages_doc({TestPage{"<< /XObject << /N 201 0 R >> >>", "/N Do"}}, objects);
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  EXPECT_EQ(redact(*doc, 0, {{0, 0, 1, 1}}, forms, &outcome), "");
  EXPECT_EQ(outcome.failure, RedactFailure::kWorkLimit);
}

TEST(RedactPage, NamedPropertyListWithActualTextBecomesBMC) {
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R >> /Properties << /P0 300 0 R /OC1 301 0 R >> >>",
                "/Span /P0 BDC " + kLine + " EMC /OC /OC1 BDC " + kLine + " EMC"}},
      kFont + "300 0 obj\n<< /ActualText (Hello secret world) >>\nendobj\n"
              "301 0 obj\n<< /Type /OCG /Name (layer) >>\nendobj\n");
  RewrittenFormMap forms;
  const std::string out = redact(*doc, 0, {kOverSecret}, forms);
  EXPECT_NE(out.find(" /Span BMC\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" /OC /OC1 BDC\n"), std::string::npos) << out;
}

// ---- The driver: many pages on worker threads ----

namespace {

// Twelve pages of the line; pages 0, 3, 6 and 9 also draw a shared form
// whose own line sits 100 points lower.
std::shared_ptr<ZelPdfDocument> twelve_pages() {
  std::vector<TestPage> pages;
  for (int i = 0; i < 12; ++i) {
    TestPage page{"<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>", kLine};
    if (i % 3 == 0) page.content += " q 1 0 0 1 " + std::to_string(i * 10) + " -100 cm /Fm Do Q";
    pages.push_back(page);
  }
  return pages_doc(pages, kFont + form_object(200, "", "BT /F1 10 Tf 100 700 Td (abcdefghijklmnopqrstuvwxyz) Tj ET"));
}

}  // namespace

TEST(RedactPages, OneAndEightThreadsGiveTheSameBytes) {
  auto doc = twelve_pages();
  Zelvarn::PageRectsMap map;
  for (int i = 0; i < 12; ++i) {
    // Each page's rectangle covers "secret" and, where the page draws the
    // form, one letter of the form's line (which moves with the page).
    map[i] = {{kOverSecret[0], kOverSecret[1], kOverSecret[2], kOverSecret[3]},
              {100.f + i * 10 + 6.f * i + 1.f, 188.f, 100.f + i * 10 + 6.f * i + 5.f, 196.f}};
  }
  const Zelvarn::RedactedPages one = Zelvarn::redact_pages_content(doc, map, 1);
  const std::vector<uint8_t> bytes_one = Zelvarn::redacted_document_bytes(*doc, one);
  for (int round = 0; round < 3; ++round) {
    const Zelvarn::RedactedPages eight = Zelvarn::redact_pages_content(doc, map, 8);
    EXPECT_EQ(Zelvarn::redacted_document_bytes(*doc, eight), bytes_one);
  }
  // Each page that draws the shared form draws a copy that lost its own
  // letter; the form itself is not rewritten.
  EXPECT_EQ(one.forms.count(200), 0u);
  auto out = open_document_bytes(bytes_one);
  EXPECT_EQ(page_text(*out, 1), "Hello  world");
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  for (int page = 0; page < 12; page += 3) {
    const std::string text = page_text(*out, page);
    EXPECT_EQ(text.substr(0, 12), "Hello  world") << page;
    std::string expected = alphabet;
    expected.erase(static_cast<size_t>(page), 1);
    EXPECT_EQ(text.substr(12), expected) << page;
    ASSERT_EQ(one.edits.count(page), 1u);
    EXPECT_EQ(one.edits.at(page).copies.size(), 1u) << page;
  }
}
