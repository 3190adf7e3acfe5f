#include "redact/redact_pages.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "page_results/display_space.h"
#include "page_results/page_text_results.h"
#include "pdf/worker_threads.h"
#include "redact/rewrite/drawn_page_content.h"
#include "redact/redact_page.h"
#include "redact/redaction_update.h"

namespace Zelvarn {

namespace {

using ZelExtract::RedactFailure;
using ZelExtract::RedactPageOutcome;
using ZelExtract::RewrittenFormMap;

struct RedactEntry {
  int page_index = 0;
  const RedactRects* rects = nullptr;
};

// One page's own rewrite of the forms it draws.
struct PageForms {
  RewrittenFormMap forms;  // forms rewritten in place
  std::set<int> with_removals;
  std::map<int, std::vector<ZelExtract::RedactTextStateKey>> text_states;  // at each form's "Do"s
  std::map<int, uint8_t> using_do_text_state;  // the values each form's rewrite took from its "Do"
  ZelExtract::RedactPageEdits edits;
};

struct RedactMerge {
  ZelExtract::PageContentMap contents;
  std::set<int> kept;
  std::map<int, PageForms> forms_by_page;
  std::map<int, std::exception_ptr> errors_by_page;
  // An error that found no memory for its place in errors_by_page.
  std::exception_ptr unlisted_error;
};

// What each worker thread holds: its own share of the document and the
// call's counter, entries, merge lock and merged results.
struct RedactJob {
  std::shared_ptr<ZelExtract::ZelPdfDocument> doc;
  std::atomic<int>* next_page_counter = nullptr;
  std::atomic<bool>* failed = nullptr;
  const std::vector<RedactEntry>* entries = nullptr;
  std::mutex* redact_merge_mutex = nullptr;
  RedactMerge* merged = nullptr;
};

std::string failure_message(RedactFailure failure, int page_index) {
  const std::string page = "page " + std::to_string(page_index);
  if (failure == RedactFailure::kFormsTooDeep) {
    return "redact_page_content failed: " + page + " nests form XObjects deeper than redaction follows";
  }
  if (failure == RedactFailure::kClipOutlines) {
    return "redact_page_content failed: " + page +
           " clips with text whose glyph outlines redaction cannot read (a font without an embedded program)";
  }
  if (failure == RedactFailure::kClipTooLarge) {
    return "redact_page_content failed: " + page + " clips with more text than redaction writes as a path";
  }
  if (failure == RedactFailure::kClipCoverLimit) {
    return "redact_page_content failed: " + page +
           " clips with a glyph that more rectangles than redaction weighs cover together (fewer, larger "
           "rectangles redact it)";
  }
  if (failure == RedactFailure::kArrayTooLarge) {
    return "redact_page_content failed: " + page + " holds a content array larger than redaction reads";
  }
  if (failure == RedactFailure::kUnreadableContent) {
    return "redact_page_content failed: " + page +
           " has content that cannot be read to its end (a dictionary that never closes, or an inline image "
           "whose end depends on the content after it) under a rectangle that covers text";
  }
  if (failure == RedactFailure::kPatternNotExact) {
    return "redact_page_content failed: " + page +
           " paints a tiling pattern whose text lies both under and outside the rectangles";
  }
  if (failure == RedactFailure::kPatternLimit) {
    return "redact_page_content failed: " + page + " tiles pattern text over more places than redaction follows";
  }
  if (failure == RedactFailure::kRepeatedContent) {
    return "redact_page_content failed: " + page + " lists its content streams again more often than redaction writes";
  }
  return "redact_page_content failed: " + page + " draws more form content than redaction allows";
}

std::string failure_message(const RedactPageOutcome& outcome, int page_index) {
  if (outcome.failure != RedactFailure::kUndecodableContent) return failure_message(outcome.failure, page_index);
  return "redact_page_content failed: page " + std::to_string(page_index) +
         " has a content stream that cannot be decoded (object " + std::to_string(outcome.undecodable_stream) +
         ": " + ZelExtract::undecodable_reason_text(outcome.undecodable_reason) +
         "), and a rectangle lies on the page";
}

// A page is rewritten again when its rewrite finds a form drawing itself
// that it did not know of, at most this many times; the forms found so far
// are then rewritten in place from the start. (Past it the last rewrite
// stands: a form found late had its outer placement copied and the rest
// rewritten in place, which leaves no glyph under a rectangle either.) It
// is rewritten again too when it paints with tiling patterns whose cells
// change: the names of those patterns are then given the page's copies.
// (Past the bound the page fails: those names would still paint with the
// cells as they were.)
constexpr int kMaxPageRewrites = 16;

// What a rewrite of a page learnt of its forms and patterns, for the next.
void carry_over(const ZelExtract::RedactPageEdits& from, ZelExtract::RedactPageEdits& to) {
  to.recursive_forms = from.recursive_forms;
  to.copied_patterns = from.copied_patterns;
  to.in_place_patterns = from.in_place_patterns;
}

// One page's content (none: the page stays as it is); the forms rewritten
// in place go into `forms`, the copies and what the resources need into
// `edits`, whose recursive forms are those known before; what else the page
// tells of its forms goes into `page_forms` (may be null).
std::optional<std::vector<uint8_t>> redact_one_page(ZelExtract::ZelPdfDocument& doc, int page_index,
                                                    const RedactRects& rects, RewrittenFormMap& forms,
                                                    PageForms* page_forms, ZelExtract::RedactPageEdits& edits) {
  const Matrix6 m = page_matrix(doc.get_page_box(page_index));
  const std::vector<ZelExtract::RedactRect> copied(rects.begin(), rects.end());
  for (int attempt = 1;; ++attempt) {
    ZelExtract::RedactPageEdits known;
    carry_over(edits, known);
    edits = std::move(known);
    RedactPageOutcome outcome;
    outcome.edits = &edits;
    RewrittenFormMap attempt_forms = forms;
    std::vector<uint8_t> content =
        ZelExtract::redact_page_content(doc, page_index, copied, attempt_forms, &m, &outcome);
    if (outcome.failure != RedactFailure::kNone) throw std::runtime_error(failure_message(outcome, page_index));
    if (outcome.keep_page) return std::nullopt;
    if ((edits.found_recursive || edits.found_pattern_copies) && attempt < kMaxPageRewrites) continue;
    if (edits.found_pattern_copies) throw std::runtime_error(failure_message(RedactFailure::kPatternLimit, page_index));
    forms = std::move(attempt_forms);
    if (page_forms != nullptr) {
      page_forms->with_removals = std::move(outcome.forms_with_removals);
      page_forms->text_states = std::move(outcome.form_text_states);
      page_forms->using_do_text_state = std::move(outcome.forms_using_do_text_state);
    }
    return content;
  }
}

// A form rewritten in place (one that draws itself) whose rewrite removed
// glyphs shown with the font, size or spacing of its "Do" holds for those
// values only: every placement of the form, on every page, draws the one
// rewritten stream, so they must all have them. (A placement that loses
// glyphs otherwise gets a copy of its own.)
void check_form_text_states(const std::map<int, PageForms>& forms_by_page) {
  std::map<int, uint8_t> dependent;
  for (const auto& entry : forms_by_page) {
    for (const auto& [number, used] : entry.second.using_do_text_state) dependent[number] |= used;
  }
  for (const auto& [number, used] : dependent) {
    const ZelExtract::RedactTextStateKey* first = nullptr;
    for (const auto& entry : forms_by_page) {
      const auto states = entry.second.text_states.find(number);
      if (states == entry.second.text_states.end()) continue;
      for (const ZelExtract::RedactTextStateKey& key : states->second) {
        if (first == nullptr) {
          first = &key;
        } else if (!ZelExtract::redact_text_states_agree(key, *first, used)) {
          throw std::runtime_error("redact_page_content failed: form XObject " + std::to_string(number) +
                                   " shows text in the font and spacing of its \"Do\", which differ between "
                                   "its placements");
        }
      }
    }
  }
}

void redact_worker(const RedactJob& job) {
  while (!job.failed->load()) {
    const int i = job.next_page_counter->fetch_add(1);
    if (i < 0 || static_cast<size_t>(i) >= job.entries->size()) return;
    const RedactEntry& entry = (*job.entries)[static_cast<size_t>(i)];
    try {
      PageForms page_forms;
      std::optional<std::vector<uint8_t>> content =
          redact_one_page(*job.doc, entry.page_index, *entry.rects, page_forms.forms, &page_forms, page_forms.edits);
      std::lock_guard<std::mutex> lock(*job.redact_merge_mutex);
      if (!content) {
        job.merged->kept.insert(entry.page_index);
        continue;
      }
      job.merged->contents[entry.page_index] = std::move(*content);
      job.merged->forms_by_page[entry.page_index] = std::move(page_forms);
    } catch (...) {
      // Nothing may escape a worker thread: std::terminate would end the process.
      std::lock_guard<std::mutex> lock(*job.redact_merge_mutex);
      const std::exception_ptr error = std::current_exception();
      try {
        job.merged->errors_by_page[entry.page_index] = error;
      } catch (...) {
        if (!job.merged->unlisted_error) job.merged->unlisted_error = error;
      }
      job.failed->store(true);
      return;
    }
  }
}

void redact_thread_proc(RedactJob job) { redact_worker(job); }

// The final content of every form rewritten in place. A form that lost
// glyphs on at most one page takes that page's rewrite; one that lost glyphs
// on several is rewritten again page after page, each starting from the one
// before (the pages' copies are those of their first rewrite).
RewrittenFormMap combine_forms(ZelExtract::ZelPdfDocument& doc, const PageRectsMap& page_rects_map,
                               const std::map<int, PageForms>& forms_by_page) {
  std::map<int, std::vector<int>> drawn_on;
  std::map<int, std::vector<int>> losing_on;
  for (const auto& [page, page_forms] : forms_by_page) {
    for (const auto& entry : page_forms.forms) drawn_on[entry.first].push_back(page);
    for (int number : page_forms.with_removals) losing_on[number].push_back(page);
  }
  RewrittenFormMap result;
  std::set<int> chained_forms;
  std::set<int> chained_pages;
  for (const auto& [number, pages] : drawn_on) {
    const std::vector<int>& losing = losing_on[number];
    if (losing.size() >= 2) {
      chained_forms.insert(number);
      chained_pages.insert(losing.begin(), losing.end());
      continue;
    }
    const int page = losing.empty() ? pages.front() : losing.front();
    result[number] = forms_by_page.at(page).forms.at(number);
  }
  if (chained_forms.empty()) return result;

  RewrittenFormMap chain = forms_by_page.at(*chained_pages.begin()).forms;
  for (auto it = std::next(chained_pages.begin()); it != chained_pages.end(); ++it) {
    RewrittenFormMap forms = chain;
    ZelExtract::RedactPageEdits edits;
    carry_over(forms_by_page.at(*it).edits, edits);
    redact_one_page(doc, *it, page_rects_map.at(*it), forms, nullptr, edits);
    chain = std::move(forms);
  }
  for (int number : chained_forms) result[number] = chain.at(number);
  return result;
}

// "-1", "-1 and 5", "-1, 5 and 7".
std::string page_list_text(const std::vector<int>& pages) {
  std::string text;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) text += i + 1 == pages.size() ? " and " : ", ";
    text += std::to_string(pages[i]);
  }
  return text;
}

