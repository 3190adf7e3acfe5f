/*
 * Checks a redaction by reading pages with PDFium. The input's bytes and the result image are each
 * loaded into PDFium. Each listed page is read into glyphs on both sides, and a leaked or damaged
 * glyph becomes an exception. check_redaction_as_pdfium_reads first refuses pages whose forms
 * PDFium would draw out of bounds, then starts PDFium and compares the pages in map order.
 * start_redaction_check only starts PDFium. Every failure raised here is a std::runtime_error
 * carrying the prefix that fail adds.
 */
#include "bindings/pdfium_redaction_check.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "pdfium/pdfium_handles.h"
#include "pdfium/pdfium_start.h"
#include "pdfium/pdfium_text_reading.h"
#include "redact/redaction_check.h"
#include "redact/renderer_form_draws.h"

namespace Zelvarn {

namespace {

[[noreturn]] void fail(const std::string& reason) { throw std::runtime_error("redaction check failed: " + reason); }

// Copies PDFium's text page into the engine's reading form field by field, so checked_glyphs sees
// the same box, rotation and characters that PDFium reported.
TextPageReading reading_of(const PdfiumTextPage& page) {
  TextPageReading reading;
  reading.page_box = page.bounding_box;
  reading.quarter_turns = page.rotation;
  reading.chars.reserve(page.chars.size());
  for (const PdfiumTextChar& c : page.chars) {
    reading.chars.push_back({c.code_point, c.generated, c.tight, c.loose, c.origin_x, c.origin_y, c.axis_x,
                             c.axis_y, c.font_size});
  }
  return reading;
}

// Page `page_index` of `document` as PDFium reads it; none when the
// document or the page cannot be read.
std::optional<std::vector<CheckedGlyph>> read_page(const PdfiumApi& api, FPDF_DOCUMENT document, int page_index) {
  // A document that failed to load, or an index at or past the page count, gives none rather than
  // an error; negative indices are filtered out by the caller.
  if (document == nullptr || page_index >= api.FPDF_GetPageCount(document)) return std::nullopt;
  ScopedPdfiumPage page(api.FPDF_LoadPage(document, page_index));
  if (!page) return std::nullopt;
  PdfiumTextPage text;
  if (!read_pdfium_text_page(api, page.get(), text)) return std::nullopt;
  return checked_glyphs(reading_of(text));
}

void check_page(const PdfiumApi& api, FPDF_DOCUMENT input, FPDF_DOCUMENT result, int page_index,
                const RedactRects& rects) {
  const std::optional<std::vector<CheckedGlyph>> before = read_page(api, input, page_index);
  const std::optional<std::vector<CheckedGlyph>> after = read_page(api, result, page_index);
  if (!after) {
    // A page PDFium could not read before gives nothing to compare with.
    if (before) fail("page " + std::to_string(page_index) + ": PDFium cannot read the redacted page");
    return;
  }
  // A leak is looked for first, on the result alone; damage needs the input's reading too, so it
  // is checked only when the input page could be read.
  std::optional<GlyphFinding> finding = find_leaked_glyph(*after, rects);
  if (!finding && before) finding = find_damaged_glyph(*before, *after, rects);
  if (finding) throw std::runtime_error(redaction_check_message(page_index, *finding));
}

// Turns PDFium's start-up error into this check's own failure, so every error here has the same
// prefix; fail never returns, so no return follows the catch.
const PdfiumApi& start_pdfium() {
  try {
    return start_pdfium_for_redaction_check();
  } catch (const std::runtime_error& error) {
    fail(error.what());
  }
}

}  // namespace

void start_redaction_check() { start_pdfium(); }

void check_redaction_as_pdfium_reads(ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                                     const PageRectsMap& page_rects_map) {
  // This first pass runs before PDFium is started, so a page whose forms draw out of bounds fails
  // without loading anything.
  const int page_count = doc.get_page_count();
  for (const auto& [page_index, rects] : page_rects_map) {
    if (page_index < 0 || page_index >= page_count) continue;
    if (!ZelExtract::renderer_form_draws_within_bounds(doc, page_index)) {
      fail("page " + std::to_string(page_index) +
           " draws forms, as PDFium draws them, past the bounds it can be asked to read");
    }
  }
  const PdfiumApi& api = start_pdfium();
  // Only the result's load error code is reported in a message; the input's code is kept but not
  // used.
  unsigned long input_error = 0, result_error = 0;
  ScopedPdfiumDocument before(
      load_pdfium_memory_document(api, doc.data, static_cast<size_t>(doc.size), input_error));
  ScopedPdfiumDocument after(load_pdfium_memory_document(api, image.data(), image.size(), result_error));
  // As with pages, an unopenable result fails only when the input opened; when neither opens, the
  // check passes.
  if (!after) {
    if (before) fail("PDFium cannot open the redacted document, error=" + std::to_string(result_error));
    return;
  }
  for (const auto& [page_index, rects] : page_rects_map) {
    if (page_index >= 0 && page_index < page_count) check_page(api, before.get(), after.get(), page_index, rects);
  }
}

}  // namespace Zelvarn
