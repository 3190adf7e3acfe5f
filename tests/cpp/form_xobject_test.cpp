// Form XObjects: the page's forms map and its caches, nested forms, and
// forms drawn by the interpreter.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "content/content_interpreter.h"
#include "content/form_xobject.h"
#include "content/page_text.h"
#include "content_fixture.h"

using namespace ZelExtract;
using zeltest::chars_text;
using zeltest::form_object;
using zeltest::page_chars;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

const char* kFonts =
    "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
    "101 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";

std::string real_text(ZelPdfDocument& doc, int page) {
  std::vector<ZelTextChar> chars;
  for (const ZelTextChar& ch : page_chars(doc, page)) {
    if (!ch.synthetic) chars.push_back(ch);
  }
  return chars_text(chars);
}

}  // namespace

TEST(PageForms, OnlyFormsOfTheXObjectDictionary) {
  auto doc = pages_doc(
      {TestPage{"<< /XObject << /Fm0 200 0 R /Im0 201 0 R /Gone 299 0 R /Empty 202 0 R >> >>", ""}},
      form_object(200, "", "BT (f) Tj ET") +
          "201 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Length # >>\nstream\nx\n"
          "endstream\nendobj\n" +
          "202 0 obj\n<< /Type /XObject /Subtype /Form /Length 0 >>\nstream\nendstream\nendobj\n");
  const ZelFormXObjectMapPtr forms = doc->get_page_form_xobjects(0);
  ASSERT_TRUE(forms);
  EXPECT_EQ(forms->size(), 1u);
  ASSERT_EQ(forms->count("Fm0"), 1u);
  const ZelFormXObject& form = forms->at("Fm0");
  EXPECT_EQ(form.object_number, 200);
  EXPECT_EQ(zeltest::as_text(*form.content), "BT (f) Tj ET");
  EXPECT_EQ(form.matrix, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
  ASSERT_TRUE(form.tables);
  EXPECT_TRUE(form.tables->w2.empty());
}

TEST(PageForms, MatrixAndContent) {
  auto doc = pages_doc(
      {TestPage{"<< /XObject << /A 200 0 R /B 201 0 R /C 202 0 R /D 203 0 R >> >>", ""}},
      form_object(200, "/Matrix [2 0 0 2 10 10]", "a") + form_object(201, "/Matrix [2 0 0 2 10]", "b") +
          form_object(202, "/Matrix 204 0 R", "c") +
          // Not zlib data: decoding gives nothing, so the raw bytes are the content.
          form_object(203, "/Filter /FlateDecode", "raw bytes") +
          "204 0 obj\n[0.5 0 0 0.5 1 2]\nendobj\n");
  const ZelFormXObjectMapPtr forms = doc->get_page_form_xobjects(0);
  ASSERT_EQ(forms->size(), 4u);
  EXPECT_EQ(forms->at("A").matrix, (std::array<float, 6>{2, 0, 0, 2, 10, 10}));
  EXPECT_EQ(forms->at("B").matrix, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(forms->at("C").matrix, (std::array<float, 6>{0.5f, 0, 0, 0.5f, 1, 2}));
  EXPECT_EQ(zeltest::as_text(*forms->at("D").content), "raw bytes");
  // The content is shared through the document's cache.
  EXPECT_EQ(doc->form_content_cache.at(203), forms->at("D").content);
}

TEST(PageForms, CachedPerPageAndPerResources) {
  const std::string shared = "300 0 R";
  auto doc = pages_doc({TestPage{shared, ""}, TestPage{shared, ""}, TestPage{"<< /XObject << /F 200 0 R >> /ProcSet [/PDF] >>", ""}},
                       "300 0 obj\n<< /XObject << /F 200 0 R >> >>\nendobj\n" + form_object(200, "", "x"));
  const ZelFormXObjectMapPtr first = doc->get_page_form_xobjects(0);
  EXPECT_EQ(doc->get_page_form_xobjects(0), first);
  EXPECT_EQ(doc->get_page_form_xobjects(1), first);  // same resources object
  const ZelFormXObjectMapPtr third = doc->get_page_form_xobjects(2);
  EXPECT_NE(third, first);
  // One form object, one decoded content.
  EXPECT_EQ(third->at("F").content, first->at("F").content);
  for (int index : {-1, 3}) {
    ASSERT_TRUE(doc->get_page_form_xobjects(index));
    EXPECT_TRUE(doc->get_page_form_xobjects(index)->empty());
  }
}

TEST(PageForms, FontsAndColourSpacesInsideForms) {
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R /F2 100 0 R >> /ColorSpace << /CS0 /DeviceRGB >> "
                "/XObject << /Plain 200 0 R /Own 201 0 R >> >>",
                ""}},
      std::string(kFonts) + form_object(200, "", "p") +
          form_object(201, "/Resources << /Font << /F1 101 0 R >> /ColorSpace << /CS1 /DeviceCMYK >> "
                          "/XObject << /Inner 202 0 R >> >>",
                      "o") +
          form_object(202, "", "i"));
  const ZelFormXObjectMapPtr forms = doc->get_page_form_xobjects(0);
  // Without resources a form sees the page's fonts and colour spaces.
  const ZelFormTables& plain = *forms->at("Plain").tables;
  EXPECT_EQ(plain.vertical_metrics.at("F1").base_font, "Helvetica");
  EXPECT_EQ(plain.color_spaces.at("CS0").kind, kColorSpaceRGB);
  EXPECT_TRUE(plain.w2.empty());
  // Its own F1 replaces the page's inside the form and its nested forms; F2 stays.
  const ZelFormXObject& own_form = forms->at("Own");
  const ZelFormTables& own = *own_form.tables;
  EXPECT_EQ(own.vertical_metrics.at("F1").base_font, "Courier");
  EXPECT_EQ(own.vertical_metrics.at("F2").base_font, "Helvetica");
  EXPECT_EQ(own.color_spaces.at("CS1").kind, kColorSpaceCMYK);
  EXPECT_EQ(own.color_spaces.at("CS0").kind, kColorSpaceRGB);
  const ZelFormXObject* inner = form_nested_xobject(own_form, "Inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->tables->vertical_metrics.at("F1").base_font, "Courier");
  // Without resources of its own inside a form, it shares the form's tables.
  EXPECT_EQ(inner->tables, own_form.tables);
  // The page's own tables are untouched.
  EXPECT_EQ(doc->get_page_font_vertical_metrics(0).at("F1").base_font, "Helvetica");
}

