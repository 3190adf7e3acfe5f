// The state the content interpreter is in where content appended to a page
// starts: the page's own content between a "q" and a "Q" must end every
// token, restore exactly the state the "q" saved, and close its marked
// content.
#include <gtest/gtest.h>

#include <string>

#include "content/content_state_scan.h"

using ZelExtract::content_restores_start_at;

namespace {

// The page's content as a page with appended text joins it: the "q" wrapper,
// the page's own stream, the "Q" wrapper, then the appended stream, each
// followed by a line feed. `mark` is where the appended stream starts.
bool appended_starts_clean(const std::string& own, size_t* mark_out = nullptr) {
  const std::string before = "\nq\n\n" + own + "\n" + "\nQ\n\n";
  const std::string content = before + "q BT /F9 12 Tf <0041> Tj ET Q\n";
  const size_t mark = before.size();
  if (mark_out) *mark_out = mark;
  const ZelExtract::ZelColorSpaceMap spaces;
  return content_restores_start_at(reinterpret_cast<const uint8_t*>(content.data()), content.size(), mark, spaces);
}

}  // namespace

TEST(ContentStateScan, AppendedContentStartsCleanOnlyAfterContentThatRestoresItsStart) {
  const struct {
    const char* what;
    std::string own;
    bool clean;
  } cases[] = {
      {"text in a text object", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", true},
      {"balanced saves and marked content", "q 1 0 0 1 5 5 cm /P <</MCID 0>> BDC BT (a) Tj ET EMC Q /X BMC EMC", true},
      {"an inline image that ends", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI", true},
      {"no content at all", "", true},
      // Swallowing: a token that runs into the appended stream.
      {"an array that never closes", "BT [(a) 10", false},
      {"a string that never closes", "BT (abc", false},
      {"a dictionary that never closes", "/P << /MCID 0 BDC", false},
      {"an inline image without EI", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01\x02\x03", false},
      // A state the appended stream would inherit.
      {"one restore too many", "Q 0 0 1 1 re W n", false},
      {"one save too many", "q 2 0 0 2 0 0 cm", false},
      {"restore then save", "Q q 2 0 0 2 0 0 cm", false},
      {"marked content left open", "/Span <</ActualText (x)>> BDC", false},
  };
  for (const auto& c : cases) EXPECT_EQ(appended_starts_clean(c.own), c.clean) << c.what;
}

TEST(ContentStateScan, SavesBeyondTheCapAreMatchedAsTheInterpreterMatchesThem) {
  // Saves past the interpreter's cap are counted and matched by restores
  // first: five thousand of each still come back to the start.
  std::string own;
  for (int i = 0; i < 5000; ++i) own += "q ";
  for (int i = 0; i < 5000; ++i) own += "Q ";
  EXPECT_TRUE(appended_starts_clean(own));
  EXPECT_FALSE(appended_starts_clean(own + "Q"));
}

TEST(ContentStateScan, MarkMustStandBetweenTokens) {
  size_t mark = 0;
  EXPECT_TRUE(appended_starts_clean("BT ET", &mark));
  const std::string content = "\nq\n\nBT ET\n\nQ\n\nq BT ET Q\n";
  const ZelExtract::ZelColorSpaceMap spaces;
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  EXPECT_TRUE(content_restores_start_at(bytes, content.size(), mark, spaces));
  EXPECT_FALSE(content_restores_start_at(bytes, content.size(), mark + 1, spaces));  // past its first "q"
  EXPECT_FALSE(content_restores_start_at(bytes, content.size(), 0, spaces));
  EXPECT_FALSE(content_restores_start_at(bytes, content.size(), content.size() + 1, spaces));
  EXPECT_FALSE(content_restores_start_at(nullptr, 0, 0, spaces));
}
