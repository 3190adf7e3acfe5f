// Whether objects of a document and of a file written again from it stand
// for the same: PDFium's re-save writes every object in its own syntax
// under the same numbers.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "insert_text/object_equivalence.h"
#include "insert_text/stream_compression.h"
#include "pdf_fixture.h"

using namespace Zelvarn;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

// A file of objects 1.. given as bodies; object 1 is the catalog.
std::shared_ptr<ZelExtract::ZelPdfDocument> file_of(const std::vector<std::string>& bodies) {
  // Object i + 1 gets bodies[i], so a vector index is one less than the object number; /Size is
  // one more than the count because object 0 is never among the bodies.
  std::string text = "%PDF-1.7\n";
  for (size_t i = 0; i < bodies.size(); ++i)
    text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  text += "xref\n#\ntrailer\n<< /Size " + std::to_string(bodies.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  return ZelExtract::open_document_bytes(to_bytes(build_pdf(text)));
}

// Returns the raw deflate_bytes output as text so it can be spliced between stream and endstream
// as FlateDecode data.
std::string deflated(const std::string& text) {
  const DeflatedBytes body = deflate_bytes(text);
  return std::string(body.data.begin(), body.data.end());
}

// Object 3 reaches 4 through /F1, object 4 names itself through /Next, and object 5 is an
// unfiltered content stream, so the fixture covers direct values, references, a cycle and stream
// data.
const std::vector<std::string> kOriginal = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [] /Count 0 >>",
    "<< /Font << /F1 4 0 R >> /ProcSet [/PDF /Text] >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [250 0.50 -3] /Name (a\\)b) /Next 4 0 R >>",
    "<< /Length # >>\nstream\nBT /F1 12 Tf (Hi) Tj ET\nendstream",
};

// Both files are built anew on every call, so no comparison result carries over between calls.
// added names the font keys that may appear only in the after file.
bool same_as_original(const std::vector<std::string>& after, int number,
                      const std::unordered_set<std::string>& added = {}) {
  auto before_doc = file_of(kOriginal);
  auto after_doc = file_of(after);
  ObjectEquivalence equivalence{*before_doc, *after_doc, added, {}};
  return same_object(equivalence, number);
}

}  // namespace

TEST(ObjectEquivalence, ObjectsWrittenAgainInAnotherSyntaxAreTheSame) {
  std::vector<std::string> resaved = kOriginal;
  // Keys sorted, no spaces, numbers and strings in other notations, a
  // stream that had no filter compressed.
  resaved[2] = "<</Font<</F1 4 0 R >>/ProcSet[/PDF/Text]>>";
  resaved[3] = "<</BaseFont/Helvetica/Name<612962>/Next 4 0 R /Subtype/Type1/Type/Font/Widths[250 .5 -3.0]>>";
  // The after file holds the same content bytes deflated with /FlateDecode added, and it must
  // still compare equal, so streams are compared by their decoded data rather than their stored
  // bytes or filter entries.
  resaved[4] = "<</Filter/FlateDecode/Length #>>\nstream\n" + deflated("BT /F1 12 Tf (Hi) Tj ET") + "\nendstream";
  EXPECT_TRUE(same_as_original(resaved, 3));
  EXPECT_TRUE(same_as_original(resaved, 5));
  EXPECT_TRUE(same_as_original(kOriginal, 4));  // it names itself: a cycle is the same
}

