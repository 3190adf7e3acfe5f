// Dictionary values read by searching the text: key accessors, balanced
// dictionary and array extractors, a small tokeniser that measures one value,
// and readers that turn value texts into numbers, names and references.
// Every position is checked against the text's end; the value measurer caps
// its nesting depth so a hostile file cannot exhaust the stack.
#include "pdf/dict_text.h"

#include <algorithm>
#include <functional>

#include "pdf/byte_classes.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

// Reads a byte as unsigned so it can go to the byte-class tests; it checks no bounds, so every
// caller first tests i against the size or an end.
inline uint8_t at(std::string_view text, size_t i) { return static_cast<uint8_t>(text[i]); }

// Skips whitespace only, not comments, so the key search and the name-reference scan stop at a "%"
// that the tokeniser would pass over.
inline size_t skip_space(std::string_view text, size_t pos) {
  while (pos < text.size() && is_c_space(at(text, pos))) ++pos;
  return pos;
}

// Pointer pairs for parse_int, parse_decimal and parse_reference, which read from a start up to a
// limit; text_end makes the whole rest of the text the limit, not the end of any one value.
inline const char* ptr(std::string_view text, size_t pos) { return text.data() + pos; }
inline const char* text_end(std::string_view text) { return text.data() + text.size(); }

// The name at pos (which holds a slash) up to a name end, without the slash.
std::string read_plain_name(std::string_view text, size_t slash) {
  // The name is returned as written, with no #-decoding; a slash followed at once by a name end
  // yields an empty string.
  size_t i = slash + 1;
  while (i < text.size() && !is_name_end(at(text, i))) ++i;
  return std::string(text.substr(slash + 1, i - slash - 1));
}

