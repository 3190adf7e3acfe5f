// Text insertion calls end to end on a font cache of the test's own: object
// numbering, the text read back, the font cache across calls (reuse, reload,
// no fonts, built-in folders), identical bytes on one thread and on eight,
// worker errors, the timing report and the early returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <limits>
#include <map>
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "page_results/page_text_results.h"
#include "insert_font_fixture.h"
#include "insert_text/font_embedding.h"
#include "insert_text/text_insertion.h"
#include "pdf_fixture.h"

using namespace Zelvarn;
using zeltest::as_text;
using zeltest::build_pdf;
using zeltest::to_bytes;
namespace fs = std::filesystem;

namespace {

// Page 0 (object 3, generation 2) shows "Old" in Helvetica and has inline
// resources; page 1 is turned by /Rotate 90 and has a resources object;
// pages 2 and 3 share the content array object 7, page 2 inherits the Pages
// node's resources and page 3 names a /Font dictionary object next to a
// "/FontX" key.
const char* kPages =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 2 R 5 0 R 6 0 R 8 0 R] /Count 4 /MediaBox [0 0 612 792]"
    " /Resources << /ProcSet [/PDF] >> >>\nendobj\n"
    "3 2 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 9 0 R >> >> >>\nendobj\n"
    "4 0 obj\n<< /Length # >>\nstream\nBT /F1 12 Tf 72 700 Td (Old) Tj ET\nendstream\nendobj\n"
    "5 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents [4 0 R] /Resources 10 0 R >>\nendobj\n"
    "6 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>\nendobj\n"
    "7 0 obj\n[4 0 R]\nendobj\n"
    "8 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << /FontX 12 0 R /Font 11 0 R >> >>\n"
    "endobj\n"
    "9 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
    "10 0 obj\n<< /Font << /F1 9 0 R >> >>\nendobj\n"
    "11 0 obj\n<< /F1 9 0 R >>\nendobj\n"
    "12 0 obj\n<< >>\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 13 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

// The fixture (or `source`, an edited copy of it) with object 3's
// cross-reference row carrying its generation.
std::string pages_pdf(const std::string& source = kPages) {
  std::string text = build_pdf(source);
  char row[32];
  std::snprintf(row, sizeof(row), "%010zu 00000 n", text.find("3 2 obj"));
  text.replace(text.find(row), std::string(row).size(), std::string(row).substr(0, 11) + "00002 n");
  return text;
}

// `count` pages without content, 612 x 792.
std::string blank_pages_pdf(int count) {
  std::string text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
  text += "2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
          " /MediaBox [0 0 612 792] >>\nendobj\n";
  for (int i = 0; i < count; ++i)
    text += std::to_string(3 + i) + " 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n";
  text += "xref\n#\ntrailer\n<< /Size " + std::to_string(3 + count) + " /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  return build_pdf(text);
}

// The default box lies well below the old text (baseline 700, display 92).
TextInsertRequest text_request(const std::string& text, float x0 = 72, float y0 = 200, float x1 = 400,
                               float y1 = 228) {
  TextInsertRequest r;
  r.text = text;
  r.x0 = x0;
  r.y0 = y0;
  r.x1 = x1;
  r.y1 = y1;
  return r;
}

// Object texts of the appended update, by number (the last one wins).
std::map<int, std::string> update_objects(const std::vector<uint8_t>& image, size_t original_size) {
  const std::string update = as_text(image).substr(original_size);
  std::map<int, std::string> objects;
  static const std::regex header(R"((?:^|\n)(\d+) (\d+) obj\n)");
  for (auto it = std::sregex_iterator(update.begin(), update.end(), header); it != std::sregex_iterator(); ++it) {
    const size_t start = static_cast<size_t>(it->position(0)) + (update[it->position(0)] == '\n' ? 1 : 0);
    const size_t end = update.find("endobj\n", start);
    objects[std::stoi((*it)[1])] = update.substr(start, end + 7 - start);
  }
  return objects;
}

