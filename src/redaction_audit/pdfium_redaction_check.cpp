#include "redaction_audit/pdfium_redaction_check.h"

#include <cxxabi.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "content/stroke_reach.h"
#include "pdfium/pdfium_failures.h"
#include "pdfium/pdfium_memory.h"
#include "pdfium/pdfium_start.h"
#include "pdfium/pdfium_text_reading.h"
#include "redact/check/reading_comparison.h"
#include "redact/check/renderer_form_draws.h"

namespace Zelvarn {

namespace {

using PageReading = std::optional<PdfiumTextPage>;

[[noreturn]] void fail(const std::string& reason) { throw std::runtime_error("redaction check failed: " + reason); }

// PDFium tells no text object's miter limit: the default the PDF format
// gives it stands in.
constexpr float kDefaultMiterLimit = 10.f;

// How far a character's stroke reaches past its outline (page space), by
// the rule the redaction weighs strokes with; its outline is closed, so no
// cap shows.
float stroke_reach_of(const PdfiumTextChar& c) {
  if (!(c.stroke_width > 0.f)) return 0.f;
  return ZelExtract::stroke_reach(ZelExtract::ZelStrokeStyle{c.stroke_width, 0, c.line_join, kDefaultMiterLimit});
}

TextPageReading reading_of(const PdfiumTextPage& page) {
  TextPageReading reading;
  reading.page_box = page.bounding_box;
  reading.quarter_turns = page.rotation;
  reading.chars.reserve(page.chars.size());
  for (const PdfiumTextChar& c : page.chars) {
    reading.chars.push_back({c.code_point, c.generated, c.tight, c.loose, c.origin_x, c.origin_y, c.axis_x,
                             c.axis_y, c.font_size, stroke_reach_of(c), c.tight_box_stated});
  }
  return reading;
}

// Page `page_index` of `document` as PDFium reads it; none when the
// document or the page cannot be read.
PageReading read_page(const PdfiumApi& api, FPDF_DOCUMENT document, int page_index) {
  if (document == nullptr || page_index >= api.FPDF_GetPageCount(document)) return std::nullopt;
  ScopedPdfiumPage page(api.FPDF_LoadPage(document, page_index));
  if (!page) return std::nullopt;
  PdfiumTextPage text;
  // What the check passes over is not asked for.
  if (!read_pdfium_text_page(api, page.get(), text, skipped_by_redaction_check)) return std::nullopt;
  return text;
}

// The message of the first leak or damage of a page PDFium read in the
// result (`after`) and maybe in the input (`before`). No PDFium call: any
// thread.
std::optional<std::string> compare_page(int page_index, const PageReading& before, const PdfiumTextPage& after,
                                        const RedactRects& rects) {
  const std::vector<CheckedGlyph> after_glyphs = checked_glyphs(reading_of(after));
  std::optional<GlyphFinding> finding = find_leaked_glyph(after_glyphs, rects);
  if (!finding && before) finding = find_damaged_glyph(checked_glyphs(reading_of(*before)), after_glyphs, rects);
  if (!finding) return std::nullopt;
  return redaction_check_message(page_index, *finding);
}

// The comparison of the page before the one PDFium reads: raised before
// anything met on a later page.
void settle(std::future<std::optional<std::string>>& pending) {
  if (!pending.valid()) return;
  const std::optional<std::string> message = pending.get();
  if (message) throw std::runtime_error(*message);
}

bool in_document(int page_index, int page_count) { return page_index >= 0 && page_index < page_count; }

// PDFium finds in the result every page it finds in the input, as many and
// each of the same size (its dictionary found, not loaded).
void check_pages_kept(const PdfiumApi& api, FPDF_DOCUMENT before, FPDF_DOCUMENT after) {
  const int before_count = api.FPDF_GetPageCount(before);
  const int after_count = api.FPDF_GetPageCount(after);
  if (before_count != after_count) {
    fail("PDFium reads the redacted document with " + std::to_string(after_count) + " pages, the input with " +
         std::to_string(before_count));
  }
  for (int page_index = 0; page_index < before_count; ++page_index) {
    FS_SIZEF input_size{}, result_size{};
    if (!api.FPDF_GetPageSizeByIndexF(before, page_index, &input_size)) continue;
    if (!api.FPDF_GetPageSizeByIndexF(after, page_index, &result_size)) {
      fail("PDFium cannot load page " + std::to_string(page_index) +
           " of the redacted document, which it loads in the input");
    }
    if (input_size.width != result_size.width || input_size.height != result_size.height) {
      fail("PDFium reads page " + std::to_string(page_index) + " of the redacted document at another size than the input's");
    }
  }
}

const PdfiumApi& start_pdfium() {
  try {
    return start_pdfium_for_redaction_check();
  } catch (const std::runtime_error& error) {
    fail(error.what());
  }
}

// Weighs the pages in page order until one is past the bounds (thrown) or
// the weighing is stopped.
void weigh_form_bounds(ZelExtract::ZelPdfDocument& doc, const PageRectsMap& page_rects_map,
                       FormBoundsWeighing& bounds) {
  const int page_count = doc.get_page_count();
  for (const auto& [page_index, rects] : page_rects_map) {
    if (bounds.stop.load(std::memory_order_relaxed)) return;
    if (in_document(page_index, page_count) && !ZelExtract::renderer_form_draws_within_bounds(doc, page_index)) {
      fail("page " + std::to_string(page_index) +
           " draws forms, as PDFium draws them, past the bounds it can be asked to read");
    }
    bounds.weighed.fetch_add(1, std::memory_order_release);
  }
}

void start_form_bounds(ZelExtract::ZelPdfDocument& doc, const PageRectsMap& page_rects_map,
                       FormBoundsWeighing& bounds) {
  if (bounds.started) return;
  bounds.done = std::async(std::launch::async | std::launch::deferred,
                           [&doc, &page_rects_map, &bounds] { weigh_form_bounds(doc, page_rects_map, bounds); });
  bounds.started = true;
}

// Whether the entry at `position` of the request is weighed within the
// bounds; waits for it while `keep_reading`. False when the weighing
// stopped before it or runs only when asked.
bool weighed_within_bounds(FormBoundsWeighing& bounds, size_t position, const std::function<bool()>& keep_reading) {
  for (;;) {
    if (bounds.weighed.load(std::memory_order_acquire) > position) return true;
    if (!keep_reading()) return false;
    const std::future_status status = bounds.done.wait_for(std::chrono::microseconds(100));
    if (status == std::future_status::deferred) return false;
    if (status == std::future_status::ready && bounds.weighed.load(std::memory_order_acquire) <= position) {
      return false;
    }
  }
}

void open_input(const PdfiumApi& api, ZelExtract::ZelPdfDocument& doc, RedactionCheckInput& input) {
  unsigned long error = 0;
  input.document.reset(load_pdfium_memory_document(api, doc.data, static_cast<size_t>(doc.size), error));
  input.document_opened = true;
}

// The input's reading of a page: read ahead, the failure met there, or
// read now.
PageReading input_page(const PdfiumApi& api, RedactionCheckInput& input, int page_index) {
  if (input.failure && input.failed_page == page_index) std::rethrow_exception(input.failure);
  const auto found = input.pages.find(page_index);
  if (found == input.pages.end()) return read_page(api, input.document.get(), page_index);
  PageReading reading = std::move(found->second);
  input.pages.erase(found);
  return reading;
}

// Reads page `page_index` of the input and of the result, then settles
// the page before it and starts this page's comparison in `pending`.
void check_page(const PdfiumApi& api, RedactionCheckInput& input, FPDF_DOCUMENT result, int page_index,
                const RedactRects& rects, std::future<std::optional<std::string>>& pending) {
  PageReading before, after;
  try {
    before = input_page(api, input, page_index);
    after = read_page(api, result, page_index);
  } catch (const abi::__forced_unwind&) {
    throw;  // a cancelled thread must finish unwinding
  } catch (...) {
    settle(pending);
    throw;
  }
  settle(pending);
  if (!after) {
    // A page PDFium could not read before gives nothing to compare with.
    if (before) fail("page " + std::to_string(page_index) + ": PDFium cannot read the redacted page");
    return;
  }
  pending = std::async(std::launch::async | std::launch::deferred,
                       [page_index, &rects, before = std::move(before), after = std::move(*after)] {
                         return compare_page(page_index, before, after, rects);
                       });
}

}  // namespace

void start_redaction_check() { start_pdfium(); }

FormBoundsWeighing::~FormBoundsWeighing() {
  stop.store(true, std::memory_order_relaxed);
  if (done.valid()) done.wait();
}

void read_redaction_check_input(ZelExtract::ZelPdfDocument& doc, const PageRectsMap& page_rects_map,
                                RedactionCheckInput& input, const std::function<bool()>& keep_reading) {
  start_form_bounds(doc, page_rects_map, input.bounds);
  if (input.failure) return;
  int page_index = RedactionCheckInput::kBeforeAnyPage;
  try {
    run_pdfium_call([&] {
      if (!input.document_opened) {
        if (!keep_reading()) return;
        open_input(start_pdfium(), doc, input);
      }
      const PdfiumApi& api = pdfium_api();
      const int page_count = doc.get_page_count();
      size_t position = 0;
      for (const auto& entry : page_rects_map) {
        page_index = entry.first;
        const size_t entry_position = position++;
        if (!in_document(page_index, page_count) || input.pages.count(page_index) != 0) continue;
        if (input.char_count * sizeof(PdfiumTextChar) >= kMaxReadAheadBytes) return;
        if (!weighed_within_bounds(input.bounds, entry_position, keep_reading) || !keep_reading()) return;
        PageReading reading = read_page(api, input.document.get(), page_index);
        if (reading) input.char_count += reading->chars.size();
        input.pages.emplace(page_index, std::move(reading));
      }
    });
  } catch (const std::exception&) {
    input.failure = std::current_exception();
    input.failed_page = page_index;
  }
}

void check_redaction_as_pdfium_reads(ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                                     const PageRectsMap& page_rects_map, RedactionCheckInput& input) {
  start_form_bounds(doc, page_rects_map, input.bounds);
  input.bounds.done.get();
  if (input.failure && input.failed_page == RedactionCheckInput::kBeforeAnyPage) {
    std::rethrow_exception(input.failure);
  }
  const PdfiumApi& api = start_pdfium();
  // Refused while memory is short, before PDFium could end the process.
  if (!input.document_opened) {
    require_pdfium_memory(pdfium_document_reserve(static_cast<size_t>(doc.size)));
    open_input(api, doc, input);
  }
  require_pdfium_memory(pdfium_document_reserve(image.size()));
  unsigned long result_error = 0;
  ScopedPdfiumDocument after(load_pdfium_memory_document(api, image.data(), image.size(), result_error));
  if (!after) {
    if (input.document) fail("PDFium cannot open the redacted document, error=" + std::to_string(result_error));
    return;
  }
  if (input.document) check_pages_kept(api, input.document.get(), after.get());
  const int page_count = doc.get_page_count();
  std::future<std::optional<std::string>> pending;
  for (const auto& [page_index, rects] : page_rects_map) {
    if (in_document(page_index, page_count)) check_page(api, input, after.get(), page_index, rects, pending);
  }
  settle(pending);
  input.document.reset();
}

}  // namespace Zelvarn
