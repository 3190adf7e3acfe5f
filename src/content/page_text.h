// From a page of a document to its finished text page: the page's decoded
// content, per-font tables, colour spaces, forms and page box are gathered
// from the document, the content is interpreted into a fresh text page, and
// the page is finished.
#pragma once

#include <cstdint>
#include <vector>

#include "content/colorspace.h"
#include "content/form_cache_types.h"
#include "content/form_xobject.h"
#include "content/text_page.h"
#include "fonts/font_types.h"
#include "pdf/document.h"

namespace ZelExtract {

// What the interpreter reads for one page.
struct ZelPageInputs {
  // Shared with every page and worker that reads the same content streams.
  ZelSharedBytes content;
  // The page's font tables and colour spaces, in the record each form keeps
  // for its own (load_page_tables).
  ZelFormTables tables;
  ZelFormXObjectMapPtr forms;
  ZelPageBox box;
};

// Gathers a page's inputs, each loader in turn (the seven font tables from
// one pass over the page's fonts). A page index outside the page list gives
// empty tables and the default page box.
ZelPageInputs gather_page_inputs(ZelPdfDocument& doc, int page_index);

// The finished text of one page: a text page with duplicate detection is
// started with the media box's width and height, the content is interpreted
// with the identity CTM and the media box as the initial clip, and the page
// is finished; the result carries the page box. The page index is not
// checked here (an index outside the page list gives an empty page of the
// default size); overprinted duplicates are not removed here.
PageText build_page_text(ZelPdfDocument& doc, int page_index);

// How build_page_text reads: `detect_duplicates` off keeps a glyph drawn
// again over one of the same code point and font; `clip_to_media_box` off
// keeps text drawn outside the page.
struct ZelPageReading {
  bool detect_duplicates = true;
  bool clip_to_media_box = true;
};

// Interprets gathered inputs into a finished page (as build_page_text).
PageText build_page_text(const ZelPageInputs& inputs, const ZelPageReading& reading = {});

}  // namespace ZelExtract
