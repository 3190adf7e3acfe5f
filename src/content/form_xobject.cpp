// Form XObject loaders: the page's forms map (cached per page and per
// resources dictionary), the record of one form, and the nested forms of a
// form, loaded one name at a time.
#include "content/form_xobject.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "fonts/form_fonts.h"
#include "pdf/dict_entries.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

const ZelFormXObjectMapPtr& empty_forms_map() {
  // Never destroyed: threads a daemon thread of Python started may still
  // copy it while the process exits.
  static const ZelFormXObjectMapPtr& empty = *new ZelFormXObjectMapPtr(std::make_shared<const ZelFormXObjectMap>());
  return empty;
}

// The /XObject dictionary text of a resources dictionary: the referenced
// object's dictionary, else the inline dictionary.
std::string xobject_dictionary_text(ZelPdfDocument& doc, std::string_view resources) {
  if (resources.empty()) return {};
  return own_dict_value(doc, resources, "/XObject");
}

// The decoded content of a form, shared through the document's cache. It is
// decoded without the cache lock; threads that need the same form wait for
// the one decoding it rather than each holding a copy.
ZelFormContentPtr form_content(ZelPdfDocument& doc, const ZelIndirectObject& object,
                               std::string_view dict_text) {
  const auto cached_content = [&] {
    std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
    const auto cached = doc.form_content_cache.find(object.number);
    return cached == doc.form_content_cache.end() ? ZelFormContentPtr() : cached->second;
  };
  if (ZelFormContentPtr cached = cached_content()) return cached;
  const std::shared_ptr<std::mutex> work = keyed_mutex(doc.form_content_decoding, object.number);
  std::lock_guard<std::mutex> decoding(*work);
  if (ZelFormContentPtr cached = cached_content()) return cached;
  std::vector<uint8_t> decoded = decode_stream(object.stream_data, dict_text, &doc);
  ZelFormContentPtr content = decoded.empty()
                                  ? std::make_shared<const std::vector<uint8_t>>(object.stream_data)
                                  : std::make_shared<const std::vector<uint8_t>>(std::move(decoded));
  std::lock_guard<std::recursive_mutex> lock(doc.document_cache_mutex);
  return doc.form_content_cache.emplace(object.number, std::move(content)).first->second;
}

// The fonts of the resources' ExtGStates, added to the tables.
void add_gstate_fonts(ZelPdfDocument& doc, std::string_view resources, ZelFormTables& tables) {
  NameRefMap fonts;
  read_extgstate_fonts(doc, resources, tables.gs_fonts, fonts);
  if (fonts.empty()) return;
  add_font_records(doc, fonts, tables.tounicode, tables.widths, tables.code_bytes, tables.codespaces,
                   tables.font_matrices, tables.vertical_metrics, tables.w2);
}

// The tables inside a form whose resources are `resources`: the enclosing
// tables with the resources' fonts and colour spaces on top. Kept per
// resources text for the forms of one level.
ZelFormTablesPtr overlay_tables(ZelPdfDocument& doc, const ZelFormTables& enclosing,
                                const std::string& resources,
                                std::unordered_map<std::string, ZelFormTablesPtr>& overlays) {
  const auto known = overlays.find(resources);
  if (known != overlays.end()) return known->second;
  auto tables = std::make_shared<ZelFormTables>(enclosing);
  load_form_fonts(doc, resources, tables->tounicode, tables->widths, tables->code_bytes,
                  tables->codespaces, tables->font_matrices, tables->vertical_metrics, tables->w2);
  load_resource_color_spaces(doc, resources, tables->color_spaces);
  add_gstate_fonts(doc, resources, *tables);
  ZelFormTablesPtr shared = std::move(tables);
  overlays.emplace(resources, shared);
  return shared;
}

