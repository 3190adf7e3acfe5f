#include "insert_text/insert_requests_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "insert_text/insert_numbers.h"
#include "pdf/byte_classes.h"

namespace Zelvarn {

namespace {

using nlohmann::json;

// The library's number conversions, with the narrowing made defined: a
// double beyond the float range becomes an infinity (such a request is
// skipped when written), a double beyond the int range the nearest int.
// Every other type fails with the library's own conversion error.
float to_float(const json& j, bool accept_bool) {
  if (j.is_number_float()) {
    const double d = j.get<double>();
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
  }
  if (accept_bool) return j.get<float>();
  return static_cast<float>(j.get<double>());
}

int to_int(const json& j) {
  if (j.is_number_float()) {
    const double d = std::trunc(j.get<double>());
    if (d >= 2147483647.0) return std::numeric_limits<int>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
  }
  // Integers beyond int saturate too: wrapped, 4294967296 would read as 0.
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                       : static_cast<int>(u);
  }
  if (j.is_number_integer()) {
    const int64_t i = j.get<int64_t>();
    return static_cast<int>(std::clamp<int64_t>(i, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  return j.get<int>();
}

// A request that cannot be read: the message says where and what.
struct RequestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a value is, as a request's messages name it.
std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    case json::value_t::binary: return "binary data";
    case json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

// One item being read, for its messages: "page "0", item 1: ".
struct ItemReader {
  json& item;
  std::string where;

  [[noreturn]] void fail(const std::string& key, const std::string& must, const std::string& found) const {
    throw RequestError(where + "\"" + key + "\" must be " + must + " (" + found + ")");
  }
  // The key's value, or null when it is absent.
  const json* find(const char* key) const {
    const auto it = item.find(key);
    return it == item.end() ? nullptr : &*it;
  }
  bool is_number(const json& value, bool accept_bool) const {
    return value.is_number() || (accept_bool && value.is_boolean());
  }
  // A list of at least `count` numbers (booleans too when `accept_bool`);
  // further elements are ignored.
  const json& numbers(const char* key, size_t count, const char* must, bool accept_bool) const {
    const json* value = find(key);
    if (!value) fail(key, must, "it is missing");
    if (!value->is_array()) fail(key, must, "it is " + kind_of(*value));
    if (value->size() < count)
      fail(key, must, "it has " + std::to_string(value->size()) + (value->size() == 1 ? " element" : " elements"));
    for (size_t i = 0; i < count; ++i)
      if (!is_number((*value)[i], accept_bool))
        fail(key, must, "its element " + std::to_string(i) + " is " + kind_of((*value)[i]));
    return *value;
  }
  float number(const char* key, float absent, bool accept_bool) const {
    const json* value = find(key);
    if (!value) return absent;
    if (!is_number(*value, accept_bool)) fail(key, "a number", "it is " + kind_of(*value));
    return to_float(*value, accept_bool);
  }
  std::string text(const char* key) const {
    const json* value = find(key);
    if (!value) return {};
    if (!value->is_string()) fail(key, "a string", "it is " + kind_of(*value));
    return value->get<std::string>();
  }
  bool flag(const char* key) const {
    const json* value = find(key);
    if (!value) return false;
    if (!value->is_boolean()) fail(key, "true or false", "it is " + kind_of(*value));
    return value->get<bool>();
  }
  void color(int& r, int& g, int& b) const {
    const json& color = numbers("color", 3, "a list of three numbers", true);
    r = to_int(color[0]);
    g = to_int(color[1]);
    b = to_int(color[2]);
  }
};

TextInsertRequest read_text_item(const ItemReader& in) {
  TextInsertRequest request;
  request.text = in.text("text");
  const json& rect = in.numbers("rect", 4, "a list of four numbers", false);
  request.x0 = to_float(rect[0], false);
  request.y0 = to_float(rect[1], false);
  request.x1 = to_float(rect[2], false);
  request.y1 = to_float(rect[3], false);
  request.size = in.number("size", 12.f, false);
  in.color(request.r, request.g, request.b);
  request.bold = in.flag("bold");
  request.italic = in.flag("italic");
  request.multiline = in.flag("multiline");
  request.font_family = in.text("font_family");
  return request;
}

RectInsertRequest read_rect_item(const ItemReader& in) {
  const json& rect = in.numbers("rect", 4, "a list of four numbers", true);
  const float pad = in.number("pad", 2.f, true);
  RectInsertRequest request;
  request.x0 = to_float(rect[0], true) - pad;
  request.y0 = to_float(rect[1], true) - pad;
  request.x1 = to_float(rect[2], true) + pad;
  request.y1 = to_float(rect[3], true) + pad;
  in.color(request.r, request.g, request.b);
  request.pad = pad;
  return request;
}

// Page key to page number: blanks and a sign may come first, and digits
// must run to the end of the key. Read as the standard library's decimal
// conversion reads a number, "0.5", "0abc" or "0x0" would name page 0.
int page_number(const std::string& key) {
  size_t digits = 0;
  while (digits < key.size() && ZelExtract::is_c_space(static_cast<uint8_t>(key[digits]))) ++digits;
  if (digits < key.size() && (key[digits] == '+' || key[digits] == '-')) ++digits;
  const bool whole = digits < key.size() && std::all_of(key.begin() + static_cast<std::ptrdiff_t>(digits), key.end(),
                                                        [](char c) { return ZelExtract::is_decimal_digit(static_cast<uint8_t>(c)); });
  if (!whole) throw RequestError("page \"" + key + "\": a page key must be a page number in decimal");
  try {
    return parse_stoi(key);
  } catch (const std::out_of_range&) {
    throw RequestError("page \"" + key + "\": the page number is out of range");
  }
}

template <typename Request, typename ReadItem>
std::map<int, std::vector<Request>> parse_requests(std::string_view json_text, ReadItem read_item) {
  try {
    json root = json::parse(json_text.begin(), json_text.end());
    if (!root.is_object() && !root.is_array() && !root.is_null())
      throw RequestError("the request must map page numbers to lists of items (it is " + kind_of(root) + ")");
    std::map<int, std::vector<Request>> requests;
    // Keys in the library's order: object keys sorted by bytes, array
    // indices in order.
    for (auto entry : root.items()) {
      const std::string where = "page \"" + entry.key() + "\"";
      const int page = page_number(entry.key());
      json& value = entry.value();
      // An object gives its member values as the items.
      if (!value.is_array() && !value.is_object() && !value.is_null())
        throw RequestError(where + ": the items must be a list (it is " + kind_of(value) + ")");
      std::vector<Request> items;
      for (json& item : value) {
        const std::string item_where = where + ", item " + std::to_string(items.size()) + ": ";
        // A rectangle item given as null reads as an empty item.
        if (!item.is_object() && !(item.is_null() && std::is_same_v<Request, RectInsertRequest>))
          throw RequestError(item_where + "an item must be an object (it is " + kind_of(item) + ")");
        json empty = json::object();
        items.push_back(read_item(ItemReader{item.is_null() ? empty : item, item_where}));
      }
      requests[page] = std::move(items);
    }
    return requests;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("JSON parse error: ") + e.what());
  }
}

}  // namespace

TextRequestMap parse_text_requests_json(std::string_view json_text) {
  return parse_requests<TextInsertRequest>(json_text, read_text_item);
}

RectRequestMap parse_rect_requests_json(std::string_view json_text) {
  return parse_requests<RectInsertRequest>(json_text, read_rect_item);
}

}  // namespace Zelvarn
