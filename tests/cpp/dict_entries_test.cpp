// Dictionaries read at their own level: whole keys of the dictionary itself,
// past strings, comments, nested dictionaries and arrays; edits that keep
// the dictionary valid; values that follow references (number elements of
// arrays included); and the page, form and resources readers built on them.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "content/form_xobject.h"
#include "content/page_text.h"
#include "content_fixture.h"
#include "pdf/dict_entries.h"
#include "pdf/document.h"
#include "pdf/resolved_values.h"

using namespace ZelExtract;
using zeltest::as_text;
using zeltest::chars_text;
using zeltest::form_object;
using zeltest::page_chars;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

// One row of the key-lookup table: a dictionary text, the key to look up, and the exact text the
// value's span must cover.
struct ValueCase {
  const char* name;
  const char* dict;
  const char* key;
  // A null value means the row expects found to be false; an empty string instead means the key is
  // found but its span is empty, as in the "key without a value" row.
  const char* value;  // null: the key is absent
};

// Each row pairs a trap with the key's real value. The traps are a string, comment, nested
// dictionary, array, longer key, name value or escaped name. The damaged rows expect the key to be
// found whether it stands before or after the point where reading stops. The last row passes the
// key without its slash.
const ValueCase kValueCases[] = {
    {"compact array", "<</Type/Page/Contents[4 0 R]/Parent 2 0 R>>", "/Contents", "[4 0 R]"},
    {"annotation before the key", "<< /Annots [<< /Contents (A note) >>] /Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"string holding the key", "<< /T (/Contents 9 0 R) /Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"string holding >>", "<< /T (a >> b) /Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"string holding <<", "<< /T (a << b) /Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"hexadecimal string before the close", "<< /Contents 5 0 R /ID <00>>>", "/Contents", "5 0 R"},
    {"longer key first", "<< /ContentsX 9 0 R /Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"longer key only", "<< /ContentsX 9 0 R >>", "/Contents", nullptr},
    {"key in a comment", "<< % /Contents 9 0 R\n/Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"comment before the value", "<< /Contents % [9 0 R]\n 5 0 R >>", "/Contents", "5 0 R"},
    {"nested dictionary only", "<< /PieceInfo << /Contents 9 0 R >> >>", "/Contents", nullptr},
    {"array only", "<< /A [/Contents 9 0 R] >>", "/Contents", nullptr},
    {"a name value is no key", "<< /Type /Contents /Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"written twice: the last counts", "<< /Contents 9 0 R /Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"key written with an escape", "<< /Cont#65nts 5 0 R >>", "/Contents", "5 0 R"},
    {"written twice, the last with an escape", "<< /Contents 9 0 R /Cont#65nts 5 0 R >>", "/Contents", "5 0 R"},
    {"the key again in a later nested dictionary", "<< /Contents 5 0 R /A << /Contents 9 0 R >> >>", "/Contents",
     "5 0 R"},
    {"key without a value", "<< /Contents >>", "/Contents", ""},
    {"stray delimiter passed over", "<< /A ) /Contents 5 0 R >>", "/Contents", "5 0 R"},
    {"longer font key first", "<< /FontX << /F9 9 0 R >> /Font << /F1 3 0 R >> >>", "/Font", "<< /F1 3 0 R >>"},
    {"longer XObject key first", "<< /XObjectY 9 0 R /XObject 7 0 R >>", "/XObject", "7 0 R"},
    {"longer matrix key first", "<< /MatrixX [9 0 0 9 0 0] /Matrix [1 0 0 1 5 5] >>", "/Matrix", "[1 0 0 1 5 5]"},
    {"a pattern's matrix in the form's resources",
     "<< /Resources << /Pattern << /P0 << /PatternType 2 /Matrix [2 0 0 2 0 0] >> >> >> /Matrix [1 0 0 1 5 5] >>",
     "/Matrix", "[1 0 0 1 5 5]"},
    {"resources after a string holding the key", "<< /T (/Resources 9 0 R) /Resources 4 0 R >>", "/Resources",
     "4 0 R"},
    {"damaged: the key past where reading stopped", "<< /A (open /Contents 5 0 R", "/Contents", "5 0 R"},
    {"damaged: a key read before it", "<< /Contents 5 0 R /A (open", "/Contents", "5 0 R"},
    {"no dictionary: the key search", "/Contents 5 0 R", "/Contents", "5 0 R"},
    {"key given without its slash", "<< /Properties << >> >>", "Properties", "<< >>"},
};

}  // namespace

// Each found value is checked by its span: start and end are byte offsets into the dictionary text
// with end exclusive, so substr(start, end - start) is the value text; for "<< /Contents >>" the
// span is empty.
TEST(DictEntries, KeysAreReadAtTheDictionarysOwnLevel) {
  for (const ValueCase& c : kValueCases) {
    const OwnValue v = own_value_span(c.dict, c.key);
    if (c.value == nullptr) {
      // The continue skips the span check, since start and end of a key that was not found carry
      // no value to compare.
      EXPECT_FALSE(v.found) << c.name;
      continue;
    }
    // ASSERT leaves the whole test at the first missing key, so the substr below never runs on the
    // offsets of a failed lookup.
    ASSERT_TRUE(v.found) << c.name;
    EXPECT_EQ(std::string(c.dict).substr(v.start, v.end - v.start), c.value) << c.name;
  }
}

// The dictionary is expected to yield five entries, one each for A, B, C, D and E#46. The ">>"
// inside the string does not close it, the /A inside the nested dictionary and inside the array
// are not its own, and the /D in the comment is not counted. close is the offset of the final
// ">>", which is size minus 2.
TEST(DictEntries, EntriesCloseOrSayWhereReadingStopped) {
  const std::string dict = "<< /A (x >> /B) /B << /A 1 >> /C [/A 2 0 R] %/D comment\n /D 3 0 R /E#46 /Name >>";
  const DictEntries read = read_dict_entries(dict);
  ASSERT_TRUE(read.complete());
  EXPECT_EQ(read.close, dict.size() - 2);
  ASSERT_EQ(read.entries.size(), 5u);
  // The key is kept as written, escape and all, yet find_entry finds it under "EF", so lookups
  // compare names with their #-escapes read.
  EXPECT_EQ(read.entries[4].key, "E#46");
  EXPECT_EQ(find_entry(read.entries, "EF"), &read.entries[4]);

  // The string never closes, so only /A 1 is read, stopped points at "/B" where the unreadable
  // entry starts, and dict_entry_spans gives nothing for a dictionary not read to its end.
  const std::string damaged = "<< /A 1 /B (open /C 2";
  const DictEntries partial = read_dict_entries(damaged);
  EXPECT_FALSE(partial.complete());
  ASSERT_EQ(partial.entries.size(), 1u);
  EXPECT_EQ(partial.stopped, damaged.find("/B"));
  EXPECT_TRUE(dict_entry_spans(damaged).empty());

  // An array is no dictionary, so reading never completes.
  EXPECT_FALSE(read_dict_entries("[1 2]").complete());
  // From a position: the first dictionary opened there.
  const std::string outer = "<< /A << /B 1 >> >>";
  // Position 3 is the "/A" of the outer dictionary, and the first "<<" opened from there is the
  // inner one at offset 6, so only B is read.
  const DictEntries inner = read_dict_entries(outer, 3);
  ASSERT_EQ(inner.entries.size(), 1u);
  EXPECT_EQ(inner.entries[0].key, "B");
}

// own_ref_value gives the referenced object number, or -1 when the value is no reference; a
// reference to object 0 also gives -1.
TEST(DictEntries, TypedOwnValues) {
  EXPECT_EQ(own_ref_value("<< /ResourcesX 9 0 R /Resources 4 0 R >>", "/Resources"), 4);
  EXPECT_EQ(own_ref_value("<< /Resources << >> >>", "/Resources"), -1);
  EXPECT_EQ(own_ref_value("<< /Resources 0 0 R >>", "/Resources"), -1);
  // The /Subtype nested in the font inside the resources is passed over, and the name comes back
  // without its slash; a number value gives an empty string.
  EXPECT_EQ(own_name_value("<< /Resources << /Font << /F << /Subtype /Type1 >> >> >> /Subtype /Form >>", "/Subtype"),
            "Form");
  EXPECT_EQ(own_name_value("<< /Subtype/Form/BBox [0 0 1 1] >>", "/Subtype"), "Form");
  EXPECT_EQ(own_name_value("<< /Subtype 1 >>", "/Subtype"), "");
  // The "kept" text shows own_inline_dict writes out only when the value is an inline dictionary,
  // leaving it untouched for a reference.
  std::string out = "kept";
  EXPECT_TRUE(own_inline_dict("<< /R 9 0 R /Resources << /Font << /F1 (a >> b) >> >> >>", "/Resources", out));
  EXPECT_EQ(out, "<< /Font << /F1 (a >> b) >> >>");
  out = "kept";
  EXPECT_FALSE(own_inline_dict("<< /Resources 4 0 R >>", "/Resources", out));
  EXPECT_EQ(out, "kept");
}

// set_dict_entry swaps the value's span for the new text. It pads with a space where the new value
// would otherwise run into the next token, so "(x)1" becomes " 9 0 R 1". A key written twice has
// both values replaced.
TEST(DictEntries, EditsKeepEveryValueATokenOfItsOwn) {
  struct Case {
    const char* dict;
    const char* key;
    const char* value;
    const char* expected;
  };
  // A key found only inside a string gets a new entry at the end. A text with no dictionary read
  // to its end comes back unchanged. In the last two rows, a last key with no value gets the new
  // entry placed before it so that key does not take the new value.
  const Case cases[] = {
      {"<</Contents[4 0 R]>>", "Contents", "9 0 R", "<</Contents 9 0 R>>"},
      {"<</Contents 4 0 R/A 1>>", "Contents", "9 0 R", "<</Contents 9 0 R/A 1>>"},
      {"<</Contents(x)1 >>", "Contents", "9 0 R", "<</Contents 9 0 R 1 >>"},
      {"<</Resources 4 0 R>>", "Resources", "<< /Font << >> >>", "<</Resources << /Font << >> >>>>"},
      {"<</Resources[]>>", "Resources", "<< >>", "<</Resources<< >>>>"},
      {"<< /Contents %c\n4 0 R >>", "Contents", "9 0 R", "<< /Contents %c\n9 0 R >>"},
      {"<< /A 1 /A 2 >>", "A", "3", "<< /A 3 /A 3 >>"},
      {"<< /A (/B 1) >>", "B", "2", "<< /A (/B 1) /B 2 >>"},
      {"<< /A (x", "A", "2", "<< /A (x"},  // no dictionary read to its end: unchanged
      // A last key without a value would take an entry added after it.
      {"<< /A 1 /B >>", "C", "2", "<< /A 1 /C 2 /B >>"},
      {"<<//e/t>>", "C", "2", "<<//e /C 2 /t>>"},
  };
  // The dictionary text is streamed as the failure message so a failing row can be told apart.
  for (const Case& c : cases) EXPECT_EQ(set_dict_entry(c.dict, c.key, c.value), c.expected) << c.dict;
  // replace_span swaps the range from begin up to but not including end, and keeps one separator
  // where removal would join tokens. Removing "1" from "/A 1/B" gives "/A /B", "a(x)b" becomes "a
  // b", and at the start of the text no space is added.
  EXPECT_EQ(replace_span("/A 1/B", 3, 4, ""), "/A /B");
  EXPECT_EQ(replace_span("(x)1 2", 0, 3, ""), "1 2");
  EXPECT_EQ(replace_span("a(x)b", 1, 4, ""), "a b");
  // The array at 9..16 touches the key, so the new value is put after a space to stay a token of
  // its own.
  EXPECT_EQ(replace_span("/Contents[1 0 R]", 9, 16, "2 0 R"), "/Contents 2 0 R");
}

namespace {

// Objects that the reference cases name: numbers, a string, an array.
const char* kReferenced =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
    "6 0 obj\n792\nendobj\n"
    "7 0 obj\n(x)\nendobj\n"
    "8 0 obj\n[0 0 612 6 0 R]\nendobj\n"
    "9 0 obj\n-0.5 % half\nendobj\n"
    "10 0 obj\n<< /Font << /F1 (a >> b) /F2 11 0 R >> >>\nendobj\n"
    "12 0 obj\n[4 0 R 5 0 R]\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 13 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

}  // namespace

// Number objects named by reference inside an array are written in as their numbers. A string
// object, a missing object and object 9, whose number is followed by a comment, are left as
// references. In "[1 0 6 0 R]" only the last three tokens form the reference, so 1 and 0 stay
// numbers.
TEST(ResolvedValues, NumberElementsGivenByReference) {
  auto doc = open_document_bytes(zeltest::to_bytes(zeltest::build_pdf(kReferenced)));
  struct Case {
    const char* array;
    const char* expected;
  };
  const Case cases[] = {
      {"[0 0 612 6 0 R]", "[0 0 612 792]"},
      {"[6 0 R 6 0 R]", "[792 792]"},
      {"[1 [500 6 0 R] 3]", "[1 [500 792] 3]"},
      {"[1 7 0 R]", "[1 7 0 R]"},          // a string stays a reference
      {"[1 99 0 R]", "[1 99 0 R]"},        // so does a missing object
      {"[(6 0 R) 6 0 R]", "[(6 0 R) 792]"},  // a string's bytes are no reference
      {"[1 0 6 0 R]", "[1 0 792]"},
      {"[9 0 R]", "[9 0 R]"},  // a comment after the number: left as it is
      {"[1 2 3]", "[1 2 3]"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_number_refs_resolved(*doc, c.array), c.expected) << c.array;

  // The longer key /MediaBoxX is passed over. The array object 8 is followed and its 6 0 R element
  // resolved, giving [0 0 612 792].
  std::string array;
  ASSERT_TRUE(own_array_value(*doc, "<< /MediaBoxX [1 1 1 1] /MediaBox 8 0 R >>", "/MediaBox", array));
  EXPECT_EQ(array, "[0 0 612 792]");
  ASSERT_TRUE(dict_array_value(*doc, "<< /FontMatrix [6 0 R 0 0 1 0 0] >>", "/FontMatrix", array));
  EXPECT_EQ(array, "[792 0 0 1 0 0]");
}

// own_dict_value sets ref to the object it followed, or to 0 for an inline dictionary, and gives
// an empty string for a name value. own_ref_array reads an inline array, an array object (object
// 12) or a single reference, and skips /Contents inside a nested annotation.
TEST(ResolvedValues, DictionariesAndReferenceListsByReference) {
  auto doc = open_document_bytes(zeltest::to_bytes(zeltest::build_pdf(kReferenced)));
  int ref = -1;
  // Read with strings in mind: the string's ">>" does not end it.
  EXPECT_EQ(own_dict_value(*doc, "<< /ResourcesX 9 0 R /Resources 10 0 R >>", "/Resources", &ref),
            "<< /Font << /F1 (a >> b) /F2 11 0 R >> >>");
  EXPECT_EQ(ref, 10);
  EXPECT_EQ(own_dict_value(*doc, "<< /Resources << /T (>>) >> >>", "/Resources", &ref), "<< /T (>>) >>");
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(own_dict_value(*doc, "<< /Resources /None >>", "/Resources"), "");
  EXPECT_EQ(own_ref_array(*doc, "<</Contents[4 0 R 5 0 R]>>", "/Contents"), (std::vector<int>{4, 5}));
  EXPECT_EQ(own_ref_array(*doc, "<< /Contents 12 0 R >>", "/Contents"), (std::vector<int>{4, 5}));
  EXPECT_EQ(own_ref_array(*doc, "<< /A [<< /Contents 3 0 R >>] /Contents 6 0 R >>", "/Contents"),
            (std::vector<int>{6}));
}

namespace {

// Object 100 is the font every page case expects F1 to name; object 101 below is the decoy.
const char* kHelvetica = "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";

// A one-page document whose page dictionary holds `entries` (its /Contents
// among them) and draws "Page" in F1 from stream 20.
std::shared_ptr<ZelPdfDocument> page_with(const std::string& entries, const std::string& objects = "") {
  // Stream 21 draws "Wrong", so any case that reads a decoy /Contents 21 0 R shows up in the page
  // text.
  const std::string tpl = std::string("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n") +
                          "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n" +
                          "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + entries +
                          " >>\nendobj\n" + kHelvetica +
                          "20 0 obj\n<< /Length # >>\nstream\nBT /F1 12 Tf 72 700 Td (Page) Tj ET\nendstream\nendobj\n" +
                          "21 0 obj\n<< /Length # >>\nstream\nBT /F1 12 Tf 72 600 Td (Wrong) Tj ET\nendstream\nendobj\n" +
                          objects + "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  return open_document_bytes(zeltest::to_bytes(zeltest::build_pdf(tpl)));
}

// Synthetic characters are dropped so only drawn glyphs are compared.
std::string page_text(ZelPdfDocument& doc) {
  std::vector<ZelTextChar> chars;
  for (const ZelTextChar& ch : page_chars(doc, 0)) {
    if (!ch.synthetic) chars.push_back(ch);
  }
  return chars_text(chars);
}

}  // namespace

// Each entries text hides a decoy /Contents 21 0 R or font 101 behind a string, comment, longer
// key, annotation or longer /Font key. Every case must still draw "Page" with F1 mapped to object
// 100.
TEST(PageDictionaryReaders, ContentsAndResourcesOfThePageItself) {
  const char* resources = "/Resources << /Font << /F1 100 0 R >> >>";
  const std::string cases[] = {
      std::string("/Contents[20 0 R]") + resources,
      std::string("/Annots [<< /Subtype /Text /Contents (A note) >>] /Contents 20 0 R ") + resources,
      std::string("/T (/Contents 21 0 R >> <<) /Contents 20 0 R ") + resources,
      std::string("/ContentsX 21 0 R /Contents 20 0 R ") + resources,
      std::string("% /Contents 21 0 R\n/Contents % 21 0 R\n 20 0 R ") + resources,
      std::string("/Contents 20 0 R /ResourcesX << /Font << /F1 101 0 R >> >> ") + resources,
      std::string("/Contents 20 0 R /T (/Resources << >>) ") + resources,
      std::string("/Contents 20 0 R /Resources << /FontX << /F1 101 0 R >> /Font << /F1 100 0 R >> >>"),
  };
  // Object 101 is a Type3 font, so picking it up by mistake would change the page's fonts.
  const std::string wrong_font = "101 0 obj\n<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] >>\nendobj\n";
  for (const std::string& entries : cases) {
    auto doc = page_with(entries, wrong_font);
    EXPECT_EQ(page_text(*doc), "Page") << entries;
    EXPECT_EQ(doc->get_page_font_refs(0).count("F1"), 1u) << entries;
    EXPECT_EQ(doc->get_page_font_refs(0).at("F1"), 100) << entries;
  }
}

// Each case hides a decoy /XObject, /Matrix or /Subtype where a careless key search would find it
// first. The form must still be object 200 placed by [1 0 0 1 10 20].
TEST(PageDictionaryReaders, FormsFoundAndPlacedByTheirOwnKeys) {
  const std::string font = " /Font << /F1 100 0 R >>";
  const struct {
    const char* name;
    std::string resources;
    std::string form_entries;
    std::array<float, 6> matrix;
  } cases[] = {
      {"longer XObject key first", "<< /XObjectY << /Fm0 201 0 R >> /XObject << /Fm0 200 0 R >>" + font + " >>",
       "/Matrix [1 0 0 1 10 20]", {1, 0, 0, 1, 10, 20}},
      {"longer matrix key first", "<< /XObject << /Fm0 200 0 R >>" + font + " >>",
       "/MatrixX [5 0 0 5 0 0] /Matrix [1 0 0 1 10 20]", {1, 0, 0, 1, 10, 20}},
      {"a pattern's matrix in the form's resources", "<< /XObject << /Fm0 200 0 R >> >>",
       "/Resources << /Pattern << /P0 << /PatternType 2 /Matrix [3 0 0 3 0 0] /Shading << >> >> >>" + font +
           " >> /Matrix [1 0 0 1 10 20]",
       {1, 0, 0, 1, 10, 20}},
      {"matrix elements by reference", "<< /XObject << /Fm0 200 0 R >>" + font + " >>",
       "/Matrix [1 0 0 1 10 30 0 R]", {1, 0, 0, 1, 10, 20}},
      {"a font's subtype in the form's resources first",
       "<< /XObject << /Fm0 200 0 R >> >>",
       "/Resources << /Properties << /MC0 << /Subtype /Type1 >> >>" + font + " >> /Matrix [1 0 0 1 10 20]",
       {1, 0, 0, 1, 10, 20}},
  };
  for (const auto& c : cases) {
    // The form's own /Subtype stands last, after everything it holds.
    const std::string form = "200 0 obj\n<< /Type /XObject /BBox [0 0 1000 1000] " + c.form_entries +
                             " /Subtype /Form /Length # >>\nstream\nBT /F1 12 Tf 0 0 Td (Form) Tj ET\nendstream\nendobj\n";
    // The page draws only "/Fm0 Do". Object 201 draws "Wrong" and can be reached only through the
    // decoy /XObjectY. Object 30 holds 20 for the by-reference matrix row, so its last element
    // reads 20.
    auto doc = pages_doc({TestPage{c.resources, "/Fm0 Do"}},
                         std::string(kHelvetica) + form + form_object(201, "", "BT /F1 12 Tf (Wrong) Tj ET") +
                             "30 0 obj\n20\nendobj\n");
    const ZelFormXObjectMapPtr forms = doc->get_page_form_xobjects(0);
    ASSERT_EQ(forms->count("Fm0"), 1u) << c.name;
    EXPECT_EQ(forms->at("Fm0").object_number, 200) << c.name;
    EXPECT_EQ(forms->at("Fm0").matrix, c.matrix) << c.name;
    const std::vector<ZelTextChar> chars = page_chars(*doc, 0);
    ASSERT_FALSE(chars.empty()) << c.name;
    EXPECT_EQ(chars_text(chars), "Form") << c.name;
    // The form's text starts at 0 0, so an x origin of 10 can come only from the matrix's
    // translation.
    EXPECT_NEAR(chars[0].origin[0], 10.f, 0.01f) << c.name;
  }
}

// The media box, a width and the Type3 font matrix all take elements by reference: object 30 is
// 792, 31 is 600 and 32 is 0.002.
TEST(PageDictionaryReaders, BoxAndWidthElementsByReference) {
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R /F3 102 0 R >> >>", "", "[0 0 612 30 0 R]"}},
                       "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 67 "
                       "/Widths [500 31 0 R 700] >>\nendobj\n"
                       "102 0 obj\n<< /Type /Font /Subtype /Type3 /FontMatrix [32 0 R 0 0 32 0 R 0 0] /FirstChar 65 "
                       "/LastChar 65 /Widths [500] /CharProcs << >> /Encoding << >> >>\nendobj\n"
                       "30 0 obj\n792\nendobj\n31 0 obj\n600\nendobj\n32 0 obj\n0.002\nendobj\n");
  const ZelPageBox box = doc->get_page_box(0);
  EXPECT_EQ(box.media_box, (std::array<float, 4>{0, 0, 612, 792}));
  const auto widths = doc->get_page_font_widths(0);
  const GlyphWidthMap& helvetica = widths.at("F1")->stated;
  // Type1 widths are read per thousand units, so 500, 600 and 700 become 0.5, 0.6 and 0.7.
  EXPECT_FLOAT_EQ(helvetica.at(65), 0.5f);
  EXPECT_FLOAT_EQ(helvetica.at(66), 0.6f);
  EXPECT_FLOAT_EQ(helvetica.at(67), 0.7f);
  // The Type3 width of 500 scaled by the font matrix's 0.002 gives 1.0.
  EXPECT_FLOAT_EQ(widths.at("F3")->stated.at(65), 1.0f);
  EXPECT_EQ(doc->get_page_font_matrices(0).at("F3")[0], 0.002f);
}
