// Editing dictionary texts for the redaction update: the top-level entries
// of a dictionary found with strings, nesting and comments in mind, and the
// changes a page's or a form copy's resources need (forms, patterns and
// graphics states under new names, property lists without their
// replacement text).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;

// One top-level entry of a dictionary: its key as written (without the
// slash, not #-decoded) and where the key and the value lie in the text.
struct DictEntrySpan {
  std::string key;
  size_t key_start = 0;
  size_t value_start = 0;
  size_t value_end = 0;
};

// The top-level entries of the dictionary that opens at the text's first
// "<<"; `close` (may be null) gets the position of its closing ">>" (npos
// when it does not close, and then no entries are given).
std::vector<DictEntrySpan> dict_entry_spans(std::string_view dict_text, size_t* close = nullptr);

// The entry of `key` (without slash; compared #-decoded); null when absent.
const DictEntrySpan* find_entry(const std::vector<DictEntrySpan>& entries, std::string_view key);

// The dictionary text with its top-level `key` (without slash) set to
// `value`: the value replaced where the key stands, else the entry added
// before the closing ">>". The text unchanged when it is no dictionary.
std::string set_dict_entry(std::string_view dict_text, std::string_view key, std::string_view value);

// The dictionary text without its top-level entries whose keys (#-decoded)
// are in `keys` (given decoded, without slash).
std::string remove_dict_entries(std::string_view dict_text, const std::set<std::string>& keys);

// The text of a dictionary value: itself when inline, the referenced
// object's dictionary when a reference (`ref` gets its number, else 0);
// empty when neither.
std::string dict_value_text(ZelPdfDocument& doc, std::string_view value, int* ref = nullptr);

// What the resources written for one stream change.
struct ResourcesEdit {
  std::vector<std::pair<std::string, int>> added_forms;  // new /XObject name (as written) to object number
  std::set<std::string> dropped_forms;                   // /XObject names (as written) no longer drawn
  std::set<std::string> cleaned_properties;              // /Properties names whose inline lists lose replacement text
  std::vector<std::pair<std::string, int>> added_patterns;  // new /Pattern name to object number
  std::set<std::string> dropped_patterns;                   // /Pattern names no longer painted with
  std::vector<std::pair<std::string, std::string>> added_gstates;  // new /ExtGState name to its dictionary text
  std::set<std::string> dropped_gstates;                           // /ExtGState names no longer set
  bool empty() const {
    return added_forms.empty() && dropped_forms.empty() && cleaned_properties.empty() && added_patterns.empty() &&
           dropped_patterns.empty() && added_gstates.empty() && dropped_gstates.empty();
  }
};

// The resources dictionary text with the edit applied. An /XObject,
// /Pattern, /ExtGState or /Properties dictionary that changes is written
// inline (a referenced one is copied, so other users of it keep it as it
// is); `copied` (may be null) gets the numbers of the objects copied that
// way.
std::string edit_resources(ZelPdfDocument& doc, std::string_view resources, const ResourcesEdit& edit,
                           std::vector<int>* copied = nullptr);

// A copy of the graphics state `state` (dictionary text) whose soft mask
// draws the group `group_number`: its /SMask written inline with /G set to
// it. The state as it is when it has no mask dictionary.
std::string soft_mask_state_copy(ZelPdfDocument& doc, std::string_view state, int group_number);

// The property list that `name` gives in the resources' /Properties: its
// dictionary text, and in `ref` its object number when it is an object of
// its own (0 when inline); `holder` gets the number of the /Properties
// dictionary's own object when it is one (0 when inline).
std::string named_property_list(ZelPdfDocument& doc, std::string_view resources, std::string_view name, int* ref,
                                int* holder = nullptr);

// The /XObject names of the resources, as written and #-decoded.
std::set<std::string> xobject_names_in_use(ZelPdfDocument& doc, std::string_view resources);
// The same for any category (with slash: "/Pattern", "/ExtGState").
std::set<std::string> resource_names_in_use(ZelPdfDocument& doc, std::string_view resources,
                                            std::string_view category);

}  // namespace ZelExtract