TEST(PageForms, CyclicFormsAreNotLoadedBelowThemselves) {
  auto doc = pages_doc({TestPage{"<< /XObject << /A 200 0 R >> >>", "/A Do"}},
                       form_object(200, "/Resources << /XObject << /B 201 0 R >> >>", "BT 10 10 Td (a) Tj ET /B Do") +
                           form_object(201, "/Resources << /XObject << /A 200 0 R /B 201 0 R >> >>",
                                       "BT 20 10 Td (b) Tj ET /A Do /B Do"));
  const ZelFormXObjectMapPtr forms = doc->get_page_form_xobjects(0);
  const ZelFormXObjectMapPtr below_a = form_nested_xobjects(forms->at("A"));
  ASSERT_EQ(below_a->count("B"), 1u);
  const ZelFormXObjectMapPtr below_b = form_nested_xobjects(below_a->at("B"));
  EXPECT_TRUE(below_b->empty());  // neither A nor B again
  EXPECT_EQ(form_nested_xobject(below_a->at("B"), "A"), nullptr);
  // Asked again, the same nested map and records come back.
  EXPECT_EQ(form_nested_xobjects(forms->at("A")), below_a);
  EXPECT_EQ(form_nested_xobject(forms->at("A"), "B"), form_nested_xobject(forms->at("A"), "B"));
  EXPECT_EQ(form_nested_xobject(forms->at("A"), "Nope"), nullptr);
  EXPECT_EQ(real_text(*doc, 0), "ab");
}

TEST(FormDrawing, FormsPlaceTheirTextWithTheirMatrix) {
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>",
                "BT /F1 10 Tf 10 700 Td (p) Tj ET 1 0 0 rg 3 Tr q 1 0 0 1 100 100 cm /Fm Do Q /Missing Do"}},
      std::string(kFonts) + form_object(200, "/Matrix [2 0 0 2 0 0]", "BT /F1 5 Tf 10 10 Td (f) Tj ET"));
  const auto chars = page_chars(*doc, 0);
  ASSERT_EQ(chars_text(chars), "pf");
  const ZelTextChar& f = chars[1];
  EXPECT_FLOAT_EQ(f.origin[0], 120.f);
  EXPECT_FLOAT_EQ(f.origin[1], 120.f);
  EXPECT_FLOAT_EQ(f.size, 10.f);
  EXPECT_EQ(*f.font, "Helvetica");
  // Colour comes in from the page; the text state does not.
  EXPECT_EQ(f.color, 0xFF0000);
}

