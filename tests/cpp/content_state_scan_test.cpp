// The state the content interpreter is in where content appended to a page
// starts: the page's own content between a "q" and a "Q" must end every
// token, restore exactly the state the "q" saved, and close its marked
// content.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "content/content_lexer.h"
#include "content/content_state_scan.h"
#include "pdf/resource_limits.h"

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

// The scan as the interpreter's loop runs, on the lexer's own routines
// (which build every operand): what the scan, stepping over operands
// without building them, must agree with.
bool restores_start_by_the_lexer(const std::string& text, size_t mark) {
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = begin + text.size();
  const int length = static_cast<int>(text.size());
  if (text.empty() || mark == 0 || mark > text.size()) return false;
  const ZelExtract::ZelColorSpaceMap spaces;
  size_t saved = 0, marked = 0, operators = 0;
  int unsaved = 0;
  bool start_popped = false, popped_by_last = false, pending = false;
  ZelExtract::ZelContentToken operand;
  int pos = 0;
  while (pos < length) {
    ZelExtract::skip_content_space(begin, end, pos);
    if (pos >= static_cast<int>(mark)) break;
    if (ZelExtract::parse_operand(begin, end, pos, operand)) {
      pending = true;
      continue;
    }
    if (pos >= length) break;
    if (ZelExtract::is_token_delimiter(begin[pos])) {
      ++pos;
      continue;
    }
    const std::string op = ZelExtract::read_regular_token(begin, end, pos);
    pending = false;
    if (op.empty()) {
      ++pos;
      continue;
    }
    const bool first = operators++ == 0;
    popped_by_last = false;
    if (op == "q") {
      if (saved < ZelExtract::kMaxSavedGraphicsStates) ++saved;
      else ++unsaved;
    } else if (op == "Q") {
      if (unsaved > 0) {
        --unsaved;
      } else if (saved > 0 && --saved == 0) {
        popped_by_last = !start_popped;
        start_popped = true;
      }
    } else if (op == "BDC" || op == "BMC") {
      ++marked;
    } else if (op == "EMC" && marked > 0) {
      --marked;
    }
    if (first && op != "q") start_popped = true;
    if (op == "BI") ZelExtract::skip_inline_image(begin, end, pos, &spaces);
  }
  return pos == static_cast<int>(mark) && !pending && popped_by_last && saved == 0 && unsaved == 0 && marked == 0;
}

// Content made of pieces that end, nest and run on in every way the lexer
// knows, joined with or without white space.
std::string random_content(std::mt19937& random) {
  static const std::string kPieces[] = {
      "q", "Q", "BT", "ET", "/F1 12 Tf", "1 0 0 1 5 5 cm", "-.5 +3 .. 4.", "(a(b)c) Tj", "(x\\) y) Tj",
      "(\\\\) Tj", "(\\", "(un(closed", "(", ")", "(\\053\\\n) '", "<41 42> Tj", "<4", "<>", ">",
      "<< /MCID 0 >> BDC", "/P BMC", "EMC", "<< /A (>>) /B <3e> >> BDC", "<< /A", "<<", ">>",
      "[ (a) 1 [2 [3]] ] TJ", "[ (a", "[[[[", "]", "{", "}", "% comment q\n", "%(", "/", "/a#20b",
      "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI", "BI /W 2 ID xx", "EI", "\r", "\n", "\t", "\f", std::string(1, '\0'), std::string(70, '[')};
  const size_t count = std::uniform_int_distribution<size_t>(0, 10)(random);
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kPieces[std::uniform_int_distribution<size_t>(0, std::size(kPieces) - 1)(random)];
    const int gap = std::uniform_int_distribution<int>(0, 3)(random);
    if (gap == 1) text += ' ';
    if (gap == 2) text += '\n';
  }
  return text;
}

}  // namespace

TEST(ContentStateScan, EveryMarkIsJudgedAsTheLexerEndsTokens) {
  std::mt19937 random(35);
  const ZelExtract::ZelColorSpaceMap spaces;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_content(random) + "\nQ\n" + random_content(random);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t mark = 0; mark <= text.size() + 1; ++mark)
      ASSERT_EQ(content_restores_start_at(bytes, text.size(), mark, spaces), restores_start_by_the_lexer(text, mark))
          << "content: " << text << "\nmark: " << mark;
  }
}

TEST(ContentStateScan, StreamsLexedAloneAgreeWithTheirJoinedContent) {
  // Each stream is lexed once for every page that joins it; where they are
  // joined, the verdict must be the joined content's.
  std::mt19937 random(36);
  const ZelExtract::ZelColorSpaceMap spaces;
  int agreed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<ZelExtract::ZelStreamStateSteps> streams;
    std::string joined;
    const size_t count = std::uniform_int_distribution<size_t>(1, 4)(random);
    for (size_t i = 0; i < count; ++i) {
      // Mostly the wrappers around the page's own streams.
      const bool wrapper = (i == 0 || i + 1 == count) && std::uniform_int_distribution<int>(0, 3)(random) > 0;
      const std::string stream = wrapper ? (i == 0 ? "q" : "Q") : random_content(random);
      streams.push_back(ZelExtract::stream_state_steps(std::vector<uint8_t>(stream.begin(), stream.end())));
      joined += stream + "\n";
    }
    std::vector<const ZelExtract::ZelStreamStateSteps*> steps;
    for (const auto& s : streams) steps.push_back(&s);
    const std::string content = joined + "q BT /F9 12 Tf <0041> Tj ET Q\n";
    const bool clean = content_restores_start_at(reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                                                 joined.size(), spaces);
    const bool all_contained =
        std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s.self_contained; });
    const bool by_streams = ZelExtract::streams_restore_start(steps);
    if (all_contained) {
      ASSERT_EQ(by_streams, clean) << "content: " << content;
      agreed += clean ? 1 : 0;
    } else {
      ASSERT_FALSE(by_streams) << "content: " << content;
    }
  }
  EXPECT_GT(agreed, 100);  // the table reaches content that restores its start
}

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

