#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/content_lexer.h"

using namespace ZelExtract;

namespace {

// The content in a heap block of exactly its size, so that any read past
// the end of the range is a real out-of-bounds read.
struct Range {
  std::unique_ptr<uint8_t[]> data;
  int size;
  explicit Range(std::string_view s)
      : data(new uint8_t[s.empty() ? 1 : s.size()]), size(static_cast<int>(s.size())) {
    if (!s.empty()) std::memcpy(data.get(), s.data(), s.size());
  }
  const uint8_t* begin() const { return data.get(); }
  const uint8_t* end() const { return data.get() + size; }
};

std::string describe(const ZelContentToken& t) {
  switch (t.kind) {
    case kTokenNumber: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", t.number);
      return buf;
    }
    case kTokenName: return "/" + t.text;
    case kTokenString: return "(" + std::string(t.bytes.begin(), t.bytes.end()) + ")";
    case kTokenDictionary: return t.dict_text;
    case kTokenArray: {
      std::string s = "[";
      for (size_t i = 0; i < t.items.size(); ++i) s += (i ? " " : "") + describe(t.items[i]);
      return s + "]";
    }
  }
  return "?";
}

// The whole range as the interpreter would see it: operands by describe(),
// operator words as they are, inline images as "<image>".
// Each operand is read into a fresh token or, with `one_stack`, as the
// interpreter reads: into the tokens of one operand stack, which keep what
// earlier operands left in them.
std::vector<std::string> lex_all(std::string_view content, bool one_stack = false) {
  Range r(content);
  std::vector<std::string> out;
  ZelOperandStack operands;
  int pos = 0;
  while (pos < r.size) {
    ZelContentToken fresh;
    ZelContentToken& token = one_stack ? operands.push() : fresh;
    if (parse_operand(r.begin(), r.end(), pos, token)) {
      out.push_back(describe(token));
      continue;
    }
    if (one_stack) operands.pop();
    skip_content_space(r.begin(), r.end(), pos);
    if (pos >= r.size) break;
    std::string word = read_regular_token(r.begin(), r.end(), pos);
    if (word.empty()) {
      ++pos;
      continue;
    }
    out.push_back(word);
    operands.clear();
    if (word == "BI") {
      skip_inline_image(r.begin(), r.end(), pos);
      out.push_back("<image>");
    }
    EXPECT_LE(pos, r.size);
  }
  EXPECT_EQ(pos, r.size);
  return out;
}

using Words = std::vector<std::string>;

}  // namespace

TEST(ContentLexerOperands, CommentThenOperandsAndOperator) {
  EXPECT_EQ(lex_all("% a comment ( [ <<\n1 0 0 1 50 60 cm"),
            (Words{"1", "0", "0", "1", "50", "60", "cm"}));
}

TEST(ContentLexerOperands, NumbersAreSignDigitsAndPointsOnly) {
  struct Case {
    const char* text;
    double value;
    int consumed;
  } cases[] = {
      {"-.5", -0.5, 3}, {"+5", 5, 2},       {"5.", 5, 2},  {"7", 7, 1},
      {"1.2.3", 1.2, 5}, {"-", 0, 1},       {".", 0, 1},   {"1e5", 1, 1},
      {"+-5", 0, 1},     {"007.50x", 7.5, 6},
  };
  for (const Case& c : cases) {
    Range r(c.text);
    int pos = 0;
    ZelContentToken token;
    ASSERT_TRUE(parse_operand(r.begin(), r.end(), pos, token)) << c.text;
    EXPECT_EQ(token.kind, kTokenNumber) << c.text;
    EXPECT_DOUBLE_EQ(token.number, c.value) << c.text;
    EXPECT_EQ(pos, c.consumed) << c.text;
  }
  EXPECT_EQ(lex_all("1e5 Tc"), (Words{"1", "e5", "Tc"}));
}

TEST(ContentLexerOperands, NamesKeepTheirBytes) {
  EXPECT_EQ(lex_all("/ /A#20B/C[/D]"), (Words{"/", "/A#20B", "/C", "[/D]"}));
}