TEST(FormDrawing, PageClipReachesIntoForms) {
  auto doc = pages_doc(
      {TestPage{"<< /XObject << /Fm 200 0 R >> >>", "0 0 100 100 re W n /Fm Do"}},
      form_object(200, "", "BT 10 10 Td (in) Tj 200 0 Td (out) Tj ET"));
  EXPECT_EQ(real_text(*doc, 0), "in");
}

TEST(FormDrawing, NestingDeeperThan32IsNotRead) {
  // Forms 1..40, each showing its letter pair and drawing the next.
  std::string objects;
  for (int level = 1; level <= 40; ++level) {
    const int number = 200 + level;
    const std::string next = "/Resources << /XObject << /N " + std::to_string(number + 1) + " 0 R >> >>";
    objects += form_object(number, next,
                           "BT 10 " + std::to_string(800 - 18 * level) + " Td (" +
                               std::string(1, static_cast<char>('A' + (level - 1) % 26)) + ") Tj ET /N Do");
  }
  auto doc = pages_doc({TestPage{"<< /XObject << /N 201 0 R >> >>", "/N Do", "[0 0 612 900]"}}, objects);
  std::string expected;
  for (int level = 1; level <= 32; ++level) expected += static_cast<char>('A' + (level - 1) % 26);
  std::string text;
  for (const ZelTextChar& ch : page_chars(*doc, 0)) text += static_cast<char>(ch.cp);
  EXPECT_EQ(text, expected);
  // The loader stops at the same depth: the 32nd form has no nested forms.
  ZelFormXObjectMapPtr level = doc->get_page_form_xobjects(0);
  for (int depth = 1; depth < 32; ++depth) {
    ASSERT_EQ(level->size(), 1u) << depth;
    level = form_nested_xobjects(level->begin()->second);
  }
  EXPECT_EQ(level->size(), 1u);
  EXPECT_TRUE(form_nested_xobjects(level->begin()->second)->empty());
}

TEST(FormDrawing, EachDrawStartsWithNoSavedStates) {
  // The form saves states scaled by 5 and 10 and never restores them, and
  // begins with a "Q": each draw starts with nothing saved, so that "Q"
  // restores nothing, and the second copy of its text stands 50 points above
  // the first rather than where a state kept from the first draw would put it.
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>", "/Fm Do 1 0 0 1 0 50 cm /Fm Do"}},
      std::string(kFonts) +
          form_object(200, "/Resources << /Font << /F1 100 0 R >> >>",
                      "Q BT /F1 10 Tf 100 100 Td (x) Tj ET 5 0 0 5 0 0 cm q 2 0 0 2 0 0 cm q"));
  std::vector<ZelTextChar> xs;
  for (const ZelTextChar& ch : page_chars(*doc, 0))
    if (!ch.synthetic) xs.push_back(ch);
  ASSERT_EQ(xs.size(), 2u);
  for (size_t i = 0; i < xs.size(); ++i) {
    EXPECT_FLOAT_EQ(xs[i].origin[0], 100.f) << i;
    EXPECT_FLOAT_EQ(xs[i].origin[1], 100.f + 50.f * static_cast<float>(i)) << i;
    EXPECT_FLOAT_EQ(xs[i].size, 10.f) << i;
  }
}

TEST(FormDrawing, SharedByTwoPages) {
  auto doc = pages_doc({TestPage{"300 0 R", "/Fm Do"}, TestPage{"300 0 R", "q 1 0 0 1 50 0 cm /Fm Do Q"}},
                       "300 0 obj\n<< /XObject << /Fm 200 0 R >> >>\nendobj\n" +
                           form_object(200, "", "BT 10 10 Td (shared) Tj ET"));
  EXPECT_EQ(real_text(*doc, 0), "shared");
  const auto second = page_chars(*doc, 1);
  ASSERT_FALSE(second.empty());
  EXPECT_FLOAT_EQ(second[0].origin[0], 60.f);
}

