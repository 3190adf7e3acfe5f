// The /Contents update of insertion: wrappers around the old content, the
// new content object after them, referenced content arrays edited once.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "insert_text/dict_text_edit.h"
#include "insert_text/page_contents_update.h"
#include "pdf_fixture.h"

using namespace Zelvarn;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

// Objects the page texts below refer to: streams 5 and 6, the content array
// 7 of page 0 alone, the array 8 written with generation 3, the stream 9,
// and the array 10 that pages 1 and 2 share.
const char* kObjects =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 11 0 R] /Count 3 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>\nendobj\n"
    "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
    "5 0 obj\n<< /Length # >>\nstream\nBT ET\nendstream\nendobj\n"
    "6 0 obj\n<< /Length # >>\nstream\n0 g\nendstream\nendobj\n"
    "7 0 obj\n[5 0 R 6 0 R]\nendobj\n"
    "8 3 obj\n  [5 0 R]  \nendobj\n"
    "9 0 obj\n<< /Length # >>\nstream\n[ ]\nendstream\nendobj\n"
    "10 0 obj\n[5 0 R]\nendobj\n"
    "11 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 12 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

class PageContentsUpdate : public ::testing::Test {
 protected:
  std::shared_ptr<ZelExtract::ZelPdfDocument> doc = ZelExtract::open_document_bytes(to_bytes(build_pdf(kObjects)));
  ObjectTextMap replaced;
  PageContentsEdit edit{*doc, replaced, 20, 21, nullptr, nullptr, {}};

  std::string wrap(const std::string& page_text, int content = 22) {
    return wrap_page_contents(page_text, content, edit);
  }
};

}  // namespace