// Balanced << >> scan from s (which holds <<). On success returns true with
// the index just past the closing >>.
bool scan_balanced_dict(std::string_view text, size_t s, size_t& past_end) {
  // Only "<<" and ">>" pairs are counted and strings are not recognised, so a ">>" inside a
  // literal string closes the scan early. Tracing "<< /A << /B 1 >> >>": depth is 1 at 0 and 2 at
  // 6, the ">>" at 14 drops it to 1, and the one at 17 returns past_end 19. Callers check
  // starts_dict first.
  size_t depth = 0;
  size_t i = s;
  while (i + 1 < text.size()) {
    const uint8_t a = at(text, i);
    const uint8_t b = at(text, i + 1);
    if (a == '<' && b == '<') {
      ++depth;
      i += 2;
    } else if (a == '>' && b == '>') {
      if (depth == 1) {
        past_end = i + 2;
        return true;
      }
      --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

// The remaining length is tested as size - i only after i < size, so no sum can wrap.
bool starts_dict(std::string_view text, size_t i) {
  return i < text.size() && text.size() - i >= 2 && text[i] == '<' && text[i + 1] == '<';
}

// Bounded by end rather than the text size, so a ">>" lying past a clamped end does not count.
bool ends_dict(std::string_view text, size_t i, size_t end) {
  return i < end && end - i >= 2 && text[i] == '>' && text[i + 1] == '>';
}

// The tokeniser's two readers as views into the text, so that measuring a
// value copies nothing. end must already be clamped to the text size.
bool bare_token_view(std::string_view text, size_t& pos, size_t end, std::string_view& token) {
  // On a false return the position still stays past the skipped space and comments; a delimiter at
  // the start is no bare token. From "  12 0 R" at 0 the token is "12" and pos ends at 4.
  pos = skip_text_space_and_comments(text, pos, end);
  if (pos >= end || is_token_delimiter(at(text, pos))) return false;
  const size_t start = pos;
  while (pos < end && !is_token_end(at(text, pos))) ++pos;
  token = text.substr(start, pos - start);
  return true;
}

// Returns false without touching name when no / stands at the skipped
// position; otherwise name is the run after the / (possibly empty).
bool name_token_view(std::string_view text, size_t& pos, size_t end, std::string_view& name) {
  pos = skip_text_space_and_comments(text, pos, end);
  if (pos >= end || text[pos] != '/') return false;
  const size_t start = ++pos;
  while (pos < end && !is_token_end(at(text, pos))) ++pos;
  name = text.substr(start, pos - start);
  return true;
}

// An optional sign and then one or more digits, nothing else.
bool is_integer_token(std::string_view token) {
  // "+5" and "12" pass; "-", "1.0" and "" do not, so a decimal is never taken as the start of a
  // reference.
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  if (i == token.size()) return false;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
  }
  return true;
}

// Declared ahead because dictionaries and arrays measure their members through it while it calls
// back into them.
bool measure_value(std::string_view text, size_t& pos, size_t end, int depth);

// Entered at the "(", which raises nesting to 1; a backslash skips the next byte, so "\)" does not
// close. "(a(b)c)" goes 1, 2, 1, 0 and leaves pos past the last ")". Unclosed, it returns false
// with pos at end.
bool measure_literal_string(std::string_view text, size_t& pos, size_t end) {
  size_t nesting = 0;
  while (pos < end) {
    const uint8_t c = at(text, pos++);
    if (c == '\\') {
      if (pos < end) ++pos;
    } else if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (nesting > 0) --nesting;
      if (nesting == 0) return true;
    }
  }
  return false;
}

// Keys and values are measured alike as single values, with no check that they pair up; each
// member is one level deeper, so the cap in measure_value bounds the recursion.
bool measure_dict(std::string_view text, size_t& pos, size_t end, int depth) {
  pos += 2;
  while (true) {
    pos = skip_text_space_and_comments(text, pos, end);
    if (pos >= end) return false;
    if (ends_dict(text, pos, end)) {
      pos += 2;
      return true;
    }
    if (!measure_value(text, pos, end, depth + 1)) return false;
  }
}

// Entered at "["; running out of text before the "]" is failure.
bool measure_array(std::string_view text, size_t& pos, size_t end, int depth) {
  ++pos;
  while (pos < end) {
    pos = skip_text_space_and_comments(text, pos, end);
    if (pos >= end) break;
    if (text[pos] == ']') {
      ++pos;
      return true;
    }
    if (!measure_value(text, pos, end, depth + 1)) return false;
  }
  return false;
}

// Only an integer can start a reference, so the next two tokens are read on the copy p: "12 0 R"
// is taken whole, while "12 5 7" leaves pos just after "12" and "5" is measured as the next value.
// Any other bare token, such as true or 3.5, is one value; false only when no bare token stands at
// pos.
bool measure_bare_or_reference(std::string_view text, size_t& pos, size_t end) {
  std::string_view first;
  if (!bare_token_view(text, pos, end, first)) return false;
  if (!is_integer_token(first)) return true;
  const size_t after_first = pos;
  size_t p = pos;
  std::string_view second;
  if (bare_token_view(text, p, end, second) && is_integer_token(second)) {
    std::string_view third;
    if (bare_token_view(text, p, end, third) && third == "R") {
      pos = p;
      return true;
    }
  }
  pos = after_first;
  return true;
}

// Dispatches on the first byte after space and comments. The depth cap is checked only where
// recursion starts, at "<<" and "[". A hex string runs to the next ">" before end, the search
// limited by substr(0, end); a lone "/" is no value.
bool measure_value(std::string_view text, size_t& pos, size_t end, int depth) {
  pos = skip_text_space_and_comments(text, pos, end);
  if (pos >= end) return false;
  const uint8_t c = at(text, pos);
  if (c == '(') return measure_literal_string(text, pos, end);
  if (c == '<') {
    if (pos + 1 >= end) {
      ++pos;
      return false;
    }
    if (text[pos + 1] == '<') {
      if (depth >= kMaxValueDepth) return false;
      return measure_dict(text, pos, end, depth);
    }
    const size_t close = text.substr(0, end).find('>', pos + 1);
    if (close == std::string_view::npos) return false;
    pos = close + 1;
    return true;
  }
  if (c == '[') {
    if (depth >= kMaxValueDepth) return false;
    return measure_array(text, pos, end, depth);
  }
  if (c == '/') {
    std::string_view name;
    return name_token_view(text, pos, end, name) && !name.empty();
  }
  return measure_bare_or_reference(text, pos, end);
}

std::string_view trimmed_view(std::string_view text) {
  size_t a = 0;
  size_t b = text.size();
  while (a < b && is_c_space(at(text, a))) ++a;
  while (b > a && is_c_space(at(text, b - 1))) --b;
  return text.substr(a, b - a);
}

// Reads exactly K numbers between the first "[" and the last "]", staged in values so out stays
// unchanged on failure; text after the K-th number is ignored. "[0 0 612 792]" with K = 4 gives 0,
// 0, 612 and 792.
template <size_t K>
bool parse_fixed_numbers(std::string_view text, std::array<float, K>& out) {
  const size_t a = text.find('[');
  const size_t b = text.rfind(']');
  if (a == std::string_view::npos || b == std::string_view::npos || a >= b) return false;
  std::array<float, K> values{};
  size_t p = a + 1;
  for (size_t k = 0; k < K; ++k) {
    while (p < b && is_c_space(at(text, p))) ++p;
    if (p >= b) return false;
    const char* start = ptr(text, p);
    const char* stop = start;
    const double v = parse_decimal(start, text_end(text), &stop);
    if (stop == start) return false;
    // parse_decimal's limit is the whole text, so it may read past the "]"; a number ending beyond
    // b is rejected here.
    const size_t number_end = static_cast<size_t>(stop - text.data());
    if (number_end > b) return false;
    values[k] = static_cast<float>(v);
    p = number_end;
  }
  out = values;
  return true;
}

}  // namespace

