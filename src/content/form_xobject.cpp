// Form XObject loaders: the page's forms map (cached per page and per
// resources dictionary), one level of forms of a resources dictionary, and
// the nested forms of a form, loaded when first asked for.
#include "content/form_xobject.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "fonts/form_fonts.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"

namespace ZelExtract {

namespace {

const ZelFormXObjectMapPtr& empty_forms_map() {
  static const ZelFormXObjectMapPtr empty = std::make_shared<const ZelFormXObjectMap>();
  return empty;
}

// The /XObject dictionary text of a resources dictionary: the referenced
// object's dictionary, else the inline dictionary after the key.
std::string xobject_dictionary_text(ZelPdfDocument& doc, std::string_view resources) {
  std::string text;
  const int ref = get_ref_value(resources, "/XObject");
  if (ref >= 1) text = doc.get_object(ref).dict_text;
  if (text.empty()) extract_dict_after_key(resources, "/XObject", text);
  return text;
}

// The decoded content of a form, shared through the document's cache.
ZelFormContentPtr form_content(ZelPdfDocument& doc, const ZelIndirectObject& object,
                               std::string_view dict_text) {
  const auto cached = doc.form_content_cache.find(object.number);
  if (cached != doc.form_content_cache.end()) return cached->second;
  std::vector<uint8_t> decoded = decode_stream(object.stream_data, dict_text, &doc);
  ZelFormContentPtr content = decoded.empty()
                                  ? std::make_shared<const std::vector<uint8_t>>(object.stream_data)
                                  : std::make_shared<const std::vector<uint8_t>>(std::move(decoded));
  doc.form_content_cache[object.number] = content;
  return content;
}

}  // namespace

std::string xobject_resources(ZelPdfDocument& doc, std::string_view form_dict,
                              std::string_view enclosing_resources) {
  std::string resources;
  const int ref = get_ref_value(form_dict, "/Resources");
  if (ref >= 1) resources = doc.get_object(ref).dict_text;
  if (resources.empty()) extract_dict_after_key(form_dict, "/Resources", resources);
  if (resources.empty()) resources = std::string(enclosing_resources);
  return resources;
}

ZelFormXObjectMap load_form_xobjects(ZelPdfDocument& doc, std::string_view resources,
                                     const FontToUnicodeTable& tounicode,
                                     const FontWidthTable& widths,
                                     const FontCodeBytesTable& code_bytes,
                                     const FontCodeSpaceTable& codespaces,
                                     const FontMatrixTable& font_matrices,
                                     const FontVerticalMetricsTable& vertical_metrics,
                                     const ZelColorSpaceMap& color_spaces,
                                     const std::vector<int>& visited, int depth) {
  ZelFormXObjectMap forms;
  if (resources.empty() || depth > kMaxFormDepth) return forms;
  const std::string xobjects = xobject_dictionary_text(doc, resources);
  if (xobjects.empty()) return forms;

  for (const auto& [name, number] : parse_name_ref_map(xobjects)) {
    if (number < 1 || std::find(visited.begin(), visited.end(), number) != visited.end()) continue;
    const ZelIndirectObject object = doc.get_object(number);
    std::string dict = object.dict_text;
    if (dict.find("/Subtype") == std::string::npos || dict.find("/Resources") == std::string::npos) {
      std::string first = extract_first_dict(object.body_text);
      if (!first.empty()) dict = std::move(first);
    }
    if (object.stream_data.empty() || get_name_value(dict, "/Subtype") != "Form") continue;

    ZelFormXObject form;
    form.object_number = number;
    form.content = form_content(doc, object, dict);
    form.tounicode = tounicode;
    form.widths = widths;
    form.code_bytes = code_bytes;
    form.codespaces = codespaces;
    form.font_matrices = font_matrices;
    form.vertical_metrics = vertical_metrics;
    form.color_spaces = color_spaces;

    std::string own_resources = xobject_resources(doc, dict, resources);
    load_form_fonts(doc, own_resources, form.tounicode, form.widths, form.code_bytes,
                    form.codespaces, form.font_matrices, form.vertical_metrics);
    load_resource_color_spaces(doc, own_resources, form.color_spaces);

    std::string matrix_text;
    if (dict_array_value(doc, dict, "/Matrix", matrix_text)) parse_matrix6(matrix_text, form.matrix);

    auto slot = std::make_shared<ZelNestedFormsSlot>();
    slot->doc = &doc;
    slot->resources = std::move(own_resources);
    slot->visited = visited;
    slot->visited.push_back(number);
    slot->depth = depth;
    form.nested = std::move(slot);

    forms.emplace(name, std::move(form));
  }
  return forms;
}

ZelFormXObjectMapPtr form_nested_xobjects(const ZelFormXObject& form) {
  ZelNestedFormsSlot* slot = form.nested.get();
  if (slot == nullptr || slot->doc == nullptr) return empty_forms_map();
  if (slot->loaded.load(std::memory_order_acquire)) return slot->forms;

  ZelPdfDocument& doc = *slot->doc;
  std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
  if (!slot->loaded.load(std::memory_order_relaxed)) {
    if (slot->depth >= kMaxFormDepth) {
      slot->forms = empty_forms_map();
    } else {
      slot->forms = std::make_shared<const ZelFormXObjectMap>(load_form_xobjects(
          doc, slot->resources, form.tounicode, form.widths, form.code_bytes, form.codespaces,
          form.font_matrices, form.vertical_metrics, form.color_spaces, slot->visited,
          slot->depth + 1));
    }
    slot->loaded.store(true, std::memory_order_release);
  }
  return slot->forms;
}

ZelFormXObjectMapPtr ZelPdfDocument::get_page_form_xobjects(int page_index) {
  std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
  const auto cached = page_forms_cache.find(page_index);
  if (cached != page_forms_cache.end()) return cached->second;
  // An index outside the page list is answered without being remembered, so
  // that stray indices do not grow the cache.
  if (page_index < 0 || static_cast<size_t>(page_index) >= page_objects.size()) {
    return empty_forms_map();
  }

  const std::string resources = page_resources_text(page_index);
  if (resources.empty()) return page_forms_cache[page_index] = empty_forms_map();
  const auto shared = resources_forms_cache.find(resources);
  if (shared != resources_forms_cache.end()) return page_forms_cache[page_index] = shared->second;

  const FontToUnicodeTable tounicode = get_page_font_tounicode(page_index);
  const FontWidthTable widths = get_page_font_widths(page_index);
  const FontCodeBytesTable code_bytes = get_page_font_code_bytes(page_index);
  const FontCodeSpaceTable codespaces = get_page_font_codespaces(page_index);
  const FontMatrixTable font_matrices = get_page_font_matrices(page_index);
  const FontVerticalMetricsTable vertical_metrics = get_page_font_vertical_metrics(page_index);
  const ZelColorSpaceMap color_spaces = get_page_colorspaces(page_index);

  ZelFormXObjectMapPtr forms = std::make_shared<const ZelFormXObjectMap>(
      load_form_xobjects(*this, resources, tounicode, widths, code_bytes, codespaces,
                         font_matrices, vertical_metrics, color_spaces, {}, 1));
  resources_forms_cache[resources] = forms;
  page_forms_cache[page_index] = forms;
  return forms;
}

}  // namespace ZelExtract
