// Redacting one page: the rectangles brought from display space into the
// page's user space, the page's content and font and form tables gathered,
// and the content rewritten. Nothing is written into the document; the
// caller hands the page's new content and the rewritten forms to the
// incremental-update writers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/incremental_writer.h"
#include "redact/rewrite/content_rewriter.h"
#include "redact/rewrite/geometry.h"

namespace ZelExtract {

// How the rewrite of a page went, beyond its content.
struct RedactPageOutcome {
  RedactFailure failure = RedactFailure::kNone;
  // kUndecodableContent: the stream (the first in drawing order) and why.
  int undecodable_stream = 0;
  ZelDecodeOutcome undecodable_reason = ZelDecodeOutcome::kDecoded;
  // A content stream cannot be decoded and no rectangle lies on the page:
  // its content streams stay as they are (the result is empty and is no
  // content to write).
  bool keep_page = false;
  std::set<int> forms_with_removals;  // forms that lost a glyph on this page
  // The text states at the forms' "Do"s and the forms whose rewrite holds
  // for the values of a "Do" only (RedactWork).
  std::map<int, std::vector<RedactTextStateKey>> form_text_states;
  std::map<int, uint8_t> forms_using_do_text_state;
  // In: when set, each placement of a form that loses glyphs gets its own
  // copy, and what the page's resources need is noted there
  // (redact/rewrite/form_copies.h); `rewritten` then only gets the forms that draw
  // themselves.
  RedactPageEdits* edits = nullptr;
};

// The page's new content; every form it rewrote goes into `rewritten`
// (whose entries, when present, are the content a form is rewritten from).
// `rects` are in display space; `page_matrix` maps the page's user space
// into display space (null: display space is taken as the media box seen
// from its top-left corner). Empty for a page without content or outside
// the document, and when the outcome reports a failure. A page whose
// content (or a form's) cannot be read to its end is given back as it is,
// with `rewritten` as it came, when no rectangle covers its text; when one
// does, the outcome reports kUnreadableContent. The content is read as
// renderers draw it (a stream listed twice in /Contents, twice); a page
// with a content stream the engine cannot decode is left as it is (the
// outcome's keep_page) when no rectangle lies on its media box, and reports
// kUndecodableContent when one does.
std::vector<uint8_t> redact_page_content(ZelPdfDocument& doc, int page_index, const std::vector<RedactRect>& rects,
                                         RewrittenFormMap& rewritten, const RedactMatrix* page_matrix,
                                         RedactPageOutcome* outcome = nullptr);

// The rectangles in the page's user space (each ordered). Coordinates beyond
// the float range, infinities included, are taken as the largest floats,
// before and after the conversion.
std::vector<RedactRect> redaction_rects_in_user_space(const ZelPageBox& box, const std::vector<RedactRect>& rects,
                                                      const RedactMatrix* page_matrix);

}  // namespace ZelExtract
