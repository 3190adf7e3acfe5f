// The fonts of a form XObject's resources: the per-font values of the page
// loaders (code-to-Unicode map, widths, bytes per code, codespace ranges, font
// matrix, vertical metrics, /W2 metrics), taken from the document's font
// records.
#pragma once

#include <string_view>

#include "fonts/font_types.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"

namespace ZelExtract {

// Adds the form's fonts to the maps (which may already hold the entries of
// the enclosing page or form) under their resource names, each from the
// document's record of the font object (made on first use, the same as the
// page loaders use). A form font without /W2 metrics removes an inherited
// entry of its name from `w2`. Holds the document's cache lock for its run
// (its callers normally hold it already).
void load_form_fonts(ZelPdfDocument& doc, std::string_view resources_text,
                     FontToUnicodeTable& tounicode, FontWidthTable& widths,
                     FontCodeBytesTable& code_bytes, FontCodeSpaceTable& codespaces,
                     FontMatrixTable& matrices, FontVerticalMetricsTable& vertical_metrics,
                     FontW2Table& w2);

// The same for the fonts `refs` names (name to font object number).
void add_font_records(ZelPdfDocument& doc, const NameRefMap& refs,
                      FontToUnicodeTable& tounicode, FontWidthTable& widths,
                      FontCodeBytesTable& code_bytes, FontCodeSpaceTable& codespaces,
                      FontMatrixTable& matrices, FontVerticalMetricsTable& vertical_metrics,
                      FontW2Table& w2);

}  // namespace ZelExtract
