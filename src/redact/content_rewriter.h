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
#include "redact/redact_geometry.h"
#include "redact/redact_text_show.h"
#include "redact/redact_vertical_fonts.h"

namespace ZelExtract {

class ZelPdfDocument;

// kUnreadableContent: a stream holds a "<<" that never closes, so the rest of
// it cannot be read (renderers may still draw what follows); or an inline
// image whose end depends on the content after it, which rewriting changes.
enum class RedactFailure { kNone, kWorkLimit, kFormsTooDeep, kArrayTooLarge, kUnreadableContent };

// Where "Do" finds its forms: the page's forms, or those of the form whose
// content runs and then those of the streams around it.
struct RedactFormsSource {
  const ZelFormXObjectMap* page_forms = nullptr;
  const ZelFormXObject* owner = nullptr;
  const RedactFormsSource* parent = nullptr;  // the stream that draws this one
  int page_index = -1;  // the page whose resources the page level uses
};

// A form drawn inside its own content (directly or through others): its
// placement is rewritten once the outer rewrite of that form is stored.
struct RedactDeferredDraw {
  const ZelFormXObject* form = nullptr;
  RedactMatrix ctm = kRedactIdentity;
  int depth = 0;
};

// What the rewrite of one page shares across its streams.
struct RedactWork {
  ZelPdfDocument* doc = nullptr;  // resources look-ups; may be null
  size_t form_bytes_left = kRedactFormBytesPerPage;
  int form_draws_left = kRedactFormDrawsPerPage;
  RedactFailure failure = RedactFailure::kNone;
  std::set<int> forms_with_removals;  // forms that lost a glyph on this page

  std::vector<const ZelFormXObject*> path;  // forms being rewritten, outermost first
  std::map<int, std::vector<RedactDeferredDraw>> deferred;
  std::set<int> draining;  // forms whose deferred draws are being worked through
  std::unordered_map<const ZelFormXObject*, std::shared_ptr<const RedactVerticalFontTable>> form_vertical_fonts;
  std::unordered_map<const ZelFormXObject*, NameRefMap> form_xobject_names;
  std::unordered_map<int, bool> drawable_forms;  // object number: a form XObject with content
  RedactVerticalFontCache vertical_font_cache;
};

// Rewrites one stream at `depth` (0 for a page) under `ctm`. The rectangles
// are in the space that `ctm` maps into (for a page, its default user space),
// each with x0 <= x1 and y0 <= y1. `removed` (may be null) is set when a
// glyph of this stream or of a form it draws was left out. When
// `work.failure` is set on return, the output is empty and must not be used.
std::string rewrite_content_stream(const uint8_t* data, size_t size, const RedactMatrix& ctm,
                                   const std::vector<RedactRect>& rects, const RedactFontTables& fonts,
                                   const RedactFormsSource& forms, RewrittenFormMap* rewritten, int depth,
                                   RedactWork& work, bool* removed = nullptr);

}  // namespace ZelExtract
