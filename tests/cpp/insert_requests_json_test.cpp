// Insertion requests read from JSON: page keys, item iteration, defaults,
// required and typed keys, and the messages of every failure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "insert_text/insert_requests_json.h"

using namespace Zelvarn;

namespace {

// text_error returns the message of the runtime_error, or "(accepted)" when parsing succeeds, so a
// single EXPECT_EQ checks both the outcome and the message text.
std::string text_error(const std::string& json) {
  try {
    parse_text_requests_json(json);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(accepted)";
}

// rect_error does the same for the rectangle parser.
std::string rect_error(const std::string& json) {
  try {
    parse_rect_requests_json(json);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(accepted)";
}

// kItem is the smallest valid item: "rect" and "color" are required, and every other key has a
// default.
const std::string kItem = R"({"rect": [1, 2, 3, 4], "color": [0, 0, 0]})";

}  // namespace

TEST(InsertRequestsJson, PageKeys) {
  struct Case {
    const char* key;
    int page;
  };
  // A key may start with whitespace or a single sign; "\\n7" in the source is the JSON escape for
  // a newline, so that key is a newline followed by 7.
  for (const Case& c : {Case{"3", 3}, Case{" 3", 3}, Case{"+3", 3}, Case{"-1", -1}, Case{"\\n7", 7}}) {
    const TextRequestMap m = parse_text_requests_json(std::string("{\"") + c.key + "\": [" + kItem + "]}");
    ASSERT_EQ(m.size(), 1u) << c.key;
    EXPECT_EQ(m.begin()->first, c.page) << c.key;
    EXPECT_EQ(m.begin()->second.size(), 1u);
  }
  // Digits must run to the end: read as far as they go, these would name
  // another page than meant.
  for (const std::string key : {"abc", "", "0.5", "0abc", "0x0", "3rd", "2.9", "3 ", "+", " ", "1e2"}) {
    // The key is placed verbatim into an empty page list, and both parsers must reject it with the
    // same message.
    const std::string json = "{\"" + key + "\": []}";
    const std::string message = "JSON parse error: page \"" + key + "\": a page key must be a page number in decimal";
    EXPECT_EQ(text_error(json), message) << json;
    EXPECT_EQ(rect_error(json), message) << json;
  }
  const struct {
    const char* json;
    const char* kind;
  } lone[] = {{"5", "a number"}, {"\"text\"", "a string"}, {"true", "a boolean"}, {"2.5", "a number"}};
  for (const auto& c : lone) {
    const std::string message =
        std::string("JSON parse error: the request must map page numbers to lists of items (it is ") + c.kind + ")";
    EXPECT_EQ(text_error(c.json), message) << c.json;
    EXPECT_EQ(rect_error(c.json), message) << c.json;
  }
  // 99999999999 is past INT_MAX, and −2147483649 at the next check is one below INT_MIN.
  EXPECT_EQ(text_error(R"({"99999999999": []})"),
            "JSON parse error: page \"99999999999\": the page number is out of range");
  EXPECT_EQ(rect_error(R"({"-2147483649": []})"),
            "JSON parse error: page \"-2147483649\": the page number is out of range");
}

TEST(InsertRequestsJson, TopLevelShapes) {
  // An empty object, an empty array and null, with or without surrounding whitespace, all give an
  // empty map.
  for (const char* json : {"{}", "[]", "null", " null "}) {
    EXPECT_TRUE(parse_text_requests_json(json).empty()) << json;
    EXPECT_TRUE(parse_rect_requests_json(json).empty()) << json;
  }
  // In the array form the element's index is its page number, so element 1 holds page 1.
  const TextRequestMap as_array = parse_text_requests_json("[[], [" + kItem + "]]");
  const TextRequestMap as_object = parse_text_requests_json(R"({"0": [], "1": [)" + kItem + "]}");
  ASSERT_EQ(as_array.size(), 2u);
  ASSERT_EQ(as_object.size(), 2u);
  // Both forms must give the same two pages, with the item's x1 read from its third rect element.
  for (const auto* m : {&as_array, &as_object}) {
    EXPECT_TRUE(m->at(0).empty());
    ASSERT_EQ(m->at(1).size(), 1u);
    EXPECT_EQ(m->at(1)[0].x1, 3.f);
  }
  // Keys in byte order, a later key of the same page replacing: "1" wins.
  const RectRequestMap same_page = parse_rect_requests_json(
      R"({"1": [{"rect": [0, 0, 1, 1], "color": [1, 1, 1]}], "01": [{"rect": [0, 0, 1, 1], "color": [2, 2, 2]}, {"rect": [0, 0, 1, 1], "color": [3, 3, 3]}]})");
  // Keys are visited in byte order, so "01" comes before "1"; both read as page 1, and "1" then
  // replaces the two items with its single item of colour 1.
  ASSERT_EQ(same_page.at(1).size(), 1u);
  EXPECT_EQ(same_page.at(1)[0].r, 1);
  // A page value null or empty still creates the page.
  EXPECT_EQ(parse_rect_requests_json(R"({"4": null, "5": []})").size(), 2u);
}

TEST(InsertRequestsJson, SyntaxErrors) {
  // These cases cover truncated input, empty input, trailing text, both comment styles,
  // single-quoted keys and a string with a stray high byte. Comments are refused.
  for (const char* json : {"{", "", "{} x", "/* c */ {}", "{\"0\": [] // c\n}", "{'0': []}", "[\"\xff\"]"}) {
    const std::string message = text_error(json);
    // rfind with position 0 is a prefix test; after the prefix comes the JSON library's own
    // parse_error id.
    EXPECT_EQ(message.rfind("JSON parse error: [json.exception.parse_error.", 0), 0u) << json << ": " << message;
  }
}

TEST(InsertRequestsJson, TextItemDefaultsAndFields) {
  // The second item sets every field, and adds a fifth rect element and an unknown key "other",
  // both of which are ignored.
  const TextRequestMap m = parse_text_requests_json(R"({"0": [)" + kItem + R"(,
      {"text": "Zeile\nzwei", "rect": [10.5, 20, 30, 40, 99], "size": 9.5, "color": [255.9, -1, true],
       "bold": true, "italic": true, "multiline": true, "font_family": "Noto Sans", "other": {}}]})");
  const TextInsertRequest& plain = m.at(0)[0];
  // The defaults are empty text, size 12, every flag false and an empty family.
  EXPECT_EQ(plain.text, "");
  EXPECT_EQ(plain.size, 12.f);
  EXPECT_FALSE(plain.bold || plain.italic || plain.multiline);
  EXPECT_EQ(plain.font_family, "");
  EXPECT_EQ(plain.x0, 1.f);
  EXPECT_EQ(plain.y1, 4.f);
  const TextInsertRequest& full = m.at(0)[1];
  EXPECT_EQ(full.text, "Zeile\nzwei");
  EXPECT_EQ(full.x0, 10.5f);
  EXPECT_EQ(full.x1, 30.f);
  EXPECT_EQ(full.y1, 40.f);
  EXPECT_EQ(full.size, 9.5f);
  // Colour numbers are truncated toward zero (255.9 gives 255), no clamp is applied at this stage
  // (−1 stays −1), and true reads as 1.
  EXPECT_EQ(full.r, 255);
  EXPECT_EQ(full.g, -1);
  EXPECT_EQ(full.b, 1);
  EXPECT_TRUE(full.bold && full.italic && full.multiline);
  EXPECT_EQ(full.font_family, "Noto Sans");
  // Values beyond what the fields hold: an infinite coordinate (skipped
  // when written) and colours held at the int limits.
  const TextInsertRequest big =
      parse_text_requests_json(R"([[{"rect": [1e39, -1e39, 0, 0], "size": 1e300, "color": [1e300, -1e300, 4e9]}]])")
          .at(0)[0];
  // 1e39 exceeds the largest float, so it is stored as infinity.
  EXPECT_EQ(big.x0, std::numeric_limits<float>::infinity());
  EXPECT_EQ(big.y0, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(big.size, std::numeric_limits<float>::infinity());
  // 1e300 is held at INT_MAX rather than converted out of range.
  EXPECT_EQ(big.r, std::numeric_limits<int>::max());
  EXPECT_EQ(big.g, std::numeric_limits<int>::min());
}

TEST(InsertRequestsJson, TextItemFailures) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Where and what: the page key, the item's place in its list, the key.
  const std::string p = "JSON parse error: page \"0\", item 0: ";
  // These shared prefixes end in an open parenthesis, and each case supplies the reason that
  // closes it.
  const std::string rect = "\"rect\" must be a list of four numbers (";
  const std::string color = "\"color\" must be a list of three numbers (";
  const Case cases[] = {
      {R"([[{"rect": [1, 2, 3, 4]}]])", color + "it is missing)"},
      {R"([[{"color": [0, 0, 0]}]])", rect + "it is missing)"},
      {R"([[{"rect": [1, 2, 3], "color": [0, 0, 0]}]])", rect + "it has 3 elements)"},
      {R"([[{"rect": [1, 2, 3, 4], "color": [0]}]])", color + "it has 1 element)"},
      {R"([[{"rect": [1, 2, 3, true], "color": [0, 0, 0]}]])", rect + "its element 3 is a boolean)"},
      {R"([[{"rect": [1, 2, 3, "4"], "color": [0, 0, 0]}]])", rect + "its element 3 is a string)"},
      {R"([[{"rect": "1 2 3 4", "color": [0, 0, 0]}]])", rect + "it is a string)"},
      {R"([[{"rect": {"a": 1}, "color": [0, 0, 0]}]])", rect + "it is an object)"},
      {R"([[{"rect": [1, 2, 3, 4], "color": 7}]])", color + "it is a number)"},
      {R"([[{"rect": [1, 2, 3, 4], "color": [0, null, 0]}]])", color + "its element 1 is null)"},
      {R"([[{"rect": [1, 2, 3, 4], "size": true, "color": [0, 0, 0]}]])", "\"size\" must be a number (it is a boolean)"},
      {R"([[{"rect": [1, 2, 3, 4], "size": null, "color": [0, 0, 0]}]])", "\"size\" must be a number (it is null)"},
      {R"([[{"text": 5, "rect": [1, 2, 3, 4], "color": [0, 0, 0]}]])", "\"text\" must be a string (it is a number)"},
      {R"([[{"text": null}]])", "\"text\" must be a string (it is null)"},
      {R"([[{"rect": [1, 2, 3, 4], "color": [0, 0, 0], "bold": 1}]])", "\"bold\" must be true or false (it is a number)"},
      {R"([[{"rect": [1, 2, 3, 4], "color": [0, 0, 0], "multiline": "yes"}]])",
       "\"multiline\" must be true or false (it is a string)"},
      {R"([[{"rect": [1, 2, 3, 4], "color": [0, 0, 0], "font_family": []}]])",
       "\"font_family\" must be a string (it is a list)"},
      {R"([[5]])", "an item must be an object (it is a number)"},
      {R"([[null]])", "an item must be an object (it is null)"},
      // One item object in place of the list: its members are the items.
      {R"({"0": {"color": [0, 0, 0], "rect": [1, 2, 3, 4]}})", "an item must be an object (it is a list)"},
      // The first failure in key order ends the request.
      {R"([[{"text": 1, "rect": [1], "color": 2}]])", "\"text\" must be a string (it is a number)"},
  };
  // Each case puts its bad item first in page 0's list, so every message starts with page "0",
  // item 0.
  for (const Case& c : cases) EXPECT_EQ(text_error(c.json), p + c.message) << c.json;
  // The item's place counts in its page's list; a page value that holds no
  // items is named as such.
  EXPECT_EQ(text_error(R"({"3": [)" + kItem + R"(, {"rect": [0, 0, 1, 1]}]})"),
            "JSON parse error: page \"3\", item 1: " + color + "it is missing)");
  // A page value that is a string is reported for the page alone, with no item number.
  EXPECT_EQ(text_error(R"({"0": "text"})"), "JSON parse error: page \"0\": the items must be a list (it is a string)");
  // An object whose members are item objects works like a list of them.
  const TextRequestMap m = parse_text_requests_json(R"({"0": {"b": )" + kItem + R"(, "a": {"text": "first", "rect": [0, 0, 1, 1], "color": [0, 0, 0]}}})");
  ASSERT_EQ(m.at(0).size(), 2u);
  EXPECT_EQ(m.at(0)[0].text, "first");
}

