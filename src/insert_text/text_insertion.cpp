#include "insert_text/text_insertion.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "insert_text/font_choice.h"
#include "insert_text/font_embedding.h"
#include "insert_text/font_folders.h"
#include "insert_text/insert_call_checks.h"
#include "insert_text/insert_page_loop.h"
#include "insert_text/insert_workers.h"
#include "insert_text/insertion_at_exit.h"
#include "insert_text/insertion_read_back.h"
#include "insert_text/page_contents_update.h"
#include "insert_text/page_font_resources.h"
#include "insert_text/stream_compression.h"
#include "insert_text/text_capacity.h"
#include "insert_text/text_layout.h"
#include "insert_text/text_page_content.h"
#include "insert_text/text_preparation.h"
#include "insert_text/insert_request_checks.h"
#include "pdf/incremental_writer.h"

namespace Zelvarn {

namespace {

// Page index -> the primary slot of each of its requests, in request order
// (null where no font was found).
using PageSlotMap = std::map<int, std::vector<FontSlot*>>;

void print_to_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Clears what a call recorded in the slots when the call leaves early with
// an error, so embedded programs and faces do not linger until the next call.
class CallStateReset {
 public:
  explicit CallStateReset(FontCache& cache) : cache_(cache) {}
  ~CallStateReset() {
    if (armed_) reset_font_cache_call_state(cache_);
  }
  void done() {
    reset_font_cache_call_state(cache_);
    armed_ = false;
  }
  CallStateReset(const CallStateReset&) = delete;
  CallStateReset& operator=(const CallStateReset&) = delete;