std::string page_text(const std::vector<uint8_t>& image, int page) {
  return Zelvarn::page_plain_text(ZelExtract::open_document_bytes(image), page, false);
}

// A folder of its own holding copies of the given font files.
struct FontFolder {
  fs::path path;
  explicit FontFolder(const std::vector<std::string>& files) {
    static int made = 0;
    path = fs::temp_directory_path() /
           ("zelvarn_text_insertion_" + std::to_string(::getpid()) + "_" + std::to_string(++made));
    fs::create_directories(path);
    for (const std::string& file : files) fs::copy_file(file, path / fs::path(file).filename());
  }
  ~FontFolder() { fs::remove_all(path); }
  std::string str() const { return path.string(); }
};

class TextInsertion : public ::testing::Test {
 protected:
  std::string original = pages_pdf();
  std::shared_ptr<ZelExtract::ZelPdfDocument> doc = ZelExtract::open_document_bytes(to_bytes(original));
  std::unique_ptr<FontCache> cache = std::make_unique<FontCache>();
  std::vector<std::string> builtin;  // none unless a test adds some
  std::string out, err;

  std::vector<uint8_t> insert(ZelExtract::ZelPdfDocument* target, const TextRequestMap& requests,
                              const std::string& fonts_dir, int threads = 1, bool fit_spacing = false,
                              const InsertProgress& progress = {}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<uint8_t> image;
    try {
      image = run_text_insertion(*cache, builtin, target, requests, fonts_dir, progress, threads, fit_spacing);
    } catch (...) {
      out = testing::internal::GetCapturedStdout();
      err = testing::internal::GetCapturedStderr();
      throw;
    }
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return image;
  }
  std::vector<uint8_t> insert(const TextRequestMap& requests, const std::string& fonts_dir, int threads = 1) {
    return insert(doc.get(), requests, fonts_dir, threads);
  }
};

const std::regex kReport(
    "Text Insert Profiling:\n  Font Resolve: \\S+s\n  Font Subset : \\S+s\n  Pages Loop  : \\S+s\n"
    "  Dict Update : \\S+s\n  Save Increm : \\S+s\n");

}  // namespace