// --- key accessors ---

int get_int_value(std::string_view text, std::string_view key, int default_value) {
  // The value is read where the key's bytes first stand, which may be a longer key or a nested
  // dictionary; a value with no digits gives default_value.
  const size_t v = find_value_after_key(text, key);
  if (v == std::string_view::npos) return default_value;
  const char* stop = nullptr;
  const int value = parse_int(ptr(text, v), text_end(text), &stop);
  return stop == ptr(text, v) ? default_value : value;
}

// Unlike get_int_value, -1 marks only an absent key; a present value that is no number reads as 0.
int dict_int_value(std::string_view text, std::string_view key) {
  const size_t v = find_value_after_key(text, key);
  if (v == std::string_view::npos) return -1;
  // Read like atoi: sign and digits, 0 when none; wraps beyond 32 bits.
  return parse_int(ptr(text, v), text_end(text));
}

double dict_number_value(std::string_view text, std::string_view key, double default_value) {
  const size_t v = find_value_after_key(text, key);
  if (v == std::string_view::npos) return default_value;
  const char* stop = nullptr;
  const double value = parse_decimal(ptr(text, v), text_end(text), &stop);
  return stop == ptr(text, v) ? default_value : value;
}

// The value must start with "/" right after the key and its spaces; the name is not #-decoded.
std::string get_name_value(std::string_view text, std::string_view key) {
  const size_t v = find_value_after_key(text, key);
  if (v == std::string_view::npos || text[v] != '/') return std::string();
  return read_plain_name(text, v);
}

// Literal and hex strings go through their readers into raw bytes; "<<" opens a dictionary, not a
// hex string, and yields empty; a name yields its text; numbers, references and arrays yield
// empty.
std::string get_string_value(std::string_view text, std::string_view key) {
  const size_t v = find_value_after_key(text, key);
  if (v == std::string_view::npos) return std::string();
  size_t pos = v;
  if (text[v] == '(') {
    const Bytes b = read_literal_string(text, pos);
    return std::string(b.begin(), b.end());
  }
  if (text[v] == '<') {
    if (v + 1 < text.size() && text[v + 1] == '<') return std::string();
    const Bytes b = read_hex_string(text, pos);
    return std::string(b.begin(), b.end());
  }
  if (text[v] == '/') return read_plain_name(text, v);
  return std::string();
}

// The number is returned as parse_reference gives it, without the N > 0 test of own_ref_value.
int get_ref_value(std::string_view text, std::string_view key) {
  const size_t v = find_value_after_key(text, key);
  if (v == std::string_view::npos) return -1;
  int number = 0;
  int generation = 0;
  if (!parse_reference(ptr(text, v), text_end(text), number, generation)) return -1;
  return number;
}

