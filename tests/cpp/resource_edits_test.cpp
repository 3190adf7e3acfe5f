// The dictionary edits of the redaction update, the search for replacement
// texts in object texts, the reference scanner and the names given to form
// copies.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf_fixture.h"
#include "redact/revisions/live_objects.h"
#include "redact/rewrite/form_copies.h"
#include "redact/structure_and_resources/replacement_text.h"
#include "redact/structure_and_resources/resource_edits.h"

using namespace ZelExtract;

// The value of /A is a string, so the ">>" inside it does not close the dictionary, and the /B
// inside it is not a key. The nested /A and the /A in the array are not top-level entries. The
// "%/D" comment is skipped, and each key is kept as it is spelled.
TEST(ResourceEdits, TopLevelEntriesAreFoundWithStringsAndNestingInMind) {
  const std::string dict = "<< /A (x >> /B) /B << /A 1 >> /C [/A 2 0 R] %/D comment\n /D 3 0 R /E#46 /Name >>";
  size_t close = 0;
  const std::vector<DictEntrySpan> entries = dict_entry_spans(dict, &close);
  ASSERT_EQ(entries.size(), 5u);
  // close receives the offset of the final ">>", two bytes before the end of the text.
  EXPECT_EQ(close, dict.size() - 2);
  const char* keys[] = {"A", "B", "C", "D", "E#46"};
  const char* values[] = {"(x >> /B)", "<< /A 1 >>", "[/A 2 0 R]", "3 0 R", "/Name"};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].key, keys[i]);
    EXPECT_EQ(dict.substr(entries[i].value_start, entries[i].value_end - entries[i].value_start), values[i]);
  }
  // The stored key "E#46" decodes to "EF" (#46 is 'F'), so a lookup by the plain name finds it,
  // while "F" alone matches no entry.
  EXPECT_EQ(find_entry(entries, "EF"), &entries[4]);  // compared #-decoded
  EXPECT_EQ(find_entry(entries, "F"), nullptr);
  // A dictionary that is never closed, or text that is not a dictionary, yields no entries at all.
  EXPECT_TRUE(dict_entry_spans("<< /A 1").empty());  // never closes
  EXPECT_TRUE(dict_entry_spans("[1 2]").empty());
}