TEST_F(PageContentsUpdate, PageTextEdits) {
  struct Case {
    const char* page;
    const char* expected;
  };
  const Case cases[] = {
      {"<< /Type /Page /Contents 5 0 R >>", "<< /Type /Page /Contents [ 20 0 R 5 0 R 21 0 R 22 0 R ] >>"},
      {"<< /Contents [5 0 R 6 0 R] >>", "<< /Contents [ 20 0 R 5 0 R 6 0 R 21 0 R 22 0 R ] >>"},
      {"<< /Contents [] >>", "<< /Contents [ 20 0 R  21 0 R 22 0 R ] >>"},
      {"<< /Type /Page >>", "<< /Type /Page  /Contents 22 0 R >>"},
      {"<</Contents\n5 0 R/Parent 2 0 R>>", "<</Contents\n[ 20 0 R 5 0 R 21 0 R 22 0 R ]/Parent 2 0 R>>"},
      // A stream of the same object number as the referenced array's is
      // fine: object 9 holds "[ ]" as stream data, not as its body.
      {"<< /Contents 9 0 R >>", "<< /Contents [ 20 0 R 9 0 R 21 0 R 22 0 R ] >>"},
      // An object that is not in the file is taken as a single stream.
      {"<< /Contents 99 0 R >>", "<< /Contents [ 20 0 R 99 0 R 21 0 R 22 0 R ] >>"},
      // Whole keys only, and only the page's own key.
      {"<< /ContentsX 6 0 R /Contents 5 0 R >>", "<< /ContentsX 6 0 R /Contents [ 20 0 R 5 0 R 21 0 R 22 0 R ] >>"},
      {"<< /Annots [<< /Contents (n) >>] /Contents 5 0 R >>",
       "<< /Annots [<< /Contents (n) >>] /Contents [ 20 0 R 5 0 R 21 0 R 22 0 R ] >>"},
      {"<< /ContentsX 6 0 R >>", "<< /ContentsX 6 0 R  /Contents 22 0 R >>"},
      // Whole object text, as text insertion stores its pages.
      {"3 2 obj\n<< /Contents 5 0 R >>\nendobj\n", "3 2 obj\n<< /Contents [ 20 0 R 5 0 R 21 0 R 22 0 R ] >>\nendobj\n"},
      // A null value is no content: the new content takes its place.
      {"<< /Contents null /Parent 2 0 R >>", "<< /Contents 22 0 R /Parent 2 0 R >>"},
      {"<< /Contents null>>", "<< /Contents 22 0 R>>"},
      // Written compactly, or with comments around the value: the value is
      // found past them, and what the comments say stays a comment.
      {"<</Contents[5 0 R]>>", "<</Contents[ 20 0 R 5 0 R 21 0 R 22 0 R ]>>"},
      {"<</Contents%c\n5 0 R>>", "<</Contents%c\n[ 20 0 R 5 0 R 21 0 R 22 0 R ]>>"},
      {"<< % /Contents 6 0 R\n/Contents 5 0 R >>", "<< % /Contents 6 0 R\n/Contents [ 20 0 R 5 0 R 21 0 R 22 0 R ] >>"},
      {"<< /Contents [5 0 R % ]\n 6 0 R] >>", "<< /Contents [ 20 0 R 5 0 R % ]\n 6 0 R 21 0 R 22 0 R ] >>"},
      {"<< /Contents 5\n0\nR >>", "<< /Contents [ 20 0 R 5\n0\nR 21 0 R 22 0 R ] >>"},
      // A string before the key holding it, or holding ">>".
      {"<< /T (/Contents 6 0 R >>) /Contents 5 0 R >>",
       "<< /T (/Contents 6 0 R >>) /Contents [ 20 0 R 5 0 R 21 0 R 22 0 R ] >>"},
      // Added before the dictionary's own ">>", never one in a comment
      // after it, and before a last key without a value (whose value it
      // would become).
      {"3 0 obj\n<< /Type /Page >> % >>\nendobj\n", "3 0 obj\n<< /Type /Page  /Contents 22 0 R >> % >>\nendobj\n"},
      {"<< /Type /Page /Rotate >>", "<< /Type /Page  /Contents 22 0 R /Rotate >>"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap(c.page), c.expected) << c.page;
  EXPECT_TRUE(replaced.empty());
}

TEST_F(PageContentsUpdate, ReferencedArrayObjectIsReplacedWithItsGeneration) {
  EXPECT_EQ(wrap("<< /Contents 7 0 R >>"), "<< /Contents 7 0 R >>");
  ASSERT_EQ(replaced.count(7), 1u);
  EXPECT_EQ(replaced[7], "7 0 obj\n[ 20 0 R 5 0 R 6 0 R 21 0 R 22 0 R ]\n\nendobj\n");
  EXPECT_EQ(wrap("<< /Contents 8 3 R >>", 23), "<< /Contents 8 3 R >>");
  EXPECT_EQ(replaced[8], "8 3 obj\n[ 20 0 R 5 0 R 21 0 R 23 0 R ]  \n\nendobj\n");
}

TEST_F(PageContentsUpdate, SharedArrayObjectGivesEachPageItsOwnArray) {
  // Pages 1 and 2 name array 10: each gets a wrapped inline copy, the
  // shared object stays, and no page shows what was added to another.
  const std::string page1 = wrap("<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>", 22);
  const std::string page2 = wrap("<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>", 23);
  EXPECT_EQ(page1, "<< /Type /Page /Parent 2 0 R /Contents [ 20 0 R 5 0 R 21 0 R 22 0 R ] >>");
  EXPECT_EQ(page2, "<< /Type /Page /Parent 2 0 R /Contents [ 20 0 R 5 0 R 21 0 R 23 0 R ] >>");
  EXPECT_TRUE(replaced.empty());
  replaced[4] = whole_object_text(4, 0, page1);
  replaced[11] = whole_object_text(11, 0, page2);
  ObjectTextMap added;
  add_wrapper_objects(20, added);
  added[22] = content_object_text(22, to_bytes("1 0 0 rg"), false);
  added[23] = content_object_text(23, to_bytes("0 1 0 rg"), false);
  const std::vector<uint8_t> image = ZelExtract::build_incremental_update_with_objects(*doc, replaced, added);
  auto reopened = ZelExtract::open_document_bytes(image);
  EXPECT_EQ(zeltest::as_text(reopened->get_page_content(0)), "BT ET\n0 g\n");
  EXPECT_EQ(zeltest::as_text(reopened->get_page_content(1)), "\nq\n\nBT ET\n\nQ\n\n1 0 0 rg\n");
  EXPECT_EQ(zeltest::as_text(reopened->get_page_content(2)), "\nq\n\nBT ET\n\nQ\n\n0 1 0 rg\n");
}

// A value the new content cannot be added to fails the call: leaving the
// page as it is would return it without what was inserted.
TEST_F(PageContentsUpdate, ValuesThatCannotTakeTheNewContentFailTheCall) {
  const struct {
    const char* page;
    const char* message;
  } cases[] = {
      {"<< /Contents [5 0 R", "Cannot insert: the /Contents value \"[5 0 R\" of a page cannot take new content"},
      {"<< /Contents 5 0 >>", "Cannot insert: the /Contents value \"5 0 >>\" of a page cannot take new content"},
      {"<< /Contents 5 /Parent 2 0 R >>",
       "Cannot insert: the /Contents value \"5 /Parent 2 0 R >>\" of a page cannot take new content"},
      {"<< /Contents    ", "Cannot insert: the /Contents value (none) of a page cannot take new content"},
      {"<< /Contents nullx 5 0 R >>",
       "Cannot insert: the /Contents value \"nullx 5 0 R >>\" of a page cannot take new content"},
      {"3 0 obj\n<< /Contents (a) 5 0 R >>\nendobj\n",
       "Cannot insert: the /Contents value \"(a) 5 0 R >> endobj \" of page object 3 cannot take new content"},
      {"<< /Contents 99999999999 0 R >>", "Cannot insert: the value of /Contents of a page is not an object number"},
      {"", "Cannot insert: a page object cannot be read, so /Contents cannot be added to it"},
      {"3 0 obj\n\nendobj\n", "Cannot insert: a page object cannot be read, so /Contents cannot be added to it"},
  };
  for (const auto& c : cases) {
    try {
      wrap(c.page);
      ADD_FAILURE() << c.page;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.page;
    }
  }
  EXPECT_TRUE(replaced.empty());
}

TEST_F(PageContentsUpdate, WrapperAndContentObjects) {
  ObjectTextMap added;
  add_wrapper_objects(20, added);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[20], "20 0 obj\n<< /Length 3 >>\nstream\n\nq\n\nendstream\nendobj\n");
  EXPECT_EQ(added[21], "21 0 obj\n<< /Length 3 >>\nstream\n\nQ\n\nendstream\nendobj\n");
  EXPECT_EQ(content_object_text(22, to_bytes("f\n"), false), "22 0 obj\n<< /Length 2 >>\nstream\nf\n\nendstream\nendobj\n");
  EXPECT_EQ(content_object_text(23, {0x78, 0x9c}, true),
            std::string("23 0 obj\n<< /Filter /FlateDecode /Length 2 >>\nstream\nx\x9c\nendstream\nendobj\n"));
  EXPECT_EQ(content_object_text(24, {}, true), "24 0 obj\n<< /Filter /FlateDecode /Length 0 >>\nstream\n\nendstream\nendobj\n");
}

