// Page content joined from its streams, and page boxes inherited through
// the page tree.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "pdf/document.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::as_text;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

std::shared_ptr<ZelPdfDocument> open_template(const std::string& tpl) {
  return open_document_bytes(to_bytes(build_pdf(tpl)));
}

const char* kContentDoc =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /MediaBox [0 0 612 792] /Rotate 90 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [10 0 R 11 0 R] >>\nendobj\n"
    "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 12 0 R /CropBox [10 10 100 100] >>\nendobj\n"
    "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 13 0 R /mediabox [0 0 300 400] /Rotate 0 >>\nendobj\n"
    "6 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
    "10 0 obj\n<< /Length # >>\nstream\nBT (a) Tj ET\nendstream\nendobj\n"
    "11 0 obj\n<< /Length # >>\nstream\nBT (b) Tj ET\nendstream\nendobj\n"
    "12 0 obj\n[11 0 R 14 0 R 11 0 R]\nendobj\n"
    "13 0 obj\n<< /Filter /DCTDecode /Length # >>\nstream\nRAW\nendstream\nendobj\n"
    "14 0 obj\n[10 0 R]\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 15 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

// RunLengthDecode data for `text` followed by `spaces` spaces: a literal run
// (length byte n copies n + 1 bytes), then runs of up to 128 spaces (length
// byte 257 - n repeats the next byte n times), then the end mark 128.
std::string run_length(const std::string& text, size_t spaces) {
  std::string runs;
  if (!text.empty()) runs += static_cast<char>(text.size() - 1) + text;
  for (size_t left = spaces; left > 0;) {
    const size_t run = std::min<size_t>(left, 128);
    runs += static_cast<char>(257 - run);
    runs += ' ';
    left -= run;
  }
  runs += static_cast<char>(128);
  return runs;
}

// Pages 0 and 1 draw stream 10, page 2 draws [10 11], page 3 draws [10 11]
// through another array, page 4 draws stream 12 ("BT (big) Tj ET" and
// `large_bytes` spaces once decoded).
std::string shared_content_template(size_t large_bytes) {
  return "%PDF-1.4\n"
         "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] >>\nendobj\n"
         "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
         "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
         "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [10 0 R 11 0 R] >>\nendobj\n"
         "6 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>\nendobj\n"
         "7 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 12 0 R >>\nendobj\n"
         "10 0 obj\n<< /Filter /AHx /Length # >>\nstream\n42542028612920546a204554>\nendstream\nendobj\n"
         "11 0 obj\n<< /Length # >>\nstream\nBT (b) Tj ET\nendstream\nendobj\n"
         "12 0 obj\n<< /Filter /RunLengthDecode /Length # >>\nstream\n" +
         run_length("BT (big) Tj ET", large_bytes) +
         "\nendstream\nendobj\n"
         "13 0 obj\n[10 0 R 11 0 R]\nendobj\n"
         "xref\n#\ntrailer\n<< /Size 14 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
}

}  // namespace

TEST(PageContent, StreamsJoinedInFirstSeenOrder) {
  auto doc = open_template(kContentDoc);
  ASSERT_EQ(doc->get_page_count(), 4);
  EXPECT_EQ(as_text(doc->get_page_content(0)), "BT (a) Tj ET\nBT (b) Tj ET\n");
  // An array object holding an array object, with a stream listed twice.
  EXPECT_EQ(as_text(doc->get_page_content(1)), "BT (b) Tj ET\nBT (a) Tj ET\n");
  // A filter the engine cannot decode contributes its raw bytes.
  EXPECT_EQ(as_text(doc->get_page_content(2)), "RAW\n");
  EXPECT_TRUE(doc->get_page_content(3).empty());
  EXPECT_TRUE(doc->get_page_content(-1).empty());
  EXPECT_TRUE(doc->get_page_content(4).empty());
}

