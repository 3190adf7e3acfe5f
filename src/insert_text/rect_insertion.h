// Filled rectangles drawn on pages and saved as one incremental update.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "insert_text/insert_progress.h"
#include "insert_text/insert_requests.h"
#include "insert_text/insert_timing.h"
#include "pdf/document.h"

namespace Zelvarn {

// The document's bytes followed by one incremental update: per page with
// rectangles a plain content stream of "r g b rg / x y w h re / f" lines
// (colours clamped to 0..255), the page's old content wrapped in the q and
// Q streams (page_wrapper_numbers). Prints the phase timings to standard
// output. Rectangles with a coordinate that is not finite after mapping to
// user space are left out. Empty bytes for a null document, or when the
// writer finds no usable trailer and no page gets rectangles. Throws
// std::runtime_error for an encrypted document or one without free object
// numbers, a request for a page the document counts but has no page object
// for, a rectangle that reaches beyond what a page can hold or that its pad
// leaves empty or turns inside out (insert_request_checks.h), no usable
// trailer to append to, and the errors of the /Contents update
// (wrap_page_contents).
std::vector<uint8_t> insert_rects_to_pages(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                           const RectRequestMap& requests, const InsertProgress& progress);

// The same without the report: the image, and the three phases marked on
// `clock` (started by the caller).
std::vector<uint8_t> build_rect_insertion(ZelExtract::ZelPdfDocument& doc, const RectRequestMap& requests,
                                          const InsertProgress& progress, PhaseClock& clock);

// The content text of one page's rectangles; `m` maps display space to
// user space.
std::string rect_page_content(const std::vector<RectInsertRequest>& rects, const std::array<float, 6>& m);

// The title and labels of the report.
std::string rect_timing_report(const PhaseClock& clock);

}  // namespace Zelvarn
