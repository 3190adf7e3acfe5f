/*
 * Finds and strips the replacement-text entries (/ActualText, /Alt, /E) of dictionaries held as
 * text. replacement_entries tokenizes one dictionary's top level into key-through-value spans.
 * holds_replacement_text and drop_replacement_text use those spans for a single dictionary.
 * replacement_text_ranges scans a whole object's text for every nested dictionary, and
 * named_property_holds_replacement_text resolves a /Properties entry, inline or by reference,
 * before testing it.
 */
#include "redact/structure_and_resources/replacement_text.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"
#include "redact/tokens/tokenizer.h"

namespace ZelExtract {

namespace {

bool is_replacement_key(std::string_view raw_name) {
  // Decoded first, so a key written with # escapes still matches.
  const std::string name = decode_pdf_name(raw_name);
  return name == "ActualText" || name == "Alt" || name == "E";
}

// The [start, end) ranges of the top-level entries whose key is a
// replacement-text key.
std::vector<std::pair<size_t, size_t>> replacement_entries(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> found;
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = begin + text.size();
  const size_t n = text.size();
  size_t pos = 0;
  skip_space_and_comments(begin, end, pos);
  if (pos + 1 >= n || text[pos] != '<' || text[pos + 1] != '<') return found;
  pos += 2;
  while (true) {
    skip_space_and_comments(begin, end, pos);
    if (pos >= n || (pos + 1 < n && text[pos] == '>' && text[pos + 1] == '>')) break;
    const size_t key_start = pos;
    RedactToken key;
    if (!parse_content_operand(begin, end, pos, key) || key.kind != kRedactTokenName) {
      // A token that is not a name is stepped over by at least one byte, so the loop always
      // advances.
      if (pos <= key_start) pos = key_start + 1;
      continue;
    }
    // The value: one operand, a bare word (true, false, null), or a
    // reference written as two numbers and R.
    RedactToken value;
    const size_t value_start = pos;
    if (!parse_content_operand(begin, end, pos, value)) {
      const size_t next = next_content_token(begin, end, value_start, value);
      // A bare word such as true or null comes back as an operator token and is stepped over.
      // Otherwise pos returns to the value's start, and the next round reads it as a key.
      pos = value.kind == kRedactTokenOperator ? next : value_start;
    } else if (value.kind == kRedactTokenNumber) {
      size_t probe = pos;
      RedactToken generation, r;
      // Two numbers followed by R make one reference value. Without the R only the first number is
      // the value, and pos stays after it.
      if (parse_content_operand(begin, end, probe, generation) && generation.kind == kRedactTokenNumber) {
        const size_t after = next_content_token(begin, end, probe, r);
        if (r.kind == kRedactTokenOperator && r.op == "R") pos = after;
      }
    }
    // The span runs from the key through its value, so cutting it out leaves the rest of the
    // dictionary intact.
    if (is_replacement_key(key.name)) found.emplace_back(key_start, pos);
  }
  return found;
}

}  // namespace

bool holds_replacement_text(std::string_view dict_text) { return !replacement_entries(dict_text).empty(); }

std::string drop_replacement_text(std::string_view dict_text) {
  const auto ranges = replacement_entries(dict_text);
  if (ranges.empty()) return std::string(dict_text);
  std::string out;
  size_t from = 0;
  for (const auto& [start, end] : ranges) {
    out.append(dict_text.substr(from, start - from));
    // A space stands in for each removed entry to keep the tokens on both sides apart: /A
    // 1/ActualText(x)/B 2 becomes /A 1 /B 2.
    out.push_back(' ');
    from = end;
  }
  out.append(dict_text.substr(from));
  return out;
}

std::vector<std::pair<size_t, size_t>> replacement_text_ranges(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> found;
  const size_t n = text.size();
  size_t pos = 0;
  while (pos < n) {
    const char c = text[pos];
    // A literal string is passed over whole, escapes and nested parentheses included, so a <<
    // inside it is never taken for a dictionary.
    if (c == '(') {
      int depth = 0;
      for (; pos < n; ++pos) {
        if (text[pos] == '\\') {
          ++pos;
        } else if (text[pos] == '(') {
          ++depth;
        } else if (text[pos] == ')' && --depth == 0) {
          ++pos;
          break;
        }
      }
    } else if (c == '%') {
      while (pos < n && text[pos] != '\n' && text[pos] != '\r') ++pos;
    } else if (c == '<' && pos + 1 < n && text[pos + 1] == '<') {
      // Spans come back relative to the dictionary and are shifted by pos. pos moves only past the
      // <<, so each nested dictionary is met again by this loop and its entries are added too.
      for (const auto& [start, end] : replacement_entries(text.substr(pos))) found.emplace_back(pos + start, pos + end);
      pos += 2;
    } else if (c == '<') {
      // A hex string is skipped to its >, and an unclosed one ends the scan.
      const size_t close = text.find('>', pos + 1);
      pos = close == std::string_view::npos ? n : close + 1;
    } else {
      ++pos;
    }
  }
  // An entry of an outer dictionary holds those of the inner ones it
  // encloses: keep the outermost.
  std::sort(found.begin(), found.end());
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& r : found) {
    // After sorting by start, a range that begins before the last kept one ends lies inside it and
    // is folded in.
    if (!merged.empty() && r.first < merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

bool named_property_holds_replacement_text(ZelPdfDocument& doc, std::string_view resources_text,
                                           std::string_view name) {
  if (resources_text.empty()) return false;
  const std::string properties = own_dict_value(doc, resources_text, "/Properties");
  if (properties.empty()) return false;
  const ParsedDict entries = parse_dict_entries(properties);
  const auto it = entries.find(decode_pdf_name(name));
  if (it == entries.end()) return false;
  const std::string value = trim_space(it->second);
  int number = 0;
  // A reference is tested on the referenced object's dictionary; any other value is tested as
  // written.
  if (parse_ref(value, number) && number >= 1) return holds_replacement_text(doc.get_object(number).dict_text);
  return holds_replacement_text(value);
}

}  // namespace ZelExtract
