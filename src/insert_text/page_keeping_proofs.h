// Showing from a result's objects, without reading its pages, that a page
// reads as it did in the document (a page the call did not edit), or that
// an edited page's own content draws as it did and leaves the state its new
// stream starts from as it began, so that the new stream reads as it would
// alone. Each page's content streams are fetched once from each document.
//
// One worker checking a result keeps, from page to page: the objects it
// has compared (object_equivalence.h, shared with the other workers once
// settled), each content stream of the result as the state scan lexed it
// (the wrappers every edited page joins are lexed once), and what each new
// stream read, by what its reading depends on (one stamp on every page is
// read once).
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/content_state_scan.h"
#include "content/page_text.h"
#include "insert_text/insertion_read_back.h"
#include "insert_text/object_equivalence.h"
#include "pdf/document.h"

namespace Zelvarn {

// A page's content streams with their objects, as fetched.
using FetchedStreams = std::vector<std::pair<int, ZelExtract::ZelIndirectObject>>;

// What the result gives a page that its new stream is read with.
struct ResultPageFrame {
  ZelExtract::ZelPageBox box;
  std::string resources;  // page_resources_text
};

// What a new stream read in its page's frame (its dictionary and data kept).
struct KeptReading {
  ResultPageFrame frame;
  ZelExtract::ZelIndirectObject stream;
  PageCodePoints reading;
};

// What one worker remembers across the pages it checks (`equivalence`
// compares the document, before, with the result, after).
struct PageProofs {
  ObjectEquivalence equivalence;
  std::unordered_map<int, ZelExtract::ZelStreamStateSteps> stream_steps = {};  // by the result's object number
  std::vector<KeptReading> new_stream_readings = {};
  size_t readings_made = 0;
};

// A page the call did not edit: its box, resources and content streams
// stand for the same in the result.
bool unedited_page_kept(PageProofs& proofs, int page);

// A page the call edited, whose content streams in the result are `after`:
// its own streams come unchanged between the two wrappers, its box and
// resources stand for the same (the call's fonts added aside), and the
// content up to the new stream leaves the interpreter as it began. Fills
// `frame` when it returns true.
bool original_part_kept(PageProofs& proofs, int page, const FetchedStreams& after, ResultPageFrame& frame);

// What the page's new stream (`stream`, its last) shows read alone, with
// the page's fonts, wherever it draws, as extraction reads it (a glyph
// drawn over one of the same character counts once).
PageCodePoints new_stream_reading(PageProofs& proofs, int page, const ResultPageFrame& frame,
                                  const ZelExtract::ZelIndirectObject& stream);

// What content `inputs` shows, clipped to the media box or not, with every
// glyph counted or (`detect_duplicates`) a glyph drawn over one of the same
// character once.
PageCodePoints read_inputs(const ZelExtract::ZelPageInputs& inputs, bool clip_to_media_box,
                           bool detect_duplicates = false);

}  // namespace Zelvarn