// Why no update could be built for `pages`: the request's own faults first.
std::string update_refusal(ZelExtract::ZelPdfDocument& doc, const RedactedPages& pages) {
  std::set<int> asked(pages.kept);
  for (const auto& entry : pages.contents) asked.insert(entry.first);
  if (asked.empty()) return "no page to redact (the page map is empty)";
  const int count = doc.get_page_count();
  std::vector<int> outside;
  for (const int page : asked) {
    if (page < 0 || page >= count) outside.push_back(page);
  }
  if (outside.size() == asked.size()) {
    return (outside.size() == 1 ? "page " : "pages ") + page_list_text(outside) +
           (outside.size() == 1 ? " is" : " are") + " not in the document, which has " + std::to_string(count) +
           (count == 1 ? " page" : " pages");
  }
  if (doc.encrypted) return "the document is encrypted";
  if (ZelExtract::update_root(doc) < 1) return "the document has no catalog (/Root), so no update can be written";
  if (doc.page_objects.empty()) {
    return "the pages have no page objects (the page tree cannot be read; their content was found by scanning)";
  }
  return "no update can be appended to the document";
}

}  // namespace

RedactedPages redact_pages_content(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                   const PageRectsMap& page_rects_map, unsigned workers) {
  std::vector<RedactEntry> entries;
  entries.reserve(page_rects_map.size());
  for (const auto& [page, rects] : page_rects_map) entries.push_back({page, &rects});

  RedactMerge merged;
  std::atomic<int> next_page_counter{0};
  std::atomic<bool> failed{false};
  std::mutex redact_merge_mutex;
  const RedactJob job{doc, &next_page_counter, &failed, &entries, &redact_merge_mutex, &merged};

  unsigned count = workers == 0 ? worker_count(static_cast<int>(entries.size()))
                                : std::min<unsigned>(workers, static_cast<unsigned>(entries.size()));
  // Threads that could not start leave their pages to those that did; each
  // holds its own copy of the job.
  ZelExtract::WorkerThreads threads;
  size_t started = 0;
  if (count > 1) started = ZelExtract::start_worker_threads(threads, count, [job](size_t) { redact_thread_proc(job); });
  if (started == 0 && !entries.empty()) redact_worker(job);
  threads.join_all();
  if (!merged.errors_by_page.empty()) std::rethrow_exception(merged.errors_by_page.begin()->second);
  if (merged.unlisted_error) std::rethrow_exception(merged.unlisted_error);
  check_form_text_states(merged.forms_by_page);

  RedactedPages pages;
  pages.contents = std::move(merged.contents);
  pages.kept = std::move(merged.kept);
  pages.forms = combine_forms(*doc, page_rects_map, merged.forms_by_page);
  for (auto& [page, page_forms] : merged.forms_by_page) pages.edits[page] = std::move(page_forms.edits);
  return pages;
}

std::vector<uint8_t> redacted_document_bytes(ZelExtract::ZelPdfDocument& doc, const RedactedPages& pages,
                                             std::string* refusal) {
  const ZelExtract::RedactionUpdate update =
      ZelExtract::plan_redaction_update(doc, pages.contents, pages.forms, pages.edits, pages.kept);
  std::vector<uint8_t> image = ZelExtract::write_redaction_update(doc, update);
  if (image.empty() && refusal != nullptr) *refusal = update_refusal(doc, pages);
  return image;
}

}  // namespace Zelvarn