TEST(FormDrawing, TwentySiblingFormsWithoutResources) {
  // Every form inherits the page's resources, which list all twenty, and
  // draws all its siblings: loading every path up front would never end.
  std::string xobjects;
  std::string objects;
  std::string draw_all;
  for (int i = 0; i < 20; ++i) draw_all += "/S" + std::to_string(i) + " Do ";
  for (int i = 0; i < 20; ++i) {
    xobjects += "/S" + std::to_string(i) + " " + std::to_string(200 + i) + " 0 R ";
    objects += form_object(200 + i, "",
                           "BT 10 " + std::to_string(700 - 20 * i) + " Td (" +
                               std::string(1, static_cast<char>('a' + i)) + ") Tj ET " + draw_all);
  }
  auto doc = pages_doc({TestPage{"<< /XObject << " + xobjects + ">> >>", draw_all}}, objects);
  const std::string text = real_text(*doc, 0);
  EXPECT_EQ(text, "abcdefghijklmnopqrst");
  const ZelFormXObjectMapPtr forms = doc->get_page_form_xobjects(0);
  ASSERT_EQ(forms->size(), 20u);
  // A form's nested map holds its nineteen siblings, not itself.
  const ZelFormXObjectMapPtr nested = form_nested_xobjects(forms->at("S3"));
  EXPECT_EQ(nested->size(), 19u);
  EXPECT_EQ(nested->count("S3"), 0u);
}

TEST(FormDrawing, RepeatedChildrenStayWithinTheBudget) {
  // Each level draws the next one twice: 2^31 invocations without a bound.
  std::string objects;
  for (int level = 1; level <= 31; ++level) {
    const int number = 200 + level;
    objects += form_object(number,
                           "/Resources << /XObject << /N " + std::to_string(number + 1) + " 0 R >> >>",
                           "BT 10 10 Td (x) Tj ET /N Do /N Do");
  }
  objects += form_object(232, "", "BT 10 10 Td (x) Tj ET");
  auto doc = pages_doc({TestPage{"<< /XObject << /N 201 0 R >> >>", "/N Do BT 300 300 Td (end) Tj ET"}},
                       objects);
  const std::string text = real_text(*doc, 0);
  // Every copy of x sits at one place: one survives; the page's own text follows.
  EXPECT_EQ(text, "xend");
}

TEST(FormDrawing, PagesInParallelShareTheCaches) {
  std::vector<TestPage> pages;
  for (int i = 0; i < 8; ++i) {
    pages.push_back(TestPage{"<< /XObject << /A 200 0 R /B 201 0 R >> >>", "/A Do /B Do"});
  }
  auto doc = pages_doc(pages, form_object(200, "/Resources << /XObject << /C 202 0 R >> >>",
                                          "BT 10 10 Td (a) Tj ET /C Do") +
                                  form_object(201, "", "BT 10 30 Td (b) Tj ET /A Do") +
                                  form_object(202, "", "BT 10 50 Td (c) Tj ET"));
  std::vector<std::string> texts(pages.size());
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (size_t i = 0; i < pages.size(); ++i) {
    workers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      texts[i] = real_text(*doc, static_cast<int>(i));
    });
  }
  go.store(true);
  for (auto& worker : workers) worker.join();
  for (const std::string& text : texts) EXPECT_EQ(text, texts[0]);
  EXPECT_FALSE(texts[0].empty());
  EXPECT_EQ(doc->resources_forms_cache.size(), 1u);
}

TEST(FormDrawing, FormContentBytesStayWithinTheBudget) {
  // A form of a little over 8 MiB of content (mostly a comment) drawn ten
  // times, each copy at its own place: only as many copies as fit in the
  // page's budget of form content are read. Compressed, such a form takes a
  // few kilobytes, and a parent drawing it a hundred times per level
  // multiplies the work without end.
  const std::string big_form =
      "BT /F1 10 Tf 0 0 Td (x) Tj ET\n%" + std::string(size_t{8} << 20, 'a') + "\n";
  std::string draws;
  for (int i = 0; i < 10; ++i) draws += "q 1 0 0 1 0 " + std::to_string(20 * i) + " cm /C Do Q ";
  const std::string objects =
      std::string(kFonts) +
      form_object(200, "/Resources << /Font << /F1 100 0 R >> /XObject << /C 201 0 R >> >>", draws) +
      form_object(201, "", big_form);
  auto doc = pages_doc({TestPage{"<< /XObject << /B 200 0 R >> >>", "/B Do"}}, objects);
  const size_t fitting = kMaxFormContentBytesPerPage / big_form.size();
  ASSERT_LT(fitting, 10u);
  EXPECT_EQ(real_text(*doc, 0), std::string(fitting, 'x'));
}
