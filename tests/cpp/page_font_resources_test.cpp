// The font resources update of text insertion: the call's font entries land
// in the /Font dictionary the page uses, wherever it lives.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "insert_text/page_font_resources.h"
#include "pdf_fixture.h"

using namespace Zelvarn;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

const char* kObjects =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 4 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Resources << /ProcSet [/PDF] /S (a >> b) >> /Count 0 >>\nendobj\n"
    "3 0 obj\n<< /Type /Pages /Parent 4 0 R /Count 0 >>\nendobj\n"
    "4 0 obj\n<< /Type /Pages /Count 0 >>\nendobj\n"
    "8 0 obj\n<< /ProcSet [/PDF] >>\nendobj\n"
    "9 0 obj\n<< /F0 1 0 R >>\nendobj\n"
    "10 0 obj\n<< /Font 9 0 R /ProcSet [/PDF] >>\nendobj\n"
    "11 2 obj\n<< /Font << /F2 1 0 R >> /S (x >> y) >>\nendobj\n"
    "12 0 obj\n<< /Type /Pages /Parent 12 0 R >>\nendobj\n"
    "13 0 obj\n<< /FontX << /F1 1 0 R >> >>\nendobj\n"
    "14 0 obj\n<< /Type /Pages /Resources 8 0 R /Count 0 >>\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 15 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

const std::string kEntries = "/AAAAAA+X 57 0 R ";

ZelExtract::ZelIndirectObject page_object(const std::string& dict, int number = 30, int generation = 0) {
  ZelExtract::ZelIndirectObject page;
  page.number = number;
  page.generation = generation;
  page.body_text = dict;
  page.dict_text = dict;
  return page;
}

class PageFontResources : public ::testing::Test {
 protected:
  std::shared_ptr<ZelExtract::ZelPdfDocument> doc = ZelExtract::open_document_bytes(to_bytes(build_pdf(kObjects)));
  std::mutex read_lock, output_lock;
  ZelExtract::ObjectTextMap replaced;

  std::string add(const std::string& page_dict) {
    return add_font_resources(page_object(page_dict), kEntries, *doc, read_lock, output_lock, replaced);
  }
};

}  // namespace

TEST_F(PageFontResources, InlineResourcesOfThePage) {
  EXPECT_EQ(add("<< /Type /Page /Resources << /Font << /F1 5 0 R >> >> /Parent 3 0 R >>"),
            "<< /Type /Page /Resources << /Font << /F1 5 0 R /AAAAAA+X 57 0 R >> >> /Parent 3 0 R >>");
  EXPECT_EQ(add("<< /Resources << /ProcSet [/PDF] >> >>"),
            "<< /Resources << /ProcSet [/PDF]  /Font << /AAAAAA+X 57 0 R >> >> >>");
  // "/FontX" is another key: a /Font dictionary is added beside it.
  EXPECT_EQ(add("<< /Resources << /FontX << /F1 1 0 R >> >> >>"),
            "<< /Resources << /FontX << /F1 1 0 R >>  /Font << /AAAAAA+X 57 0 R >> >> >>");
  // A string holding ">>" neither ends the resources nor the /Font dictionary.
  EXPECT_EQ(add("<< /Resources << /Font << /F1 5 0 R /S (a >> (b) >>) >> >> >>"),
            "<< /Resources << /Font << /F1 5 0 R /S (a >> (b) >>) /AAAAAA+X 57 0 R >> >> >>");
  // Comments before the values, and a string holding the key before it.
  EXPECT_EQ(add("<< /T (/Resources << >>) /Resources % r\n<< /Font % f\n<< /F1 5 0 R >> >> >>"),
            "<< /T (/Resources << >>) /Resources % r\n<< /Font % f\n<< /F1 5 0 R /AAAAAA+X 57 0 R >> >> >>");
  EXPECT_EQ(add("<</Resources<</FontX<</F9 9 0 R>>/Font<</F1 5 0 R>>>>>>"),
            "<</Resources<</FontX<</F9 9 0 R>>/Font<</F1 5 0 R/AAAAAA+X 57 0 R >>>>>>");
  // A last key without a value does not take the added entries for its
  // value.
  EXPECT_EQ(add("<< /Resources << /Font << /F1 5 0 R /F2 >> >> >>"),
            "<< /Resources << /Font << /F1 5 0 R /AAAAAA+X 57 0 R /F2 >> >> >>");
  EXPECT_EQ(add("<< /Resources << /ProcSet >> >>"), "<< /Resources <<  /Font << /AAAAAA+X 57 0 R >> /ProcSet >> >>");
  EXPECT_EQ(add("<< /Type /Page /Rotate >>"),
            "<< /Type /Page  /Resources << /Font << /AAAAAA+X 57 0 R >> >> /Rotate >>");
  // Indirect /Font in inline resources: the font dictionary object is edited.
  EXPECT_EQ(add("<< /Resources << /Font 9 0 R >> >>"), "<< /Resources << /Font 9 0 R >> >>");
  EXPECT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[9], "9 0 obj\n<< /F0 1 0 R /AAAAAA+X 57 0 R >>\nendobj\n");
}

