#include "insert_text/text_insertion_read_back.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <map>
#include <string>

#include "content/form_xobject.h"
#include "content/page_text.h"
#include "content/text_page.h"
#include "fonts/font_program.h"
#include "insert_text/insert_call_checks.h"
#include "insert_text/insert_workers.h"
#include "insert_text/object_equivalence.h"
#include "insert_text/page_keeping_proofs.h"
#include "pdf/dict_text.h"
#include "pdf/incremental_writer.h"

namespace Zelvarn {

namespace {

// How one page of a result reads against the document, worst last.
enum class PageCheck { kKept, kLost, kHidden, kCrowded, kMisread };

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

// Whether `reading` is `drawn` with some characters read once where they
// stand twice: only characters of it, each of them at least once (not
// other text, nor text a damaged font hides).
bool read_as_fewer(const PageCodePoints& reading, const PageCodePoints& drawn) {
  if (!keeps_code_points(drawn, reading)) return false;
  PageCodePoints seen = reading, asked = drawn;
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  return seen == asked;
}

// A page the call did not edit reads as it did: shown from its objects, or
// else by reading it in both.
PageCheck check_unedited_page(PageProofs& proofs, int page) {
  if (unedited_page_kept(proofs, page)) return PageCheck::kKept;
  ObjectEquivalence& equivalence = proofs.equivalence;
  return keeps_code_points(page_code_points(equivalence.after, page), page_code_points(equivalence.before, page))
             ? PageCheck::kKept
             : PageCheck::kLost;
}

// A page the call edited: what its new stream shows alone (with the page's
// fonts, wherever it draws) holds the text the call drew there, and the
// page shows its own text and the new stream's (read, unless `proven`: the
// original part is shown to be kept).
PageCheck check_edited_page(PageProofs& proofs, int page, const PageCodePoints& drawn, bool use_proofs) {
  ZelExtract::ZelPdfDocument& result = proofs.equivalence.after;
  const FetchedStreams streams = result.page_content_streams(page);
  if (streams.empty()) return PageCheck::kHidden;
  ResultPageFrame frame;
  const bool proven = use_proofs && original_part_kept(proofs, page, streams, frame);
  if (!proven) {
    frame.box = result.get_page_box(page);
    frame.resources = result.page_resources_text(page);
  }
  const PageCodePoints alone = new_stream_reading(proofs, page, frame, streams.back().second);
  if (!keeps_code_points(alone, drawn)) return read_as_fewer(alone, drawn) ? PageCheck::kCrowded : PageCheck::kMisread;
  if (proven) return PageCheck::kKept;
  // The whole page read, with its forms, clipped as extraction clips it.
  ZelExtract::ZelPageInputs inputs;
  inputs.content = result.get_page_content_shared(page);
  inputs.tables = ZelExtract::load_page_tables(result, page);
  inputs.box = frame.box;
  inputs.forms = result.get_page_form_xobjects(page);
  const PageCodePoints whole = read_inputs(inputs, true);
  const PageCodePoints original = page_code_points(proofs.equivalence.before, page);
  if (!keeps_code_points(whole, original)) return PageCheck::kLost;
  inputs.forms = nullptr;
  inputs.content = std::make_shared<const std::vector<uint8_t>>(
      ZelExtract::decoded_content_stream(result, streams.back().second));
  return keeps_code_points(whole, merged(original, read_inputs(inputs, true))) ? PageCheck::kKept
                                                                                : PageCheck::kHidden;
}

// Every page of `result` checked on worker threads; `proofs` false reads
// every page (the page lists differ, or the document is damaged).
std::vector<PageCheck> check_result(const ReadBackInputs& in, ZelExtract::ZelPdfDocument& result, bool proofs) {
  const size_t count = in.edited.size();
  std::vector<PageCheck> checks(count, PageCheck::kKept);
  std::atomic<size_t> next{0};
  SettledObjects settled;
  run_page_workers(insert_worker_count(0, static_cast<int>(count)), [&](const std::atomic<bool>& failed) {
    const ZelExtract::ZelFontProgramScope keep_programs;
    const std::unordered_set<std::string> none;
    PageProofs page_proofs{{in.doc, result, proofs ? in.font_names : none, &settled}};
    while (!failed) {
      const size_t k = next.fetch_add(1);
      if (k >= count) return;
      const int page = static_cast<int>(k);
      if (in.edited[k]) {
        checks[k] = check_edited_page(page_proofs, page, in.drawn[k], proofs);
      } else if (proofs) {
        checks[k] = check_unedited_page(page_proofs, page);
      } else {
        checks[k] = keeps_code_points(page_code_points(result, page), page_code_points(in.doc, page))
                        ? PageCheck::kKept
                        : PageCheck::kLost;
      }
    }
  });
  return checks;
}

// The object number of the document information dictionary the trailer
// of `doc` names (as an update of it carries it over); 0 for none.
int information_object(ZelExtract::ZelPdfDocument& doc) {
  return std::max(ZelExtract::get_ref_value(ZelExtract::update_trailer_entries(doc), "/Info"), 0);
}

[[noreturn]] void refuse_lost_information(ZelExtract::ZelPdfDocument& doc) {
  refuse_insertion("the result would not keep the document's information dictionary (/Info, object " +
                   std::to_string(information_object(doc)) + ": its title, author, producer and dates)");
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
  if (*worst == PageCheck::kCrowded)
    refuse_insertion("the inserted text would not be read whole on page " + std::to_string(page) +
                     " (some of its characters are drawn so close to the same character beside them that readers "
                     "take the two for one)");
  if (*worst == PageCheck::kHidden)
    refuse_insertion("the inserted text would not be read on page " + std::to_string(page) +
                     " (the page's own content is damaged in a way that hides what follows it)");
  refuse_lost_page(page);
}

}  // namespace

bool keeps_document_information(ZelExtract::ZelPdfDocument& doc, ZelExtract::ZelPdfDocument& result) {
  const int before = information_object(doc);
  if (before == 0) return true;
  const ZelExtract::ZelIndirectObject information = doc.get_object(before);
  const std::string_view body = information.body_text;
  const size_t start = ZelExtract::skip_text_space_and_comments(body, 0, body.size());
  if (body.compare(std::min(start, body.size()), 2, "<<") != 0) return true;
  const int after = information_object(result);
  if (after == 0) return false;
  const std::unordered_set<std::string> none;
  ObjectEquivalence equivalence{doc, result, none};
  return same_values(equivalence, std::to_string(before) + " 0 R", std::to_string(after) + " 0 R");
}

const std::vector<uint8_t>& checked_text_insertion_result(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                                          const TextRequestMap& requests,
                                                          const InsertionOutline& outline,
                                                          const std::vector<uint8_t>& image,
                                                          const std::optional<std::vector<uint8_t>>& resaved) {
  const size_t count = static_cast<size_t>(std::max(doc->get_page_count(), 0));
  std::vector<char> edited(count, 0);
  std::vector<PageCodePoints> drawn(count);
  // One stamp on many pages: its code points are worked out once.
  std::map<std::vector<uint32_t>, PageCodePoints> expected;
  for (const auto& entry : requests) {
    if (entry.first < 0 || static_cast<size_t>(entry.first) >= doc->page_objects.size()) continue;
    edited[static_cast<size_t>(entry.first)] = 1;
    const auto text = outline.drawn_text.find(entry.first);
    if (text == outline.drawn_text.end()) continue;
    auto known = expected.find(text->second);
    if (known == expected.end()) known = expected.emplace(text->second, expected_code_points(text->second)).first;
    drawn[static_cast<size_t>(entry.first)] = known->second;
  }
  const ReadBackInputs in{*doc, edited, drawn, outline.font_names};
  // Where appended bytes can change how the document's objects read, what
  // stands for the same in the result may not read the same: every page is
  // read.
  const bool proofs = !read_back_needed(*doc) && doc->page_objects.size() == count;

  if (resaved) {
    const std::shared_ptr<ZelExtract::ZelPdfDocument> saved_doc = ZelExtract::open_document_bytes(*resaved);
    if (saved_doc->get_page_count() == doc->get_page_count() && keeps_document_information(*doc, *saved_doc) &&
        all_kept(check_result(in, *saved_doc, proofs && saved_doc->page_objects == doc->page_objects)))
      return *resaved;
  }
  // PDFium's re-save lost text (a page or an object it cannot parse) or the
  // document's information, or there is none: the image itself is the
  // result when it keeps everything.
  const std::shared_ptr<ZelExtract::ZelPdfDocument> image_doc = ZelExtract::open_document_bytes(image);
  if (image_doc->get_page_count() != doc->get_page_count()) refuse_lost_page(0);
  const std::vector<PageCheck> checks =
      check_result(in, *image_doc, proofs && image_doc->page_objects == doc->page_objects);
  if (!all_kept(checks)) refuse_result(checks);
  if (!keeps_document_information(*doc, *image_doc)) refuse_lost_information(*doc);
  return image;
}

}  // namespace Zelvarn
