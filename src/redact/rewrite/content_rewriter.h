// The redaction rewriter: reads one content stream, follows just enough of
// the graphics and text state to know where every glyph lands, and writes
// the stream out again token by token, leaving out the glyphs under the
// redaction rectangles. Form XObjects drawn with "Do" are rewritten too;
// their new content goes into the rewritten-form map by object number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/form_xobject.h"
#include "pdf/dict_text.h"
#include "pdf/incremental_writer.h"
#include "pdf/resource_limits.h"  // form depth and budgets, saved states
#include "redact/rewrite/form_copies.h"
#include "redact/rewrite/geometry.h"
#include "redact/rewrite/pattern_cells.h"
#include "redact/rewrite/text_reach.h"
#include "redact/rewrite/text_show.h"
#include "redact/rewrite/vertical_fonts.h"

namespace ZelExtract {

class ZelPdfDocument;

// kUnreadableContent: a stream holds a "<<" that never closes, so the rest of
// it cannot be read (renderers may still draw what follows); or an inline
// image whose end depends on the content after it, which rewriting changes.
enum class RedactFailure {
  kNone,
  kWorkLimit,
  kFormsTooDeep,
  kArrayTooLarge,
  kUnreadableContent,
  kClipOutlines,
  kClipTooLarge,
  kClipCoverLimit,  // a removed clipping glyph met by more rectangles than are weighed, none holding it whole
  kPatternNotExact,  // a tiling pattern's glyph drawn both under and outside the rectangles
  kPatternLimit,     // tiling patterns drawn at more places than followed, or inside themselves
  kUndecodableContent,  // a content stream the engine cannot decode, on a page a rectangle lies on
  kRepeatedContent,     // content streams listed again past kRedactRepeatedContentBytes
};

// Where "Do" finds its forms: the page's forms, or those of the form whose
// content runs and then those of the streams around it.
struct RedactFormsSource {
  const ZelFormXObjectMap* page_forms = nullptr;
  const ZelFormXObject* owner = nullptr;
  const RedactFormsSource* parent = nullptr;  // the stream that draws this one
  int page_index = -1;  // the page whose resources the page level uses
  // Where the names and property lists resolved at this level are noted
  // when placements get copies (RedactWork::copies); null otherwise.
  RedactStreamEdits* edits = nullptr;
};

// A form drawn inside its own content (directly or through others): its
// placement is rewritten once the outer rewrite of that form is stored.
struct RedactDeferredDraw {
  const ZelFormXObject* form = nullptr;
  RedactMatrix ctm = kRedactIdentity;
  int depth = 0;
  RedactTextState text;  // the text state the form starts with
  RedactPaintState paint;  // the patterns it is drawn with
};

// What the rewrite of one page shares across its streams.
struct RedactWork {
  ZelPdfDocument* doc = nullptr;  // resources look-ups; may be null
  // The page's media box (x0 <= x1, y0 <= y1) in the space of the
  // rectangles; none when unknown.
  bool has_page_box = false;
  RedactRect page_box{};
  size_t form_bytes_left = kRedactFormBytesPerPage;
  int form_draws_left = kRedactFormDrawsPerPage;
  RedactFailure failure = RedactFailure::kNone;
  std::set<int> forms_with_removals;  // forms that lost a glyph on this page

  std::vector<const ZelFormXObject*> path;  // forms being rewritten, outermost first
  std::map<int, std::vector<RedactDeferredDraw>> deferred;
  // Deferred placements not yet drawn. Each is drawn, and counted against
  // form_draws_left, once the outer rewrite of its form is stored: a page
  // with more of them than draws left fails at once, before a form drawing
  // itself thousands of times at every level fills memory with them.
  size_t deferred_pending = 0;
  std::set<int> draining;  // forms whose deferred draws are being worked through
  std::unordered_map<const ZelFormXObject*, std::shared_ptr<const RedactVerticalFontTable>> form_vertical_fonts;
  std::unordered_map<const ZelFormXObject*, NameRefMap> form_xobject_names;
  std::unordered_map<int, bool> drawable_forms;  // object number: a form XObject with content
  RedactVerticalFontCache vertical_font_cache;
  // The font tables in force inside each form drawn, kept for the page: a
  // text state handed on by a form's "Do" refers to them.
  std::unordered_map<const ZelFormXObject*, RedactFontTables> form_fonts;

  // The distinct text states at the "Do"s of each form (by object number),
  // and the forms that lost a glyph shown with values taken from a "Do"
  // (kRedact...FromDo bits): their rewrite holds for those values only.
  std::map<int, std::vector<RedactTextStateKey>> form_text_states;
  std::map<int, uint8_t> forms_using_do_text_state;
  // Null: forms are rewritten in place, every placement's removals in the
  // one rewrite of the form in `rewritten`, and so are pattern cells and
  // soft masks' groups. Set: each placement that loses glyphs gets its own
  // copy instead (form_copies.h), noted here.
  RedactPageEdits* copies = nullptr;
  // The ink of each font a show of the page named, by the tables and name
  // it was looked up in (null: none to measure).
  std::map<std::pair<const RedactFontTables*, std::string>, std::shared_ptr<ZelFontInk>> font_inks;
  RedactTextReach text_reach;  // which forms, patterns and soft masks can show text
  RedactPatternWork patterns;  // tiling patterns and soft masks met
};

// Rewrites one stream at `depth` (0 for a page) under `ctm`. The rectangles
// are in the space that `ctm` maps into (for a page, its default user space),
// each with x0 <= x1 and y0 <= y1. `removed` (may be null) is set when a
// glyph of this stream or of a form it draws was left out. At depth 0, the
// cells of the tiling patterns with text that the page paints with are
// rewritten too once the page is done: into `rewritten`, or, where
// placements get copies, as the page's copies of the patterns (which the
// page's names are given when `work.copies` knew them beforehand; else it
// sets found_pattern_copies). When
// `work.failure` is set on return, the output is empty and must not be used.
// The stream starts with `text` (null: the default text state), for a form
// the state in force at its "Do".
std::string rewrite_content_stream(const uint8_t* data, size_t size, const RedactMatrix& ctm,
                                   const std::vector<RedactRect>& rects, const RedactFontTables& fonts,
                                   const RedactFormsSource& forms, RewrittenFormMap* rewritten, int depth,
                                   RedactWork& work, bool* removed = nullptr, const RedactTextState* text = nullptr);

}  // namespace ZelExtract