TEST_F(TextInsertion, FontsWrappersAndContentsAreNumberedInOrder) {
  FontFolder fonts({zeltest::kSmallTrueType, zeltest::kSmallCjkCff});
  const std::string cjk = "\xe4\xb8\x96\xe7\x95\x8c";  // "世界"
  const TextRequestMap requests{{0, {text_request("Tao")}}, {2, {text_request(cjk)}}, {3, {text_request("ay", 72, 300, 400, 328)}}};
  const std::vector<uint8_t> image = insert(requests, fonts.str());
  ASSERT_FALSE(image.empty());
  EXPECT_TRUE(std::regex_match(out, kReport)) << out;
  EXPECT_EQ(err, "");
  EXPECT_EQ(as_text(image).substr(0, original.size()), original);

  // Two fonts: 13 .. 22, wrappers 23 and 24, contents 25 .. 27 in page order.
  const std::map<int, std::string> objects = update_objects(image, original.size());
  for (const int type0 : {17, 22})
    EXPECT_NE(objects.at(type0).find("<< /Type /Font /Subtype /Type0 /BaseFont /"), std::string::npos);
  EXPECT_EQ(objects.at(23), "23 0 obj\n<< /Length 3 >>\nstream\n\nq\n\nendstream\nendobj\n");
  EXPECT_EQ(objects.at(24), "24 0 obj\n<< /Length 3 >>\nstream\n\nQ\n\nendstream\nendobj\n");
  for (const int content : {25, 26, 27})
    EXPECT_EQ(objects.at(content).rfind(std::to_string(content) + " 0 obj\n<< /Filter /FlateDecode /Length ", 0), 0u);
  EXPECT_EQ(objects.count(28), 0u);
  // Page 0 keeps its generation and lists the wrappers around its old content.
  EXPECT_NE(objects.at(3).find("3 2 obj\n"), std::string::npos);
  EXPECT_NE(objects.at(3).find("/Contents [ 23 0 R 4 0 R 24 0 R 25 0 R ]"), std::string::npos) << objects.at(3);
  // Pages 2 and 3 share the content array: it stays, each page gets a
  // wrapped copy with its own addition.
  EXPECT_EQ(objects.count(7), 0u);
  EXPECT_NE(objects.at(6).find("/Contents [ 23 0 R 4 0 R 24 0 R 26 0 R ]"), std::string::npos) << objects.at(6);
  EXPECT_NE(objects.at(8).find("/Contents [ 23 0 R 4 0 R 24 0 R 27 0 R ]"), std::string::npos) << objects.at(8);
  // Page 2 got the fonts through the Pages node, page 3 through object 11;
  // the "/FontX" key was not taken for "/Font".
  EXPECT_NE(objects.at(2).find("/ProcSet [/PDF]  /Font << /"), std::string::npos) << objects.at(2);
  EXPECT_NE(objects.at(11).find("/F1 9 0 R /"), std::string::npos) << objects.at(11);
  EXPECT_EQ(objects.at(8).find("/FontX 12 0 R /Font 11 0 R"), objects.at(8).find("/FontX"));

  EXPECT_EQ(page_text(image, 0), "Old\nTao");
  // Each page of the shared array shows only its own addition.
  EXPECT_EQ(page_text(image, 2), "Old\n" + cjk);
  // The row of page 0 carries generation 2.
  const std::string update = as_text(image).substr(original.size());
  char row[32];
  std::snprintf(row, sizeof(row), "%010zu 00002 n", original.size() + update.find("3 2 obj\n"));
  EXPECT_NE(update.find(row), std::string::npos);
  if (zeltest::qpdf_available()) {
    EXPECT_EQ(zeltest::qpdf_check(image), 0);
  }
}

TEST_F(TextInsertion, SameFolderAgainReusesTheLoadedFonts) {
  FontFolder fonts({zeltest::kSmallTrueType});
  const TextRequestMap requests{{0, {text_request("AVWa")}}, {1, {text_request("To")}}};
  const std::vector<uint8_t> first = insert(requests, fonts.str());
  ASSERT_FALSE(first.empty());
  // The folder is not read again: the second call works without its files.
  fs::remove(fs::path(fonts.str()) / "DejaVuSans-Small.ttf");
  EXPECT_EQ(insert(requests, fonts.str()), first);
  EXPECT_TRUE(std::regex_match(out, kReport)) << out;
}

// The message of what a call throws, or "" when it returns.
template <typename Call>
std::string refusal(Call&& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST_F(TextInsertion, AFolderWithoutFontsRefusesTextAndTheNextCallLoadsAgain) {
  FontFolder fonts({zeltest::kSmallTrueType});
  FontFolder empty({});
  const TextRequestMap requests{{0, {text_request("AVWa")}}};
  const std::vector<uint8_t> first = insert(requests, fonts.str());
  EXPECT_EQ(refusal([&] { insert(requests, empty.str()); }),
            "Cannot insert: no usable font in \"" + empty.str() + "\"");
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "No fonts found in user dir '" + empty.str() + "' and no built-in fonts available.\n");
  // Nothing to draw (no text, line breaks only, no size, a page outside the
  // document): nothing to refuse, and no result.
  for (const TextRequestMap& nothing :
       {TextRequestMap{{0, {text_request("")}}}, TextRequestMap{{0, {text_request("\r\n\n")}}},
        TextRequestMap{{0, {}}}, TextRequestMap{{9, {text_request("AVWa")}}}}) {
    EXPECT_TRUE(insert(nothing, empty.str()).empty());
    EXPECT_EQ(err, "No fonts found in user dir '" + empty.str() + "' and no built-in fonts available.\n");
  }
  TextInsertRequest no_size = text_request("AVWa");
  no_size.size = 0;
  EXPECT_TRUE(insert({{0, {no_size}}}, empty.str()).empty());
  EXPECT_EQ(insert(requests, fonts.str()), first);
  EXPECT_EQ(err, "");
}