// Each integer up to the first "]" is kept and any other byte is passed over one at a time: "[1 /X
// 2]" gives {1, 2}, and "[1 [2] 3]" also gives {1, 2}, since the inner "]" ends the loop.
std::vector<int> get_int_array_value(std::string_view text, std::string_view key) {
  std::vector<int> out;
  const size_t v = find_value_after_key(text, key);
  if (v == std::string_view::npos || text[v] != '[') return out;
  size_t i = v + 1;
  while (i < text.size()) {
    if (text[i] == ']') break;
    i = skip_space(text, i);
    if (i >= text.size() || text[i] == ']') break;
    const char* start = ptr(text, i);
    const char* stop = start;
    const int value = parse_int(start, text_end(text), &stop);
    if (stop != start) {
      out.push_back(value);
      i = static_cast<size_t>(stop - text.data());
    } else {
      ++i;
    }
  }
  return out;
}

// The value must open with "<<" right at the value position; the balanced scan ignores strings.
bool extract_dict_after_key(std::string_view text, std::string_view key, std::string& out) {
  const size_t v = find_value_after_key(text, key);
  if (v == std::string_view::npos || !starts_dict(text, v)) return false;
  size_t past_end = 0;
  if (!scan_balanced_dict(text, v, past_end)) return false;
  out.assign(text.substr(v, past_end - v));
  return true;
}

// --- extractors and tokeniser ---

std::string extract_first_dict(std::string_view text) {
  // A text shorter than two bytes cannot hold "<<".
  if (text.size() < 2) return std::string();
  const size_t s = text.find("<<");
  if (s == std::string_view::npos) return std::string();
  size_t past_end = 0;
  if (!scan_balanced_dict(text, s, past_end)) return std::string();
  return std::string(text.substr(s, past_end - s));
}

bool extract_dict_at(std::string_view text, size_t start, std::string& out, size_t* end) {
  if (!starts_dict(text, start)) return false;
  size_t past_end = 0;
  if (!scan_balanced_dict(text, start, past_end)) return false;
  out.assign(text.substr(start, past_end - start));
  if (end) *end = past_end;
  return true;
}

// Counts brackets only, so a "]" inside a literal string closes early; the opening "[" sets depth
// to 1 before any "]" is met.
bool extract_array_at(std::string_view text, size_t start, std::string& out) {
  if (start >= text.size() || text[start] != '[') return false;
  size_t depth = 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']') {
      if (--depth == 0) {
        out.assign(text.substr(start, i + 1 - start));
        return true;
      }
    }
  }
  return false;
}

size_t skip_text_space_and_comments(std::string_view text, size_t pos, size_t end) {
  return skip_space_and_comments_of(text.data(), pos, std::min(end, text.size()),
                                    [](uint8_t c) { return is_c_space(c); });
}

// Unlike name_token_view, an empty name is false here, though pos has still moved past the slash.
bool read_name_token(std::string_view text, size_t& pos, size_t end, std::string& name) {
  std::string_view view;
  if (!name_token_view(text, pos, std::min(end, text.size()), view)) return false;
  name.assign(view);
  return !name.empty();
}

bool read_bare_token(std::string_view text, size_t& pos, size_t end, std::string& token) {
  std::string_view view;
  if (!bare_token_view(text, pos, std::min(end, text.size()), view)) return false;
  token.assign(view);
  return true;
}

// The public way into measuring: depth starts at 0 and end is clamped. On failure pos may already
// have moved, so callers that go on keep their own copy.
bool value_extent(std::string_view text, size_t& pos, size_t end) {
  return measure_value(text, pos, std::min(end, text.size()), 0);
}

std::string trim_space(std::string_view text) { return std::string(trimmed_view(text)); }

// A plain substring search: the key's bytes may stand inside a string, a nested dictionary or a
// longer name. In "/Length1 5 /Length 9" the key "/Length" matches at 0 and the value starts at
// "1", so get_int_value reads 1. npos when nothing follows the key.
size_t find_value_after_key(std::string_view text, std::string_view key) {
  if (key.size() > text.size()) return std::string_view::npos;
  const size_t match = text.find(key);
  if (match == std::string_view::npos) return std::string_view::npos;
  const size_t value = skip_space(text, match + key.size());
  return value < text.size() ? value : std::string_view::npos;
}

// A match followed by a regular name byte is skipped: in "/ContentsX 1 /Contents 2" the "X"
// rejects the match at 0 and the search resumes, finding the key at 13. The byte before a match is
// not tested.
size_t find_whole_key(std::string_view text, std::string_view key) {
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(key, from);
    if (at == std::string_view::npos) return at;
    const size_t after = at + key.size();
    if (after >= text.size() || is_name_end(static_cast<uint8_t>(text[after]))) return at;
    from = at + 1;
  }
}

