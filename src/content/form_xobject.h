// Form XObjects ready for interpretation, and their loaders.
//
// A page's forms map is built once per page (and once per resources
// dictionary shared by several pages) and kept in the document. The forms
// nested in a form are loaded when they are first asked for, not with the
// form: forms without /Resources inherit the enclosing resources, whose
// /XObject lists their siblings again, so loading every path up front grows
// factorially with the number of siblings. Loaded on demand, a nested map is
// built only for the paths that content actually draws, and then kept.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/colorspace.h"
#include "content/form_cache_types.h"
#include "fonts/font_types.h"

namespace ZelExtract {

class ZelPdfDocument;

// Forms nested deeper than this below the page are not loaded (the
// interpreter does not descend further either).
inline constexpr int kMaxFormDepth = 32;

// What a form needs to load the forms nested in it, shared by every copy of
// the form's record. `forms` is written once, under the document's cache
// lock, before `loaded` is set; afterwards it is only read.
struct ZelNestedFormsSlot {
  ZelPdfDocument* doc = nullptr;
  std::string resources;     // the form's resources dictionary text
  std::vector<int> visited;  // object numbers on the loading path, the form's own included
  int depth = 0;             // 1 for a form drawn by the page itself
  std::atomic<bool> loaded{false};
  ZelFormXObjectMapPtr forms;
};

// A form XObject ready for interpretation. The font and colour-space maps
// are those in force inside the form: the enclosing ones with the form's own
// resources on top. The W2 map of a form is always empty.
struct ZelFormXObject {
  ZelFormContentPtr content;
  FontToUnicodeTable tounicode;
  FontWidthTable widths;
  FontCodeBytesTable code_bytes;
  FontCodeSpaceTable codespaces;
  FontMatrixTable font_matrices;
  FontVerticalMetricsTable vertical_metrics;
  FontW2Table w2;
  ZelColorSpaceMap color_spaces;
  std::array<float, 6> matrix{1.f, 0.f, 0.f, 1.f, 0.f, 0.f};
  int object_number = -1;
  // The forms nested in this one; read through `form_nested_xobjects`.
  std::shared_ptr<ZelNestedFormsSlot> nested;
};

// The forms nested in `form`, loaded on first use and kept. Safe to call from
// several threads at once; takes the document's cache lock only the first
// time. The document must still be open. Never null.
ZelFormXObjectMapPtr form_nested_xobjects(const ZelFormXObject& form);

// The forms of one resources dictionary, one level deep. `visited` holds the
// object numbers of the forms on the path that leads here (they are not
// loaded again below themselves); `depth` is the nesting level of the forms
// being loaded (1 for a page's forms). Must run under the document's cache
// lock (it fills the form content cache and the per-font caches).
ZelFormXObjectMap load_form_xobjects(ZelPdfDocument& doc, std::string_view resources,
                                     const FontToUnicodeTable& tounicode,
                                     const FontWidthTable& widths,
                                     const FontCodeBytesTable& code_bytes,
                                     const FontCodeSpaceTable& codespaces,
                                     const FontMatrixTable& font_matrices,
                                     const FontVerticalMetricsTable& vertical_metrics,
                                     const ZelColorSpaceMap& color_spaces,
                                     const std::vector<int>& visited, int depth);

// A form's resources dictionary text: /Resources as a reference (the
// object's dictionary text), else inline, else the enclosing resources.
std::string xobject_resources(ZelPdfDocument& doc, std::string_view form_dict,
                              std::string_view enclosing_resources);

}  // namespace ZelExtract