TEST_F(TextInsertion, BuiltInFoldersAreTriedWhenTheCallGivesNone) {
  const TextRequestMap requests{{0, {text_request("AVWa")}}};
  EXPECT_EQ(refusal([&] { insert(requests, ""); }), "Cannot insert: no usable font in \"\"");
  EXPECT_EQ(err, "No fonts found in user dir '' and no built-in fonts available.\n");
  EXPECT_EQ(out, "");

  FontFolder first({}), second({zeltest::kSmallTrueType}), third({zeltest::kSmallCjkCff});
  builtin = {"/nonexistent/zelvarn/fonts", first.str(), second.str(), third.str()};
  const std::vector<uint8_t> image = insert(requests, "");
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(page_text(image, 0), "Old\nAVWa");
  // Only the first folder that gave a font was loaded.
  const std::string text = as_text(image);
  EXPECT_NE(text.find("+DejaVuSans"), std::string::npos);
  EXPECT_EQ(text.find("+NotoSansCJK"), std::string::npos);
}

TEST_F(TextInsertion, OneThreadAndEightGiveTheSameBytes) {
  const std::string blank = blank_pages_pdf(24);
  auto many = ZelExtract::open_document_bytes(to_bytes(blank));
  FontFolder fonts({zeltest::kSmallTrueType, zeltest::kSmallCjkCff});
  TextRequestMap requests;
  for (int page = 0; page < 24; ++page)
    requests[page] = {text_request(page % 3 ? "AVTWaoy" : "ao \xe4\xb8\x96"), text_request("oy", 72, 300, 300, 330)};
  std::vector<std::pair<int, int>> calls;
  std::mutex calls_lock;
  const InsertProgress progress = [&](int done, int count) {
    std::lock_guard<std::mutex> lock(calls_lock);
    calls.emplace_back(done, count);
  };
  const std::vector<uint8_t> one = insert(many.get(), requests, fonts.str(), 1, false, progress);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(calls.size(), 24u);
  EXPECT_EQ(calls.back(), std::make_pair(24, 24));
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(insert(many.get(), requests, fonts.str(), 8), one);
    EXPECT_EQ(insert(many.get(), requests, fonts.str(), 0), one);
  }
  EXPECT_EQ(page_text(one, 13), "AVTWaoy\noy");
  if (zeltest::qpdf_available()) {
    EXPECT_EQ(zeltest::qpdf_check(one), 0);
  }
}

TEST_F(TextInsertion, AnErrorOnAWorkerFailsTheCallAndLeavesTheCacheUsable) {
  FontFolder fonts({zeltest::kSmallTrueType});
  std::string text = pages_pdf();
  text.replace(text.find("/Resources 10 0 R"), 17, "/Resources 99999999999 0 R");
  auto damaged = ZelExtract::open_document_bytes(to_bytes(text));
  TextRequestMap requests;
  for (int page = 0; page < 4; ++page) requests[page] = {text_request("AVWa")};
  for (const int threads : {1, 8}) {
    try {
      insert(damaged.get(), requests, fonts.str(), threads);
      ADD_FAILURE() << threads;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Cannot insert: the value of /Resources in object 5 is not an object number");
    }
    EXPECT_EQ(out, "");
  }
  // The cache is left as a clean load: the next call gives what a fresh
  // cache gives.
  const std::vector<uint8_t> after = insert(requests, fonts.str());
  cache = std::make_unique<FontCache>();
  EXPECT_EQ(insert(requests, fonts.str()), after);
}

