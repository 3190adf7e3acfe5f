#include "pdf/dict_entries.h"

#include <algorithm>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool closes_dict(std::string_view text, size_t pos) {
  return pos + 1 < text.size() && text[pos] == '>' && text[pos + 1] == '>';
}

// A closing delimiter (or a brace) that opens no value: a damaged
// dictionary's stray byte, passed over as viewers pass it over.
bool is_stray_delimiter(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  const char c = text[pos];
  return c == ')' || c == ']' || c == '{' || c == '}' || (c == '>' && !closes_dict(text, pos));
}

// A byte that would join the token next to it.
bool is_regular(char c) { return !is_token_end(static_cast<uint8_t>(c)); }

}  // namespace

namespace {

// One entry as the scan meets it, its key a view into the text.
struct EntryView {
  std::string_view key;
  size_t key_start = 0;
  size_t value_start = 0;
  size_t value_end = 0;
};

// How a scan ended: the closing ">>" (npos when reading gave up) and where
// reading stopped.
struct ScanEnd {
  size_t close = kNone;
  size_t stopped = 0;
};

// The name at `pos` (a "/"), without the slash, up to a token end; `pos`
// ends past it.
std::string_view name_at(std::string_view text, size_t& pos) {
  const size_t start = ++pos;
  while (pos < text.size() && !is_token_end(static_cast<uint8_t>(text[pos]))) ++pos;
  return text.substr(start, pos - start);
}

// Calls visit(EntryView) for each top-level entry of the dictionary that
// opens at the first "<<" at or after `from`, in order, until it returns
// true (then the scan ends there, `close` npos).
template <typename Visit>
ScanEnd scan_entries(std::string_view text, size_t from, Visit&& visit) {
  ScanEnd end;
  const size_t open = from <= text.size() ? text.find("<<", from) : kNone;
  end.stopped = std::min(from, text.size());
  if (open == kNone) return end;
  const size_t n = text.size();
  size_t pos = open + 2;
  for (;;) {
    pos = skip_text_space_and_comments(text, pos, n);
    end.stopped = pos;
    if (pos >= n) return end;
    if (closes_dict(text, pos)) {
      end.close = pos;
      return end;
    }
    if (is_stray_delimiter(text, pos)) {
      ++pos;
      continue;
    }
    EntryView entry;
    entry.key_start = pos;
    if (text[pos] == '/') entry.key = name_at(text, pos);
    if (entry.key.empty()) {
      // Something other than a key where a key should stand: passed over.
      if (!value_extent(text, pos, n)) return end;
      continue;
    }
    entry.value_start = skip_text_space_and_comments(text, pos, n);
    if (entry.value_start >= n) return end;
    if (closes_dict(text, entry.value_start)) {
      // A key without a value ends the dictionary.
      entry.value_end = entry.value_start;
      end.close = entry.value_start;
      (void)visit(entry);
      return end;
    }
    if (is_stray_delimiter(text, entry.value_start)) {
      pos = entry.value_start + 1;
      continue;
    }
    size_t value_end = entry.value_start;
    if (!value_extent(text, value_end, n)) {
      end.stopped = entry.key_start;
      return end;
    }
    entry.value_end = value_end;
    pos = value_end;
    if (visit(entry)) return end;
  }
}

bool key_is(std::string_view written, std::string_view key) {
  if (written == key) return true;
  return written.find('#') != kNone && decode_pdf_name(written) == key;
}

}  // namespace

DictEntries read_dict_entries(std::string_view text, size_t from) {
  DictEntries read;
  const ScanEnd end = scan_entries(text, from, [&read](const EntryView& e) {
    read.entries.push_back(DictEntrySpan{std::string(e.key), e.key_start, e.value_start, e.value_end});
    return false;
  });
  read.close = end.close;
  read.stopped = end.stopped;
  return read;
}

bool entry_key_is(const DictEntrySpan& entry, std::string_view key) { return key_is(entry.key, key); }