TEST_F(PageFontResources, ResourcesObjectOfItsOwn) {
  EXPECT_EQ(add("<< /Type /Page /Resources 8 0 R >>"), "<< /Type /Page /Resources 8 0 R >>");
  EXPECT_EQ(replaced[8], "8 0 obj\n<< /ProcSet [/PDF]  /Font << /AAAAAA+X 57 0 R >> >>\nendobj\n");
  // Its /Font a reference: only the font dictionary object is stored.
  replaced.clear();
  add("<< /Resources 10 0 R >>");
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[9], "9 0 obj\n<< /F0 1 0 R /AAAAAA+X 57 0 R >>\nendobj\n");
  // Written back under its own generation, its string left whole.
  replaced.clear();
  add("<< /Resources 11 2 R >>");
  EXPECT_EQ(replaced[11], "11 2 obj\n<< /Font << /F2 1 0 R /AAAAAA+X 57 0 R >> /S (x >> y) >>\nendobj\n");
  replaced.clear();
  add("<< /Resources 13 0 R >>");
  EXPECT_EQ(replaced[13], "13 0 obj\n<< /FontX << /F1 1 0 R >>  /Font << /AAAAAA+X 57 0 R >> >>\nendobj\n");
}

TEST_F(PageFontResources, InheritedResources) {
  EXPECT_EQ(add("<< /Type /Page /Parent 2 0 R >>"), "<< /Type /Page /Parent 2 0 R >>");
  EXPECT_EQ(replaced[2],
            "2 0 obj\n<< /Type /Pages /Resources << /ProcSet [/PDF] /S (a >> b)  /Font << /AAAAAA+X 57 0 R >> >> "
            "/Count 0 >>\nendobj\n");
  // Inherited through a resources object of the ancestor.
  replaced.clear();
  add("<< /Type /Page /Parent 14 0 R >>");
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_NE(replaced[8].find("/Font << /AAAAAA+X 57 0 R >>"), std::string::npos);
  // "/ParentTree" is no parent.
  replaced.clear();
  EXPECT_EQ(add("<< /ParentTree 2 0 R >>"), "<< /ParentTree 2 0 R  /Resources << /Font << /AAAAAA+X 57 0 R >> >> >>");
  EXPECT_TRUE(replaced.empty());
}