TEST_F(TextInsertion, EarlyReturnsPrintNothing) {
  FontFolder fonts({zeltest::kSmallTrueType});
  EXPECT_TRUE(insert(nullptr, {{0, {text_request("a")}}}, fonts.str()).empty());
  EXPECT_TRUE(insert({}, fonts.str()).empty());
  EXPECT_EQ(out + err, "");
  EXPECT_TRUE(insert_text_to_pages(nullptr, {{0, {text_request("a")}}}, fonts.str(), {}, 1).empty());
}

TEST_F(TextInsertion, EncryptedDocumentIsRefused) {
  FontFolder fonts({zeltest::kSmallTrueType});
  std::string text = pages_pdf();
  text.replace(text.find("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt 12 0 R");
  auto encrypted = ZelExtract::open_document_bytes(to_bytes(text));
  ASSERT_TRUE(encrypted->encrypted);
  try {
    insert(encrypted.get(), {{0, {text_request("a")}}}, fonts.str());
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot insert into an encrypted document");
  }
}

TEST_F(TextInsertion, PagesOutsideTheDocumentStillEmbedTheirFonts) {
  FontFolder fonts({zeltest::kSmallTrueType});
  const TextRequestMap requests{{0, {text_request("")}}, {9, {text_request("Wa")}}};
  const std::vector<uint8_t> image = insert(requests, fonts.str());
  const std::map<int, std::string> objects = update_objects(image, original.size());
  // One font (13 .. 17), the wrappers, one content object for page 0 only.
  EXPECT_NE(objects.at(17).find("/Subtype /Type0"), std::string::npos);
  EXPECT_EQ(objects.count(20), 1u);
  EXPECT_EQ(objects.count(21), 0u);
  EXPECT_EQ(page_text(image, 0), "Old");
  const std::string content = as_text(ZelExtract::open_document_bytes(image)->get_object(20).stream_data);
  EXPECT_EQ(zeltest::zlib_inflate(content), "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nQ\n");
}

TEST_F(TextInsertion, BoxesGivenTheOtherWayRoundNameTheSameBox) {
  FontFolder fonts({zeltest::kSmallTrueType});
  const std::vector<uint8_t> ordered = insert({{0, {text_request("AVWa", 72, 200, 400, 228)}}}, fonts.str());
  for (const TextInsertRequest& reversed :
       {text_request("AVWa", 400, 200, 72, 228), text_request("AVWa", 72, 228, 400, 200),
        text_request("AVWa", 400, 228, 72, 200)}) {
    EXPECT_EQ(insert({{0, {reversed}}}, fonts.str()), ordered);
  }
  EXPECT_EQ(page_text(ordered, 0), "Old\nAVWa");
}

TEST_F(TextInsertion, BoxesAndSizesThatDrawNothingAreRefused) {
  FontFolder fonts({zeltest::kSmallTrueType});
  TextInsertRequest huge = text_request("AVWa");
  huge.size = std::numeric_limits<float>::infinity();
  TextInsertRequest not_a_number = text_request("AVWa");
  not_a_number.size = std::nanf("");
  const struct {
    TextInsertRequest request;
    const char* message;
  } cases[] = {
      {text_request("AV", 72, 200, 72, 228), "the rectangle of page 1, item 1 has no width (x0 and x1 are both 72)"},
      {text_request("AV", 72, 80, 300, 80), "the rectangle of page 1, item 1 has no height (y0 and y1 are both 80)"},
      {text_request("", 72, 80, 300, 80), "the rectangle of page 1, item 1 has no height (y0 and y1 are both 80)"},
      {huge, "the size of page 1, item 1 is beyond what a float holds (3.4e+38)"},
      {not_a_number, "the size of page 1, item 1 is not a number"},
  };
  for (const auto& c : cases) {
    const TextRequestMap requests{{0, {text_request("fine")}}, {1, {text_request("fine"), c.request}}};
    EXPECT_EQ(refusal([&] { insert(requests, fonts.str()); }), std::string("Cannot insert: ") + c.message);
    EXPECT_EQ(out, "");
    // On a page outside the document the item is skipped, as always.
    EXPECT_FALSE(insert({{0, {text_request("fine")}}, {9, {c.request}}}, fonts.str()).empty());
  }
}

TEST_F(TextInsertion, SubsetCffAndWholeTrueTypeReadBack) {
  const struct {
    std::string font;
    std::string text;
    const char* program;
  } cases[] = {
      {zeltest::kNimbusSansRegularOtf, "Hello, World 42", "/Subtype /OpenType"},
      {zeltest::kDejaVuSansFull, "Grüße, naïve café", "/Length1 "},
  };
  for (const auto& c : cases) {
    FontFolder fonts({c.font});
    const std::vector<uint8_t> image = insert({{0, {text_request(c.text)}}}, fonts.str());
    EXPECT_EQ(page_text(image, 0), "Old\n" + c.text) << c.font;
    EXPECT_NE(update_objects(image, original.size()).at(13).find(c.program), std::string::npos) << c.font;
    if (zeltest::qpdf_available()) {
      EXPECT_EQ(zeltest::qpdf_check(image), 0);
    }
  }
}

TEST_F(TextInsertion, PageContentIsByteExact) {
  FontFolder fonts({zeltest::kSmallTrueType});
  TextInsertRequest request = text_request("ao");
  request.r = 255;
  const std::vector<uint8_t> image = insert({{0, {request}}}, fonts.str());
  auto reopened = ZelExtract::open_document_bytes(image);
  // One font (13 .. 17), wrappers 18 and 19, the content 20. The baseline is
  // 200 + (28 - 12) / 2 + 12 * 1901 / 2048 = 219.139 in display space.
  // The font's name: the tag of glyphs 8 and 9 and first object 13.
  const std::string name = "/" + subset_tag({{8, {}}, {9, {}}}, 13, 0) + "+DejaVuSans";
  EXPECT_EQ(zeltest::zlib_inflate(as_text(reopened->get_object(20).stream_data)),
            "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nBT\n1.000 0.000 0.000 rg\n" + name + " 12.000 Tf\n"
            "1.0000 0 0.0000 1 72.000 572.861 Tm\n<0008> Tj\n1.0000 0 0.0000 1 79.354 572.861 Tm\n<0009> Tj\n"
            "ET\nQ\n");
  EXPECT_NE(as_text(image).find(name + " 17 0 R "), std::string::npos);
}

// The keys of every dictionary in `text` whose values are all references,
// each given twice.
std::vector<std::string> repeated_reference_keys(const std::string& text) {
  std::vector<std::string> repeated;
  static const std::regex dict(R"(<<([^<>]*)>>)");
  static const std::regex entry(R"((/[^\s/<>\[\]()]+)\s*\d+\s+\d+\s+R)");
  for (auto d = std::sregex_iterator(text.begin(), text.end(), dict); d != std::sregex_iterator(); ++d) {
    const std::string body = (*d)[1];
    std::set<std::string> seen;
    for (auto e = std::sregex_iterator(body.begin(), body.end(), entry); e != std::sregex_iterator(); ++e)
      if (!seen.insert((*e)[1]).second) repeated.push_back((*e)[1]);
  }
  return repeated;
}

// Text inserted into a result of an earlier insertion: every page of the
// fixture keeps its fonts somewhere else (inline, a resources object, the
// Pages node, a /Font object), and every page already names the first call's
// fonts. The second call's fonts take other names; no key is written twice.
TEST_F(TextInsertion, InsertingAgainKeepsTheEarlierFontsAndTheirText) {
  FontFolder fonts({zeltest::kNimbusSansRegularOtf});
  TextRequestMap first_requests;
  for (int page = 0; page < 4; ++page) first_requests[page] = {text_request("First ABC")};
  const std::vector<uint8_t> first = insert(first_requests, fonts.str());
  ASSERT_FALSE(first.empty());
  auto reopened = ZelExtract::open_document_bytes(first);
  TextRequestMap second_requests;
  for (int page = 0; page < 4; ++page) second_requests[page] = {text_request("Second xyz", 72, 300, 400, 328)};
  const std::vector<uint8_t> second = insert(reopened.get(), second_requests, fonts.str());
  ASSERT_FALSE(second.empty());
  // (Page 3 is not read back: our extraction takes its "/FontX" entry for
  // its fonts, after one insertion as after two.)
  for (int page = 0; page < 3; ++page) {
    // Page 1 is turned by /Rotate 90: its lines come in another order.
    std::vector<std::string> lines;
    std::istringstream text(page_text(second, page));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"First ABC", "Old", "Second xyz"})) << page;
  }
  EXPECT_EQ(repeated_reference_keys(as_text(second)), std::vector<std::string>{});
  // Two names, the first call's and the second's.
  auto names_in = [](const std::string& text) {
    static const std::regex key(R"(/([A-Z]{6}\+NimbusSans-Regular) \d+ 0 R)");
    std::set<std::string> names;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), key); m != std::sregex_iterator(); ++m)
      names.insert((*m)[1]);
    return names;
  };
  const std::set<std::string> first_names = names_in(as_text(first));
  std::set<std::string> second_names = names_in(as_text(second));
  ASSERT_EQ(first_names.size(), 1u);
  ASSERT_EQ(second_names.size(), 2u);
  second_names.erase(*first_names.begin());
  ASSERT_EQ(second_names.size(), 1u);
  // Page 3's font dictionary object holds both, once each.
  EXPECT_EQ(update_objects(second, as_text(first).size()).at(11),
            "11 0 obj\n<< /F1 9 0 R /" + *first_names.begin() + " 17 0 R /" + *second_names.begin() +
                " 28 0 R >>\nendobj\n");
  if (zeltest::qpdf_available()) {
    EXPECT_EQ(zeltest::qpdf_check(second), 0);
  }
}

