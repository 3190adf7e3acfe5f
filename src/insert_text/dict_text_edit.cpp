#include "insert_text/dict_text_edit.h"

#include <algorithm>

#include "pdf/byte_classes.h"
#include "pdf/dict_entries.h"

namespace Zelvarn {

namespace {

// The entries of the first dictionary opened at or after `from`, read from
// the text before `limit`.
ZelExtract::DictEntries entries_before(std::string_view text, size_t from, size_t limit) {
  return ZelExtract::read_dict_entries(text.substr(0, std::min(limit, text.size())), from);
}

// The first `key` (with its slash) from `from` on that stands as a whole
// name outside every array, nested dictionary, string and comment opened
// after `from`, before the dictionary closes: where a damaged dictionary's
// key is looked for once its entries can no longer be read one by one.
size_t key_outside_nesting(std::string_view text, size_t from, std::string_view key) {
  int depth = 0;
  size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    const bool pair = i + 1 < text.size() && text[i + 1] == c;
    if (c == '(') {
      i = ZelExtract::past_literal_string(text, i);
    } else if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '[' || (c == '<' && pair)) {
      ++depth;
      i += c == '[' ? 1 : 2;
    } else if (c == ']' || (c == '>' && pair)) {
      if (c == '>' && depth == 0) return kNotFound;  // the dictionary closes
      depth = std::max(depth - 1, 0);
      i += c == ']' ? 1 : 2;
    } else if (c == '/' && depth == 0 && text.compare(i, key.size(), key) == 0 &&
               (i + key.size() >= text.size() || ZelExtract::is_name_end(static_cast<uint8_t>(text[i + key.size()])))) {
      return i;
    } else {
      ++i;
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
  return ZelExtract::full_dictionary_text(object);
}

size_t find_dict_end(std::string_view text, size_t pos) {
  const size_t end = ZelExtract::string_aware_dict_end(text, pos);
  return end == std::string_view::npos ? kNotFound : end - 2;
}

DictKeyPlace find_dict_entry(std::string_view text, std::string_view key, size_t from, size_t limit) {
  DictKeyPlace place;
  const std::string_view searched = text.substr(0, std::min(limit, text.size()));
  const ZelExtract::DictEntries read = entries_before(text, from, limit);
  std::string_view bare = key;
  if (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
  if (const ZelExtract::DictEntrySpan* e = ZelExtract::find_entry(read.entries, bare)) {
    place.key = e->key_start;
    place.value = e->value_start;
    place.value_end = e->value_end;
    return place;
  }
  if (read.complete() || read.stopped >= searched.size()) return place;
  // A damaged dictionary: the key past where reading stopped, as a whole
  // name outside what is nested there; its value's end is not known.
  const size_t at = key_outside_nesting(searched, read.stopped, key);
  if (at == kNotFound) return place;
  place.key = at;
  place.value = ZelExtract::skip_text_space_and_comments(searched, place.key + key.size(), searched.size());
  return place;
}

size_t find_dict_key(std::string_view text, std::string_view key, size_t from, size_t limit) {
  return find_dict_entry(text, key, from, limit).key;
}

size_t find_dict_value(std::string_view text, std::string_view key, size_t from, size_t limit) {
  const DictKeyPlace place = find_dict_entry(text, key, from, limit);
  if (place.key == kNotFound || place.value >= std::min(limit, text.size()) || place.value_end == place.value)
    return kNotFound;
  return place.value;
}

size_t new_entry_place(std::string_view text, size_t from, size_t fallback) {
  const ZelExtract::DictEntries read = ZelExtract::read_dict_entries(text, from);
  return read.complete() ? ZelExtract::new_entry_position(read) : fallback;
}

std::vector<std::string> dict_keys(std::string_view text, size_t from, size_t limit) {
  std::vector<std::string> keys;
  for (const ZelExtract::DictEntrySpan& e : entries_before(text, from, limit).entries) keys.push_back("/" + e.key);
  return keys;
}

size_t skip_insert_space(std::string_view text, size_t pos) {
  while (pos < text.size() && ZelExtract::is_blank_or_line_end(text[pos])) ++pos;
  return pos;
}

}  // namespace Zelvarn
