#include "insert_text/dict_text_edit.h"

#include <algorithm>

#include "pdf/byte_classes.h"
#include "pdf/incremental_writer.h"

namespace Zelvarn {

namespace {

// Past the literal string opened at `i` ("("), or `end` when it does not close.
size_t skip_literal(std::string_view text, size_t i, size_t end) {
  int depth = 0;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return end;
}

// Calls visit(position, key) for every key (with its slash) of the first
// dictionary opened at or after `from`, searching before `limit`, until visit
// returns true; gives that key's position, or kNotFound.
template <typename Visit>
size_t scan_dict_keys(std::string_view text, size_t from, size_t limit, Visit visit) {
  const size_t end = std::min(limit, text.size());
  int dict_depth = 0;   // dictionaries opened since `from`
  int array_depth = 0;  // arrays open inside the first dictionary's level
  // A name in the first dictionary's level is a key unless it follows a key
  // (then it is that key's value).
  bool after_key = false;
  size_t i = from;
  while (i < end) {
    const char c = text[i];
    const bool own_level = dict_depth == 1 && array_depth == 0;
    if (c == '(') {
      i = skip_literal(text, i, end);
      if (own_level) after_key = false;
    } else if (c == '%') {
      while (i < end && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '<' && i + 1 < end && text[i + 1] == '<') {
      ++dict_depth;
      i += 2;
    } else if (c == '>' && i + 1 < end && text[i + 1] == '>') {
      if (dict_depth == 0) {  // a stray ">>" before the dictionary
        i += 2;
        continue;
      }
      if (--dict_depth == 0) return kNotFound;
      i += 2;
      if (dict_depth == 1 && array_depth == 0) after_key = false;
    } else if (c == '<') {
      const size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos || close >= end) return kNotFound;
      i = close + 1;
      if (own_level) after_key = false;
    } else if (c == '[') {
      if (dict_depth == 1) ++array_depth;
      ++i;
    } else if (c == ']') {
      if (dict_depth == 1 && array_depth > 0 && --array_depth == 0) after_key = false;
      ++i;
    } else if (c == '/') {
      size_t j = i + 1;
      while (j < end && !ZelExtract::is_pdf_whitespace(text[j]) && !ZelExtract::is_token_delimiter(text[j])) ++j;
      if (own_level) {
        if (!after_key && visit(i, text.substr(i, j - i))) return i;
        after_key = !after_key;
      }
      i = j;
    } else if (ZelExtract::is_pdf_whitespace(c)) {
      ++i;
    } else if (c == ')' || c == '>' || c == '{' || c == '}') {
      ++i;  // a stray closing delimiter, taken as a value
      if (own_level) after_key = false;
    } else {
      // A number or a keyword (R, true, null, ...): part of a value.
      while (i < end && !ZelExtract::is_pdf_whitespace(text[i]) && !ZelExtract::is_token_delimiter(text[i])) ++i;
      if (own_level) after_key = false;
    }
  }
  return kNotFound;
}

}  // namespace

std::string whole_object_text(int number, int generation, std::string_view body) {
  std::string out = std::to_string(number) + " " + std::to_string(generation) + " obj\n";
  out += body;
  out += "\nendobj\n";
  return out;
}

std::string object_dictionary_text(const ZelExtract::ZelIndirectObject& object) {
  const std::string& body = object.body_text;
  const size_t open = body.find("<<");
  if (open != std::string::npos) {
    const size_t end = ZelExtract::string_aware_dict_end(body, open);
    if (end != std::string_view::npos) return body.substr(open, end - open);
  }
  return object.dict_text;
}

size_t find_dict_end(std::string_view text, size_t pos) {
  const size_t end = ZelExtract::string_aware_dict_end(text, pos);
  return end == std::string_view::npos ? kNotFound : end - 2;
}

size_t find_dict_key(std::string_view text, std::string_view key, size_t from, size_t limit) {
  return scan_dict_keys(text, from, limit, [&](size_t, std::string_view found) { return found == key; });
}

std::vector<std::string> dict_keys(std::string_view text, size_t from, size_t limit) {
  std::vector<std::string> keys;
  scan_dict_keys(text, from, limit, [&](size_t, std::string_view found) {
    keys.emplace_back(found);
    return false;
  });
  return keys;
}

size_t skip_insert_space(std::string_view text, size_t pos) {
  while (pos < text.size() && ZelExtract::is_blank_or_line_end(text[pos])) ++pos;
  return pos;
}

}  // namespace Zelvarn