TEST_F(PageFontResources, NoResourcesAnywhere) {
  // Up the chain 3 -> 4 without resources: the page gets its own, the
  // last ancestor is written back unchanged.
  EXPECT_EQ(add("<< /Type /Page /Parent 3 0 R >>"),
            "<< /Type /Page /Parent 3 0 R  /Resources << /Font << /AAAAAA+X 57 0 R >> >> >>");
  EXPECT_EQ(replaced[4], "4 0 obj\n<< /Type /Pages /Count 0 >>\nendobj\n");
  replaced.clear();
  EXPECT_EQ(add("<< /Type /Page >>"), "<< /Type /Page  /Resources << /Font << /AAAAAA+X 57 0 R >> >> >>");
  EXPECT_TRUE(replaced.empty());
  // A parent that is not in the file is not written as an empty object.
  EXPECT_EQ(add("<< /Parent 88 0 R >>"), "<< /Parent 88 0 R  /Resources << /Font << /AAAAAA+X 57 0 R >> >> >>");
  EXPECT_TRUE(replaced.empty());
}

TEST_F(PageFontResources, ParentCyclesEnd) {
  EXPECT_EQ(add("<< /Parent 12 0 R >>"), "<< /Parent 12 0 R  /Resources << /Font << /AAAAAA+X 57 0 R >> >> >>");
  // The page's parent is the page itself.
  const ZelExtract::ZelIndirectObject self = page_object("<< /Parent 30 0 R >>");
  replaced.clear();
  add_font_resources(self, kEntries, *doc, read_lock, output_lock, replaced);
  EXPECT_EQ(replaced.count(30), 0u);
}

// Resources the fonts cannot be added to fail the call, naming the object:
// a page whose text names fonts its resources lack would lose that text.
TEST_F(PageFontResources, ResourcesThatCannotTakeTheFontsFailTheCall) {
  const struct {
    const char* page;
    const char* message;
  } cases[] = {
      {"<< /Resources 99999999999 0 R >>", "the value of /Resources in object 30 is not an object number"},
      {"<< /Parent 2147483648 0 R >>", "the value of /Parent in object 30 is not an object number"},
      {"<< /Resources << /Font 99999999999 0 R >> >>", "the value of /Font in object 30 is not an object number"},
      {"<< /Resources 77 0 R >>", "the fonts cannot be added to the resources of object 77: the object cannot be read"},
      {"<< /Resources << /Font 77 0 R >> >>",
       "the fonts cannot be added to the resources of object 30: its /Font object 77 cannot be read"},
      {"<< /Resources << /Font /F1 >> >>",
       "the fonts cannot be added to the resources of object 30: its /Font value is no dictionary"},
      {"<< /Resources /R >>",
       "the fonts cannot be added to the resources of object 30: its /Resources value is no dictionary"},
      {"<< /Resources << /Font << /F1 5 0 R >>",
       "the fonts cannot be added to the resources of object 30: its /Resources dictionary does not close"},
      {"", "the fonts cannot be added to the resources of object 30: the page object cannot be read"},
  };
  for (const auto& c : cases) {
    for (const bool keys_only : {false, true}) {
      try {
        if (keys_only) {
          page_font_keys(page_object(c.page), *doc, read_lock);
        } else {
          add(c.page);
        }
        ADD_FAILURE() << c.page;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "Cannot insert: " + std::string(c.message)) << c.page;
      }
    }
  }
  EXPECT_TRUE(replaced.empty());
}

TEST_F(PageFontResources, PagesSharingAResourcesObjectOnManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        add_font_resources(page_object("<< /Resources 8 0 R /Parent 2 0 R >>", 30 + t), kEntries, *doc, read_lock,
                           output_lock, replaced);
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[8], "8 0 obj\n<< /ProcSet [/PDF]  /Font << /AAAAAA+X 57 0 R >> >>\nendobj\n");
}