TEST(InsertRequestsJson, RectItems) {
  // one parses a single item on page 0 and returns it.
  const auto one = [](const std::string& item) { return parse_rect_requests_json("[[" + item + "]]").at(0).at(0); };
  RectInsertRequest r = one(R"({"rect": [10, 10, 20, 20], "color": [0, 0, 0]})");
  // The default pad of 2 grows every side: 10 − 2 = 8 and 20 + 2 = 22.
  EXPECT_EQ((std::array<float, 4>{r.x0, r.y0, r.x1, r.y1}), (std::array<float, 4>{8, 8, 22, 22}));
  r = one(R"({"rect": [10, 10, 20, 20], "pad": 0, "color": [0, 0, 0]})");
  EXPECT_EQ((std::array<float, 4>{r.x0, r.y0, r.x1, r.y1}), (std::array<float, 4>{10, 10, 20, 20}));
  r = one(R"({"rect": [10, 10, 20, 20], "pad": true, "color": [0, 0, 0]})");
  // A pad of true reads as 1.
  EXPECT_EQ((std::array<float, 4>{r.x0, r.y0, r.x1, r.y1}), (std::array<float, 4>{9, 9, 21, 21}));
  r = one(R"({"rect": [true, 0, 5, 5], "color": [300, -5, 128.7]})");
  // A rect element of true reads as 1, and the default pad makes 1 − 2 = −1; the colour 128.7
  // truncates to 128, while 300 and −5 are kept.
  EXPECT_EQ(r.x0, -1.f);
  EXPECT_EQ((std::array<int, 3>{r.r, r.g, r.b}), (std::array<int, 3>{300, -5, 128}));
  // Corners are not reordered: a reversed rectangle shrinks by the pad.
  r = one(R"({"rect": [20, 20, 10, 10], "pad": 1, "color": [0, 0, 0]})");
  // x0 − pad and x1 + pad give 20 − 1 = 19 and 10 + 1 = 11.
  EXPECT_EQ((std::array<float, 4>{r.x0, r.y0, r.x1, r.y1}), (std::array<float, 4>{19, 19, 11, 11}));
  r = one(R"({"rect": [10, 10, 20, 20], "pad": -1.5, "color": [0, 0, 0]})");
  // A negative pad moves the sides inward: 10 + 1.5 = 11.5 and 20 − 1.5 = 18.5.
  EXPECT_EQ((std::array<float, 4>{r.x0, r.y0, r.x1, r.y1}), (std::array<float, 4>{11.5, 11.5, 18.5, 18.5}));
  // The pad goes with the box, for the engine to refuse one that turns it
  // inside out.
  EXPECT_EQ(r.pad, -1.5f);
  // When no pad is given, the stored pad is 2.
  EXPECT_EQ(one(R"({"rect": [10, 10, 20, 20], "color": [0, 0, 0]})").pad, 2.f);

  const std::string p = "JSON parse error: page \"0\", item 0: ";
  const std::string rect = "\"rect\" must be a list of four numbers (";
  struct Case {
    const char* json;
    std::string message;
  };
  const Case cases[] = {
      // A null item reads as an empty one.
      {"[[null]]", rect + "it is missing)"},
      {"[[5]]", "an item must be an object (it is a number)"},
      {R"({"0": {"color": [0, 0, 0], "rect": [1, 2, 3, 4]}})", "an item must be an object (it is a list)"},
      {R"([[{"color": [0, 0, 0]}]])", rect + "it is missing)"},
      {R"([[{"rect": [1, 2, 3, 4]}]])", "\"color\" must be a list of three numbers (it is missing)"},
      {R"([[{"rect": [1, 2, 3, 4], "pad": "2", "color": [0, 0, 0]}]])", "\"pad\" must be a number (it is a string)"},
      {R"([[{"rect": [1, 2, 3, 4], "pad": null, "color": [0, 0, 0]}]])", "\"pad\" must be a number (it is null)"},
      {R"([[{"rect": 1, "pad": "x"}]])", rect + "it is a number)"},
      {R"([[{"rect": [1, 2, 3, []], "color": [0, 0, 0]}]])", rect + "its element 3 is a list)"},
  };
  // The case with rect 1 and pad "x" reports the rect, so "rect" is checked before "pad" and
  // before the missing "color".
  for (const Case& c : cases) EXPECT_EQ(rect_error(c.json), p + c.message) << c.json;
}