// The name the call would give its font is already a key of the page's
// /Font dictionary (as written, or with an escape): the font takes the next
// attempt's name, and the existing entry stays the only one of its key.
TEST_F(TextInsertion, ANameAlreadyInTheFontDictionaryIsNotTaken) {
  FontFolder fonts({zeltest::kSmallTrueType});
  // "ao" shapes glyphs 8 and 9; the first object number is 13.
  const std::string taken = subset_tag({{8, {}}, {9, {}}}, 13, 0) + "+DejaVuSans";
  const std::string next = subset_tag({{8, {}}, {9, {}}}, 13, 1) + "+DejaVuSans";
  for (const std::string& written : {taken, taken.substr(0, 6) + "#2B" + taken.substr(7)}) {
    std::string source = kPages;
    const std::string fonts_of_page = "/Font << /F1 9 0 R >>";
    source.replace(source.find(fonts_of_page), fonts_of_page.size(), "/Font << /F1 9 0 R /" + written + " 9 0 R >>");
    const std::string text = pages_pdf(source);
    auto taken_doc = ZelExtract::open_document_bytes(to_bytes(text));
    const std::vector<uint8_t> image = insert(taken_doc.get(), {{0, {text_request("ao")}}}, fonts.str());
    ASSERT_FALSE(image.empty()) << written;
    const std::map<int, std::string> objects = update_objects(image, text.size());
    EXPECT_NE(objects.at(3).find("/F1 9 0 R /" + written + " 9 0 R /" + next + " 17 0 R >>"), std::string::npos)
        << objects.at(3);
    EXPECT_NE(zeltest::zlib_inflate(as_text(ZelExtract::open_document_bytes(image)->get_object(20).stream_data))
                  .find("/" + next + " 12.000 Tf\n"),
              std::string::npos);
    EXPECT_EQ(page_text(image, 0), "Old\nao");
  }
}