TEST_F(PageContentsUpdate, TextInsertionPhaseNumbersAndWrapsStoredPages) {
  std::mutex read_lock, output_lock;
  ObjectTextMap added;
  replaced[3] = "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>\nendobj\n";
  replaced[4] = "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n";
  // Page 1's body is labelled as zlib could not compress it: no filter.
  const TextPageContents contents{
      {0, {{1, 2}, true}}, {1, {{3}, false}}, {7, {{4}, true}}, {-1, {{5}, true}}};
  EXPECT_EQ(update_text_page_contents(*doc, contents, {}, 30, added, replaced, read_lock, output_lock), 34);
  EXPECT_EQ(added.size(), 4u);
  EXPECT_EQ(added[30].substr(0, 9), "30 0 obj\n");
  EXPECT_NE(added[31].find("\nQ\n"), std::string::npos);
  EXPECT_EQ(added[32], std::string("32 0 obj\n<< /Filter /FlateDecode /Length 2 >>\nstream\n\x01\x02\nendstream\nendobj\n"));
  EXPECT_EQ(added[33], std::string("33 0 obj\n<< /Length 1 >>\nstream\n\x03\nendstream\nendobj\n"));
  EXPECT_EQ(replaced[3], "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [ 30 0 R 5 0 R 31 0 R 32 0 R ] >>\nendobj\n");
  EXPECT_EQ(replaced[4], "4 0 obj\n<< /Type /Page /Parent 2 0 R  /Contents 33 0 R >>\nendobj\n");
}

TEST_F(PageContentsUpdate, LastContentObjectMayTakeTheLargestInt) {
  // The wrappers and the one page's content take the three largest numbers;
  // the next free number is past the int range (UBSan watches the count).
  std::mutex read_lock, output_lock;
  ObjectTextMap added;
  replaced[3] = "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n";
  const int first = std::numeric_limits<int>::max() - 2;
  const TextPageContents contents{{0, {{1}, false}}};
  EXPECT_EQ(update_text_page_contents(*doc, contents, {}, first, added, replaced, read_lock, output_lock),
            int64_t{std::numeric_limits<int>::max()} + 1);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added.begin()->first, first);
  EXPECT_EQ(added.rbegin()->first, std::numeric_limits<int>::max());
  EXPECT_EQ(added.rbegin()->second.substr(0, 15), "2147483647 0 ob");
}