// Integer colour values beyond int are held at its limits, never wrapped
// (4294967296 must not read as 0); the writers then clamp to 0..255.
TEST(InsertRequestsJson, IntegerColoursBeyondIntSaturate) {
  const int max = std::numeric_limits<int>::max(), min = std::numeric_limits<int>::min();
  const struct {
    const char* value;
    int read;
  } cases[] = {
      {"255", 255},
      {"-5", -5},
      {"2147483647", max},
      {"2147483648", max},
      {"4294967296", max},
      {"4294967551", max},
      {"18446744073709551615", max},
      {"-2147483648", min},
      {"-2147483649", min},
      {"-4294967041", min},
      {"-9223372036854775808", min},
      {"1e300", max},
      {"-1e300", min},
      {"true", 1},
      {"false", 0},
  };
  for (const auto& c : cases) {
    // The same value fills all three colour slots.
    const std::string colour = std::string("[") + c.value + ", " + c.value + ", " + c.value + "]";
    const TextInsertRequest text =
        parse_text_requests_json(R"([[{"rect": [1, 2, 3, 4], "color": )" + colour + "}]]").at(0).at(0);
    const RectInsertRequest rect =
        parse_rect_requests_json(R"([[{"rect": [1, 2, 3, 4], "color": )" + colour + "}]]").at(0).at(0);
    // Both parsers must saturate alike: 4294967296 (2^32) and 4294967551 (2^32 + 255) stay at
    // INT_MAX instead of wrapping to 0 and 255, the 64-bit minimum reads as INT_MIN, and true and
    // false read as 1 and 0.
    EXPECT_EQ((std::array<int, 3>{text.r, text.g, text.b}), (std::array<int, 3>{c.read, c.read, c.read})) << c.value;
    EXPECT_EQ((std::array<int, 3>{rect.r, rect.g, rect.b}), (std::array<int, 3>{c.read, c.read, c.read})) << c.value;
  }
}
