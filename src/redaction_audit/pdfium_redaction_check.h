// Redaction's last step, before its bytes are returned or written: PDFium
// reads each redacted page of the input and of the result, and a result in
// which PDFium still finds a glyph under a rectangle, or misses one clear of
// them, is refused (redact/check/reading_comparison.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <vector>

#include "pdf/document.h"
#include "pdfium/pdfium_handles.h"
#include "redact/redact_pages.h"
#include "pdfium/pdfium_text_reading.h"

namespace Zelvarn {

// Loads and starts PDFium for the check. Called before the redaction's own
// work, while the most memory is free: a redaction that could not be checked
// fails at once. Throws std::runtime_error ("redaction check failed: ...")
// naming what is missing.
void start_redaction_check();

// How much of the input's reading is held before the result is there to
// compare it with.
constexpr size_t kMaxReadAheadBytes = size_t{64} << 20;

// The renderer's form bounds of every page of the request
// (renderer_form_draws_within_bounds), weighed in page order on a thread of
// their own: PDFium is asked to read a page only once it is weighed within
// them. Waits for that thread when it goes.
struct FormBoundsWeighing {
  std::atomic<bool> stop{false};
  std::atomic<size_t> weighed{0};  // entries of the request weighed within bounds, from the first
  bool started = false;
  std::future<void> done;  // raises the first page past the bounds
  ~FormBoundsWeighing();
};

// The input's side of the check, which needs nothing of the result: the
// form bounds, then the input's pages as PDFium reads them, in page order.
// Read ahead while the redaction's workers run (read_redaction_check_input),
// it is finished and used by check_redaction_as_pdfium_reads. Close it with
// the interpreter lock held.
struct RedactionCheckInput {
  FormBoundsWeighing bounds;
  bool document_opened = false;
  ScopedPdfiumDocument document;  // null: PDFium cannot open the input
  // The pages read so far; none for a page PDFium cannot read.
  std::map<int, std::optional<PdfiumTextPage>> pages;
  size_t char_count = 0;
  // What stopped the reading, raised where the check reaches it: at page
  // `failed_page`, or before any page when it is kBeforeAnyPage.
  std::exception_ptr failure;
  int failed_page = -1;
  static constexpr int kBeforeAnyPage = -1;
};

// Starts weighing the form bounds, then reads the input's side of the
// check as far as `keep_reading` allows, asking it before each PDFium step,
// and stops once the pages read hold kMaxReadAheadBytes of characters. A
// failure is kept in `input`, not thrown, so that it is raised in the place
// the check would meet it. Call with the interpreter lock held; the
// document may be read by other threads meanwhile.
void read_redaction_check_input(ZelExtract::ZelPdfDocument& doc, const PageRectsMap& page_rects_map,
                                RedactionCheckInput& input, const std::function<bool()>& keep_reading);

// Throws std::runtime_error ("redaction check failed: ...") at the first
// page of `page_rects_map`, in page order, whose result leaks or is damaged
// as PDFium reads it, naming the page and the glyph; also when PDFium can
// read the page in the input but not in the result, when the page's forms,
// drawn as PDFium draws them, are past the bounds PDFium can be asked to
// read (renderer_form_draws_within_bounds), and when PDFium cannot be
// loaded. Pages outside the document are passed over, as the redaction
// passes over them. `input` holds what was read ahead (empty: nothing); the
// rest is read here. PDFium reads on the calling thread; each page is
// compared on a thread of its own while PDFium reads the next. Call with the
// interpreter lock held; `image` must not change during the call.
void check_redaction_as_pdfium_reads(ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                                     const PageRectsMap& page_rects_map, RedactionCheckInput& input);

}  // namespace Zelvarn
