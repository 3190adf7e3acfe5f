// Text insertion: one call lays out every request in fonts loaded from a
// font folder, embeds the fonts it used, adds one content stream per page
// (pages on worker threads) and returns the document's bytes followed by one
// incremental update. Prints the times of its five phases to standard
// output.
//
// Entry points:
//   insert_text_to_pages(doc, requests, fonts_dir, progress, thread_count)
//   insert_text_to_pages_fit_spacing(...)   long single lines fitted by
//                                           horizontal scaling, not by size
//   run_text_insertion(cache, builtin folders, ...)  the same on a given
//                                           font cache (tests, tools)
//
// The process-wide font cache outlives calls: fonts are loaded again only
// when fonts_dir differs from the folder loaded last or no font is loaded;
// every other call resets what the previous one recorded in the slots.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "insert_text/font_slot.h"
#include "insert_text/insert_progress.h"
#include "insert_text/insert_requests.h"
#include "insert_text/insert_timing.h"
#include "insert_text/insertion_read_back.h"
#include "pdf/document.h"

namespace Zelvarn {

// Empty bytes when `doc` is null, `requests` is empty, the cache's FreeType
// library cannot be created or no font is found (then "No fonts found in
// user dir '<fonts_dir>' and no built-in fonts available." goes to standard
// error) while no item has text to draw, and when the incremental writer
// finds no usable trailer while no requested page is in the page list. A box
// given corner to corner the other way round is taken as the box it names.
// `thread_count` below 1 lets the call choose (the hardware thread count).
//
// Throws std::runtime_error for an encrypted document or one without free
// object numbers, a request for a page the document counts but has no page
// object for, a request whose box reaches beyond what a page can hold or
// has no width or height, whose size is not finite, or whose text would be
// set too small to be drawn or narrowed too far, text to draw without a
// font (insert_request_checks.h),
// no usable trailer to append to, the errors of the /Contents
// update (wrap_page_contents) and of the resources update on a worker
// thread (after every worker has ended), and
// std::filesystem::filesystem_error when a font
// folder cannot be listed. Nothing partial is returned.
std::vector<uint8_t> insert_text_to_pages(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                          const TextRequestMap& requests, const std::string& fonts_dir,
                                          const InsertProgress& progress, int thread_count);
std::vector<uint8_t> insert_text_to_pages_fit_spacing(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                                      const TextRequestMap& requests, const std::string& fonts_dir,
                                                      const InsertProgress& progress, int thread_count);
// `outline`, when given, receives what the call drew (for its read-back).
std::vector<uint8_t> insert_text_to_pages_impl(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                               const TextRequestMap& requests, const std::string& fonts_dir,
                                               const InsertProgress& progress, int thread_count, bool fit_spacing,
                                               InsertionOutline* outline = nullptr);

// The call on `cache` (its font_cache_mutex held throughout), trying
// `builtin_folders` in order when fonts_dir gives no font.
std::vector<uint8_t> run_text_insertion(FontCache& cache, const std::vector<std::string>& builtin_folders,
                                        ZelExtract::ZelPdfDocument* doc, const TextRequestMap& requests,
                                        const std::string& fonts_dir, const InsertProgress& progress,
                                        int thread_count, bool fit_spacing, InsertionOutline* outline = nullptr);

// The same without taking the cache's lock (the caller holds
// font_cache_mutex) and without the report: nothing for the early returns,
// else the image (empty when the writer found no usable trailer) with the
// five phases marked on `clock`, which the caller started.
std::optional<std::vector<uint8_t>> build_text_insertion(FontCache& cache,
                                                         const std::vector<std::string>& builtin_folders,
                                                         ZelExtract::ZelPdfDocument& doc,
                                                         const TextRequestMap& requests,
                                                         const std::string& fonts_dir, const InsertProgress& progress,
                                                         int thread_count, bool fit_spacing, PhaseClock& clock,
                                                         InsertionOutline* outline = nullptr);

// The report's title and the labels of its five phases.
std::string text_timing_report(const PhaseClock& clock);

}  // namespace Zelvarn