TEST(ResourceEdits, SetAndRemoveEntries) {
  struct Case {
    std::string dict;
    std::string key;
    std::string value;
    std::string set;
  };
  // The cases show the rules. An existing value is replaced. A missing key is appended before the
  // closing ">>" with a space after it, even when "<<" and ">>" touch. An escaped key ("#6f" is
  // 'o') matches and keeps its spelling. A key inside a string is no key. Text that is not a
  // dictionary comes back unchanged.
  const std::vector<Case> cases = {
      {"<< /A 1 /B 2 >>", "B", "<< /X 3 0 R >>", "<< /A 1 /B << /X 3 0 R >> >>"},
      {"<< /A 1 >>", "B", "5", "<< /A 1 /B 5 >>"},
      {"<</A 1>>", "B", "5", "<</A 1 /B 5 >>"},
      {"<< /Res#6furces 4 0 R >>", "Resources", "<< >>", "<< /Res#6furces << >> >>"},
      {"<< /A (/B 1) >>", "B", "2", "<< /A (/B 1) /B 2 >>"},  // a key inside a string is none
      {"not a dictionary", "B", "2", "not a dictionary"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_dict_entry(c.dict, c.key, c.value), c.set) << c.dict;
  // Both spellings of Filter ("#74" is 't') are removed. Whitespace around the removed entries is
  // left in place.
  EXPECT_EQ(remove_dict_entries("<< /Length 5 /Filter [/A /B] /Fil#74er /X /Type /XObject >>", {"Length", "Filter"}),
            "<<       /Type /XObject >>");
  // Only top-level entries are removed; the /Length inside the nested dictionary stays.
  EXPECT_EQ(remove_dict_entries("<< /A << /Length 1 >> >>", {"Length"}), "<< /A << /Length 1 >> >>");
}

TEST(ResourceEdits, ResourcesGetNewFormsAndCleanedPropertyLists) {
  const std::string file = zeltest::build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "2 0 obj\n<< /Fm 7 0 R /Im 8 0 R >>\nendobj\n"
      "3 0 obj\n<< /MC0 << /ActualText (secret) /MCID 0 >> /MC1 4 0 R >>\nendobj\n"
      "4 0 obj\n<< /ActualText (other) >>\nendobj\n"
      "5 0 obj\n<< /P1 9 0 R /Sh 10 0 R >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  auto doc = open_document_bytes(zeltest::to_bytes(file));
  struct Case {
    const char* name;
    std::string resources;
    ResourcesEdit edit;
    std::string expected;
    std::vector<int> copied;
  };
  // Each edit touches one category. Patterns are added by object number, graphics states by inline
  // dictionary text, and forms by number. Property lists are given by the names whose replacement
  // texts are cleaned.
  ResourcesEdit patterns;
  patterns.added_patterns = {{"P1_r1", 21}};
  patterns.dropped_patterns = {"P1"};
  ResourcesEdit states;
  states.added_gstates = {{"GS1_r1", "<< /SMask << /G 22 0 R >> >>"}};
  states.dropped_gstates = {"GS1"};
  // This edit adds without dropping, so GS1 stays beside GS1_r1.
  ResourcesEdit states_kept;
  states_kept.added_gstates = states.added_gstates;
  ResourcesEdit add_and_drop;
  add_and_drop.added_forms = {{"Fm_r1", 20}};
  add_and_drop.dropped_forms = {"Fm"};
  ResourcesEdit clean;
  clean.cleaned_properties = {"MC0", "MC1"};
  // In the expected texts, a dropped name leaves its surrounding spaces ("<<   /Im"), and
  // additions go just before the category's closing ">>". A category reached through a reference
  // is written inline, with the referenced object's entries, and a missing category or empty
  // resources is created.
  const std::vector<Case> cases = {
      {"inline_xobjects", "<< /Font << /F1 5 0 R >> /XObject << /Fm 7 0 R /Im 8 0 R >> >>", add_and_drop,
       "<< /Font << /F1 5 0 R >> /XObject <<   /Im 8 0 R /Fm_r1 20 0 R >> >>", {}},
      {"referenced_xobjects", "<< /XObject 2 0 R >>", add_and_drop, "<< /XObject <<   /Im 8 0 R /Fm_r1 20 0 R >> >>", {2}},
      {"no_xobjects_yet", "<< /Font << >> >>", add_and_drop, "<< /Font << >> /XObject << /Fm_r1 20 0 R >> >>", {}},
      {"no_resources", "", add_and_drop, "<< /XObject << /Fm_r1 20 0 R >> >>", {}},
      // An inline list loses its replacement text; one of its own (MC1) is
      // cleaned where it stands, by the update.
      {"referenced_properties", "<< /Properties 3 0 R >>", clean,
       "<< /Properties << /MC0 <<   /MCID 0 >> /MC1 4 0 R >> >>", {3}},
      {"inline_properties", "<< /Properties << /MC0 << /E (x) /Alt (y) /Lang (en) >> >> >>", clean,
       "<< /Properties << /MC0 <<     /Lang (en) >> >> >>", {}},
      {"nothing_to_clean", "<< /Properties << /MC0 << /Lang (en) >> >> >>", clean,
       "<< /Properties << /MC0 << /Lang (en) >> >> >>", {}},
      // Patterns and graphics states: the same, in their own categories.
      {"referenced_patterns", "<< /Pattern 5 0 R /XObject << /Fm 7 0 R >> >>", patterns,
       "<< /Pattern <<   /Sh 10 0 R /P1_r1 21 0 R >> /XObject << /Fm 7 0 R >> >>", {5}},
      {"inline_states", "<< /ExtGState << /GS1 << /SMask << /G 8 0 R >> >> /GS2 << /CA 1 >> >> >>", states,
       "<< /ExtGState <<   /GS2 << /CA 1 >> /GS1_r1 << /SMask << /G 22 0 R >> >> >> >>", {}},
      {"states_kept", "<< /ExtGState << /GS1 6 0 R >> >>", states_kept,
       "<< /ExtGState << /GS1 6 0 R /GS1_r1 << /SMask << /G 22 0 R >> >> >> >>", {}},
  };
  for (const Case& c : cases) {
    std::vector<int> copied;
    // copied receives the numbers of category dictionaries that were read through a reference and
    // written inline: 2, 3 or 5 here, and nothing when the category was already inline.
    EXPECT_EQ(edit_resources(*doc, c.resources, c.edit, &copied), c.expected) << c.name;
    EXPECT_EQ(copied, c.copied) << c.name;
  }
  // For a list reached through /Properties 3 0 R whose entry MC1 is 4 0 R, ref gets the list's own
  // object (4) and holder gets the object holding the Properties dictionary (3).
  int ref = -1, holder = -1;
  EXPECT_EQ(named_property_list(*doc, "<< /Properties 3 0 R >>", "MC1", &ref, &holder), "<< /ActualText (other) >>");
  EXPECT_EQ(ref, 4);
  EXPECT_EQ(holder, 3);
  // For an inline list, ref and holder are both 0. The key M#43 decodes to MC, so a lookup by MC
  // finds it.
  EXPECT_EQ(named_property_list(*doc, "<< /Properties << /M#43 << /A 1 >> >> >>", "MC", &ref, &holder), "<< /A 1 >>");
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(holder, 0);
  // The names come from object 2, reached through the reference.
  EXPECT_EQ(xobject_names_in_use(*doc, "<< /XObject 2 0 R >>"), (std::set<std::string>{"Fm", "Im"}));
}

// The copy points the mask's /G at the given object number (30) and leaves every other entry as
// written. A mask given by reference is inlined from the object's text, its /TR reference kept. An
// escaped /SMask key is still recognised. /None or a value that is not a dictionary comes back
// unchanged.
TEST(ResourceEdits, SoftMaskStatesAreCopiedWithTheGroupsCopy) {
  const std::string file = zeltest::build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "2 0 obj\n<< /Type /Mask /S /Luminosity /G 3 0 R /TR 4 0 R >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  auto doc = open_document_bytes(zeltest::to_bytes(file));
  struct Case {
    const char* name;
    std::string state;
    std::string copy;
  };
  const std::vector<Case> cases = {
      {"inline_mask", "<< /Type /ExtGState /CA 0.5 /SMask << /S /Alpha /G 3 0 R /BC [0] >> >>",
       "<< /Type /ExtGState /CA 0.5 /SMask << /S /Alpha /G 30 0 R /BC [0] >> >>"},
      // A mask of its own is written inline; the state's other entries and
      // the mask's references stay.
      {"referenced_mask", "<< /SMask 2 0 R /LW 2 >>",
       "<< /SMask << /Type /Mask /S /Luminosity /G 30 0 R /TR 4 0 R >> /LW 2 >>"},
      {"mask_key_spelled_with_escapes", "<< /SM#61sk << /S /Alpha /G 3 0 R >> >>",
       "<< /SM#61sk << /S /Alpha /G 30 0 R >> >>"},
      {"no_mask", "<< /SMask /None >>", "<< /SMask /None >>"},
      {"no_dictionary", "/Name", "/Name"},
  };
  for (const Case& c : cases) EXPECT_EQ(soft_mask_state_copy(*doc, c.state, 30), c.copy) << c.name;
}

// Each range runs from an /ActualText, /Alt or /E key through the end of its value, at any depth
// and inside arrays. An outer match that contains inner ones is reported alone. Keys inside
// strings or comments, and names used as values (/S /Alt), are not matches.
TEST(ResourceEdits, ReplacementTextsAreFoundInEveryDictionary) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"top_level", "<< /S /Span /ActualText (a b) /K 0 >>", {"/ActualText (a b)"}},
      {"nested_and_in_arrays", "<< /R << /P << /Alt <414243> >> >> /A [<< /E (x) >> 5] >>", {"/Alt <414243>", "/E (x)"}},
      {"an_outer_entry_holds_the_inner_ones", "<< /Alt << /ActualText (x) >> >>", {"/Alt << /ActualText (x) >>"}},
      {"keys_in_strings_and_comments_are_none", "<< /T (/ActualText (no)) % /Alt (no)\n /U 1 >>", {}},
      {"key_spelled_with_escapes", "<< /Actual#54ext (y) >>", {"/Actual#54ext (y)"}},
      {"value_a_reference", "<< /ActualText 12 0 R /K 1 >>", {"/ActualText 12 0 R"}},
      {"name_values_are_not_keys", "<< /S /Alt /E (z) >>", {"/E (z)"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    // Each range is a pair of start and end offsets, so the length is the end minus the start.
    for (const auto& [a, b] : replacement_text_ranges(c.text)) found.push_back(c.text.substr(a, b - a));
    EXPECT_EQ(found, c.found) << c.name;
  }
}