TEST_F(PageContentsUpdate, UnbalancedPagesGetWrappersThatMakeUpForThem) {
  // Pages 0 and 2 leave the same imbalance (one stray Q, a text object and
  // marked content left open) and share one pair of their own, numbered
  // after the content objects; page 1 is balanced and lists the shared pair.
  std::mutex read_lock, output_lock;
  ObjectTextMap added;
  replaced[3] = "3 0 obj\n<< /Type /Page /Contents 5 0 R >>\nendobj\n";
  replaced[4] = "4 0 obj\n<< /Type /Page /Contents 6 0 R >>\nendobj\n";
  replaced[11] = "11 0 obj\n<< /Type /Page /Contents 9 0 R >>\nendobj\n";
  const TextPageContents contents{{0, {{1}, false}}, {1, {{2}, false}}, {2, {{3}, false}}};
  ZelExtract::ZelContentBalance stray;
  stray.unmatched_restores = 1;
  stray.text_object_open = true;
  stray.open_marked_content = 2;
  ZelExtract::ZelContentBalance open_saves;
  open_saves.open_saves = 2;
  const PageBalances balances{{0, stray}, {1, {}}, {2, stray}, {7, open_saves}};
  EXPECT_EQ(update_text_page_contents(*doc, contents, balances, 30, added, replaced, read_lock, output_lock), 37);
  EXPECT_EQ(added[35], "35 0 obj\n<< /Length 5 >>\nstream\n\nq\nq\n\nendstream\nendobj\n");
  EXPECT_EQ(added[36], "36 0 obj\n<< /Length 14 >>\nstream\n\nET\nEMC\nEMC\nQ\n\nendstream\nendobj\n");
  EXPECT_EQ(added.size(), 7u);
  EXPECT_EQ(replaced[3], "3 0 obj\n<< /Type /Page /Contents [ 35 0 R 5 0 R 36 0 R 32 0 R ] >>\nendobj\n");
  EXPECT_EQ(replaced[4], "4 0 obj\n<< /Type /Page /Contents [ 30 0 R 6 0 R 31 0 R 33 0 R ] >>\nendobj\n");
  EXPECT_EQ(replaced[11], "11 0 obj\n<< /Type /Page /Contents [ 35 0 R 9 0 R 36 0 R 34 0 R ] >>\nendobj\n");

  // Saves left open are closed after the content; a balanced page's
  // streams are the shared ones.
  ContentWrappers wrappers = start_content_wrappers(40, 50, added);
  EXPECT_EQ(page_wrapper_numbers(wrappers, {}), std::make_pair(40, 41));
  EXPECT_EQ(page_wrapper_numbers(wrappers, open_saves), std::make_pair(40, 50));
  EXPECT_EQ(added[50], "50 0 obj\n<< /Length 7 >>\nstream\n\nQ\nQ\nQ\n\nendstream\nendobj\n");
  EXPECT_EQ(wrappers.next_number, 51);
}

TEST_F(PageContentsUpdate, PathLeftOpenIsEndedBeforeTheNewContent) {
  // A path built and not painted would be filled by the new content's
  // first "f": the closing stream ends it with "n", after the text object
  // it may lie in and inside the page's own state.
  ObjectTextMap added;
  ContentWrappers wrappers = start_content_wrappers(40, 50, added);
  ZelExtract::ZelContentBalance open_path;
  open_path.path_open = true;
  EXPECT_EQ(page_wrapper_numbers(wrappers, open_path), std::make_pair(40, 50));
  EXPECT_EQ(added[50], "50 0 obj\n<< /Length 5 >>\nstream\n\nn\nQ\n\nendstream\nendobj\n");
  open_path.text_object_open = true;
  open_path.open_marked_content = 1;
  open_path.open_saves = 1;
  EXPECT_EQ(page_wrapper_numbers(wrappers, open_path), std::make_pair(40, 51));
  EXPECT_EQ(added[51], "51 0 obj\n<< /Length 14 >>\nstream\n\nET\nn\nEMC\nQ\nQ\n\nendstream\nendobj\n");
}