// The record of the stream object `number` drawn from resources
// `enclosing_resources` with tables `enclosing_tables`; null when the object
// has no stream, is no form while `only_forms` is set, or already lies on
// the path. `inside_form` says the enclosing tables are a form's, which
// already carry its resources: a form that uses the same resources then
// shares them as they are.
std::shared_ptr<const ZelFormXObject> build_form(
    ZelPdfDocument& doc, int number, const std::string& enclosing_resources,
    const ZelFormTablesPtr& enclosing_tables, bool inside_form,
    std::unordered_map<std::string, ZelFormTablesPtr>& overlays, const std::vector<int>& visited,
    int depth, bool only_forms = true) {
  if (number < 1 || std::find(visited.begin(), visited.end(), number) != visited.end()) return nullptr;
  const ZelIndirectObject object = doc.get_object(number);
  const std::string dict = stream_object_dictionary(object);
  if (object.stream_data.empty()) return nullptr;
  if (only_forms && !is_form_dictionary(dict)) return nullptr;

  auto form = std::make_shared<ZelFormXObject>();
  form->object_number = number;
  form->content = form_content(doc, object, dict);
  std::string resources = xobject_resources(doc, dict, enclosing_resources);
  form->tables = (inside_form && resources == enclosing_resources)
                     ? enclosing_tables
                     : overlay_tables(doc, *enclosing_tables, resources, overlays);

  std::string matrix_text;
  if (own_array_value(doc, dict, "/Matrix", matrix_text)) parse_matrix6(matrix_text, form->matrix);

  auto slot = std::make_shared<ZelNestedFormsSlot>();
  slot->doc = &doc;
  slot->resources = std::move(resources);
  slot->visited = visited;
  slot->visited.push_back(number);
  slot->depth = depth;
  slot->tables = form->tables;
  form->nested = std::move(slot);
  return form;
}

// The slot's /XObject entries, read once; the slot's mutex is held (as in
// the next function).
void read_names_locked(ZelNestedFormsSlot& slot) {
  if (slot.names) return;
  slot.names = std::make_shared<const NameRefMap>(
      parse_name_ref_map(xobject_dictionary_text(*slot.doc, slot.resources)));
}

// The nested form under `name`; the slot's mutex is held. Building takes the
// document's cache lock only for moments, and no code holds that lock while
// it waits for a slot, so the two cannot wait on each other.
const ZelFormXObject* nested_form_locked(ZelNestedFormsSlot& slot, const std::string& name) {
  ZelPdfDocument& doc = *slot.doc;
  read_names_locked(slot);
  const auto built = slot.built.find(name);
  if (built != slot.built.end()) return built->second.get();
  const auto entry = slot.names->find(name);
  if (entry == slot.names->end()) return nullptr;
  // A form already on the path is no entry here; it is not remembered, as
  // that would cost a node for every such name of every path.
  const int number = entry->second;
  if (std::find(slot.visited.begin(), slot.visited.end(), number) != slot.visited.end()) {
    return nullptr;
  }
  std::shared_ptr<const ZelFormXObject> form = build_form(
      doc, number, slot.resources, slot.tables, true, slot.overlays, slot.visited, slot.depth + 1);
  if (form && form->nested->resources == slot.resources) form->nested->names = slot.names;
  const ZelFormXObject* result = form.get();
  slot.built.emplace(name, std::move(form));
  return result;
}

bool nested_forms_allowed(const ZelNestedFormsSlot* slot) {
  return slot != nullptr && slot->doc != nullptr && slot->tables != nullptr &&
         slot->depth < kMaxFormDepth;
}

}  // namespace

std::string stream_object_dictionary(const ZelIndirectObject& object) { return full_dictionary_text(object); }

bool is_form_dictionary(std::string_view dict) { return own_name_value(dict, "/Subtype") == "Form"; }

ZelFormContentPtr form_stream_content(ZelPdfDocument& doc, const ZelIndirectObject& object) {
  if (object.stream_data.empty()) return nullptr;
  return form_content(doc, object, stream_object_dictionary(object));
}

std::shared_ptr<const ZelFormXObject> load_drawn_stream(ZelPdfDocument& doc, int number,
                                                        const std::string& enclosing_resources,
                                                        const ZelFormTablesPtr& enclosing_tables,
                                                        const std::vector<int>& visited, int depth) {
  if (!enclosing_tables) return nullptr;
  std::unordered_map<std::string, ZelFormTablesPtr> overlays;
  return build_form(doc, number, enclosing_resources, enclosing_tables, false, overlays, visited, depth, false);
}

std::string xobject_resources(ZelPdfDocument& doc, std::string_view form_dict,
                              std::string_view enclosing_resources) {
  std::string resources = own_dict_value(doc, form_dict, "/Resources");
  if (resources.empty()) resources = std::string(enclosing_resources);
  return resources;
}

