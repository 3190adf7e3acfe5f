#include "insert_text/page_keeping_proofs.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "content/form_xobject.h"
#include "content/page_text.h"

namespace Zelvarn {

namespace {

// Readings kept per worker: a stamp repeated on every page is read once,
// and text that differs from page to page costs a few comparisons a page
// (that fail at the sizes or the first bytes) and little memory.
constexpr size_t kMostKeptReadings = 16;

bool same_box(const ZelExtract::ZelPageBox& a, const ZelExtract::ZelPageBox& b) {
  return a.media_box == b.media_box && a.crop_box == b.crop_box && a.rotate == b.rotate;
}

// Box and resources of page `page` stand for the same in both documents
// (the fonts the call added aside).
bool same_box_and_resources(ObjectEquivalence& equivalence, int page, ResultPageFrame& frame) {
  frame.box = equivalence.after.get_page_box(page);
  if (!same_box(equivalence.before.get_page_box(page), frame.box)) return false;
  std::string before = equivalence.before.page_resources_text(page);
  frame.resources = equivalence.after.page_resources_text(page);
  if (before.empty()) before = "<< >>";
  return !frame.resources.empty() && same_values(equivalence, before, frame.resources);
}

// The streams of `before` stand for the same as those of `after` from
// `first` on, number for number.
bool same_streams(ObjectEquivalence& equivalence, const FetchedStreams& before, const FetchedStreams& after,
                  size_t first) {
  if (after.size() < first + before.size()) return false;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i].first != after[first + i].first) return false;
  for (size_t i = 0; i < before.size(); ++i)
    if (!same_fetched_object(equivalence, before[i].first, before[i].second, after[first + i].second)) return false;
  return true;
}

const ZelExtract::ZelStreamStateSteps& stream_steps(PageProofs& proofs, const FetchedStreams::value_type& stream) {
  const auto known = proofs.stream_steps.find(stream.first);
  if (known != proofs.stream_steps.end()) return known->second;
  return proofs.stream_steps
      .emplace(stream.first, ZelExtract::stream_state_steps(
                                 ZelExtract::decoded_content_stream(proofs.equivalence.after, stream.second)))
      .first->second;
}

// The state scan over the page's content as joined, up to where the new
// stream (its last, `last`) starts: for content that does not lex the same
// stream by stream (an inline image, whose end may depend on what follows).
bool joined_content_restores_start(ZelExtract::ZelPdfDocument& result, int page,
                                   const ZelExtract::ZelIndirectObject& last) {
  const std::vector<uint8_t> tail = ZelExtract::decoded_content_stream(result, last);
  const ZelExtract::ZelSharedBytes content = result.get_page_content_shared(page);
  // Several streams are joined with a line feed after each.
  if (content->size() < tail.size() + 1) return false;
  const size_t mark = content->size() - tail.size() - 1;
  if (!std::equal(tail.begin(), tail.end(), content->begin() + static_cast<std::ptrdiff_t>(mark))) return false;
  return ZelExtract::content_restores_start_at(content->data(), content->size(), mark,
                                               result.get_page_colorspaces(page));
}

}  // namespace

PageCodePoints read_inputs(const ZelExtract::ZelPageInputs& inputs, bool clip_to_media_box, bool detect_duplicates) {
  return code_points_of(ZelExtract::build_page_text(inputs, {detect_duplicates, clip_to_media_box}));
}

bool unedited_page_kept(PageProofs& proofs, int page) {
  ObjectEquivalence& equivalence = proofs.equivalence;
  const FetchedStreams before = equivalence.before.page_content_streams(page);
  const FetchedStreams after = equivalence.after.page_content_streams(page);
  ResultPageFrame frame;
  return after.size() == before.size() && same_box_and_resources(equivalence, page, frame) &&
         same_streams(equivalence, before, after, 0);
}

bool original_part_kept(PageProofs& proofs, int page, const FetchedStreams& after, ResultPageFrame& frame) {
  ObjectEquivalence& equivalence = proofs.equivalence;
  const FetchedStreams before = equivalence.before.page_content_streams(page);
  if (after.size() != before.size() + 3 || !same_box_and_resources(equivalence, page, frame) ||
      !same_streams(equivalence, before, after, 1))
    return false;
  // Everything before the new stream: the wrappers and the page's own
  // streams, each lexed once for the worker.
  std::vector<const ZelExtract::ZelStreamStateSteps*> steps;
  bool contained = true;
  for (size_t k = 0; k + 1 < after.size(); ++k) {
    steps.push_back(&stream_steps(proofs, after[k]));
    contained = contained && steps.back()->self_contained;
  }
  if (contained) return ZelExtract::streams_restore_start(steps);
  return joined_content_restores_start(equivalence.after, page, after.back().second);
}

namespace {

// The text objects of the stream text insertion writes, [begin, end) each:
// one per request, from "BT" at a line's start to the "ET" line that ends
// it (no string, name or marked content it writes holds a line "ET"); the
// whole stream when it holds none.
std::vector<std::pair<size_t, size_t>> text_objects(const std::vector<uint8_t>& content) {
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  std::vector<std::pair<size_t, size_t>> objects;
  size_t at = 0;
  while (true) {
    const size_t begin = text.find("\nBT\n", at);
    if (begin == std::string_view::npos) break;
    const size_t end = text.find("\nET\n", begin + 1);
    if (end == std::string_view::npos) break;
    objects.emplace_back(begin + 1, end + 4);
    at = end + 3;
  }
  // Content in another shape is read as a whole.
  if (objects.empty()) objects.emplace_back(0, content.size());
  return objects;
}

}  // namespace

PageCodePoints new_stream_reading(PageProofs& proofs, int page, const ResultPageFrame& frame,
                                  const ZelExtract::ZelIndirectObject& stream) {
  // What the reading depends on besides the stream: the page's fonts, which
  // its resources' text names (the same text in one document names the
  // same objects), and its box.
  for (const KeptReading& kept : proofs.new_stream_readings)
    if (kept.stream.stream_data == stream.stream_data && kept.stream.dict_text == stream.dict_text &&
        kept.frame.resources == frame.resources && same_box(kept.frame.box, frame.box))
      return kept.reading;
  ZelExtract::ZelPdfDocument& result = proofs.equivalence.after;
  const std::vector<uint8_t> content = ZelExtract::decoded_content_stream(result, stream);
  ZelExtract::ZelPageInputs inputs;
  inputs.tables = ZelExtract::load_page_tables(result, page);
  inputs.box = frame.box;
  // Each request's text as extraction reads it: a glyph drawn over one of
  // the same character (text narrowed so far that its letters meet) is read
  // once. Requests are read apart, so that one drawn again over another
  // (the same stamp twice) still counts.
  PageCodePoints reading;
  for (const auto& [begin, end] : text_objects(content)) {
    inputs.content = std::make_shared<const std::vector<uint8_t>>(content.begin() + static_cast<std::ptrdiff_t>(begin),
                                                                  content.begin() + static_cast<std::ptrdiff_t>(end));
    const PageCodePoints part = read_inputs(inputs, false, true);
    reading.insert(reading.end(), part.begin(), part.end());
  }
  std::sort(reading.begin(), reading.end());
  auto& kept = proofs.new_stream_readings;
  KeptReading entry{frame, {}, reading};
  entry.stream.dict_text = stream.dict_text;
  entry.stream.stream_data = stream.stream_data;
  if (kept.size() < kMostKeptReadings) kept.push_back(std::move(entry));
  else kept[proofs.readings_made % kMostKeptReadings] = std::move(entry);
  ++proofs.readings_made;
  return reading;
}

}  // namespace Zelvarn
