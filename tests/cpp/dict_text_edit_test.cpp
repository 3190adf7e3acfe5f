// Object texts for insertion: whole keys of one dictionary, the end of a
// dictionary with strings inside, and whole object texts.
#include <gtest/gtest.h>

#include <string>

#include "insert_text/dict_text_edit.h"

using namespace Zelvarn;

namespace {

struct KeyCase {
  const char* text;
  const char* key;
  long expected;  // -1: not found
};

long found(size_t p) { return p == kNotFound ? -1 : static_cast<long>(p); }

}  // namespace

TEST(DictTextEdit, KeysMatchWholeNamesOfTheirOwnDictionary) {
  const KeyCase cases[] = {
      {"<< /Font << >> >>", "/Font", 3},
      {"<< /FontX 1 0 R /Font 2 0 R >>", "/Font", 16},
      {"<< /FontX 1 0 R >>", "/Font", -1},
      {"<< /Type /Font /Font 3 0 R >>", "/Font", 15},      // a value is no key
      {"<< /A << /Font 1 0 R >> /Font 2 0 R >>", "/Font", 24},  // nested dictionary
      {"<< /A << /Font 1 0 R >> >>", "/Font", -1},
      {"<< /A (/Font) /Font 2 0 R >>", "/Font", 14},          // string
      {"<< /A (a \\) /Font) /B 1 >>", "/Font", -1},           // escaped parenthesis
      {"<< /A (a (/Font) b) >>", "/Font", -1},                // nested parentheses
      {"<< /A [/Font] /Font 1 0 R >>", "/Font", 14},          // array
      {"<< /A <2F466F6E74> /Font 1 0 R >>", "/Font", 19},     // hex string
      {"<< /A 1 % /Font\n /Font 1 0 R >>", "/Font", 17},      // comment
      {"<< /Resources<</Font<<>>>>>>", "/Resources", 3},
      {"<</Resources 5 0 R/Parent 2 0 R>>", "/Parent", 18},
      {"<< /Parent 2 0 R /ParentTree 3 0 R >>", "/Parent", 3},
      {"<< /ParentTree 3 0 R >>", "/Parent", -1},
      {"12 0 obj\n<< /Contents 5 0 R >>\nendobj\n", "/Contents", 12},
      {"<< /Annots [<< /Contents (x) >>] /Contents 4 0 R >>", "/Contents", 33},
      {"<< /A 1 >> /Font 2 0 R", "/Font", -1},  // after the dictionary closed
      {"<< /A ) /Font 1 >>", "/Font", 8},       // stray delimiter
      // Dictionaries that cannot be read to their end: the key where it
      // stands outside every array and dictionary opened after reading
      // stopped.
      {"<< /Contents [1 0 R", "/Contents", 3},
      {"<< /A [[[ /Font 1 0 R >>", "/Font", -1},
      {"<< /A << /B [ >> /Font 1 0 R", "/Font", -1},
      {"<< /A (open /Font 1 0 R", "/Font", -1},
      {"", "/Font", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(found(find_dict_key(c.text, c.key)), c.expected) << c.text;
}

TEST(DictTextEdit, KeySearchFromAnInnerDictionaryAndBeforeALimit) {
  const std::string page = "<< /Font 9 0 R /Resources << /ProcSet [/PDF] /Font << >> >> >>";
  const size_t u = page.find("<<", 3 + 1 + 10);
  EXPECT_EQ(found(find_dict_key(page, "/Font", u)), 45);
  EXPECT_EQ(found(find_dict_key(page, "/Font", u, 45)), -1);
  EXPECT_EQ(found(find_dict_key(page, "/Font")), 3);
}

TEST(DictTextEdit, DictionaryEndSkipsStrings) {
  struct EndCase {
    const char* text;
    long expected;
  };
  const EndCase cases[] = {
      {"<< >>", 3},
      {"<< /A << >> >>", 12},
      {"<< /S (a >> b) >>", 15},
      {"<< /S (a (>>) b) >>", 17},   // nested parentheses are counted
      {"<< /S (a \\) >> b) >>", 18},  // an escaped parenthesis is not
      {"<< /X <00>>>", 10},          // a hexadecimal string before the close
      {"<< /A 1 % >>\n>>", 13},       // a comment
      {"<< /A << >>", -1},
      {"<< /S (a >>", -1},
      {"< /A >>", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(found(find_dict_end(c.text, 0)), c.expected) << c.text;
}

TEST(DictTextEdit, WholeObjectTextAndDictionaryText) {
  EXPECT_EQ(whole_object_text(12, 3, "<< /A 1 >>"), "12 3 obj\n<< /A 1 >>\nendobj\n");
  ZelExtract::ZelIndirectObject object;
  object.body_text = "<< /Type /Page /S (a >> b) /X <00>>>";
  object.dict_text = "<< /Type /Page /S (a >>";
  EXPECT_EQ(object_dictionary_text(object), "<< /Type /Page /S (a >> b) /X <00>>>");
  object.body_text = "<< /Open";
  EXPECT_EQ(object_dictionary_text(object), object.dict_text);
  EXPECT_EQ(skip_insert_space(" \t\r\n x", 0), 5u);
  EXPECT_EQ(skip_insert_space("\f", 0), 0u);
}
