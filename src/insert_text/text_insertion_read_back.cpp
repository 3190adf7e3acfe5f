#include "insert_text/text_insertion_read_back.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <string>

#include "content/content_state_scan.h"
#include "content/form_xobject.h"
#include "content/page_text.h"
#include "content/text_page.h"
#include "fonts/font_program.h"
#include "insert_text/insert_call_checks.h"
#include "insert_text/insert_workers.h"
#include "insert_text/object_equivalence.h"

namespace Zelvarn {

namespace {

// How one page of a result reads against the document, worst last.
enum class PageCheck { kKept, kLost, kHidden, kMisread };

// What a result is checked against.
struct ReadBackInputs {
  ZelExtract::ZelPdfDocument& doc;
  const std::vector<char>& edited;  // by page index
  const std::vector<PageCodePoints>& drawn;  // by page index: what the call drew there
  const std::unordered_set<std::string>& font_names;
};

// What a page that got `text` must show of it: the text as extraction takes
// it in (ligatures spelled out, space-like characters made spaces), without
// what PageCodePoints leaves out, sorted.
PageCodePoints expected_code_points(const std::vector<uint32_t>& text) {
  PageCodePoints points;
  std::array<int32_t, ZelExtract::kMaxDecompositionLength> pieces{};
  for (const uint32_t cp : text) {
    // What no text string can carry is never written.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    const int n = ZelExtract::intake_code_points(static_cast<int32_t>(cp), false, false, pieces);
    for (int i = 0; i < n; ++i)
      if (!is_left_out_of_reading(pieces[static_cast<size_t>(i)])) points.push_back(pieces[static_cast<size_t>(i)]);
  }
  std::sort(points.begin(), points.end());
  return points;
}

PageCodePoints merged(const PageCodePoints& a, const PageCodePoints& b) {
  PageCodePoints out;
  out.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

PageCodePoints read_inputs(const ZelExtract::ZelPageInputs& inputs, bool clip_to_media_box) {
  return code_points_of(ZelExtract::build_page_text(inputs, {false, clip_to_media_box}));
}

bool same_box(const ZelExtract::ZelPageBox& a, const ZelExtract::ZelPageBox& b) {
  return a.media_box == b.media_box && a.crop_box == b.crop_box && a.rotate == b.rotate;
}

// Box and resources of page `page` stand for the same in both documents
// (the fonts the call added aside).
bool same_box_and_resources(ObjectEquivalence& equivalence, int page) {
  if (!same_box(equivalence.before.get_page_box(page), equivalence.after.get_page_box(page))) return false;
  std::string before = equivalence.before.page_resources_text(page);
  const std::string after = equivalence.after.page_resources_text(page);
  if (before.empty()) before = "<< >>";
  return !after.empty() && same_values(equivalence, before, after);
}

// A page the call did not edit reads as it did: shown from its objects, or
// else by reading it in both.
PageCheck check_unedited_page(ObjectEquivalence& equivalence, int page) {
  const std::vector<int> streams = equivalence.before.page_content_stream_numbers(page);
  if (streams == equivalence.after.page_content_stream_numbers(page) && same_box_and_resources(equivalence, page) &&
      std::all_of(streams.begin(), streams.end(), [&](int n) { return same_object(equivalence, n); }))
    return PageCheck::kKept;
  return keeps_code_points(page_code_points(equivalence.after, page), page_code_points(equivalence.before, page))
             ? PageCheck::kKept
             : PageCheck::kLost;
}

// An edited page's original content draws in the result as it did and
// leaves the state the new stream starts from as it began: its streams stand
// between the two wrappers, unchanged, with the same box and resources, and
// the joined content comes back to its starting state where the new stream
// (`last`, the content's end) starts.
bool original_part_kept(ObjectEquivalence& equivalence, int page, const ZelExtract::ZelPageInputs& inputs,
                        const std::vector<uint8_t>& last) {
  const std::vector<int> before = equivalence.before.page_content_stream_numbers(page);
  const std::vector<int> after = equivalence.after.page_content_stream_numbers(page);
  if (after.size() != before.size() + 3 || !std::equal(before.begin(), before.end(), after.begin() + 1)) return false;
  if (!same_box_and_resources(equivalence, page) ||
      !std::all_of(before.begin(), before.end(), [&](int n) { return same_object(equivalence, n); }))
    return false;
  // Several streams are joined with a line feed after each.
  const std::vector<uint8_t>& content = *inputs.content;
  if (content.size() < last.size() + 1) return false;
  const size_t mark = content.size() - last.size() - 1;
  if (!std::equal(last.begin(), last.end(), content.begin() + static_cast<std::ptrdiff_t>(mark))) return false;
  return ZelExtract::content_restores_start_at(content.data(), content.size(), mark, inputs.tables.color_spaces);
}

// A page the call edited: what its new stream shows alone (with the page's
// fonts, wherever it draws) holds the text the call drew there, and the
// page shows its own text and the new stream's (read, unless `proofs` and
// the original part is shown to be kept).
PageCheck check_edited_page(ObjectEquivalence& equivalence, int page, const PageCodePoints& drawn, bool proofs) {
  ZelExtract::ZelPdfDocument& result = equivalence.after;
  const std::vector<int> streams = result.page_content_stream_numbers(page);
  if (streams.empty()) return PageCheck::kHidden;
  auto last = std::make_shared<const std::vector<uint8_t>>(ZelExtract::decoded_content_stream(result, streams.back()));
  // The page's forms only where the whole page is read: the new stream
  // draws none, and the state scan does not enter them.
  ZelExtract::ZelPageInputs inputs;
  inputs.content = result.get_page_content_shared(page);
  inputs.tables = ZelExtract::load_page_tables(result, page);
  inputs.box = result.get_page_box(page);
  const bool proven = proofs && original_part_kept(equivalence, page, inputs, *last);
  PageCodePoints whole, original;
  if (!proven) {
    inputs.forms = result.get_page_form_xobjects(page);
    whole = read_inputs(inputs, true);
    original = page_code_points(equivalence.before, page);
    inputs.forms = nullptr;
  }
  inputs.content = last;
  if (!keeps_code_points(read_inputs(inputs, false), drawn)) return PageCheck::kMisread;
  if (proven) return PageCheck::kKept;
  if (!keeps_code_points(whole, original)) return PageCheck::kLost;
  return keeps_code_points(whole, merged(original, read_inputs(inputs, true))) ? PageCheck::kKept
                                                                                : PageCheck::kHidden;
}

// Every page of `result` checked on worker threads; `proofs` false reads
// every page (the page lists differ, or the document is damaged).
std::vector<PageCheck> check_result(const ReadBackInputs& in, ZelExtract::ZelPdfDocument& result, bool proofs) {
  const size_t count = in.edited.size();
  std::vector<PageCheck> checks(count, PageCheck::kKept);
  std::atomic<size_t> next{0};
  run_page_workers(insert_worker_count(0, static_cast<int>(count)), [&](const std::atomic<bool>& failed) {
    const ZelExtract::ZelFontProgramScope keep_programs;
    const std::unordered_set<std::string> none;
    ObjectEquivalence equivalence{in.doc, result, proofs ? in.font_names : none, {}};
    while (!failed) {
      const size_t k = next.fetch_add(1);
      if (k >= count) return;
      const int page = static_cast<int>(k);
      if (in.edited[k]) {
        checks[k] = check_edited_page(equivalence, page, in.drawn[k], proofs);
      } else if (proofs) {
        checks[k] = check_unedited_page(equivalence, page);
      } else {
        checks[k] = keeps_code_points(page_code_points(result, page), page_code_points(in.doc, page))
                        ? PageCheck::kKept
                        : PageCheck::kLost;
      }
    }
  });
  return checks;
}

bool all_kept(const std::vector<PageCheck>& checks) {
  return std::all_of(checks.begin(), checks.end(), [](PageCheck c) { return c == PageCheck::kKept; });
}

// Fails the call with the worst finding, on its first page.
[[noreturn]] void refuse_result(const std::vector<PageCheck>& checks) {
  const auto worst = std::max_element(checks.begin(), checks.end());
  const int page = static_cast<int>(worst - checks.begin());
  if (*worst == PageCheck::kMisread)
    refuse_insertion("the inserted text would not be read on page " + std::to_string(page) +
                     " (it would read as other text: the page's resources are damaged in a way the edit cannot "
                     "follow)");
  if (*worst == PageCheck::kHidden)
    refuse_insertion("the inserted text would not be read on page " + std::to_string(page) +
                     " (the page's own content is damaged in a way that hides what follows it)");
  refuse_lost_page(page);
}

}  // namespace

const std::vector<uint8_t>& checked_text_insertion_result(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                                          const TextRequestMap& requests,
                                                          const InsertionOutline& outline,
                                                          const std::vector<uint8_t>& image,
                                                          const std::optional<std::vector<uint8_t>>& resaved) {
  const size_t count = static_cast<size_t>(std::max(doc->get_page_count(), 0));
  std::vector<char> edited(count, 0);
  std::vector<PageCodePoints> drawn(count);
  for (const auto& entry : requests) {
    if (entry.first < 0 || static_cast<size_t>(entry.first) >= doc->page_objects.size()) continue;
    edited[static_cast<size_t>(entry.first)] = 1;
    const auto text = outline.drawn_text.find(entry.first);
    if (text != outline.drawn_text.end()) drawn[static_cast<size_t>(entry.first)] = expected_code_points(text->second);
  }
  const ReadBackInputs in{*doc, edited, drawn, outline.font_names};
  // Where appended bytes can change how the document's objects read, what
  // stands for the same in the result may not read the same: every page is
  // read.
  const bool proofs = !read_back_needed(*doc) && doc->page_objects.size() == count;

  if (resaved) {
    const std::shared_ptr<ZelExtract::ZelPdfDocument> saved_doc = ZelExtract::open_document_bytes(*resaved);
    if (saved_doc->get_page_count() == doc->get_page_count() &&
        all_kept(check_result(in, *saved_doc, proofs && saved_doc->page_objects == doc->page_objects)))
      return *resaved;
  }
  // PDFium's re-save lost text (a page or an object it cannot parse), or
  // there is none: the image itself is the result when it keeps everything.
  const std::shared_ptr<ZelExtract::ZelPdfDocument> image_doc = ZelExtract::open_document_bytes(image);
  if (image_doc->get_page_count() != doc->get_page_count()) refuse_lost_page(0);
  const std::vector<PageCheck> checks =
      check_result(in, *image_doc, proofs && image_doc->page_objects == doc->page_objects);
  if (!all_kept(checks)) refuse_result(checks);
  return image;
}

}  // namespace Zelvarn
