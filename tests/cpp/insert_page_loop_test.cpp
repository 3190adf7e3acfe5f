// The page loop of text insertion's page phase with a stand-in content
// builder: resources named, page objects and contents stored, the same
// result on one thread and on eight, and an error failing the call.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "insert_text/insert_page_loop.h"
#include "insert_text/insert_workers.h"
#include "pdf_fixture.h"

using namespace Zelvarn;
using zeltest::as_text;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

// Page 0 has inline resources, pages 1 and 2 share resources object 8,
// page 3 inherits from the Pages node.
const char* kPages =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 612 792]"
    " /Resources << /ProcSet [/PDF] >> >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 9 0 R >> >> /Contents 10 0 R >>\nendobj\n"
    "4 0 obj\n<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Rotate 90 >>\nendobj\n"
    "5 0 obj\n<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Contents [10 0 R] >>\nendobj\n"
    "6 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
    "8 0 obj\n<< /ProcSet [/PDF] >>\nendobj\n"
    "9 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
    "10 0 obj\n<< /Length # >>\nstream\n0 g 0 0 5 5 re f\nendstream\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

// These resource entries are added to each page's font dictionary; the expected object texts below
// show them inside /Font.
const std::string kEntries = "/AAAAAA+X 57 0 R ";

// Result collects what the loop produced: the replaced object texts keyed by object number, the
// per-page contents, and each progress call in the order it arrived.
struct Result {
  ObjectTextMap replaced;
  TextPageContents contents;
  std::vector<std::pair<int, int>> progress;
};

Result run(ZelExtract::ZelPdfDocument& doc, const std::vector<int>& pages, int threads) {
  Result result;
  std::atomic<int> next{0}, done{0};
  std::mutex read_lock, output_lock, progress_lock;
  // Workers call this concurrently, so it takes its own lock; each call records the pair (done,
  // requested).
  const InsertProgress progress = [&](int d, int count) {
    std::lock_guard<std::mutex> lock(progress_lock);
    result.progress.emplace_back(d, count);
  };
  InsertPageLoop loop{next, pages, read_lock, doc, kEntries, output_lock, result.replaced, result.contents, done, progress,
                      [](size_t entry, int page, const InsertMatrix& m) {
                        // Display (72, 100) in user space, as the text writer would place a glyph.
                        const auto [x, y] = transform_point(72, 100, m);
                        // 96 bytes hold the comment line and two coordinates of this size.
                        char text[96];
                        std::snprintf(text, sizeof(text), "%% entry %zu page %d\n%.3f %.3f 2 2 re f\n", entry, page, x, y);
                        return deflate_bytes(std::string_view(text));
                      }};
  // Every worker runs the same loop and sees the shared failed flag.
  run_page_workers(insert_worker_count(threads, static_cast<int>(pages.size())),
                   [&](const std::atomic<bool>& failed) { run_insert_page_loop(loop, failed); });
  return result;
}

class InsertPageLoopTest : public ::testing::Test {
 protected:
  // Each test opens a fresh copy of the document, so no test sees another test's changes.
  std::shared_ptr<ZelExtract::ZelPdfDocument> doc = ZelExtract::open_document_bytes(to_bytes(build_pdf(kPages)));
};

}  // namespace