TEST(ContentLexerOperands, LiteralAndHexStrings) {
  EXPECT_EQ(lex_all("(a\\)b) (x(y)z) <48 65 6c6C6f> <4>"),
            (Words{"(a)b)", "(x(y)z)", "(Hello)", "(@)"}));
}

TEST(ContentLexerOperands, DictionaryIsOneRawToken) {
  const std::string dict = "<< /ActualText (a >> b) /P << /Q <3E3E> >> % >>\n>>";
  EXPECT_EQ(lex_all(dict + " BDC"), (Words{dict, "BDC"}));
}

TEST(ContentLexerOperands, UnclosedDictionaryStopsAtTheEnd) {
  Range r("  << /A (x) << /B 1 >>");
  int pos = 0;
  ZelContentToken token;
  EXPECT_FALSE(parse_operand(r.begin(), r.end(), pos, token));
  EXPECT_EQ(pos, r.size);
  // A ">" in the last byte does not close anything.
  Range last("<< /A 1 >");
  pos = 0;
  EXPECT_EQ(read_inline_dict(last.begin(), last.end(), pos), "");
  EXPECT_EQ(pos, last.size);
}

TEST(ContentLexerArrays, ElementsKeywordsAndNesting) {
  struct Case {
    const char* text;
    const char* items;
  } cases[] = {
      {"[(s) 5 [1 2] /N]", "[(s) 5 [1 2] /N]"},
      {"[true 5]", "[5]"},
      {"[true false null -3]", "[-3]"},
      {"[a1]", "[1]"},
      {"[ ) } 4 ]", "[4]"},
      {"[1 [2", "[1 [2]]"},
  };
  for (const Case& c : cases) {
    Range r(c.text);
    int pos = 0;
    ZelContentToken token;
    ASSERT_TRUE(parse_operand(r.begin(), r.end(), pos, token)) << c.text;
    EXPECT_EQ(token.kind, kTokenArray);
    EXPECT_EQ(describe(token), c.items) << c.text;
    EXPECT_EQ(pos, r.size) << c.text;
  }
}

TEST(ContentLexerArrays, UnclosedDictionaryInsideArrayStaysInRange) {
  // The dictionary runs to the end; the array must not step past it.
  Range r("[1 << /A 2");
  int pos = 0;
  std::vector<ZelContentToken> items = parse_operand_array(r.begin(), r.end(), pos);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].number, 1);
  EXPECT_EQ(pos, r.size);
}

TEST(ContentLexerArrays, NotAnArrayLeavesPosition) {
  Range r("5 [1]");
  int pos = 0;
  EXPECT_TRUE(parse_operand_array(r.begin(), r.end(), pos).empty());
  EXPECT_EQ(pos, 0);
}

TEST(ContentLexerArrays, DeepNestingIsBounded) {
  const std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']');
  std::vector<std::string> words = lex_all(deep + " TJ");
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "TJ");
}

TEST(ContentLexerArrays, RoomKeptInProportionToTheElements) {
  // Every level holds one string and a long run of white space before its
  // "]": room guessed from the bytes up to the "]" is not kept. Held on the
  // operand stack with a thousand others, such operands took gigabytes of
  // address space from a file of a few kilobytes.
  std::string text;
  for (int level = 0; level < 60; ++level) text += "[ (x) ";
  text += std::string(3000, ' ') + std::string(60, ']');
  Range r(text);
  int pos = 0;
  std::vector<ZelContentToken> items = parse_operand_array(r.begin(), r.end(), pos);
  EXPECT_EQ(pos, r.size);
  const std::vector<ZelContentToken>* level = &items;
  for (int depth = 1; depth <= 60; ++depth) {
    ASSERT_EQ(level->size(), depth < 60 ? 2u : 1u) << depth;
    EXPECT_LE(level->capacity(), 2 * level->size() + 16) << depth;
    EXPECT_EQ(level->front().kind, kTokenString);
    if (depth < 60) level = &level->back().items;
  }
}

