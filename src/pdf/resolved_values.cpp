/*
 * Turns dictionary values written either inline or as indirect references into the text they stand
 * for, fetching referenced objects through the document's get_object. Each reader first tests for
 * a leading "N G R" and otherwise takes the inline value. Array results then pass through
 * with_number_refs_resolved, which swaps each reference to a plain number object for that number's
 * text. value_ref_array makes the same choice for arrays of references.
 */
#include "pdf/resolved_values.h"

#include <cmath>

#include "pdf/byte_classes.h"
#include "pdf/dict_entries.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

// Only the opening "N G R" is checked, and the bytes after the R are not, so "12 0 R 5" still
// gives 12.
bool reference_at_start(std::string_view value, int& number) {
  int generation = 0;
  return !value.empty() && parse_reference(value.data(), value.data() + value.size(), number, generation) &&
         number > 0;
}

// An optional sign and at least one ASCII digit, nothing else: "+7" and "-0" pass, while "-", ""
// and "1.5" do not.
bool is_integer_text(std::string_view token) {
  size_t i = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
  if (i == token.size()) return false;
  for (; i < token.size(); ++i) {
    if (!is_decimal_digit(static_cast<uint8_t>(token[i]))) return false;
  }
  return true;
}

// The number object `number` holds, as written; empty when it holds none.
std::string number_object_text(ZelPdfDocument& doc, int number) {
  const std::string body = trim_space(doc.get_object(number).body_text);
  float value = 0.f;
  if (!parse_number_value(body, value) || !std::isfinite(value)) return {};
  // parse_decimal is run again only to find where the number ends, so it comes back as the object
  // writes it ("1.50" stays "1.50"), without anything after it.
  const char* stop = body.data();
  parse_decimal(body.data(), body.data() + body.size(), &stop);
  return body.substr(0, static_cast<size_t>(stop - body.data()));
}

}  // namespace

std::string value_dictionary(ZelPdfDocument& doc, std::string_view value, int* ref) {
  // Clearing *ref first keeps it 0 on every path except the reference one.
  if (ref != nullptr) *ref = 0;
  const std::string trimmed = trim_space(value);
  int number = 0;
  if (reference_at_start(trimmed, number)) {
    if (ref != nullptr) *ref = number;
    return full_dictionary_text(doc.get_object(number));
  }
  // Only an inline dictionary is left; extract_dict_at is tried when value_extent cannot measure
  // it.
  if (trimmed.size() < 2 || trimmed[0] != '<' || trimmed[1] != '<') return {};
  size_t end = 0;
  if (value_extent(trimmed, end, trimmed.size())) return trimmed.substr(0, end);
  std::string out;
  extract_dict_at(trimmed, 0, out);
  return out;
}

std::string own_dict_value(ZelPdfDocument& doc, std::string_view dict, std::string_view key, int* ref) {
  if (ref != nullptr) *ref = 0;
  const OwnValue v = own_value_span(dict, key);
  if (!v.found) return {};
  const std::string_view value = dict.substr(v.start, v.end - v.start);
  // A dictionary measured whole is the value itself.
  if (v.exact && value.size() >= 2 && value[0] == '<' && value[1] == '<') return std::string(value);
  return value_dictionary(doc, value, ref);
}

bool value_array(ZelPdfDocument& doc, std::string_view value, std::string& out) {
  std::string array;
  if (!value.empty() && value[0] == '[') {
    if (!extract_array_at(value, 0, array)) return false;
  } else {
    int number = 0;
    if (!reference_at_start(value, number)) return false;
    const ZelIndirectObject object = doc.get_object(number);
    // A referenced array may sit in the object's body or, when that is empty, in its dictionary
    // text; the first "[" found is taken as its start.
    const std::string& s = !object.body_text.empty() ? object.body_text : object.dict_text;
    const size_t bracket = s.find('[');
    if (bracket == std::string::npos || !extract_array_at(s, bracket, array)) return false;
  }
  out = with_number_refs_resolved(doc, array);
  return true;
}

bool own_array_value(ZelPdfDocument& doc, std::string_view dict, std::string_view key, std::string& out) {
  const std::string_view value = own_value(dict, key);
  return !value.empty() && value_array(doc, value, out);
}

std::vector<int> value_ref_array(ZelPdfDocument& doc, std::string_view value,
                                 std::optional<ZelIndirectObject>* referenced) {
  if (value.empty()) return {};
  if (value[0] == '[') return parse_ref_array(value);
  int n = 0;
  if (!reference_at_start(value, n)) return {};
  ZelIndirectObject object = doc.get_object(n);
  // The body is searched before the dictionary text, and the first one that yields any references
  // wins.
  if (!object.body_text.empty()) {
    std::vector<int> refs = parse_ref_array(object.body_text);
    if (!refs.empty()) return refs;
  }
  if (!object.dict_text.empty()) {
    std::vector<int> refs = parse_ref_array(object.dict_text);
    if (!refs.empty()) return refs;
  }
  // When neither yields a reference, the reference itself is the single entry, and the fetched
  // object is handed back through `referenced` when that is given.
  if (referenced != nullptr) referenced->emplace(std::move(object));
  return {n};
}

std::vector<int> own_ref_array(ZelPdfDocument& doc, std::string_view dict, std::string_view key,
                               std::optional<ZelIndirectObject>* referenced) {
  return value_ref_array(doc, own_value(dict, key), referenced);
}

std::string with_number_refs_resolved(ZelPdfDocument& doc, std::string_view text) {
  // Text with no R byte can hold no reference.
  if (text.find('R') == std::string_view::npos) return std::string(text);
  struct Token {
    size_t start = 0;
    bool integer = false;
  };
  // The two tokens before the current one, when they follow each other.
  Token before_last, last;
  // run counts tokens since the last delimiter, string, name, dictionary or reference, so an "N G
  // R" is only found when its three tokens stand together.
  int run = 0;
  std::string out;
  size_t copied = 0;
  const size_t n = text.size();
  size_t pos = 0;
  while ((pos = skip_text_space_and_comments(text, pos, n)) < n) {
    const uint8_t c = static_cast<uint8_t>(text[pos]);
    if (c == '(' || c == '<' || c == '/') {
      // Strings, names and dictionaries are passed over whole.
      if (!value_extent(text, pos, n)) break;
      run = 0;
      continue;
    }
    if (is_token_delimiter(c)) {
      ++pos;
      run = 0;
      continue;
    }
    const size_t start = pos;
    while (pos < n && !is_token_end(static_cast<uint8_t>(text[pos]))) ++pos;
    const std::string_view token = text.substr(start, pos - start);
    // For "[0 5 0 R 612]" with object 5 holding 792: before_last is 5 and last is 0, so "[0 " is
    // appended, then "792", and copied moves past the R; the tail " 612]" follows at the end,
    // giving "[0 792 612]".
    if (token == "R" && run >= 2 && before_last.integer && last.integer) {
      int number = 0;
      if (reference_at_start(text.substr(before_last.start, pos - before_last.start), number)) {
        const std::string resolved = number_object_text(doc, number);
        // A reference to anything but a finite number stays in the text as written.
        if (!resolved.empty()) {
          out.append(text.substr(copied, before_last.start - copied));
          out += resolved;
          copied = pos;
        }
      }
      // Because run restarts after an R, in "1 0 R 0 R" the second R never pairs with the first
      // reference's tokens.
      run = 0;
      continue;
    }
    before_last = last;
    last = Token{start, is_integer_text(token)};
    ++run;
  }
  // copied is still 0 only when nothing was replaced.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace ZelExtract