TEST_F(InsertPageLoopTest, PagesResourcesAndContentsStored) {
  // Pages 9 and -1 do not exist in the document. The total stays 6, but only four pages report
  // progress and get contents.
  const Result r = run(*doc, {0, 1, 2, 3, 9, -1}, 1);
  EXPECT_EQ(r.progress, (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}}));
  ASSERT_EQ(r.contents.size(), 4u);
  // Page 0 keeps its resources inline, so the entry goes into its own /Font dictionary.
  EXPECT_EQ(r.replaced.at(3),
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 9 0 R /AAAAAA+X 57 0 R >> >> /Contents 10 0 R >>"
            "\nendobj\n");
  // Page 1 only refers to object 8, so its own text is stored unchanged and the edit lands in
  // object 8, which gains a /Font dictionary it did not have before.
  EXPECT_EQ(r.replaced.at(4), "4 0 obj\n<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Rotate 90 >>\nendobj\n");
  EXPECT_EQ(r.replaced.at(8), "8 0 obj\n<< /ProcSet [/PDF]  /Font << /AAAAAA+X 57 0 R >> >>\nendobj\n");
  // Page 3 inherits its resources, so the inline /Resources of the Pages node, object 2, is the
  // one edited.
  EXPECT_NE(r.replaced.at(2).find("/Resources << /ProcSet [/PDF]  /Font << /AAAAAA+X 57 0 R >> >>"), std::string::npos);
  // Pages 1 and 2 share object 8, so it is stored once.
  EXPECT_EQ(r.replaced.size(), 6u);  // four pages, the resources object, the Pages node

  // Finished as text insertion does: wrappers, content objects, the save.
  std::mutex read_lock, output_lock;
  ObjectTextMap replaced = r.replaced, added;
  // n is the first unused object number; the call returns the number after the six objects it
  // added for these four pages.
  const int n = doc->max_object_number() + 1;
  EXPECT_EQ(update_text_page_contents(*doc, r.contents, {}, n, added, replaced, read_lock, output_lock), n + 6);
  const std::vector<uint8_t> image = ZelExtract::build_incremental_update_with_objects(*doc, replaced, added);
  auto reopened = ZelExtract::open_document_bytes(image);
  // Page 0 already had content, so the old stream is wrapped in q/Q and the new content follows
  // it, which keeps the old graphics state from reaching the inserted text. At 792 − 100 = 692 the
  // flipped y is visible.
  EXPECT_EQ(as_text(reopened->get_page_content(0)),
            "\nq\n\n0 g 0 0 5 5 re f\n\nQ\n\n% entry 0 page 0\n72.000 692.000 2 2 re f\n\n");
  // /Rotate 90: display (72, 100) is user space (100, 72).
  EXPECT_EQ(as_text(reopened->get_page_content(1)), "% entry 1 page 1\n100.000 72.000 2 2 re f\n\n");
  // The shared resources object keeps the entry after the saved image is reopened.
  EXPECT_NE(reopened->get_object(8).body_text.find("/AAAAAA+X 57 0 R"), std::string::npos);
  // The image is checked structurally only where qpdf is installed.
  if (zeltest::qpdf_available()) {
    EXPECT_EQ(zeltest::qpdf_check(image), 0);
  }
}

TEST_F(InsertPageLoopTest, OneThreadAndEightGiveTheSameResult) {
  const std::vector<int> pages{0, 1, 2, 3};
  const Result one = run(*doc, pages, 1);
  // The run is repeated because the order in which threads take pages varies between runs.
  for (int i = 0; i < 5; ++i) {
    const Result eight = run(*doc, pages, 8);
    EXPECT_EQ(eight.replaced, one.replaced);
    EXPECT_EQ(eight.contents, one.contents);
    // Progress arrives in thread order, so only its count is compared, while objects and contents
    // must match exactly.
    EXPECT_EQ(eight.progress.size(), 4u);
  }
}

TEST_F(InsertPageLoopTest, AnErrorOnAWorkerFailsTheCall) {
  // Page 1's resources number is out of the int range.
  std::string text = kPages;
  const std::string page1 = "/Resources 8 0 R /Rotate 90";
  // This replaces page 1's /Resources reference with a number past the int range and drops its
  // /Rotate.
  text.replace(text.find(page1), page1.size(), "/Resources 99999999999 0 R");
  auto damaged = ZelExtract::open_document_bytes(to_bytes(build_pdf(text)));
  // With one thread or eight, the worker's error must come out of run as the same runtime_error.
  for (const int threads : {1, 8}) {
    try {
      run(*damaged, {0, 1, 2, 3}, threads);
      ADD_FAILURE() << threads;
    } catch (const std::runtime_error& e) {
      // Object 4 is page 1.
      EXPECT_STREQ(e.what(), "Cannot insert: the value of /Resources in object 4 is not an object number");
    }
  }
}