 private:
  FontCache& cache_;
  bool armed_ = true;
};

// Scans fonts_dir, then the built-in folders until one gives a font. A scan
// that fails half way leaves no partial set behind: the next call with the
// same folder must not take it for a complete load.
void scan_fonts(FontCache& cache, const std::vector<std::string>& builtin_folders, const std::string& fonts_dir) {
  try {
    if (!fonts_dir.empty()) scan_font_directory(fonts_dir, cache.library, cache.slots);
    for (const std::string& folder : builtin_folders) {
      if (has_font_slots(cache.slots)) break;
      scan_font_directory(folder, cache.library, cache.slots);
    }
  } catch (...) {
    clear_font_slots(cache);
    throw;
  }
}

// Makes sure fonts are loaded for fonts_dir; false ends the call with no
// result.
bool load_fonts_for_call(FontCache& cache, const std::vector<std::string>& builtin_folders,
                         const std::string& fonts_dir) {
  if (fonts_dir == cache.remembered_folder && has_font_slots(cache.slots)) {
    reset_font_cache_call_state(cache);
    return true;
  }
  if (!cache.library && FT_Init_FreeType(&cache.library) != 0) {
    cache.library = nullptr;
    return false;
  }
  clear_font_slots(cache);
  scan_fonts(cache, builtin_folders, fonts_dir);
  if (!has_font_slots(cache.slots)) {
    print_to_stderr("No fonts found in user dir '" + fonts_dir + "' and no built-in fonts available.\n");
    return false;
  }
  make_coverage_copies(cache);
  cache.remembered_folder = fonts_dir;
  return true;
}

// Chooses each request's primary slot and lays its text out once with the
// recording resolver, which marks every slot a run needs and the code points
// its subset must keep.
// A long text that cannot fit its box is refused before it is laid out
// whole.
PageSlotMap resolve_fonts(FontCache& cache, const FontResolveContext& context, const TextRequestMap& requests,
                          bool fit_spacing) {
  PageSlotMap page_slots;
  for (const auto& [page, page_requests] : requests) {
    std::vector<FontSlot*>& primaries = page_slots[page];
    for (size_t item = 0; item < page_requests.size(); ++item) {
      const TextInsertRequest& request = page_requests[item];
      const PreparedText prepared = prepare_request_text(request.text);
      primaries.push_back(resolve_font_slot(context, request, prepared.code_points));
      const float max_width = request.multiline ? request.x1 - request.x0 : kUnlimitedLineWidth;
      std::lock_guard<std::mutex> lock(cache.shaping_mutex);
      if (prepared.text.size() >= kMeasuredAheadBytes && request.size > 0 &&
          !text_may_fit_its_box(prepared.text, resolve_slot_lambda(context, request), request, fit_spacing)) {
        refuse_text_beyond_its_box(page, item);
      }
      layout_text_lines(prepared.text, resolve_and_record_slot_lambda(context, request), request.size, max_width);
    }
  }
  return page_slots;
}

int64_t used_slot_count(const FontCache& cache) {
  int64_t count = 0;
  for (const auto& [b, i] : kSlotListOrder)
    for (const FontSlot& slot : cache.slots[b][i])
      if (slot.used) ++count;
  return count;
}

// The keys of every /Font dictionary the call's pages extend: the names
// its fonts must not take.
FontNameSet font_names_in_use(ZelExtract::ZelPdfDocument& doc, const TextRequestMap& requests,
                              std::mutex& read_lock) {
  FontNameSet names;
  for (const auto& entry : requests) {
    const int page = entry.first;
    if (page < 0 || static_cast<size_t>(page) >= doc.page_objects.size()) continue;
    ZelExtract::ZelIndirectObject page_object;
    {
      std::lock_guard<std::mutex> lock(read_lock);
      page_object = doc.get_object(doc.page_objects[static_cast<size_t>(page)]);
    }
    FontKeySet keys = page_font_keys(page_object, doc, read_lock);
    names.insert(keys.begin(), keys.end());
  }
  return names;
}

// Embeds every used slot in list order from object number n, each under a
// name `names` does not hold (which then takes it); returns the /Font entries
// every page receives.
std::string embed_used_fonts(FontCache& cache, int& n, FontNameSet& names, ZelExtract::ObjectTextMap& new_objects) {
  std::string entries;
  for (const auto& [b, i] : kSlotListOrder) {
    std::vector<FontSlot>& list = cache.slots[b][i];
    for (size_t k = 0; k < list.size(); ++k) {
      if (!list[k].used) continue;
      EmbeddedFontSlot embedded = embed_font_slot(list[k], b, i, static_cast<int>(k), n, cache.library, names);
      for (auto& [number, text] : embedded.objects) new_objects[number] = std::move(text);
      entries += embedded.font_entry;
      if (!list[k].resource_name.empty()) names.insert(list[k].resource_name.substr(1));
      n += 5;
    }
  }
  return entries;
}

// What the call drew, for the read-back: the prepared text of each request
// that drew something, by page, and the names its fonts took.
void outline_insertion(const FontCache& cache, const std::vector<int>& pages,
                       const std::vector<const std::vector<TextInsertRequest>*>& entry_requests,
                       const std::vector<std::vector<size_t>>& drawn, InsertionOutline& outline) {
  // A stamp repeated on many pages is one text: prepared once.
  std::unordered_map<std::string_view, std::vector<uint32_t>> prepared;
  for (size_t entry = 0; entry < pages.size(); ++entry) {
    std::vector<uint32_t>& text = outline.drawn_text[pages[entry]];
    for (const size_t i : drawn[entry]) {
      const std::string& request_text = (*entry_requests[entry])[i].text;
      auto found = prepared.find(request_text);
      if (found == prepared.end())
        found = prepared.emplace(request_text, prepare_request_text(request_text).code_points).first;
      text.insert(text.end(), found->second.begin(), found->second.end());
    }
  }
  for (const auto& [b, i] : kSlotListOrder)
    for (const FontSlot& slot : cache.slots[b][i])
      if (slot.used && slot.resource_name.size() > 1) outline.font_names.insert(slot.resource_name.substr(1));
}

}  // namespace

std::string text_timing_report(const PhaseClock& clock) {
  return timing_report("Text Insert Profiling:",
                       {"  Font Resolve: ", "  Font Subset : ", "  Pages Loop  : ", "  Dict Update : ",
                        "  Save Increm : "},
                       clock);
}

std::optional<std::vector<uint8_t>> build_text_insertion(FontCache& cache,
                                                         const std::vector<std::string>& builtin_folders,
                                                         ZelExtract::ZelPdfDocument& doc,
                                                         const TextRequestMap& requests,
                                                         const std::string& fonts_dir, const InsertProgress& progress,
                                                         int thread_count, bool fit_spacing, PhaseClock& clock,
                                                         InsertionOutline* outline) {
  for (const auto& [page, page_requests] : requests)
    if (!page_requests.empty()) refuse_pages_without_object(doc, page);
  refuse_unusable_text_requests(doc, requests);
  if (!load_fonts_for_call(cache, builtin_folders, fonts_dir)) {
    // Returning the document's bytes would report text as inserted that
    // no page shows.
    if (has_text_to_draw(doc, requests)) refuse_text_without_font(fonts_dir);
    return std::nullopt;
  }
  CallStateReset reset(cache);

  // Font resolve.
  const FontResolveContext context{cache.coverage_copies, cache.slots};
  const PageSlotMap page_slots = resolve_fonts(cache, context, requests, fit_spacing);
  clock.mark();

  // Font subset and embedding.
  const int64_t first_free = int64_t{doc.max_object_number()} + 1;
  ensure_object_numbers(first_free, 5 * used_slot_count(cache) + 2 + static_cast<int64_t>(requests.size()));
  int n = static_cast<int>(first_free);
  ZelExtract::ObjectTextMap new_objects, replaced_objects;
  std::mutex read_lock, output_lock;
  FontNameSet names = font_names_in_use(doc, requests, read_lock);
  const std::string font_entries = embed_used_fonts(cache, n, names, new_objects);
  clock.mark();

  // Pages loop.
  std::vector<int> pages;
  std::vector<const std::vector<TextInsertRequest>*> entry_requests;
  std::vector<const std::vector<FontSlot*>*> entry_primaries;
  for (const auto& [page, page_requests] : requests) {
    pages.push_back(page);
    entry_requests.push_back(&page_requests);
    entry_primaries.push_back(&page_slots.at(page));
  }
  std::atomic<int> next_page{0}, pages_done{0};
  TextPageContents page_contents;
  const TextContentContext content_context{context, cache.shaping_mutex, fit_spacing};
  // Each entry's, written by its worker alone.
  std::vector<std::vector<size_t>> drawn(pages.size());
  std::vector<std::optional<UndrawableText>> undrawable(pages.size());
  std::vector<ZelExtract::ZelContentBalance> balances(pages.size());
  InsertPageLoop loop{next_page,   pages,           read_lock,     doc,        font_entries,
                      output_lock, replaced_objects, page_contents, pages_done, progress,
                      [&](size_t entry, int page, const InsertMatrix& to_user) {
                        balances[entry] = page_content_balance(doc, page);
                        return deflate_bytes(text_page_content(*entry_requests[entry], *entry_primaries[entry],
                                                               content_context, to_user, &drawn[entry],
                                                               &undrawable[entry]));
                      }};
  run_page_workers(insert_worker_count(thread_count, static_cast<int>(pages.size())),
                   [&](const std::atomic<bool>& failed) { run_insert_page_loop(loop, failed); });
  for (size_t entry = 0; entry < pages.size(); ++entry)
    if (const std::optional<UndrawableText>& why = undrawable[entry]) {
      if (why->scale < 1.0f) refuse_narrowed_text(pages[entry], why->item, why->scale);
      refuse_undrawable_text(pages[entry], why->item, why->size);
    }
  if (outline) outline_insertion(cache, pages, entry_requests, drawn, *outline);
  clock.mark();

  // Dict update.
  reset.done();
  PageBalances page_balances;
  for (size_t entry = 0; entry < pages.size(); ++entry) page_balances[pages[entry]] = balances[entry];
  update_text_page_contents(doc, page_contents, page_balances, n, new_objects, replaced_objects, read_lock,
                            output_lock);
  clock.mark();

  // Save, then make sure a reader finds every page's new content where the
  // edits put it.
  std::vector<uint8_t> image = ZelExtract::build_incremental_update_with_objects(doc, replaced_objects, new_objects);
  if (image.empty() && !page_contents.empty()) refuse_insertion(kNoUpdateMessage);
  std::map<int, int> content_numbers;
  int64_t content_number = int64_t{n} + 2;
  for (const auto& entry : page_contents) content_numbers[entry.first] = static_cast<int>(content_number++);
  check_image_draws_insertion(doc, image, content_numbers);
  clock.mark();
  return image;
}

std::vector<uint8_t> run_text_insertion(FontCache& cache, const std::vector<std::string>& builtin_folders,
                                        ZelExtract::ZelPdfDocument* doc, const TextRequestMap& requests,
                                        const std::string& fonts_dir, const InsertProgress& progress,
                                        int thread_count, bool fit_spacing, InsertionOutline* outline) {
  if (!doc || requests.empty()) return {};
  refuse_encrypted(*doc);
  refuse_without_catalog(*doc);
  PhaseClock clock;
  // Held until the report is out, so the reports of calls never interleave.
  std::lock_guard<std::mutex> cache_lock(cache.font_cache_mutex);
  stop_if_exiting();
  const std::optional<TextRequestMap> ordered = text_requests_with_ordered_boxes(requests);
  std::optional<std::vector<uint8_t>> image =
      build_text_insertion(cache, builtin_folders, *doc, ordered ? *ordered : requests, fonts_dir, progress,
                           thread_count, fit_spacing, clock, outline);
  if (!image) return {};
  print_to_stdout(text_timing_report(clock));
  return std::move(*image);
}

std::vector<uint8_t> insert_text_to_pages_impl(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                               const TextRequestMap& requests, const std::string& fonts_dir,
                                               const InsertProgress& progress, int thread_count, bool fit_spacing,
                                               InsertionOutline* outline) {
  if (!doc || requests.empty()) return {};
  return run_text_insertion(font_cache(), builtin_font_folders(), doc.get(), requests, fonts_dir, progress,
                            thread_count, fit_spacing, outline);
}

std::vector<uint8_t> insert_text_to_pages(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                          const TextRequestMap& requests, const std::string& fonts_dir,
                                          const InsertProgress& progress, int thread_count) {
  return insert_text_to_pages_impl(doc, requests, fonts_dir, progress, thread_count, false);
}

std::vector<uint8_t> insert_text_to_pages_fit_spacing(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                                      const TextRequestMap& requests, const std::string& fonts_dir,
                                                      const InsertProgress& progress, int thread_count) {
  return insert_text_to_pages_impl(doc, requests, fonts_dir, progress, thread_count, true);
}

}  // namespace Zelvarn