std::vector<DictEntrySpan> dict_entry_spans(std::string_view text, size_t* close) {
  DictEntries read = read_dict_entries(text);
  if (close != nullptr) *close = read.close;
  if (!read.complete()) return {};
  return std::move(read.entries);
}

const DictEntrySpan* find_entry(const std::vector<DictEntrySpan>& entries, std::string_view key) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (entry_key_is(*it, key)) return &*it;
  }
  return nullptr;
}

OwnValue own_value_span(std::string_view text, std::string_view key) {
  // A key whose bytes stand nowhere in the text (and none written with an
  // escape) is absent without reading the dictionary.
  std::string_view bare = key;
  if (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
  if (bare.empty() || (text.find(bare) == kNone && text.find('#') == kNone)) return {};
  OwnValue value;
  const bool escapes = text.find('#') != kNone;
  const ScanEnd end = scan_entries(text, 0, [&](const EntryView& e) {
    if (!key_is(e.key, bare)) return false;
    value.found = true;
    value.exact = true;
    value.start = e.value_start;
    value.end = e.value_end;
    // No later entry can be the key when its bytes stand nowhere after.
    return !escapes && text.find(bare, e.value_end) == kNone;
  });
  if (value.found || end.close != kNone) return value;
  DictEntries stopped;
  stopped.stopped = end.stopped;
  return own_value_span(text, stopped, key);
}

OwnValue own_value_span(std::string_view text, const DictEntries& read, std::string_view key, bool search_rest) {
  std::string_view bare = key;
  if (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
  OwnValue value;
  if (bare.empty()) return value;
  if (const DictEntrySpan* e = find_entry(read.entries, bare)) {
    value.found = true;
    value.exact = true;
    value.start = e->value_start;
    value.end = e->value_end;
    return value;
  }
  if (read.complete() || !search_rest || read.stopped >= text.size()) return value;
  // Past where a damaged dictionary stops reading, the key is found where
  // its text first stands, as the key search finds it.
  const std::string slashed = "/" + std::string(bare);
  const size_t at = find_value_after_key(text.substr(read.stopped), slashed);
  if (at == kNone) return value;
  value.found = true;
  value.start = read.stopped + at;
  value.end = text.size();
  return value;
}

std::string_view own_value(std::string_view text, std::string_view key) {
  const OwnValue v = own_value_span(text, key);
  return v.found ? text.substr(v.start, v.end - v.start) : std::string_view();
}

int own_ref_value(std::string_view text, std::string_view key) {
  const std::string_view value = own_value(text, key);
  int number = 0, generation = 0;
  if (value.empty() || !parse_reference(value.data(), value.data() + value.size(), number, generation)) return -1;
  return number > 0 ? number : -1;
}

std::string own_name_value(std::string_view text, std::string_view key) {
  const std::string_view value = own_value(text, key);
  if (value.empty() || value[0] != '/') return {};
  size_t end = 1;
  while (end < value.size() && !is_name_end(static_cast<uint8_t>(value[end]))) ++end;
  return std::string(value.substr(1, end - 1));
}

bool own_inline_dict(std::string_view text, std::string_view key, std::string& out) {
  const std::string_view value = own_value(text, key);
  if (value.size() < 2 || value[0] != '<' || value[1] != '<') return false;
  size_t end = 0;
  if (value_extent(value, end, value.size())) {
    out.assign(value.substr(0, end));
    return true;
  }
  return extract_dict_at(value, 0, out);
}

namespace {

// Appends `replacement` to `out`, with a space on either side where it
// would otherwise join the token before it (the end of `out`) or the byte
// `next` (0: none) after it into one.
void append_separated(std::string& out, std::string_view replacement, char next) {
  if (!out.empty() && is_regular(out.back()) && !replacement.empty() && is_regular(replacement.front())) {
    out.push_back(' ');
  }
  out.append(replacement);
  if (next != 0 && is_regular(next) && !out.empty() && is_regular(out.back())) out.push_back(' ');
}

}  // namespace

std::string replace_span(std::string_view text, size_t start, size_t end, std::string_view replacement) {
  start = std::min(start, text.size());
  end = std::min(std::max(start, end), text.size());
  std::string out(text.substr(0, start));
  append_separated(out, replacement, end < text.size() ? text[end] : 0);
  out.append(text.substr(end));
  return out;
}

size_t new_entry_position(const DictEntries& read) {
  if (!read.entries.empty()) {
    const DictEntrySpan& last = read.entries.back();
    if (last.value_start == last.value_end && last.value_start == read.close) return last.key_start;
  }
  return read.close;
}

std::string set_dict_entry(std::string_view text, std::string_view key, std::string_view value) {
  const DictEntries read = read_dict_entries(text);
  if (!read.complete()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (const DictEntrySpan& e : read.entries) {
    if (!entry_key_is(e, key)) continue;
    out.append(text.substr(from, e.value_start - from));
    append_separated(out, value, e.value_end < text.size() ? text[e.value_end] : 0);
    from = e.value_end;
  }
  if (from > 0) {
    out.append(text.substr(from));
    return out;
  }
  const size_t at = new_entry_position(read);
  out.append(text.substr(0, at));
  if (!out.empty() && !is_c_space(static_cast<uint8_t>(out.back()))) out.push_back(' ');
  out += "/";
  out.append(key);
  out.push_back(' ');
  out.append(value);
  out.push_back(' ');
  out.append(text.substr(at));
  return out;
}

std::string remove_dict_entries(std::string_view text, const std::set<std::string>& keys) {
  const std::vector<DictEntrySpan> entries = dict_entry_spans(text);
  std::string out;
  size_t from = 0;
  for (const DictEntrySpan& e : entries) {
    if (keys.count(decode_pdf_name(e.key)) == 0) continue;
    out.append(text.substr(from, e.key_start - from));
    out.push_back(' ');
    from = e.value_end;
  }
  out.append(text.substr(from));
  return out;
}

size_t past_literal_string(std::string_view text, size_t i) {
  int depth = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return text.size();
}

size_t string_aware_dict_end(std::string_view text, size_t start) {
  if (start + 1 >= text.size() || text[start] != '<' || text[start + 1] != '<') return kNone;
  int depth = 0;
  size_t i = start;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '(') {
      i = past_literal_string(text, i);
    } else if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
      ++depth;
      i += 2;
    } else if (c == '<') {
      const size_t close = text.find('>', i + 1);
      if (close == kNone) return kNone;
      i = close + 1;
    } else if (c == '>' && i + 1 < text.size() && text[i + 1] == '>') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return kNone;
}

std::string full_dictionary_text(const ZelIndirectObject& object) {
  return full_dictionary_text(object.body_text, object.dict_text);
}

namespace {

// Whether every `c` of the text stands in a pair of two ("<<" or ">>"): the
// text holds no hexadecimal string.
bool only_paired(std::string_view text, char c) {
  for (size_t i = text.find(c); i != kNone; i = text.find(c, i + 2)) {
    if (i + 1 >= text.size() || text[i + 1] != c) return false;
  }
  return true;
}

}  // namespace

std::string full_dictionary_text(std::string_view body, std::string_view dict_text) {
  // Without strings, comments or hexadecimal strings, the dictionary that
  // the bracket count found is the one a reader finds.
  if (!dict_text.empty() && dict_text.find('(') == kNone && dict_text.find(')') == kNone &&
      dict_text.find('%') == kNone && only_paired(dict_text, '<') && only_paired(dict_text, '>'))
    return std::string(dict_text);
  const size_t open = body.find("<<");
  if (open != kNone) {
    const size_t end = string_aware_dict_end(body, open);
    if (end != kNone) return std::string(body.substr(open, end - open));
  }
  return std::string(dict_text);
}

}  // namespace ZelExtract