ZelFormXObjectMap load_form_xobjects(ZelPdfDocument& doc, std::string_view resources,
                                     const ZelFormTables& page_tables) {
  ZelFormXObjectMap forms;
  const std::string xobjects = xobject_dictionary_text(doc, resources);
  if (xobjects.empty()) return forms;
  const std::string page_resources(resources);
  const ZelFormTablesPtr tables = std::make_shared<const ZelFormTables>(page_tables);
  std::unordered_map<std::string, ZelFormTablesPtr> overlays;
  for (const auto& [name, number] : parse_name_ref_map(xobjects)) {
    std::shared_ptr<const ZelFormXObject> form =
        build_form(doc, number, page_resources, tables, false, overlays, {}, 1);
    if (form) forms.emplace(name, *form);
  }
  return forms;
}

const ZelFormXObject* form_nested_xobject(const ZelFormXObject& form, std::string_view name) {
  ZelNestedFormsSlot* slot = form.nested.get();
  if (!nested_forms_allowed(slot)) return nullptr;
  const std::string key(name);
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (slot->names) {
      const auto built = slot->built.find(key);
      if (built != slot->built.end()) return built->second.get();
      if (slot->names->find(key) == slot->names->end()) return nullptr;
    }
  }
  std::lock_guard<std::mutex> lock(slot->mutex);
  return nested_form_locked(*slot, key);
}

ZelFormXObjectMapPtr form_nested_xobjects(const ZelFormXObject& form) {
  ZelNestedFormsSlot* slot = form.nested.get();
  if (!nested_forms_allowed(slot)) return empty_forms_map();
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (slot->all) return slot->all;
  }
  std::lock_guard<std::mutex> lock(slot->mutex);
  if (!slot->all) {
    read_names_locked(*slot);
    ZelFormXObjectMap forms;
    for (const auto& entry : *slot->names) {
      if (const ZelFormXObject* nested = nested_form_locked(*slot, entry.first)) {
        forms.emplace(entry.first, *nested);
      }
    }
    slot->all = std::make_shared<const ZelFormXObjectMap>(std::move(forms));
  }
  return slot->all;
}

ZelFormTables load_page_tables(ZelPdfDocument& doc, int page_index) {
  ZelFormTables tables;
  ZelPageFontTables fonts = doc.get_page_font_tables(page_index);
  tables.tounicode = std::move(fonts.tounicode);
  tables.widths = std::move(fonts.widths);
  tables.code_bytes = std::move(fonts.code_bytes);
  tables.codespaces = std::move(fonts.codespaces);
  tables.font_matrices = std::move(fonts.font_matrices);
  tables.vertical_metrics = std::move(fonts.vertical_metrics);
  tables.w2 = std::move(fonts.w2);
  tables.color_spaces = doc.get_page_colorspaces(page_index);
  add_gstate_fonts(doc, doc.page_resources_text(page_index), tables);
  return tables;
}

// The maps are built without the cache lock, which guards only the look-ups
// and the storing: a page's forms can take long to load (form content to
// inflate, form fonts to analyse) while other pages go on. A thread that
// built the same map meanwhile wins, so every page with these resources
// shares one map.
ZelFormXObjectMapPtr ZelPdfDocument::get_page_form_xobjects(int page_index) {
  {
    std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
    const auto cached = page_forms_cache.find(page_index);
    if (cached != page_forms_cache.end()) return cached->second;
  }
  // An index outside the page list is answered without being remembered, so
  // that stray indices do not grow the cache.
  if (page_index < 0 || static_cast<size_t>(page_index) >= page_objects.size()) {
    return empty_forms_map();
  }

  const std::string resources = page_resources_text(page_index);
  {
    std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
    if (resources.empty()) return page_forms_cache[page_index] = empty_forms_map();
    const auto shared = resources_forms_cache.find(resources);
    if (shared != resources_forms_cache.end()) return page_forms_cache[page_index] = shared->second;
  }

  ZelFormXObjectMapPtr forms = std::make_shared<const ZelFormXObjectMap>(
      load_form_xobjects(*this, resources, load_page_tables(*this, page_index)));
  std::lock_guard<std::recursive_mutex> lock(document_cache_mutex);
  const ZelFormXObjectMapPtr& stored = resources_forms_cache.emplace(resources, std::move(forms)).first->second;
  page_forms_cache[page_index] = stored;
  return stored;
}

}  // namespace ZelExtract
