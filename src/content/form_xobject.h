// Form XObjects ready for interpretation, and their loaders.
//
// A page's forms map is built once per page (and once per resources
// dictionary shared by several pages) and kept in the document. The forms
// nested in a form are loaded one by one, when a name is first asked for,
// and then kept: forms without /Resources inherit the enclosing resources,
// whose /XObject lists their siblings again, so loading every path up front
// grows factorially with the number of siblings. Loaded on demand, a nested
// form is built only for the paths that content actually draws.
//
// The font and colour-space tables in force inside a form are shared, not
// copied, between forms whose tables are the same: a form that has no
// resources of its own inside another form, and sibling forms with the same
// resources dictionary.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/colorspace.h"
#include "content/form_cache_types.h"
#include "fonts/extgstate_fonts.h"
#include "fonts/font_types.h"
#include "pdf/dict_text.h"
#include "pdf/resource_limits.h"  // form depth

namespace ZelExtract {

class ZelPdfDocument;
struct ZelIndirectObject;


// The per-font tables and colour spaces in force inside a form: the
// enclosing ones with the form's own resources on top.
struct ZelFormTables {
  FontToUnicodeTable tounicode;
  FontWidthTable widths;
  FontCodeBytesTable code_bytes;
  FontCodeSpaceTable codespaces;
  FontMatrixTable font_matrices;
  FontVerticalMetricsTable vertical_metrics;
  FontW2Table w2;
  ZelColorSpaceMap color_spaces;
  // The fonts "gs" sets; each stands in the font tables above under its key.
  GStateFontTable gs_fonts;
};
using ZelFormTablesPtr = std::shared_ptr<const ZelFormTables>;

// What a form needs to load the forms nested in it. Shared by every copy of
// the form's record; filled under the document's cache lock and the slot's
// own mutex, read under the slot's mutex.
struct ZelNestedFormsSlot {
  ZelPdfDocument* doc = nullptr;
  std::string resources;     // the form's resources dictionary text
  std::vector<int> visited;  // object numbers on the loading path, the form's own included
  int depth = 0;             // the form's own level: 1 for a form the page draws
  ZelFormTablesPtr tables;   // the form's tables, which its nested forms inherit

  std::mutex mutex;
  // The /XObject entries of `resources`, read on first use; shared with the
  // nested forms that use the same resources.
  std::shared_ptr<const NameRefMap> names;
  std::unordered_map<std::string, std::shared_ptr<const ZelFormXObject>> built;  // null: not a form
  std::unordered_map<std::string, ZelFormTablesPtr> overlays;  // by nested form's resources text
  ZelFormXObjectMapPtr all;  // the whole map, once asked for
};

// A form XObject ready for interpretation.
struct ZelFormXObject {
  ZelFormContentPtr content;  // decoded, shared with the document's content cache
  ZelFormTablesPtr tables;    // never null in a loaded record
  std::array<float, 6> matrix{1.f, 0.f, 0.f, 1.f, 0.f, 0.f};
  int object_number = -1;
  std::shared_ptr<ZelNestedFormsSlot> nested;  // read through the functions below
};

// The nested form of `form` drawn under `name` (the resource name's value,
// #-escapes decoded, as the name maps hold it), loaded on first use and
// kept; null when the name is no form there (not listed, not a form, already
// on the path, or nested too deeply). The pointer lives as long as `form`.
// Safe from several threads at once; the document must still be open.
const ZelFormXObject* form_nested_xobject(const ZelFormXObject& form, std::string_view name);

// Every form nested in `form` (each loaded as by form_nested_xobject), as one
// map, built on first use and kept. Never null.
ZelFormXObjectMapPtr form_nested_xobjects(const ZelFormXObject& form);

// A page's own font tables and colour spaces, from the document's per-page
// loaders in turn (the widths loader runs before the /W2 loader, which reads
// what the former caches).
ZelFormTables load_page_tables(ZelPdfDocument& doc, int page_index);

// The forms of a page's resources dictionary, one level deep, over the
// page's own tables. Called without the document's cache lock, which the
// loaders it calls take themselves for their moments in the caches.
ZelFormXObjectMap load_form_xobjects(ZelPdfDocument& doc, std::string_view resources,
                                     const ZelFormTables& page_tables);

// The dictionary of a stream object as the form loader reads it: from the
// first "<<" of its body to its matching ">>", strings and comments passed
// over (a "stream" or ">>" inside a string does not cut it short); its
// parsed dictionary text when that does not close.
std::string stream_object_dictionary(const ZelIndirectObject& object);
// Whether a stream object's dictionary is a form's: its own /Subtype (at
// its own level, not one of its resources') is /Form.
bool is_form_dictionary(std::string_view dict);

// The decoded content of a stream object, shared through the document's form
// content cache; null when the object has no stream.
ZelFormContentPtr form_stream_content(ZelPdfDocument& doc, const ZelIndirectObject& object);

// The record of a stream object drawn the way a form is, whatever its
// dictionary says it is (a tiling pattern's cell, a soft mask's group):
// content, tables (its own resources over `enclosing_tables`), /Matrix, and
// its nested forms, loaded as a form's. `visited` holds the object numbers
// of the forms it is drawn inside, `depth` its level below the page. Null
// when the object has no stream, lies on `visited`, or no tables are given.
std::shared_ptr<const ZelFormXObject> load_drawn_stream(ZelPdfDocument& doc, int number,
                                                        const std::string& enclosing_resources,
                                                        const ZelFormTablesPtr& enclosing_tables,
                                                        const std::vector<int>& visited, int depth);

// A form's resources dictionary text: its own /Resources as a reference
// (the object's dictionary text), else inline, else the enclosing resources.
std::string xobject_resources(ZelPdfDocument& doc, std::string_view form_dict,
                              std::string_view enclosing_resources);

}  // namespace ZelExtract