TEST(ContentLexerArrays, LongArraysWhoseCloseLiesBeyondTheGuess) {
  // Elements far past the bytes the room guess looks at, a string holding
  // "]" among them, and an unclosed nest running to the end: every element
  // is read all the same.
  std::string text = "[";
  for (int i = 0; i < 3000; ++i) text += " " + std::to_string(i);
  text += " (a]b) ]";
  Range r(text);
  int pos = 0;
  std::vector<ZelContentToken> items = parse_operand_array(r.begin(), r.end(), pos);
  ASSERT_EQ(items.size(), 3001u);
  EXPECT_EQ(items[2999].number, 2999);
  EXPECT_EQ(describe(items[3000]), "(a]b)");
  EXPECT_EQ(pos, r.size);

  std::string unclosed;
  for (int level = 0; level < 50; ++level) unclosed += "[ 1 ";
  unclosed += std::string(10000, ' ') + "2";
  Range u(unclosed);
  pos = 0;
  items = parse_operand_array(u.begin(), u.end(), pos);
  EXPECT_EQ(pos, u.size);
  const std::vector<ZelContentToken>* level = &items;
  for (int depth = 1; depth < 50; ++depth) level = &level->back().items;
  ASSERT_EQ(level->size(), 2u);
  EXPECT_EQ(level->back().number, 2);

  // Past the depth limit every "[" is dropped byte by byte into the deepest
  // array, which stays empty until the number arrives.
  Range flood(std::string(200000, '[') + " 7");
  pos = 0;
  items = parse_operand_array(flood.begin(), flood.end(), pos);
  EXPECT_EQ(pos, flood.size);
  level = &items;
  int depth = 1;
  while (level->size() == 1 && level->front().kind == kTokenArray) {
    level = &level->front().items;
    ++depth;
  }
  EXPECT_EQ(depth, kMaxOperandArrayDepth);
  ASSERT_EQ(level->size(), 1u);
  EXPECT_EQ(level->front().number, 7);
}

TEST(ContentLexerArrays, ElementsPastTheOperandBudgetAreDropped) {
  // One array of an inflated stream with millions of numbers asked for
  // gigabytes of elements. An operand keeps kMaxOperandArrayElements of them,
  // nested arrays included, and the scan still ends after its "]".
  const size_t count = kMaxOperandArrayElements + 1000;
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += "1 ";
  text += "] TJ";
  Range r(text);
  int pos = 0;
  ZelContentToken token;
  ASSERT_TRUE(parse_operand(r.begin(), r.end(), pos, token));
  EXPECT_EQ(token.items.size(), kMaxOperandArrayElements);
  EXPECT_EQ(text.substr(static_cast<size_t>(pos)), " TJ");

  // Nested: the inner arrays count against the same budget; once it is
  // spent, later arrays arrive empty and later numbers are dropped.
  const size_t half = kMaxOperandArrayElements / 2;
  std::string inner = "[";
  for (size_t i = 0; i < half; ++i) inner += "2 ";
  inner += "]";
  const std::string nested = "[" + inner + inner + inner + " 3 ] Tj";
  Range n(nested);
  pos = 0;
  ZelContentToken outer;
  ASSERT_TRUE(parse_operand(n.begin(), n.end(), pos, outer));
  ASSERT_EQ(outer.items.size(), 2u);
  EXPECT_EQ(outer.items[0].items.size(), half);
  EXPECT_EQ(outer.items[1].items.size(), half - 2);  // each array counts as one element too
  EXPECT_EQ(nested.substr(static_cast<size_t>(pos)), " Tj");
}