// --- readers of value texts and parsed dictionaries ---

ParsedDict parse_dict_entries(std::string_view text) {
  // Keys are #-decoded and a later duplicate overwrites the earlier one, so the last value counts;
  // values are stored trimmed. A key right before ">>" maps to an empty string and ends the read;
  // an unmeasurable value ends it too, keeping what was read.
  ParsedDict entries;
  if (text.size() < 2) return entries;
  const size_t open = text.find("<<");
  if (open == std::string_view::npos) return entries;
  const size_t n = text.size();
  size_t pos = open + 2;
  while (pos < n) {
    pos = skip_text_space_and_comments(text, pos, n);
    if (ends_dict(text, pos, n)) break;
    std::string key;
    if (read_name_token(text, pos, n, key)) {
      const size_t v = skip_text_space_and_comments(text, pos, n);
      // A key is its value: /Actual#54ext is /ActualText.
      if (key.find('#') != std::string::npos) key = decode_pdf_name(key);
      if (ends_dict(text, v, n)) {
        entries[key] = std::string();
        break;
      }
      size_t value_end = v;
      if (!value_extent(text, value_end, n)) break;
      entries[key] = trim_space(text.substr(v, value_end - v));
      pos = value_end;
    } else {
      // Something other than a key where a key should stand: skip one value.
      if (!value_extent(text, pos, n)) break;
    }
  }
  return entries;
}

std::vector<std::string> split_array_values(std::string_view text) {
  // Each element is measured whole: "[1 0 R /N [2 3]]" splits into "1 0 R", "/N" and "[2 3]". An
  // element that cannot be measured, or a missing "]", ends the split with the elements before it.
  std::vector<std::string> values;
  const size_t n = text.size();
  size_t pos = skip_text_space_and_comments(text, 0, n);
  if (pos >= n || text[pos] != '[') return values;
  ++pos;
  while (true) {
    pos = skip_text_space_and_comments(text, pos, n);
    if (pos >= n || text[pos] == ']') break;
    const size_t start = pos;
    if (!value_extent(text, pos, n)) break;
    values.push_back(trim_space(text.substr(start, pos - start)));
  }
  return values;
}

bool parse_number_value(std::string_view text, float& out) {
  // The whole trimmed text must be one number: "12" passes, "12 0 R" fails.
  const std::string_view t = trimmed_view(text);
  if (t.empty()) return false;
  const char* start = t.data();
  const char* limit = t.data() + t.size();
  const char* stop = start;
  const double v = parse_decimal(start, limit, &stop);
  if (stop == start) return false;
  while (stop < limit && is_c_space(static_cast<uint8_t>(*stop))) ++stop;
  // A NUL ends the text for this test, as it would for a C string.
  if (stop < limit && *stop != '\0') return false;
  out = static_cast<float>(v);
  return true;
}

namespace {

// The elements of an array text that `read` accepts, in order; nothing when
// the trimmed text does not start with "[".
template <typename T, typename Read>
std::vector<T> read_array_elements(std::string_view text, Read read) {
  // Elements that read rejects are dropped and later ones shift down: "[1 /X 2]" gives two
  // numbers.
  std::vector<T> out;
  const std::string_view t = trimmed_view(text);
  if (t.empty() || t[0] != '[') return out;
  for (const std::string& element : split_array_values(t)) {
    T v{};
    if (read(element, v)) out.push_back(v);
  }
  return out;
}

}  // namespace

std::vector<float> parse_number_array(std::string_view text) {
  return read_array_elements<float>(text, [](const std::string& element, float& v) {
    return parse_number_value(element, v);
  });
}

std::vector<int> parse_int_array(std::string_view text) {
  return read_array_elements<int>(text, [](const std::string& element, int& v) {
    // The whole element must be an integer: "1.5" is dropped because parse_int stops before its
    // end.
    const char* start = element.data();
    const char* limit = start + element.size();
    const char* stop = start;
    v = parse_int(start, limit, &stop);
    return stop != start && stop == limit;
  });
}

std::vector<float> get_map_number_array(const ParsedDict& dict, std::string_view key) {
  const auto it = dict.find(key);
  if (it == dict.end()) return {};
  return parse_number_array(it->second);
}

