/*
 * Reads the top-level entries of a dictionary text as key and value spans, then rebuilds the text
 * around them. Setting, adding or removing an entry splices the original text, so the text outside
 * the touched spans is kept byte for byte. The higher functions find one resources category,
 * inline or through a reference resolved by the document, edit it, and write it back inline,
 * reporting the objects it replaced. Every splice shifts positions, so each later edit reads the
 * spans again.
 */
#include "redact/resource_edits.h"

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"
#include "redact/redact_marked_content.h"

namespace ZelExtract {

namespace {

// True only when both characters lie inside the text; a single '>' at the very end does not close.
bool closes_dict(std::string_view text, size_t pos) {
  return pos + 1 < text.size() && text[pos] == '>' && text[pos + 1] == '>';
}

}  // namespace

// Starts after the first "<<" and alternates between reading a name and passing one value with
// value_extent. For example, "<< /A 1 /B [2] >>" gives A with the value span "1", B with "[2]",
// and close at the ">>".
std::vector<DictEntrySpan> dict_entry_spans(std::string_view text, size_t* close) {
  std::vector<DictEntrySpan> entries;
  if (close != nullptr) *close = std::string_view::npos;
  const size_t open = text.find("<<");
  if (open == std::string_view::npos) return entries;
  const size_t n = text.size();
  size_t pos = open + 2;
  while (true) {
    pos = skip_text_space_and_comments(text, pos, n);
    // Running off the end before ">>" throws away the entries found so far, in line with close
    // staying npos.
    if (pos >= n) return {};
    if (closes_dict(text, pos)) {
      if (close != nullptr) *close = pos;
      return entries;
    }
    DictEntrySpan entry;
    entry.key_start = pos;
    if (!read_name_token(text, pos, n, entry.key)) {
      // Something other than a key where a key should stand: passed over.
      if (!value_extent(text, pos, n)) return {};
      continue;
    }
    entry.value_start = skip_text_space_and_comments(text, pos, n);
    if (entry.value_start >= n) return {};
    if (closes_dict(text, entry.value_start)) {
      // A key without a value ends the dictionary.
      entry.value_end = entry.value_start;
      if (close != nullptr) *close = entry.value_start;
      entries.push_back(std::move(entry));
      return entries;
    }
    size_t end = entry.value_start;
    if (!value_extent(text, end, n)) return {};
    entry.value_end = end;
    pos = end;
    entries.push_back(std::move(entry));
  }
}

const DictEntrySpan* find_entry(const std::vector<DictEntrySpan>& entries, std::string_view key) {
  for (const DictEntrySpan& e : entries) {
    // A key written with # escapes is found by its decoded name. With duplicate keys the first
    // entry wins.
    if (e.key == key || decode_pdf_name(e.key) == key) return &e;
  }
  return nullptr;
}

// Adding example: set_dict_entry("<< /A 1 >>", "B", "2") copies "<< /A 1 " (it ends in a space, so
// none is added), then "/B 2 ", then ">>", giving "<< /A 1 /B 2 >>".
std::string set_dict_entry(std::string_view text, std::string_view key, std::string_view value) {
  size_t close = std::string_view::npos;
  const std::vector<DictEntrySpan> entries = dict_entry_spans(text, &close);
  // A text with no closed dictionary is returned unchanged, so the key is neither set nor added.
  if (close == std::string_view::npos) return std::string(text);
  std::string out;
  if (const DictEntrySpan* e = find_entry(entries, key)) {
    out.append(text.substr(0, e->value_start));
    out.append(value);
    // The key and the space between it and the value stay as written; only the value span is
    // replaced.
    out.append(text.substr(e->value_end));
    return out;
  }
  out.append(text.substr(0, close));
  if (!out.empty() && !is_c_space(static_cast<uint8_t>(out.back()))) out.push_back(' ');
  out += "/";
  out.append(key);
  out.push_back(' ');
  out.append(value);
  out.push_back(' ');
  out.append(text.substr(close));
  return out;
}

// Each key is decoded before the look-up, so `keys` must hold decoded names. Each removed entry,
// from key through value, becomes one space so that its neighbours stay separate tokens. A text
// with no closed dictionary gives no spans and comes back unchanged.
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

// A reference with a number above 0 gives that object's dictionary text, which may be empty. An
// inline value is taken as it is when it starts with "<<" and has at least four characters. Names,
// numbers and arrays give empty.
std::string dict_value_text(ZelPdfDocument& doc, std::string_view value, int* ref) {
  if (ref != nullptr) *ref = 0;
  const std::string trimmed = trim_space(value);
  int number = 0;
  if (parse_ref(trimmed, number) && number > 0) {
    if (ref != nullptr) *ref = number;
    return doc.get_object(number).dict_text;
  }
  if (trimmed.size() >= 4 && trimmed.compare(0, 2, "<<") == 0) return trimmed;
  return std::string();
}

namespace {

// The value of the resources' top-level `key` as a dictionary text (inline,
// or the referenced object's); `ref` as for dict_value_text.
std::string resources_subdict(ZelPdfDocument& doc, std::string_view resources, std::string_view key, int* ref) {
  if (ref != nullptr) *ref = 0;
  const std::vector<DictEntrySpan> entries = dict_entry_spans(resources);
  const DictEntrySpan* e = find_entry(entries, key);
  if (e == nullptr) return std::string();
  return dict_value_text(doc, resources.substr(e->value_start, e->value_end - e->value_start), ref);
}

}  // namespace

namespace {

// One category of the resources (key without slash) with names dropped and
// entries added (name to value text); the category is written inline.
void edit_category(ZelPdfDocument& doc, std::string& resources, std::string_view key,
                   const std::set<std::string>& dropped_names,
                   const std::vector<std::pair<std::string, std::string>>& added, std::vector<int>* copied) {
  // With nothing to change, the category stays as it stands, referenced or inline, and nothing is
  // reported as copied.
  if (dropped_names.empty() && added.empty()) return;
  int ref = 0;
  std::string category = resources_subdict(doc, resources, key, &ref);
  // A missing or unreadable category starts empty, so that additions create it.
  if (category.empty()) category = "<< >>";
  if (!dropped_names.empty()) {
    std::set<std::string> dropped;
    // Decoded here because remove_dict_entries compares decoded keys.
    for (const std::string& name : dropped_names) dropped.insert(decode_pdf_name(name));
    category = remove_dict_entries(category, dropped);
  }
  for (const auto& [name, value] : added) category = set_dict_entry(category, name, value);
  // A referenced category is now written inline in place of its reference, so its object counts as
  // copied.
  if (ref > 0 && copied != nullptr) copied->push_back(ref);
  resources = set_dict_entry(resources, key, category);
}

// Each number becomes a reference with generation 0, e.g. ("Fm1", 12) gives ("Fm1", "12 0 R").
std::vector<std::pair<std::string, std::string>> as_references(const std::vector<std::pair<std::string, int>>& added) {
  std::vector<std::pair<std::string, std::string>> values;
  values.reserve(added.size());
  for (const auto& [name, number] : added) values.emplace_back(name, std::to_string(number) + " 0 R");
  return values;
}

}  // namespace

std::string edit_resources(ZelPdfDocument& doc, std::string_view resources, const ResourcesEdit& edit,
                           std::vector<int>* copied) {
  // Empty resources start as an empty dictionary so that categories can be added to it.
  std::string out = resources.empty() ? std::string("<< >>") : std::string(resources);
  edit_category(doc, out, "XObject", edit.dropped_forms, as_references(edit.added_forms), copied);
  edit_category(doc, out, "Pattern", edit.dropped_patterns, as_references(edit.added_patterns), copied);
  edit_category(doc, out, "ExtGState", edit.dropped_gstates, edit.added_gstates, copied);
  if (!edit.cleaned_properties.empty()) {
    int ref = 0;
    const std::string properties = resources_subdict(doc, out, "Properties", &ref);
    std::string cleaned = properties;
    for (const std::string& name : edit.cleaned_properties) {
      // The spans are read again for each name because the previous splice moved the positions in
      // `cleaned`.
      const std::vector<DictEntrySpan> entries = dict_entry_spans(cleaned);
      const DictEntrySpan* e = find_entry(entries, decode_pdf_name(name));
      if (e == nullptr) continue;
      const std::string_view value(cleaned.data() + e->value_start, e->value_end - e->value_start);
      // Only inline property lists that hold replacement text change; a referenced list's value
      // does not start with "<<", so it is passed over.
      if (value.size() < 2 || value.compare(0, 2, "<<") != 0 || !holds_replacement_text(value)) continue;
      cleaned = cleaned.substr(0, e->value_start) + drop_replacement_text(value) + cleaned.substr(e->value_end);
    }
    // The resources are written back, and a referenced /Properties reported as copied, only when
    // some list actually changed.
    if (cleaned != properties) {
      if (ref > 0 && copied != nullptr) copied->push_back(ref);
      out = set_dict_entry(out, "Properties", cleaned);
    }
  }
  return out;
}

// Only a mask given as a dictionary, inline or by reference, is rewritten; its other entries are
// kept.
std::string soft_mask_state_copy(ZelPdfDocument& doc, std::string_view state, int group_number) {
  const std::vector<DictEntrySpan> entries = dict_entry_spans(state);
  const DictEntrySpan* e = find_entry(entries, "SMask");
  if (e == nullptr) return std::string(state);
  const std::string mask = dict_value_text(doc, state.substr(e->value_start, e->value_end - e->value_start));
  if (mask.empty()) return std::string(state);
  return set_dict_entry(state, "SMask", set_dict_entry(mask, "G", std::to_string(group_number) + " 0 R"));
}

std::string named_property_list(ZelPdfDocument& doc, std::string_view resources, std::string_view name, int* ref,
                                int* holder) {
  if (ref != nullptr) *ref = 0;
  // `holder` is set by resources_subdict: 0 when /Properties is inline or absent.
  const std::string properties = resources_subdict(doc, resources, "Properties", holder);
  const std::vector<DictEntrySpan> entries = dict_entry_spans(properties);
  const DictEntrySpan* e = find_entry(entries, decode_pdf_name(name));
  if (e == nullptr) return std::string();
  return dict_value_text(doc, std::string_view(properties).substr(e->value_start, e->value_end - e->value_start), ref);
}

std::set<std::string> xobject_names_in_use(ZelPdfDocument& doc, std::string_view resources) {
  return resource_names_in_use(doc, resources, "/XObject");
}

std::set<std::string> resource_names_in_use(ZelPdfDocument& doc, std::string_view resources,
                                            std::string_view category) {
  // The category is accepted with or without its leading slash.
  if (!category.empty() && category.front() == '/') category.remove_prefix(1);
  std::set<std::string> names;
  const std::string entries = resources_subdict(doc, resources, category, nullptr);
  for (const DictEntrySpan& e : dict_entry_spans(entries)) {
    // Both forms are inserted, so a name is found whether the caller asks for it as written or
    // decoded.
    names.insert(e.key);
    names.insert(decode_pdf_name(e.key));
  }
  return names;
}

}  // namespace ZelExtract