// The streams as renderers draw them: a stream listed again is drawn again
// (the decoded content reads it once), an array object is followed once.
TEST(PageContent, StreamListingAsRenderersDrawIt) {
  auto doc = open_template(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [11 0 R 10 0 R 10 0 R] >>\nendobj\n"
      "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 12 0 R >>\nendobj\n"
      "6 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [13 0 R 13 0 R 10 0 R] >>\nendobj\n"
      "7 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [99 0 R 14 0 R] >>\nendobj\n"
      "8 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "10 0 obj\n<< /Length # >>\nstream\nBT (a) Tj ET\nendstream\nendobj\n"
      "11 0 obj\n<< /Length # >>\nstream\nBT (b) Tj ET\nendstream\nendobj\n"
      "12 0 obj\n[10 0 R 11 0 R 10 0 R]\nendobj\n"
      "13 0 obj\n[11 0 R 13 0 R]\nendobj\n"
      "14 0 obj\n(no data here)\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  const struct {
    int page;
    std::vector<int> listing;
    const char* decoded;  // each stream once
  } cases[] = {
      {0, {10}, "BT (a) Tj ET\n"},
      {1, {11, 10, 10}, "BT (b) Tj ET\nBT (a) Tj ET\n"},
      {2, {10, 11, 10}, "BT (a) Tj ET\nBT (b) Tj ET\n"},
      {3, {11, 10}, "BT (b) Tj ET\nBT (a) Tj ET\n"},  // array 13 names itself: followed once
      {4, {}, ""},
      {5, {}, ""},
      {-1, {}, ""},
      {6, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const ZelPageContentStreams streams = doc->get_page_content_streams(c.page);
    EXPECT_EQ(streams.listing, c.listing);
    std::set<int> distinct(c.listing.begin(), c.listing.end());
    EXPECT_EQ(streams.objects.size(), distinct.size());
    for (const int n : distinct) EXPECT_TRUE(streams.objects.count(n) != 0 && streams.objects.at(n).has_stream) << n;
    EXPECT_EQ(as_text(doc->get_page_content(c.page)), c.decoded);
  }
}

TEST(PageContent, LongContentsChainDoesNotExhaustTheStack) {
  std::string tpl =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Contents 10 0 R >>\nendobj\n";
  const int chain = 20000;
  for (int n = 10; n < 10 + chain; ++n) tpl += std::to_string(n) + " 0 obj\n[" + std::to_string(n + 1) + " 0 R]\nendobj\n";
  tpl += std::to_string(10 + chain) + " 0 obj\n<< /Length # >>\nstream\nEND\nendstream\nendobj\n";
  tpl += "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  auto doc = open_template(tpl);
  EXPECT_EQ(as_text(doc->get_page_content(0)), "END\n");
}

TEST(PageBox, InheritanceAndKeys) {
  auto doc = open_template(kContentDoc);
  struct Case {
    int page;
    std::array<float, 4> media, crop;
    int rotate;
  };
  const Case cases[] = {
      {0, {0, 0, 612, 792}, {0, 0, 612, 792}, 90},
      {1, {0, 0, 612, 792}, {10, 10, 100, 100}, 90},
      {2, {0, 0, 300, 400}, {0, 0, 300, 400}, 0},
      {-1, {0, 0, 595, 842}, {0, 0, 595, 842}, 0},
      {9, {0, 0, 595, 842}, {0, 0, 595, 842}, 0},
  };
  for (const Case& c : cases) {
    const ZelPageBox box = doc->get_page_box(c.page);
    EXPECT_EQ(box.media_box, c.media) << c.page;
    EXPECT_EQ(box.crop_box, c.crop) << c.page;
    EXPECT_EQ(box.rotate, c.rotate) << c.page;
  }
}

TEST(PageBox, ParentLoopEndsWithValuesFound) {
  auto doc = open_template(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Parent 4 0 R >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox 5 0 R >>\nendobj\n"
      "4 0 obj\n<< /Type /Pages /Parent 2 0 R /Rotate 270 /CropBox [1 2 3] >>\nendobj\n"
      "5 0 obj\n[0 0 200 300]\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  const ZelPageBox box = doc->get_page_box(0);
  EXPECT_EQ(box.media_box, (std::array<float, 4>{0, 0, 200, 300}));
  EXPECT_EQ(box.crop_box, box.media_box);  // three numbers: not a box
  EXPECT_EQ(box.rotate, 270);
}

// The page box as viewers read it: of a key written twice in one
// dictionary the last value, a key of a nested dictionary never, corners in
// order, a /Rotate given by reference followed. A dictionary that cannot be
// read to its end falls back to the key's first place in the text.
TEST(PageBox, AsViewersReadTheDictionary) {
  struct Case {
    const char* name;
    const char* page;    // page dictionary entries
    const char* parent;  // /Pages entries
    std::array<float, 4> media, crop;
    int rotate;
  };
  const Case cases[] = {
      {"rotate twice", "/MediaBox [0 0 612 792] /Rotate 90 /Rotate 180", "", {0, 0, 612, 792}, {0, 0, 612, 792}, 180},
      {"rotate twice, last 0", "/Rotate 270 /MediaBox [0 0 612 792] /Rotate 0", "", {0, 0, 612, 792},
       {0, 0, 612, 792}, 0},
      {"inherited rotate twice", "/MediaBox [0 0 612 792]", "/Rotate 90 /Rotate 270", {0, 0, 612, 792},
       {0, 0, 612, 792}, 270},
      {"page rotate over parent", "/MediaBox [0 0 612 792] /Rotate 0", "/Rotate 90", {0, 0, 612, 792},
       {0, 0, 612, 792}, 0},
      {"rotate in a nested dictionary", "/MediaBox [0 0 612 792] /PieceInfo << /X << /Rotate 90 >> >>", "",
       {0, 0, 612, 792}, {0, 0, 612, 792}, 0},
      {"nested rotate, parent's counts", "/PieceInfo << /Rotate 90 >> /MediaBox [0 0 612 792]", "/Rotate 180",
       {0, 0, 612, 792}, {0, 0, 612, 792}, 180},
      {"rotate by reference", "/MediaBox [0 0 612 792] /Rotate 9 0 R", "", {0, 0, 612, 792}, {0, 0, 612, 792},
       90},
      {"media box twice", "/MediaBox [0 0 612 792] /MediaBox [0 0 300 400]", "", {0, 0, 300, 400},
       {0, 0, 300, 400}, 0},
      {"crop box twice", "/MediaBox [0 0 612 792] /CropBox [0 0 500 750] /CropBox [50 50 400 780]", "",
       {0, 0, 612, 792}, {50, 50, 400, 780}, 0},
      {"last media box unreadable", "/MediaBox [0 0 300 400] /MediaBox [0 0 612]", "/MediaBox [0 0 200 100]",
       {0, 0, 200, 100}, {0, 0, 200, 100}, 0},
      {"inverted media box", "/MediaBox [612 792 0 0]", "", {0, 0, 612, 792}, {0, 0, 612, 792}, 0},
      {"media box inverted in x", "/MediaBox [612 0 0 792]", "", {0, 0, 612, 792}, {0, 0, 612, 792}, 0},
      {"inverted crop box", "/MediaBox [0 0 612 792] /CropBox [500 750 50 600]", "", {0, 0, 612, 792},
       {50, 600, 500, 750}, 0},
      {"inherited inverted media box", "", "/MediaBox [612 792 0 0] /Rotate 90", {0, 0, 612, 792},
       {0, 0, 612, 792}, 90},
      {"inverted media box by reference", "/MediaBox 10 0 R", "", {0, 0, 300, 400}, {0, 0, 300, 400}, 0},
      {"media box in a nested dictionary", "/Group << /MediaBox [0 0 10 10] >>", "/MediaBox [0 0 612 792]",
       {0, 0, 612, 792}, {0, 0, 612, 792}, 0},
      {"lower-case key where the proper one is missing", "/mediabox [0 0 300 400]", "", {0, 0, 300, 400},
       {0, 0, 300, 400}, 0},
      {"proper key before a lower-case one", "/mediabox [0 0 300 400] /MediaBox [0 0 100 200]", "",
       {0, 0, 100, 200}, {0, 0, 100, 200}, 0},
      {"rotate -999 counts as absent", "/MediaBox [0 0 612 792] /Rotate -999", "/Rotate 90", {0, 0, 612, 792},
       {0, 0, 612, 792}, 90},
      {"unterminated value: keys past it from their first place",
       "/Rotate 90 /Rotate 180 /X (open /MediaBox [0 0 300 400]", "", {0, 0, 300, 400}, {0, 0, 300, 400}, 180},
      // A box beyond half the float range is no box: display space would
      // make it infinite or NaN.
      {"media box beyond the float range", "/MediaBox [0 0 612 1e39]", "/MediaBox [0 0 200 100]", {0, 0, 200, 100},
       {0, 0, 200, 100}, 0},
      {"media box beyond the float range, written out",
       "/MediaBox [0 0 612 1000000000000000000000000000000000000000000]", "", {0, 0, 595, 842}, {0, 0, 595, 842}, 0},
      {"media box below the float range", "/MediaBox [-1e39 -1e39 1e39 1e39] /Rotate 90", "", {0, 0, 595, 842},
       {0, 0, 595, 842}, 90},
      {"media box wider than the float range", "/MediaBox [-3e38 0 3e38 792]", "", {0, 0, 595, 842},
       {0, 0, 595, 842}, 0},
      {"crop box beyond the float range", "/MediaBox [0 0 612 792] /CropBox [0 -1e39 612 792]", "",
       {0, 0, 612, 792}, {0, 0, 612, 792}, 0},
      {"media box higher than half the float range", "/MediaBox [0 -1e38 612 1e38]", "", {0, 0, 595, 842},
       {0, 0, 595, 842}, 0},
      {"media box within half the float range", "/MediaBox [0 -8e37 612 8e37]", "", {0, -8e37f, 612, 8e37f},
       {0, -8e37f, 612, 8e37f}, 0},
  };
  for (const Case& c : cases) {
    const std::string tpl = std::string("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n") +
                            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 " + c.parent + " >>\nendobj\n" +
                            "3 0 obj\n<< /Type /Page /Parent 2 0 R " + c.page + " >>\nendobj\n" +
                            "9 0 obj\n90\nendobj\n10 0 obj\n[300 400 0 0]\nendobj\n" +
                            "xref\n#\ntrailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
    auto doc = open_template(tpl);
    ASSERT_EQ(doc->get_page_count(), 1) << c.name;
    const ZelPageBox box = doc->get_page_box(0);
    EXPECT_EQ(box.media_box, c.media) << c.name;
    EXPECT_EQ(box.crop_box, c.crop) << c.name;
    EXPECT_EQ(box.rotate, c.rotate) << c.name;
  }
}

// Pages drawing the same content streams, in the same order, share one
// decoded result; the by-value content is a copy of it.
TEST(PageContent, SameStreamsShareOneDecodedResult) {
  auto doc = open_template(shared_content_template(16));
  const ZelSharedBytes first = doc->get_page_content_shared(0);
  EXPECT_EQ(as_text(*first), "BT (a) Tj ET\n");
  EXPECT_EQ(doc->get_page_content_shared(1), first);
  const ZelSharedBytes joined = doc->get_page_content_shared(2);
  EXPECT_EQ(as_text(*joined), "BT (a) Tj ET\nBT (b) Tj ET\n");
  EXPECT_EQ(doc->get_page_content_shared(3), joined);
  EXPECT_NE(joined, first);
  EXPECT_EQ(as_text(doc->get_page_content(2)), as_text(*joined));
  ASSERT_NE(doc->get_page_content_shared(-1), nullptr);
  EXPECT_TRUE(doc->get_page_content_shared(-1)->empty());
  EXPECT_TRUE(doc->get_page_content_shared(5)->empty());
}

// Threads asking at once for the same content get one result, decoded once,
// not a copy each.
TEST(PageContent, ConcurrentRequestsShareOneDecode) {
  const size_t large = 4u << 20;
  auto doc = open_template(shared_content_template(large));
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<ZelSharedBytes> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[static_cast<size_t>(t)] = doc->get_page_content_shared(4);
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  for (const ZelSharedBytes& bytes : seen) EXPECT_EQ(bytes, seen.front());
  EXPECT_EQ(seen.front()->size(), 14 + large + 1);
}

// Once its users let go, content asked for once is dropped; content asked
// for again is kept while the kept results stay within the document's
// budget; larger content is decoded again when asked for.
TEST(PageContent, KeptResultsStayWithinTheBudget) {
  auto doc = open_template(shared_content_template(kDecodedContentBudget));
  std::weak_ptr<const std::vector<uint8_t>> once = doc->get_page_content_shared(0);
  EXPECT_TRUE(once.expired());
  EXPECT_EQ(doc->decoded_content.kept_bytes, 0u);
  // Pages 0 and 1 draw the same stream: asked for again, it is kept.
  std::weak_ptr<const std::vector<uint8_t>> small = doc->get_page_content_shared(1);
  doc->get_page_content_shared(4);
  std::weak_ptr<const std::vector<uint8_t>> large = doc->get_page_content_shared(4);
  EXPECT_FALSE(small.expired());
  EXPECT_EQ(small.lock(), doc->get_page_content_shared(0));
  EXPECT_TRUE(large.expired());
  EXPECT_LE(doc->decoded_content.kept_bytes, kDecodedContentBudget);
  // Decoded again, whole.
  const ZelSharedBytes again = doc->get_page_content_shared(4);
  EXPECT_EQ(again->size(), 14 + kDecodedContentBudget + 1);
  EXPECT_EQ(as_text(std::vector<uint8_t>(again->begin(), again->begin() + 14)), "BT (big) Tj ET");
}

TEST(PageContent, OldestKeptResultsAreDroppedFirst) {
  // Each page its own stream of a quarter of the budget and a bit: four do
  // not fit together.
  const size_t each = kDecodedContentBudget / 4 + 4096;
  std::string tpl = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] >>\nendobj\n";
  for (int page = 0; page < 4; ++page) {
    tpl += std::to_string(3 + page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /Contents " +
           std::to_string(10 + page) + " 0 R >>\nendobj\n";
  }
  const std::string runs = run_length("", each);
  for (int page = 0; page < 4; ++page) {
    tpl += std::to_string(10 + page) + " 0 obj\n<< /Filter /RunLengthDecode /Length # >>\nstream\n" + runs +
           "\nendstream\nendobj\n";
  }
  tpl += "xref\n#\ntrailer\n<< /Size 14 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  auto doc = open_template(tpl);
  std::vector<std::weak_ptr<const std::vector<uint8_t>>> kept;
  for (int page = 0; page < 4; ++page) {
    doc->get_page_content_shared(page);
    const ZelSharedBytes bytes = doc->get_page_content_shared(page);
    ASSERT_EQ(bytes->size(), each + 1);
    kept.push_back(bytes);
  }
  EXPECT_TRUE(kept[0].expired());
  for (int page = 1; page < 4; ++page) EXPECT_FALSE(kept[static_cast<size_t>(page)].expired()) << page;
  EXPECT_LE(doc->decoded_content.kept_bytes, kDecodedContentBudget);
}
