// A page's content as redaction reads it (each listing of a stream drawn, as
// renderers draw it) and what happens to a page with a content stream the
// engine cannot decode: left as it is, or refused when a rectangle lies on it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "deflate_fixture.h"
#include "page_results/display_space.h"
#include "pdf/resource_limits.h"
#include "redact/rewrite/drawn_page_content.h"
#include "redact/redact_page.h"
#include "redact/redact_pages.h"

using namespace ZelExtract;
using zeltest::as_text;

namespace {

// Compresses at level 9 into a buffer of compressBound bytes; compress2 writes the compressed
// length back into size, and the buffer is cut to it.
std::string zlib_text(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// A generation-0 stream object whose dictionary holds the given entries and then /Length. A
// newline follows the data before endstream.
std::string stream_object(int number, const std::string& dict, const std::string& data) {
  return std::to_string(number) + " 0 obj\n<< " + dict + " /Length # >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// Courier 10 at x 100: each glyph 6 wide. The line is drawn, then the page
// moves 100 down, so a stream listed twice draws it at 700 and then at 600.
const std::string kLine = "BT /F1 10 Tf 100 700 Td (Hello secret world) Tj ET 1 0 0 1 0 -100 cm";
// "Hello " is 6 glyphs of 6, so "secret" spans x 136 to 172 and the rectangle at 137..171 lies
// inside it. Baseline 700 is display y 92 on a 792-high page, inside 88..96.
const RedactRect kOverFirstSecret{137.f, 88.f, 171.f, 96.f};  // display space, baseline 700
// x 700 lies past the 612-wide page, so the rectangle touches nothing.
const RedactRect kOffThePage{700.f, 900.f, 720.f, 920.f};
// The rectangle lies on the page near its top-left corner, where no text is drawn.
const RedactRect kOnTheEmptyPage{10.f, 10.f, 20.f, 20.f};

// The pages, in order, with what their /Contents names.
const char* const kContents[] = {
    "[20 0 R 21 0 R 21 0 R]",  // 0: one stream listed twice
    "[20 0 R 22 0 R]",         // 1: a filter without a decoder
    "23 0 R",                  // 2: Flate data past the inflate budget
    "[20 0 R 24 0 R]",         // 3: a /Filter given by reference
    "[25 0 R 22 0 R]",         // 4: ASCII85 that does not decode, before an unknown filter
    "21 0 R",                  // 5: the line alone
};

// Page i is object 10 + i, and every page uses the Courier font object 100. Streams 20 to 25 and
// the filter name in object 30 feed the /Contents arrays above.
std::string document_text() {
  std::string kids, pages;
  for (size_t i = 0; i < std::size(kContents); ++i) {
    const int number = 10 + static_cast<int>(i);
    kids += std::to_string(number) + " 0 R ";
    pages += std::to_string(number) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
             "<< /Font << /F1 100 0 R >> >> /Contents " + kContents[i] + " >>\nendobj\n";
  }
  // The inflate budget case for page 2 uses compressed zero data from this helper.
  const std::vector<uint8_t> bomb = zeltest::densest_zero_stream(40000);
  return zeltest::build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(std::size(kContents)) +
      " >>\nendobj\n" + pages +
      stream_object(20, "", "BT /F1 10 Tf 100 750 Td (Head) Tj ET") + stream_object(21, "", kLine) +
      stream_object(22, "/Filter /Foo", "BT /F1 10 Tf 100 650 Td (Unread) Tj ET") +
      stream_object(23, "/Filter /FlateDecode", std::string(bomb.begin(), bomb.end())) +
      stream_object(24, "/Filter 30 0 R", zlib_text("BT /F1 10 Tf 100 650 Td (Deflated) Tj ET")) +
      stream_object(25, "/Filter /ASCII85Decode", "8~>") +
      "30 0 obj\n/FlateDecode\nendobj\n"
      "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
}

// Each call parses the bytes again, so no test sees another test's document.
std::shared_ptr<ZelPdfDocument> open_pages() {
  return open_document_bytes(zeltest::to_bytes(document_text()));
}

// The page matrix is built from the page box so display-space rectangles can be placed on the
// page. The form map is new for each call, and outcome is filled in.
std::vector<uint8_t> redact(ZelPdfDocument& doc, int page, const std::vector<RedactRect>& rects,
                            RedactPageOutcome& outcome) {
  RewrittenFormMap forms;
  const RedactMatrix m = Zelvarn::page_matrix(doc.get_page_box(page));
  return redact_page_content(doc, page, rects, forms, &m, &outcome);
}

}  // namespace

// Index 6 is past the last page and gives empty, decodable content. A stream listed twice is drawn
// twice, and each stream's bytes are followed by "\n". For an undecodable page the bytes are
// empty, and the object number and reason of the first failing stream in listing order are
// reported. That is why page 4 reports object 25 before 22. A /Filter given by reference counts as
// an unknown filter.
TEST(DrawnPageContent, EachListingDecodedOrTheFirstStreamThatCannotBe) {
  auto doc = open_pages();
  const struct {
    int page;
    std::string bytes;
    int undecodable;
    ZelDecodeOutcome reason;
  } cases[] = {
      {0, "BT /F1 10 Tf 100 750 Td (Head) Tj ET\n" + kLine + "\n" + kLine + "\n", 0, ZelDecodeOutcome::kDecoded},
      {1, "", 22, ZelDecodeOutcome::kUnknownFilter},
      {2, "", 23, ZelDecodeOutcome::kPastInflateBudget},
      {3, "", 24, ZelDecodeOutcome::kUnknownFilter},
      {4, "", 25, ZelDecodeOutcome::kBadData},
      {5, kLine + "\n", 0, ZelDecodeOutcome::kDecoded},
      {6, "", 0, ZelDecodeOutcome::kDecoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const DrawnPageContent drawn = page_content_as_drawn(*doc, c.page);
    EXPECT_EQ(as_text(drawn.bytes), c.bytes);
    EXPECT_EQ(drawn.undecodable_stream, c.undecodable);
    EXPECT_EQ(drawn.undecodable_reason, c.reason);
    EXPECT_FALSE(drawn.too_large);
  }
  // The page's decoded content, for extraction, reads each stream once, and
  // an undecodable one raw, as before.
  EXPECT_EQ(as_text(doc->get_page_content(0)), "BT /F1 10 Tf 100 750 Td (Head) Tj ET\n" + kLine + "\n");
  // Extraction reads object 22's raw bytes, since that stream cannot be decoded.
  EXPECT_EQ(as_text(doc->get_page_content(1)),
            "BT /F1 10 Tf 100 750 Td (Head) Tj ET\nBT /F1 10 Tf 100 650 Td (Unread) Tj ET\n");
}

// In the first drawing, -3600 stands for the six removed glyphs at 600 thousandths of an em each,
// so "world" stays where it was drawn.
TEST(DrawnPageContent, EveryDrawingOfARepeatedStreamKeepsWhatLiesOutsideTheRectangles) {
  auto doc = open_pages();
  RedactPageOutcome outcome;
  const std::string out = as_text(redact(*doc, 0, {kOverFirstSecret}, outcome));
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
  // The first drawing loses "secret"; the second, 100 lower, keeps it.
  const auto first = out.find("[<48656C6C6F20> -3600.000244141 <20776F726C64>] TJ");
  ASSERT_NE(first, std::string::npos) << out;
  // The search starts after the first match, so the untouched line found here belongs to the
  // second drawing.
  EXPECT_NE(out.find("[<48656C6C6F2073656372657420776F726C64>] TJ", first), std::string::npos) << out;

  const Zelvarn::RedactedPages pages = Zelvarn::redact_pages_content(doc, {{0, {kOverFirstSecret}}}, 1);
  auto after = open_document_bytes(Zelvarn::redacted_document_bytes(*doc, pages));
  std::vector<float> secret_baselines;
  std::string text;
  for (const ZelTextChar& ch : zeltest::page_chars(*after, 0)) {
    // Synthetic characters and spaces are skipped, so only drawn glyphs make up the text.
    if (ch.synthetic || ch.cp == ' ') continue;
    text += static_cast<char>(ch.cp);
    // Only "secret" holds an s, so each surviving copy of the word adds one baseline.
    if (ch.cp == 's') secret_baselines.push_back(ch.origin[1]);
  }
  EXPECT_EQ(text, "HeadHelloworldHellosecretworld");
  EXPECT_EQ(secret_baselines, std::vector<float>{600.f});
}

// Each undecodable page gets three checks. A rectangle off the page leaves it as it is, and a
// rectangle on it refuses the page. Across pages, the error message names the stream's object
// number and the reason. Page 5 is always redacted beside it.
TEST(DrawnPageContent, UndecodablePagesStayAsTheyAreOrFailWhenARectangleLiesOnThem) {
  auto doc = open_pages();
  const struct {
    int page;
    const char* message;
  } cases[] = {
      {1, "redact_page_content failed: page 1 has a content stream that cannot be decoded (object 22: a filter "
          "redaction does not decode), and a rectangle lies on the page"},
      {2, "redact_page_content failed: page 2 has a content stream that cannot be decoded (object 23: data that "
          "inflates past the inflate budget), and a rectangle lies on the page"},
      {3, "redact_page_content failed: page 3 has a content stream that cannot be decoded (object 24: a filter "
          "redaction does not decode), and a rectangle lies on the page"},
      {4, "redact_page_content failed: page 4 has a content stream that cannot be decoded (object 25: data its "
          "filter cannot read), and a rectangle lies on the page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    RedactPageOutcome outcome;
    EXPECT_TRUE(redact(*doc, c.page, {kOffThePage}, outcome).empty());
    EXPECT_EQ(outcome.failure, RedactFailure::kNone);
    EXPECT_TRUE(outcome.keep_page);
    // Adding a rectangle on the page turns the same page into a failure with keep_page false.
    EXPECT_TRUE(redact(*doc, c.page, {kOffThePage, kOnTheEmptyPage}, outcome).empty());
    EXPECT_EQ(outcome.failure, RedactFailure::kUndecodableContent);
    EXPECT_FALSE(outcome.keep_page);
    try {
      // Page 5 redacts without trouble, so the error comes from the undecodable page alone.
      Zelvarn::redact_pages_content(doc, {{5, {kOverFirstSecret}}, {c.page, {kOnTheEmptyPage}}}, 2);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }

    // Left as it is: the page object written again as it stands, its
    // streams untouched, beside a page that is redacted.
    const Zelvarn::RedactedPages pages =
        Zelvarn::redact_pages_content(doc, {{5, {kOverFirstSecret}}, {c.page, {kOffThePage}}}, 2);
    EXPECT_EQ(pages.kept, std::set<int>{c.page});
    EXPECT_EQ(pages.contents.count(c.page), 0u);
    const std::string image = as_text(Zelvarn::redacted_document_bytes(*doc, pages));
    ASSERT_FALSE(image.empty());
    auto after = open_document_bytes(zeltest::to_bytes(image));
    const int number = 10 + c.page;
    EXPECT_EQ(after->get_object(number).dict_text, doc->get_object(number).dict_text);
    EXPECT_EQ(as_text(after->get_page_content(c.page)), as_text(doc->get_page_content(c.page)));
    // The page object is written again in the bytes appended at the end, inside their last 2000
    // bytes.
    EXPECT_NE(image.find("\n" + std::to_string(number) + " 0 obj\n", image.size() - 2000), std::string::npos);

    // A page kept alone still makes an update.
    const Zelvarn::RedactedPages alone = Zelvarn::redact_pages_content(doc, {{c.page, {}}}, 1);
    const std::string only = as_text(Zelvarn::redacted_document_bytes(*doc, alone));
    ASSERT_GT(only.size(), document_text().size());
    EXPECT_EQ(only.substr(0, document_text().size()), document_text());
    EXPECT_EQ(only.find("stream\n", document_text().size()), std::string::npos);  // no new content
  }
}

// A short array naming one large stream many times fails the page rather
// than asking for the whole drawing's bytes.
TEST(DrawnPageContent, RepeatedListingsPastTheBoundFailThePage) {
  const size_t stream_bytes = size_t{1} << 20;
  // Each listing adds 1 MiB plus a newline. Two more listings than fit in
  // kRedactRepeatedContentBytes push the drawing past the bound, while page 1's two listings give
  // 2 * (1 MiB + 1) bytes.
  const size_t listings = kRedactRepeatedContentBytes / stream_bytes + 2;
  std::string array = "[";
  for (size_t i = 0; i < listings; ++i) array += "20 0 R ";
  array += "]";
  // A stream of spaces compresses to little, so the file stays small while its drawing grows
  // large.
  auto doc = open_document_bytes(zeltest::to_bytes(zeltest::build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>\nendobj\n"
      "10 0 obj\n<< /Type /Page /Parent 2 0 R /Contents " + array + " >>\nendobj\n"
      "11 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [20 0 R 20 0 R] >>\nendobj\n" +
      stream_object(20, "/Filter /FlateDecode", zlib_text(std::string(stream_bytes, ' '))) +
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n")));
  const DrawnPageContent drawn = page_content_as_drawn(*doc, 0);
  EXPECT_TRUE(drawn.too_large);
  EXPECT_TRUE(drawn.bytes.empty());
  EXPECT_EQ(page_content_as_drawn(*doc, 1).bytes.size(), 2 * (stream_bytes + 1));
  try {
    Zelvarn::redact_pages_content(doc, {{0, {kOnTheEmptyPage}}}, 1);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "redact_page_content failed: page 0 lists its content streams again more often than redaction "
                 "writes");
  }
}

// Why no update could be built, after the writer's message.
TEST(DrawnPageContent, NoUpdateSaysWhy) {
  auto doc = open_pages();
  const struct {
    Zelvarn::PageRectsMap map;
    const char* refusal;
  } cases[] = {
      {{}, "no page to redact (the page map is empty)"},
      {{{-1, {kOnTheEmptyPage}}}, "page -1 is not in the document, which has 6 pages"},
      {{{6, {}}, {-3, {}}}, "pages -3 and 6 are not in the document, which has 6 pages"},
      {{{6, {}}, {7, {}}, {100, {}}}, "pages 6, 7 and 100 are not in the document, which has 6 pages"},
  };
  for (const auto& c : cases) {
    std::string refusal = "unset";
    EXPECT_TRUE(Zelvarn::redacted_document_bytes(*doc, Zelvarn::redact_pages_content(doc, c.map, 1), &refusal).empty());
    EXPECT_EQ(refusal, c.refusal);
  }
  // With one page in range, page 0, bytes are produced and the refusal is left unset, even though
  // page 9 is outside the document.
  std::string refusal = "unset";
  EXPECT_FALSE(
      Zelvarn::redacted_document_bytes(*doc, Zelvarn::redact_pages_content(doc, {{0, {}}, {9, {}}}, 1), &refusal)
          .empty());
  EXPECT_EQ(refusal, "unset");
}
