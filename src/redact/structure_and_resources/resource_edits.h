// The changes a page's or a form copy's resources need in the redaction
// update (forms, patterns and graphics states under new names, property
// lists without their replacement text), made on the top-level entries of
// the dictionaries (pdf/dict_entries.h).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/dict_entries.h"  // the entries the edits are made on

namespace ZelExtract {

class ZelPdfDocument;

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
