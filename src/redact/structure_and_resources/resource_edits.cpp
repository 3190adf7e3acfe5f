/*
 * Applies a ResourcesEdit to the text of a resources dictionary, and looks up soft masks, property
 * lists and category names in resources. edit_resources runs edit_category for /XObject, /Pattern
 * and /ExtGState, then cleans the named property lists. Every category that changes is written
 * back inline, and the number of a referenced category dictionary is reported through copied.
 */
#include "redact/structure_and_resources/resource_edits.h"

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"
#include "redact/structure_and_resources/replacement_text.h"

namespace ZelExtract {

namespace {

// One category of the resources (key without slash) with names dropped and
// entries added (name to value text); the category is written inline.
void edit_category(ZelPdfDocument& doc, std::string& resources, std::string_view key,
                   const std::set<std::string>& dropped_names,
                   const std::vector<std::pair<std::string, std::string>>& added, std::vector<int>* copied) {
  // With nothing to change, the category is left alone, even when referenced, and no copy is
  // reported.
  if (dropped_names.empty() && added.empty()) return;
  int ref = 0;
  std::string category = own_dict_value(doc, resources, key, &ref);
  // A missing category starts as an empty dictionary so that added names still get a home.
  if (category.empty()) category = "<< >>";
  if (!dropped_names.empty()) {
    std::set<std::string> dropped;
    for (const std::string& name : dropped_names) dropped.insert(decode_pdf_name(name));
    category = remove_dict_entries(category, dropped);
  }
  for (const auto& [name, value] : added) category = set_dict_entry(category, name, value);
  // A referenced category now lives inline in the resources text, so its object number is reported
  // as copied.
  if (ref > 0 && copied != nullptr) copied->push_back(ref);
  resources = set_dict_entry(resources, key, category);
}

std::vector<std::pair<std::string, std::string>> as_references(const std::vector<std::pair<std::string, int>>& added) {
  std::vector<std::pair<std::string, std::string>> values;
  values.reserve(added.size());
  // Each added object becomes reference text with generation 0: name F2 with number 17 gets the
  // value 17 0 R.
  for (const auto& [name, number] : added) values.emplace_back(name, std::to_string(number) + " 0 R");
  return values;
}

}  // namespace

std::string edit_resources(ZelPdfDocument& doc, std::string_view resources, const ResourcesEdit& edit,
                           std::vector<int>* copied) {
  // Empty resources start as an empty dictionary so that added categories can be set.
  std::string out = resources.empty() ? std::string("<< >>") : std::string(resources);
  edit_category(doc, out, "XObject", edit.dropped_forms, as_references(edit.added_forms), copied);
  edit_category(doc, out, "Pattern", edit.dropped_patterns, as_references(edit.added_patterns), copied);
  edit_category(doc, out, "ExtGState", edit.dropped_gstates, edit.added_gstates, copied);
  if (!edit.cleaned_properties.empty()) {
    int ref = 0;
    const std::string properties = own_dict_value(doc, out, "Properties", &ref);
    std::string cleaned = properties;
    for (const std::string& name : edit.cleaned_properties) {
      // The spans are taken anew for each name, because the previous replacement shifts the
      // offsets.
      const std::vector<DictEntrySpan> entries = dict_entry_spans(cleaned);
      const DictEntrySpan* e = find_entry(entries, decode_pdf_name(name));
      if (e == nullptr) continue;
      const std::string_view value(cleaned.data() + e->value_start, e->value_end - e->value_start);
      // Only inline dictionaries are cleaned; a list given by reference, or one without
      // replacement text, is left as written.
      if (value.size() < 2 || value.compare(0, 2, "<<") != 0 || !holds_replacement_text(value)) continue;
      cleaned = cleaned.substr(0, e->value_start) + drop_replacement_text(value) + cleaned.substr(e->value_end);
    }
    // /Properties is rewritten, and its object reported as copied, only when some list actually
    // changed.
    if (cleaned != properties) {
      if (ref > 0 && copied != nullptr) copied->push_back(ref);
      out = set_dict_entry(out, "Properties", cleaned);
    }
  }
  return out;
}

std::string soft_mask_state_copy(ZelPdfDocument& doc, std::string_view state, int group_number) {
  const std::vector<DictEntrySpan> entries = dict_entry_spans(state);
  const DictEntrySpan* e = find_entry(entries, "SMask");
  if (e == nullptr) return std::string(state);
  const std::string mask = value_dictionary(doc, state.substr(e->value_start, e->value_end - e->value_start));
  // When no mask dictionary comes of the /SMask value, the state comes back unchanged.
  if (mask.empty()) return std::string(state);
  // The mask gets /G pointing at the new group and is written inline in the state copy, so a mask
  // object shared elsewhere keeps its old group.
  return set_dict_entry(state, "SMask", set_dict_entry(mask, "G", std::to_string(group_number) + " 0 R"));
}

std::string named_property_list(ZelPdfDocument& doc, std::string_view resources, std::string_view name, int* ref,
                                int* holder) {
  // ref starts at 0, so it also reads 0 when the name is not found.
  if (ref != nullptr) *ref = 0;
  const std::string properties = own_dict_value(doc, resources, "Properties", holder);
  const std::vector<DictEntrySpan> entries = dict_entry_spans(properties);
  const DictEntrySpan* e = find_entry(entries, decode_pdf_name(name));
  if (e == nullptr) return std::string();
  return value_dictionary(doc, std::string_view(properties).substr(e->value_start, e->value_end - e->value_start), ref);
}

std::set<std::string> xobject_names_in_use(ZelPdfDocument& doc, std::string_view resources) {
  return resource_names_in_use(doc, resources, "/XObject");
}

std::set<std::string> resource_names_in_use(ZelPdfDocument& doc, std::string_view resources,
                                            std::string_view category) {
  // The category is looked up without its slash, so "/Pattern" and "Pattern" give the same names.
  if (!category.empty() && category.front() == '/') category.remove_prefix(1);
  std::set<std::string> names;
  const std::string entries = own_dict_value(doc, resources, category, nullptr);
  for (const DictEntrySpan& e : dict_entry_spans(entries)) {
    // Both the written and the #-decoded form of each key go in, so a name matches in either
    // spelling.
    names.insert(e.key);
    names.insert(decode_pdf_name(e.key));
  }
  return names;
}

}  // namespace ZelExtract
