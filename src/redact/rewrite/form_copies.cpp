#include "redact/rewrite/form_copies.h"

#include <unordered_set>

#include "content/form_xobject.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"
#include "redact/structure_and_resources/resource_edits.h"

namespace ZelExtract {

namespace {

// The holder of the /Resources entry of the object `number`, whose
// dictionary is `dict`: the referenced object, or `number` when inline; 0
// when the dictionary has no /Resources dictionary. Read as the resources
// themselves are read.
int resources_holder_of(ZelPdfDocument& doc, int number, std::string_view dict) {
  int ref = 0;
  if (own_dict_value(doc, dict, "/Resources", &ref).empty()) return 0;
  return ref > 0 ? ref : number;
}

}  // namespace

int form_resources_holder(ZelPdfDocument& doc, int form_number) {
  if (form_number <= 0) return 0;
  const ZelIndirectObject form = doc.get_object(form_number);
  return resources_holder_of(doc, form_number, stream_object_dictionary(form));
}

int page_resources_holder(ZelPdfDocument& doc, int page_index) {
  if (page_index < 0 || static_cast<size_t>(page_index) >= doc.page_objects.size()) return 0;
  std::unordered_set<int> visited;
  int current = doc.page_objects[static_cast<size_t>(page_index)];
  while (current > 0 && visited.insert(current).second) {
    const ZelIndirectObject node = doc.get_object(current);
    const std::string dict = full_dictionary_text(node);
    const int holder = resources_holder_of(doc, current, dict);
    if (holder > 0) return holder;
    current = get_ref_value(dict, "/Parent");
  }
  return 0;
}

namespace {

// `base` with the first suffix "_rN" not in `in_use` (then in use).
std::string fresh_name(std::set<std::string>& in_use, const std::string& base, const char* stand_in) {
  // Names of more than 127 bytes are past what readers must accept.
  const std::string stem = (base.size() > 100 ? std::string(stand_in) : base) + "_r";
  for (size_t k = 1;; ++k) {
    const std::string name = stem + std::to_string(k);
    if (in_use.count(name) != 0 || in_use.count(decode_pdf_name(name)) != 0) continue;
    in_use.insert(name);
    in_use.insert(decode_pdf_name(name));
    return name;
  }
}

}  // namespace

std::string fresh_form_name(ZelPdfDocument& doc, RedactStreamEdits& level, const std::string& base) {
  if (!level.names_loaded) {
    level.names_in_use = xobject_names_in_use(doc, level.resources);
    level.names_loaded = true;
  }
  return fresh_name(level.names_in_use, base, "Fm");
}

std::string fresh_resource_name(ZelPdfDocument& doc, RedactStreamEdits& level, const std::string& category,
                                const std::string& base) {
  auto names = level.other_names_in_use.find(category);
  if (names == level.other_names_in_use.end()) {
    names = level.other_names_in_use.emplace(category, resource_names_in_use(doc, level.resources, category)).first;
  }
  return fresh_name(names->second, base, category == "/Pattern" ? "P" : "GS");
}

}  // namespace ZelExtract