// Each case replaces one object of the original and then compares object number, which need not be
// the one changed. A font named Courier in 4 must show through 3's /F1 reference to it.
TEST(ObjectEquivalence, AnyDifferenceThatReadersSeeCounts) {
  const struct {
    const char* what;
    int object;
    std::string body;
    int number;
  } cases[] = {
      {"a number", 4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [250 0.51 -3] /Name (a\\)b) /Next 4 0 R >>", 3},
      {"a name spelled otherwise (pages look names up as written)", 3,
       "<< /Font << /F#31 4 0 R >> /ProcSet [/PDF /Text] >>", 3},
      {"a key missing", 3, "<< /Font << /F1 4 0 R >> >>", 3},
      {"a key added", 3, "<< /Font << /F1 4 0 R /F2 4 0 R >> /ProcSet [/PDF /Text] >>", 3},
      {"a key given twice", 3, "<< /Font << /F1 4 0 R >> /ProcSet [/PDF /Text] /ProcSet [/PDF] >>", 3},
      {"an array shorter", 3, "<< /Font << /F1 4 0 R >> /ProcSet [/PDF] >>", 3},
      {"a string", 4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [250 0.50 -3] /Name (ab) /Next 4 0 R >>", 3},
      {"an object reached through a reference", 4,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Widths [250 0.50 -3] /Name (a\\)b) /Next 4 0 R >>", 3},
      {"stream data", 5, "<< /Length # >>\nstream\nBT /F1 12 Tf (Ho) Tj ET\nendstream", 5},
      {"a stream for a dictionary", 3, "<< /Length # >>\nstream\nx\nendstream", 3},
      {"a value that does not parse", 3, "<< /Font << /F1 4 0 R >> /ProcSet [/PDF /Text >>", 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> after = kOriginal;
    // object counts from 1 like the PDF numbers, hence the minus one to reach its body.
    after[static_cast<size_t>(c.object - 1)] = c.body;
    EXPECT_FALSE(same_as_original(after, c.number)) << c.what;
  }
}

TEST(ObjectEquivalence, OnlyTheNamedAddedFontsMayBeAdded) {
  std::vector<std::string> after = kOriginal;
  after[2] = "<< /Font << /F1 4 0 R /ABCDEF+Added 9 0 R >> /ProcSet [/PDF /Text] >>";
  // The same after file passes or fails depending only on the added set: a key outside the set
  // makes the objects differ even though everything else matches.
  EXPECT_TRUE(same_as_original(after, 3, {"ABCDEF+Added"}));
  EXPECT_FALSE(same_as_original(after, 3, {"Other"}));
  // A /Font dictionary the resources lacked, holding only added fonts.
  std::vector<std::string> before_without_fonts = kOriginal;
  before_without_fonts[2] = "<< /ProcSet [/PDF /Text] >>";
  auto before_doc = file_of(before_without_fonts);
  // Here the whole /Font entry is new and placed after /ProcSet, and it still compares equal
  // because its only entry is a named added font.
  after[2] = "<< /ProcSet [/PDF /Text] /Font << /ABCDEF+Added 9 0 R >> >>";
  auto after_doc = file_of(after);
  const std::unordered_set<std::string> added = {"ABCDEF+Added"};
  ObjectEquivalence equivalence{*before_doc, *after_doc, added, {}};
  EXPECT_TRUE(same_object(equivalence, 3));
}

TEST(ObjectEquivalence, WhatDiffersDeepDownIsNotRememberedAsTheSameHigherUp) {
  // Object 3 names 4, which differs: after the first comparison fails, 3 is
  // not taken for the same by a second one that reaches it again.
  std::vector<std::string> after = kOriginal;
  after[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Widths [250 0.50 -3] /Name (a\\)b) /Next 4 0 R >>";
  auto before_doc = file_of(kOriginal);
  auto after_doc = file_of(after);
  const std::unordered_set<std::string> none;
  ObjectEquivalence equivalence{*before_doc, *after_doc, none, {}};
  // The second call must fail too: a failed comparison of 3 is not left recorded as a match.
  EXPECT_FALSE(same_object(equivalence, 3));
  EXPECT_FALSE(same_object(equivalence, 3));
  // same_values takes value texts and follows their references, so an array naming 3 fails just as
  // 3 itself does.
  EXPECT_FALSE(same_values(equivalence, "[3 0 R]", "[3 0 R]"));
  // Object 5 holds no reference to 4, so it still compares equal after the failures above.
  EXPECT_TRUE(same_object(equivalence, 5));
  EXPECT_FALSE(same_values(equivalence, "[5 0 R]", "[3 0 R]"));
}