// Only an integer, another integer and a separate R count. "3 5 R" counts whatever the generation,
// while "1.5 0 R", "-3 0 R", "Rx" and "0R" do not. A number past the int range, such as
// 99999999999, is dropped while 2147483647 is kept, and object 0 is never a reference.
TEST(ResourceEdits, ReferencesAreReadFromText) {
  struct Case {
    std::string text;
    std::vector<int> refs;
  };
  const std::vector<Case> cases = {
      {"<< /A 1 0 R /B [2 0 R 3 5 R] /C<</D 4 0 R>> >>", {1, 2, 3, 4}},
      {"12 0 R", {12}},
      {"/Length 10 0 R\n/X 1.5 0 R /Y -3 0 R /Z 7 0 Rx /W 8 0R", {10}},
      {"(text 9 0 R)", {9}},  // inside a string it counts: that only keeps more
      {"99999999999 0 R 2147483647 0 R", {2147483647}},
      {"0 0 R", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(references_in(c.text), c.refs) << c.text;
}

TEST(ResourceEdits, CopiesGetNamesNotInUse) {
  const std::string file = zeltest::build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  auto doc = open_document_bytes(zeltest::to_bytes(file));
  RedactStreamEdits level;
  level.resources = "<< /XObject << /Fm 5 0 R /Fm_r1 6 0 R /Fm_#722 7 0 R >> >>";
  // Fm_r1 is in use and Fm_#722 decodes to Fm_r2 ("#72" is 'r'), so the first free suffix is 3.
  // The next call gets 4, because names handed out earlier count as taken.
  EXPECT_EQ(fresh_form_name(*doc, level, "Fm"), "Fm_r3");
  EXPECT_EQ(fresh_form_name(*doc, level, "Fm"), "Fm_r4");
  EXPECT_EQ(fresh_form_name(*doc, level, "X"), "X_r1");
  // A base name of 120 characters is not used; the copy falls back to the base "Fm".
  EXPECT_EQ(fresh_form_name(*doc, level, std::string(120, 'n')), "Fm_r5");

  // Each category has names of its own.
  level.resources = "<< /XObject << /Fm 5 0 R >> /Pattern << /P1_r1 8 0 R /P#31_r2 8 0 R >> "
                    "/ExtGState << /GS_r1 9 0 R >> >>";
  // P1_r1 is taken and P#31_r2 decodes to P1_r2 ("#31" is '1'), so 3 is the first free suffix.
  // Names in /XObject do not matter here, so /ExtGState gives Fm_r1 below.
  EXPECT_EQ(fresh_resource_name(*doc, level, "/Pattern", "P1"), "P1_r3");
  EXPECT_EQ(fresh_resource_name(*doc, level, "/Pattern", "P1"), "P1_r4");
  EXPECT_EQ(fresh_resource_name(*doc, level, "/ExtGState", "Fm"), "Fm_r1");
  // The over-long base falls back to "GS". GS_r1 is taken, so the name becomes GS_r2.
  EXPECT_EQ(fresh_resource_name(*doc, level, "/ExtGState", std::string(120, 'g')), "GS_r2");
  // The set holds each key as spelled and its decoded form. It lists nothing handed out by the
  // calls above, since those names are not in the resources text.
  EXPECT_EQ(resource_names_in_use(*doc, level.resources, "/Pattern"),
            (std::set<std::string>{"P1_r1", "P#31_r2", "P1_r2"}));
}
