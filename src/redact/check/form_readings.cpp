#include "redact/check/form_readings.h"

#include <algorithm>

#include "content/form_xobject.h"
#include "pdf/dict_text.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"
#include "redact/rewrite/resource_lookup.h"

namespace ZelExtract {

namespace {

// Where the header that starts at or just after `offset` has its "obj": a
// header found from its line's start and from its number is one copy. -1
// for none.
int64_t header_keyword_at(const ZelPdfDocument& doc, int64_t offset) {
  if (offset < 0) return -1;
  const size_t keyword = find_header_keyword(doc.text(), static_cast<size_t>(offset));
  return keyword == std::string_view::npos ? -1 : static_cast<int64_t>(keyword);
}

void add_refs(std::vector<int>& refs, const std::vector<int>& more) { refs.insert(refs.end(), more.begin(), more.end()); }

// What a scope gives `name`: the entry its resources list, as read, and
// every reference written after the name in its dictionary, its resources
// and an /XObject dictionary of them behind a reference.
void add_scope_refs(ZelPdfDocument& doc, const NameScope& scope, const RedactResourceEntry& listed,
                    const std::string& name, std::vector<int>& refs) {
  if (listed.ref >= 1) refs.push_back(listed.ref);
  add_refs(refs, refs_after_name(scope.written, name));
  add_refs(refs, refs_after_name(scope.resources, name));
  add_refs(refs, refs_after_name(own_dict_value(doc, scope.resources, "/XObject"), name));
}

}  // namespace

std::vector<ObjectCopy> object_copies(ZelPdfDocument& doc, int number) {
  std::vector<ObjectCopy> copies;
  const int64_t read_at = doc.checked_object_offset(number);
  copies.push_back({header_keyword_at(doc, read_at), true, doc.get_object(number)});
  const auto entry = doc.xref_offsets.find(number);
  if (!doc.xref_rebuilt && entry != doc.xref_offsets.end() && entry->second == read_at &&
      is_object_present(copies.front().object)) {
    return copies;
  }
  for (const int64_t offset : doc.object_header_copies(number)) {
    const int64_t header = header_keyword_at(doc, offset);
    if (header != copies.front().header) copies.push_back({header, false, doc.parse_object_at(number, offset)});
  }
  return copies;
}

std::string written_dictionary(const ZelIndirectObject& object) {
  return object.body_text.substr(0, object.body_text.find("stream"));
}

bool may_be_form(std::string_view dict, std::string_view written) {
  if (is_form_dictionary(dict)) return true;
  for (size_t key = written.find("/Subtype"); key != std::string_view::npos; key = written.find("/Subtype", key + 1)) {
    size_t pos = key + 8;
    std::string name;
    if (read_name_token(written, pos, written.size(), name) && name == "Form") return true;
  }
  return false;
}

std::vector<int> objects_a_name_may_draw(ZelPdfDocument& doc, const NameScope& drawing, const NameScope& page,
                                         const std::string& name) {
  const std::string decoded = decode_pdf_name(name);
  std::vector<int> refs;
  const RedactResourceEntry listed = named_resource(doc, drawing.resources, "/XObject", decoded);
  add_scope_refs(doc, drawing, listed, decoded, refs);
  if (!listed.listed) add_scope_refs(doc, page, named_resource(doc, page.resources, "/XObject", decoded), decoded, refs);
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  return refs;
}

}  // namespace ZelExtract
