#include "insert_text/insert_requests_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "insert_text/insert_numbers.h"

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

// Element i of `value` as the library's non-const operator[] gives it: an
// absent key or missing element reads as null (and fails as a number); a
// value that is no array fails with "cannot use operator[] with a numeric
// argument with ...".
json& element(json& value, size_t i) { return value[i]; }

void read_color(json& item, int& r, int& g, int& b) {
  json& color = item["color"];
  r = to_int(element(color, 0));
  g = to_int(element(color, 1));
  b = to_int(element(color, 2));
}

TextInsertRequest read_text_item(json& item) {
  TextInsertRequest request;
  request.text = item.value("text", std::string());
  json& rect = item["rect"];
  request.x0 = to_float(element(rect, 0), false);
  request.y0 = to_float(element(rect, 1), false);
  request.x1 = to_float(element(rect, 2), false);
  request.y1 = to_float(element(rect, 3), false);
  const auto size = item.find("size");
  request.size = size == item.end() ? 12.f : to_float(*size, false);
  read_color(item, request.r, request.g, request.b);
  request.bold = item.value("bold", false);
  request.italic = item.value("italic", false);
  request.multiline = item.value("multiline", false);
  request.font_family = item.value("font_family", std::string());
  return request;
}

RectInsertRequest read_rect_item(json& item) {
  json& rect = item["rect"];
  const auto pad_it = item.find("pad");
  const float pad = pad_it == item.end() ? 2.f : to_float(*pad_it, true);
  RectInsertRequest request;
  request.x0 = to_float(element(rect, 0), true) - pad;
  request.y0 = to_float(element(rect, 1), true) - pad;
  request.x1 = to_float(element(rect, 2), true) + pad;
  request.y1 = to_float(element(rect, 3), true) + pad;
  read_color(item, request.r, request.g, request.b);
  return request;
}

template <typename Request, typename ReadItem>
std::map<int, std::vector<Request>> parse_requests(std::string_view json_text, ReadItem read_item) {
  try {
    json root = json::parse(json_text.begin(), json_text.end());
    std::map<int, std::vector<Request>> requests;
    // Keys in the library's order: object keys sorted by bytes, array
    // indices in order; a lone value has an empty key.
    for (auto entry : root.items()) {
      const int page = parse_stoi(entry.key());
      std::vector<Request> items;
      for (json& item : entry.value()) items.push_back(read_item(item));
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
