#include "insert_text/rect_insertion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "insert_text/dict_text_edit.h"
#include "insert_text/insert_call_checks.h"
#include "insert_text/insert_matrix.h"
#include "insert_text/insert_numbers.h"
#include "insert_text/insert_request_checks.h"
#include "insert_text/insertion_read_back.h"
#include "insert_text/page_contents_update.h"
#include "pdf/incremental_writer.h"

namespace Zelvarn {

namespace {

// One rectangle's three lines, or nothing when a number is not finite.
void append_rect(std::string& out, const RectInsertRequest& rect, const InsertMatrix& m) {
  const float r = colour_fraction(rect.r), g = colour_fraction(rect.g), b = colour_fraction(rect.b);
  const auto [x0, y0] = transform_point(rect.x0, rect.y1, m);
  const auto [x1, y1] = transform_point(rect.x1, rect.y0, m);
  const float x = std::min(x0, x1), y = std::min(y0, y1);
  const float w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
  if (!all_finite({x, y, w, h})) return;
  std::string text;
  append_fixed_numbers(text, {r, g, b}, 3);
  text += " rg\n";
  append_fixed_numbers(text, {x, y, w, h}, 3);
  text += " re\nf\n";
  out += text;
}

// A page whose own content ends inside a token (a string or array that
// never closes, a stream cut short) would take the rectangles into it:
// no reader draws them, and no wrapper can close the token for every
// reader alike.
[[noreturn]] void refuse_hidden_rectangles(int page) {
  refuse_insertion("the rectangles would not be drawn on page " + std::to_string(page) +
                   " (the page's own content is damaged in a way that hides what follows it)");
}

}  // namespace

std::string rect_page_content(const std::vector<RectInsertRequest>& rects, const std::array<float, 6>& m) {
  std::string out;
  for (const RectInsertRequest& rect : rects) append_rect(out, rect, m);
  return out;
}

std::vector<uint8_t> build_rect_insertion(ZelExtract::ZelPdfDocument& doc, const RectRequestMap& requests,
                                          const InsertProgress& progress, PhaseClock& clock) {
  refuse_encrypted(doc);
  refuse_without_catalog(doc);
  for (const auto& [page, rects] : requests)
    if (!rects.empty()) refuse_pages_without_object(doc, page);
  refuse_unusable_rect_requests(doc, requests);
  const int entries = static_cast<int>(std::min<size_t>(requests.size(), INT32_MAX));
  InsertPageContents page_contents;
  for (const auto& [page, rects] : requests) {
    if (rects.empty()) continue;
    if (page < 0 || static_cast<size_t>(page) >= doc.page_objects.size()) continue;
    const ZelExtract::ZelPageBox box = doc.get_page_box(page);
    const InsertMatrix m = invert_matrix(page_insert_matrix(box));
    const std::string content = rect_page_content(rects, m);
    page_contents[page].assign(content.begin(), content.end());
    if (progress) progress(page, entries);
  }
  clock.mark();

  const int n = doc.max_object_number();
  ensure_object_numbers(int64_t{n} + 1, 2 + static_cast<int64_t>(page_contents.size()));
  ObjectTextMap new_objects, replaced_objects;
  PageContentsEdit edit{doc, replaced_objects, n + 1, n + 2, nullptr, nullptr, {}};
  // Counted in 64 bits: the last page may take the largest int, and the
  // count then goes one past it.
  int64_t next_number = int64_t{n} + 3;
  ContentWrappers wrappers =
      start_content_wrappers(n + 1, next_number + static_cast<int64_t>(page_contents.size()), new_objects);
  std::vector<int> edited_pages;
  for (const auto& entry : page_contents) edited_pages.push_back(entry.first);
  const PageBalances balances = page_content_balances(doc, edited_pages);
  for (const auto& [page, balance] : balances)
    if (balance.hides_what_follows) refuse_hidden_rectangles(page);
  for (const auto& [page, content] : page_contents) {
    std::tie(edit.q_number, edit.big_q_number) = page_wrapper_numbers(wrappers, balances.at(page));
    const int content_number = static_cast<int>(next_number++);
    const ZelExtract::ZelIndirectObject page_object = doc.get_object(doc.page_objects[static_cast<size_t>(page)]);
    const int page_number = doc.page_objects[static_cast<size_t>(page)];
    new_objects[content_number] = content_object_text(content_number, content, false);
    const std::string wrapped = wrap_page_contents(object_dictionary_text(page_object), content_number, edit);
    replaced_objects[page_number] = whole_object_text(page_number, page_object.generation, wrapped);
  }
  clock.mark();

  std::vector<uint8_t> image = ZelExtract::build_incremental_update_with_objects(doc, replaced_objects, new_objects);
  if (image.empty() && !page_contents.empty()) refuse_insertion(kNoUpdateMessage);
  // A damaged file can hide an edit from readers, or read differently with
  // bytes appended: the image must draw each new content stream and keep
  // the pages' text. Reading the image back costs many times what writing
  // it does, so it is done for damaged files only: a file read through its
  // own cross-reference chain, whose objects sit where the chain says and
  // all end where they should, reads the same with an update appended, and
  // each page's edit refuses what it cannot make.
  if (!read_back_needed(doc)) {
    clock.mark();
    return image;
  }
  std::map<int, int> content_numbers;
  int64_t content_number = int64_t{n} + 3;
  for (const auto& entry : page_contents) content_numbers[entry.first] = static_cast<int>(content_number++);
  check_image_draws_insertion(doc, image, content_numbers);
  check_image_keeps_pages(doc, image, edited_pages);
  clock.mark();
  return image;
}

std::string rect_timing_report(const PhaseClock& clock) {
  return timing_report("Rect Insert Profiling:", {"  Streams Gen : ", "  Dict Update : ", "  Save Increm : "}, clock);
}

std::vector<uint8_t> insert_rects_to_pages(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                           const RectRequestMap& requests, const InsertProgress& progress) {
  if (!doc) return {};
  PhaseClock clock;
  std::vector<uint8_t> image = build_rect_insertion(*doc, requests, progress, clock);
  print_to_stdout(rect_timing_report(clock));
  return image;
}

}  // namespace Zelvarn