int get_map_int(const ParsedDict& dict, std::string_view key, int default_value) {
  const auto it = dict.find(key);
  // An empty value, or one with text after the integer such as "12 0 R", gives default_value.
  if (it == dict.end() || it->second.empty()) return default_value;
  const std::string& value = it->second;
  const char* start = value.data();
  const char* limit = start + value.size();
  const char* stop = start;
  const int v = parse_int(start, limit, &stop);
  if (stop == start || stop != limit) return default_value;
  return v;
}

std::string parse_name_value(std::string_view text) {
  // Leading space and comments are skipped; the first token must be a non-empty name, returned
  // without #-decoding.
  size_t pos = 0;
  std::string name;
  if (!read_name_token(text, pos, text.size(), name)) return std::string();
  return name;
}

bool parse_ref(std::string_view text, int& out) {
  // The generation is parsed and dropped; unlike own_ref_value, a number of 0 or less is returned
  // as read.
  const std::string_view t = trimmed_view(text);
  if (t.empty()) return false;
  int number = 0;
  int generation = 0;
  if (!parse_reference(t.data(), t.data() + t.size(), number, generation)) return false;
  out = number;
  return true;
}

void for_each_name_ref(std::string_view text, const std::function<void(std::string_view, int)>& found) {
  // Every "/" at any depth counts, inside strings included, and only whitespace, not a comment,
  // may stand between a name and its reference. "/Font << /F1 5 0 R >>" reports F1 with 5 and
  // nothing for Font. After a name, i resumes where its value starts, so each later "/" is still
  // examined.
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '/') {
      ++i;
      continue;
    }
    size_t name_end = i + 1;
    while (name_end < n && !is_name_end(at(text, name_end))) ++name_end;
    if (name_end == i + 1) {
      ++i;
      continue;
    }
    const size_t after = skip_space(text, name_end);
    if (after < n) {
      int number = 0;
      int generation = 0;
      if (parse_reference(ptr(text, after), text_end(text), number, generation)) {
        found(text.substr(i + 1, name_end - i - 1), number);
      }
    }
    i = after;
  }
}

NameRefMap parse_name_ref_map(std::string_view text) {
  NameRefMap refs;
  // Names are #-decoded, and a name met twice keeps its last number.
  for_each_name_ref(text, [&refs](std::string_view name, int number) { refs[decode_pdf_name(name)] = number; });
  return refs;
}

std::vector<int> refs_after_name(std::string_view text, std::string_view name) {
  std::vector<int> refs;
  // Every match is kept in text order; a written name is decoded only when it holds "#".
  for_each_name_ref(text, [&](std::string_view written, int number) {
    if (written == name || (written.find('#') != std::string_view::npos && decode_pdf_name(written) == name)) {
      refs.push_back(number);
    }
  });
  return refs;
}

bool parse_rect4(std::string_view text, std::array<float, 4>& out) {
  // Fails, leaving out unchanged, when fewer than four numbers stand inside the brackets.
  return parse_fixed_numbers(text, out);
}

bool parse_matrix6(std::string_view text, std::array<float, 6>& out) {
  // Fails, leaving out unchanged, when fewer than six numbers stand inside the brackets.
  return parse_fixed_numbers(text, out);
}

std::vector<int> parse_ref_array(std::string_view text) {
  // Only the span from the first "[" to the first "]" after it is read, so a nested array cuts it
  // short. Each step takes two integers and a character: "[3 0 R 7 0 R]" gives {3, 7}; a group
  // whose character is not R or whose first number is not positive is consumed but dropped, and a
  // group that does not parse ends the list.
  std::vector<int> out;
  const size_t a = text.find('[');
  if (a == std::string_view::npos) return out;
  const size_t b = text.find(']', a);
  if (b == std::string_view::npos || a + 1 >= b) return out;
  const char* p = ptr(text, a + 1);
  const char* limit = ptr(text, b);
  while (p < limit) {
    int first = 0;
    int second = 0;
    char character = 0;
    int consumed = 0;
    if (!parse_two_ints_and_char(p, limit, first, second, character, consumed) || consumed <= 0) {
      break;
    }
    if (character == 'R' && first > 0) out.push_back(first);
    p += consumed;
  }
  return out;
}

}  // namespace ZelExtract
