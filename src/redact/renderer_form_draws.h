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
// in the page's, as renderers do. The work is bounded by the same limits:
// each form is read once per resources dictionary it is drawn from.
bool renderer_form_draws_within_bounds(ZelPdfDocument& doc, int page_index);

}  // namespace ZelExtract
