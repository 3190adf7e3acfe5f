// How much form content a renderer reads to show a page: it draws a form at
// every "Do" that names one, a form inside itself included, down to
// kRendererFormDepth levels, where text extraction and redaction follow each
// form once. Redaction's last check asks a renderer to read the page only
// when this stays within bounds.
#pragma once

namespace ZelExtract {

class ZelPdfDocument;

// True when the form draws a renderer makes for page `page_index` stay
// within kRendererFormDrawsPerPage draws and kMaxFormContentBytesPerPage
// bytes of form content. A name a form's resources do not list is looked up
// in the page's, as renderers do; the glyph procedures of the Type 3 fonts
// a page or form lists are drawn as forms, once each. The draws of every
// reader are counted: a name drawn stands for every object and every copy
// of it that some reader of a damaged file may take it for
// (form_readings.h), each counted as drawn, so the bound holds whatever the
// renderer makes of the damage. The work is bounded by the same limits:
// each copy of a form is read once per resources dictionary it is drawn
// from.
bool renderer_form_draws_within_bounds(ZelPdfDocument& doc, int page_index);

}  // namespace ZelExtract