TEST(ContentLexerInlineImage, EndsAtEiBetweenWhitespace) {
  // "aEI" follows a non-whitespace byte and is image data.
  EXPECT_EQ(lex_all("BI /W 2 /H 1 /CS /G /BPC 8 ID aEI\nEI Q"),
            (Words{"BI", "<image>", "Q"}));
  // After CR LF the data starts; an "EI" right there ends the image.
  EXPECT_EQ(lex_all("BI /W 1 ID\r\nEI EI Q"), (Words{"BI", "<image>", "EI", "Q"}));
  // "EI" must be followed by whitespace, a delimiter or the end.
  EXPECT_EQ(lex_all("q BI /W 1 ID x EIx EI/F1 1 Tf"),
            (Words{"q", "BI", "<image>", "/F1", "1", "Tf"}));
  EXPECT_EQ(lex_all("BI ID x EI"), (Words{"BI", "<image>"}));
}

TEST(ContentLexerInlineImage, IdMustStandAlone) {
  // "IDX" is a word of the dictionary, not the start of the data.
  EXPECT_EQ(lex_all("BI /F /IDX ID y EI Q"), (Words{"BI", "<image>", "Q"}));
}

TEST(ContentLexerInlineImage, UnterminatedRunsToTheEnd) {
  for (const char* text : {"BI /W 1 ID \x01\x02 xEI", "BI /W 1 /D << /A 1", "BI /W 1"}) {
    Range r(text);
    int pos = 2;
    skip_inline_image(r.begin(), r.end(), pos);
    EXPECT_EQ(pos, r.size) << text;
  }
}

TEST(ContentLexerRange, EmptyAndOutOfRangePositions) {
  Range r("");
  int pos = 0;
  ZelContentToken token;
  EXPECT_FALSE(parse_operand(r.begin(), r.end(), pos, token));
  EXPECT_EQ(read_regular_token(r.begin(), r.end(), pos), "");
  EXPECT_EQ(pos, 0);
  Range s("12 Tw");
  pos = 99;
  EXPECT_FALSE(parse_operand(s.begin(), s.end(), pos, token));
  EXPECT_EQ(pos, s.size);
}

TEST(ContentLexerOperands, TokensUsedAgainReadLikeFreshOnes) {
  // Arrays longer and shorter than the one before at the same place, strings
  // after arrays, nested arrays, hexadecimal strings that grow and shrink.
  const char* contents[] = {
      "[(abc) -250 <4142> [1 2 [3]] /N] TJ [(x)] TJ 5 6 Td [] TJ (long string here) Tj <41> Tj",
      "[<00410042> 10 <0043>] TJ 1 0 0 1 72 700 Tm [(a) 1 (b) 2 (c) 3 (d)] TJ /F1 12 Tf [(e)] TJ",
      "<< /MCID 3 >> BDC [(q)] TJ EMC (()) Tj <4 1 4> Tj [[][[]]] TJ [ (u) ] TJ",
      "1 2 3 4 5 6 cm [(p) (q) (r) (s)] TJ 7 [(t)] 8 TJ",
  };
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    EXPECT_EQ(lex_all(content, true), lex_all(content));
  }
}

TEST(ContentLexerOperands, OperandStackDropsTheOldestAndKeepsOrder) {
  ZelOperandStack stack;
  for (int i = 0; i < 5; ++i) {
    ZelContentToken& token = stack.push();
    token.kind = i == 3 ? kTokenName : kTokenNumber;
    token.number = i;
    if (i == 3) token.text = "a name longer than any short-string buffer";
  }
  stack.drop_oldest(2);
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack[0].number, 2);
  EXPECT_EQ(stack[1].kind, kTokenName);
  EXPECT_EQ(stack[1].text, "a name longer than any short-string buffer");
  EXPECT_EQ(stack.back().number, 4);
  // A token pushed now is one of the spares, read into afresh.
  ZelContentToken& next = stack.push();
  next.kind = kTokenNumber;
  next.number = 5;
  EXPECT_EQ(stack.size(), 4u);
  EXPECT_EQ(stack[2].number, 4);
  EXPECT_EQ(stack.back().number, 5);
  stack.pop();
  stack.clear();
  EXPECT_TRUE(stack.empty());
}