namespace {

struct BalanceCase {
  const char* content;
  size_t unmatched_restores;
  size_t open_saves;
  bool text_object_open;
  size_t open_marked_content;
};

ZelExtract::ZelContentBalance balance_of(const std::string& content) {
  const ZelExtract::ZelColorSpaceMap spaces;
  return ZelExtract::content_balance(reinterpret_cast<const uint8_t*>(content.data()), content.size(), spaces);
}

}  // namespace

TEST(ContentBalance, CountsWhatContentLeavesOpenOrClosesBeforeItStarted) {
  const BalanceCase cases[] = {
      {"", 0, 0, false, 0},
      {"q 1 0 0 1 5 5 cm Q BT /F1 9 Tf (a) Tj ET", 0, 0, false, 0},
      // Damaged or careless producers: a "Q" more than "q", or fewer.
      {"Q 0.5 0 0 0.5 0 0 cm BT ET", 1, 0, false, 0},
      {"Q Q 2 0 0 2 0 0 cm", 2, 0, false, 0},
      {"Q q q 1 0 0 1 100 -200 cm", 1, 2, false, 0},
      {"q Q Q q", 1, 1, false, 0},
      {"BT /F1 24 Tf (Hello) Tj", 0, 0, true, 0},
      {"/Span << /ActualText (x) >> BDC /P BMC BT ET EMC", 0, 0, false, 1},
      {"EMC ET /P BMC", 0, 0, false, 1},
      // Operators inside strings, names, comments and inline image data
      // are no operators.
      {"(Q) Tj /Q <51> % Q Q\nq", 0, 1, false, 0},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID QQ EI Q", 1, 0, false, 0},
  };
  for (const BalanceCase& c : cases) {
    const ZelExtract::ZelContentBalance b = balance_of(c.content);
    EXPECT_EQ(b.unmatched_restores, c.unmatched_restores) << c.content;
    EXPECT_EQ(b.open_saves, c.open_saves) << c.content;
    EXPECT_EQ(b.text_object_open, c.text_object_open) << c.content;
    EXPECT_EQ(b.open_marked_content, c.open_marked_content) << c.content;
    EXPECT_EQ(b.balanced(), !c.unmatched_restores && !c.open_saves && !c.text_object_open &&
                                !c.open_marked_content)
        << c.content;
  }
}

TEST(ContentBalance, PathsLeftOpenAreTold) {
  // A path is no part of the saved state: readers keep one built and not
  // painted past "Q", and the next "f" fills it too.
  const std::pair<const char*, bool> cases[] = {
      {"0 0 m 600 0 l 300 500 l", true},
      {"q 10 10 200 100 re Q", true},
      {"0 0 m 10 10 20 20 30 30 c h", true},
      {"0 0 m 600 0 l S", false},
      {"10 10 5 5 re W n", false},
      {"0 0 m 1 1 l f* 5 5 m", true},
      {"0 0 m 1 1 l b* BT (m) Tj ET", false},
      // Operators inside strings, names and comments build nothing.
      {"(0 0 m) Tj /re % 1 1 l\n", false},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID mm EI", false},
  };
  for (const auto& [content, open] : cases) {
    const ZelExtract::ZelContentBalance b = balance_of(content);
    EXPECT_EQ(b.path_open, open) << content;
    EXPECT_EQ(b.balanced(), !open) << content;
    EXPECT_FALSE(b.hides_what_follows) << content;
  }
}

TEST(ContentBalance, ContentThatEndsInsideATokenHidesWhatFollows) {
  // Whatever follows a token that never closes is read as part of it; a
  // token closed by the content's last byte ends there.
  const std::pair<std::string, bool> cases[] = {
      {"BT /F1 12 Tf 72 500 Td (never closes", true},
      {"(closed by its last byte)", false},
      {"(an escaped close is no close\\)", true},
      {"(nested (parentheses) still open", true},
      {"[(a) 10 (b)", true},
      {"[(a) 10 (b)]", false},
      {"<4142", true},
      {"<4142>", false},
      {"/Span << /ActualText (x)", true},
      {"/Span << /ActualText (x) >>", false},
      {"q BI /W 1 /H 1 /BPC 8 /CS /G ID " + std::string("\x01\x02", 2), true},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID QQ EI", false},
      {"BT /F1 12 Tf", false},
      {"0 0 m % a comment to the end", false},
      {"1 0 0 1 5 5", false},
      {"", false},
  };
  for (const auto& [content, hides] : cases) {
    EXPECT_EQ(balance_of(content).hides_what_follows, hides) << content;
    // Content joined as a page joins its streams, a line feed after each.
    EXPECT_EQ(balance_of(content + "\n").hides_what_follows, hides) << content;
  }
  // Only the end counts: a string that closes later hides nothing.
  EXPECT_FALSE(balance_of("(spans\nlines) Tj [(and) (arrays)] TJ").hides_what_follows);
}

TEST(ContentBalance, SavesPastTheInterpretersCapAreCounted) {
  // Other readers keep no cap: each of these "q"s needs its "Q".
  std::string content;
  for (size_t i = 0; i < ZelExtract::kMaxSavedGraphicsStates + 10; ++i) content += "q ";
  EXPECT_EQ(balance_of(content).open_saves, ZelExtract::kMaxSavedGraphicsStates + 10);
}
