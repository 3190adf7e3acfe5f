// Redaction's last step, before its bytes are returned or written: PDFium
// reads each redacted page of the input and of the result, and a result in
// which PDFium still finds a glyph under a rectangle, or misses one clear of
// them, is refused (redact/redaction_check.h).
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/document.h"
#include "redact/redact_pages.h"

namespace Zelvarn {

// Loads and starts PDFium for the check. Called before the redaction's own
// work, while the most memory is free: a redaction that could not be checked
// fails at once. Throws std::runtime_error ("redaction check failed: ...")
// naming what is missing.
void start_redaction_check();

// Throws std::runtime_error ("redaction check failed: ...") at the first
// page of `page_rects_map`, in page order, whose result leaks or is damaged
// as PDFium reads it, naming the page and the glyph; also when PDFium can
// read the page in the input but not in the result, when the page's forms,
// drawn as PDFium draws them, are past the bounds PDFium can be asked to
// read (renderer_form_draws_within_bounds), and when PDFium cannot be
// loaded. Pages outside the document are passed over, as the redaction
// passes over them. Call with the interpreter lock held; `image` must not
// change during the call.
void check_redaction_as_pdfium_reads(ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                                     const PageRectsMap& page_rects_map);

}  // namespace Zelvarn