// The keys a call's font names must avoid: those of the /Font dictionary
// that add_font_resources extends for the page, wherever it lives.
TEST_F(PageFontResources, KeysOfTheFontDictionaryThePageExtends) {
  const struct {
    const char* page;
    FontKeySet keys;
  } cases[] = {
      {"<< /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>", {"F1", "F2"}},
      {"<< /Resources << /Font << /A#2BB 5 0 R /C#20D 6 0 R /E#xyF 7 0 R >> >> >>", {"A+B", "C D", "E#xyF"}},
      {"<< /Resources << /Font 9 0 R >> >>", {"F0"}},
      {"<< /Resources 10 0 R >>", {"F0"}},
      {"<< /Resources 11 2 R >>", {"F2"}},
      {"<< /Resources 8 0 R >>", {}},
      {"<< /Resources 13 0 R >>", {}},  // only a /FontX beside it
      {"<< /Parent 2 0 R >>", {}},
      {"<< /Parent 3 0 R >>", {}},
      {"<< /Type /Page >>", {}},
      // Keys only: names in values and in nested dictionaries are none.
      {"<< /Resources << /Font << /F1 << /BaseFont /Helvetica >> /F3 [/X] >> >> >>", {"F1", "F3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_font_keys(page_object(c.page), *doc, read_lock), c.keys) << c.page;
    EXPECT_TRUE(replaced.empty()) << c.page;
  }
}

TEST_F(PageFontResources, AKeyTheDictionaryHasIsNeverWrittenAgain) {
  const std::string entries = "/AAAAAA+X 57 0 R /BBBBBB+Y 62 0 R ";
  auto add_entries = [&](const std::string& page) {
    return add_font_resources(page_object(page), entries, *doc, read_lock, output_lock, replaced);
  };
  EXPECT_EQ(add_entries("<< /Resources << /Font << /AAAAAA+X 5 0 R >> >> >>"),
            "<< /Resources << /Font << /AAAAAA+X 5 0 R /BBBBBB+Y 62 0 R >> >> >>");
  // Written with an escape, the key is the same name.
  EXPECT_EQ(add_entries("<< /Resources << /Font << /BBBBBB#2BY 5 0 R >> >> >>"),
            "<< /Resources << /Font << /BBBBBB#2BY 5 0 R /AAAAAA+X 57 0 R >> >> >>");
  EXPECT_EQ(add_entries("<< /Resources << /Font << /AAAAAA+X 5 0 R /BBBBBB+Y 6 0 R >> >> >>"),
            "<< /Resources << /Font << /AAAAAA+X 5 0 R /BBBBBB+Y 6 0 R >> >> >>");
  // A key of the indirect font dictionary object: its other entries go in.
  EXPECT_EQ(add_font_resources(page_object("<< /Resources << /Font 9 0 R >> >>"), "/F0 57 0 R /Z 58 0 R ", *doc,
                               read_lock, output_lock, replaced),
            "<< /Resources << /Font 9 0 R >> >>");
  EXPECT_EQ(replaced[9], "9 0 obj\n<< /F0 1 0 R /Z 58 0 R >>\nendobj\n");
}

TEST(PageFontNames, NamesAndEntries) {
  const struct {
    const char* written;
    const char* name;
  } names[] = {{"/F1", "F1"}, {"/A#2BB", "A+B"}, {"/#41#62", "Ab"}, {"/a#2", "a#2"}, {"/a#zz", "a#zz"}, {"", ""},
               {"NoSlash", "NoSlash"}};
  for (const auto& n : names) EXPECT_EQ(decode_pdf_name(n.written), n.name) << n.written;

  const std::string entries = "/A 1 0 R /B#2BC 2 0 R /D 3 0 R ";
  EXPECT_EQ(entries_without_keys(entries, {}), entries);
  EXPECT_EQ(entries_without_keys(entries, {"B+C"}), "/A 1 0 R /D 3 0 R ");
  EXPECT_EQ(entries_without_keys(entries, {"A", "D"}), "/B#2BC 2 0 R ");
  EXPECT_EQ(entries_without_keys(entries, {"A", "B+C", "D"}), "");
  EXPECT_EQ(entries_without_keys("", {"A"}), "");
}
