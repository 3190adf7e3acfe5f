#include "redact/redact_page.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "fonts/extgstate_fonts.h"
#include "fonts/form_fonts.h"
#include "redact/check/covered_text.h"
#include "redact/rewrite/drawn_page_content.h"
#include "redact/rewrite/vertical_fonts.h"

namespace ZelExtract {

namespace {

// Infinite coordinates, and those beyond the float range (infinite once
// narrowed), stand for the largest floats: a rectangle reaching to infinity
// covers the whole page, and the arithmetic on it never meets inf - inf (a
// NaN that would meet no glyph). A NaN stays NaN.
float within_float_range(float v) { return std::clamp(v, -FLT_MAX, FLT_MAX); }

RedactRect within_float_range(const RedactRect& r) {
  return {within_float_range(r[0]), within_float_range(r[1]), within_float_range(r[2]), within_float_range(r[3])};
}

// A page matrix turns by quarter turns, but its sine and cosine come out of
// float rounding some 4e-8 off 0. A rectangle reaching to the float range's
// edge would carry that, times 3e38, across the whole other axis (half the
// page given would cover all of it): terms that small against the largest
// stand for the 0 they are.
RedactMatrix without_rounding_residue(RedactMatrix m) {
  const float largest = std::max({std::fabs(m[0]), std::fabs(m[1]), std::fabs(m[2]), std::fabs(m[3])});
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(m[i]) <= 1e-6f * largest) m[i] = 0.f;
  }
  return m;
}

}  // namespace

std::vector<RedactRect> redaction_rects_in_user_space(const ZelPageBox& box, const std::vector<RedactRect>& given,
                                                      const RedactMatrix* page_matrix) {
  std::vector<RedactRect> rects;
  rects.reserve(given.size());
  for (const RedactRect& r : given) rects.push_back(within_float_range(r));
  std::vector<RedactRect> out;
  out.reserve(rects.size());
  if (page_matrix != nullptr) {
    const RedactMatrix m = without_rounding_residue(*page_matrix);
    const float det = m[0] * m[3] - m[1] * m[2];
    if (det != 0.f) {
      const RedactMatrix inverse{m[3] / det,
                                 -m[1] / det,
                                 -m[2] / det,
                                 m[0] / det,
                                 (m[2] * m[5] - m[3] * m[4]) / det,
                                 (m[1] * m[4] - m[0] * m[5]) / det};
      for (const RedactRect& r : rects) out.push_back(within_float_range(transform_rect_bbox(r, inverse)));
      return out;
    }
  }
  const float left = box.media_box[0], top = box.media_box[3];
  for (const RedactRect& r : rects) {
    const float x0 = left + r[0], x1 = left + r[2], y0 = top - r[3], y1 = top - r[1];
    out.push_back(within_float_range(RedactRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}));
  }
  return out;
}

namespace {

// A page whose content holds a stream the engine cannot decode: what the
// stream draws is unknown, so the page stays as it is unless a rectangle
// lies on it, which may hide anything the stream shows.
void note_undecodable_page(const DrawnPageContent& drawn, const std::vector<RedactRect>& user_rects,
                           const RedactRect& media_box, RedactPageOutcome& outcome) {
  outcome = RedactPageOutcome{};
  const bool on_page = std::any_of(user_rects.begin(), user_rects.end(),
                                   [&](const RedactRect& r) { return rects_meet(r, media_box); });
  if (on_page) {
    outcome.failure = RedactFailure::kUndecodableContent;
    outcome.undecodable_stream = drawn.undecodable_stream;
    outcome.undecodable_reason = drawn.undecodable_reason;
  } else {
    outcome.keep_page = true;
  }
}

// The font tables of a page as the rewrite reads them: the page's fonts,
// and the fonts its ExtGStates set under their keys.
struct PageFontTables {
  FontWidthTable widths;
  FontCodeBytesTable code_bytes;
  FontCodeSpaceTable codespaces;
  FontMatrixTable font_matrices;
  FontVerticalMetricsTable vertical_metrics;
  GStateFontTable gs_fonts;
  NameRefMap gs_font_refs;
  RedactVerticalFontTable vertical_fonts;
  FontW2Table w2;
};

void read_page_fonts(ZelPdfDocument& doc, int page_index, PageFontTables& t) {
  t.widths = doc.get_page_font_widths(page_index);
  t.code_bytes = doc.get_page_font_code_bytes(page_index);
  t.codespaces = doc.get_page_font_codespaces(page_index);
  t.font_matrices = doc.get_page_font_matrices(page_index);
  t.vertical_metrics = doc.get_page_font_vertical_metrics(page_index);
}

void add_extgstate_fonts(ZelPdfDocument& doc, int page_index, PageFontTables& t) {
  read_extgstate_fonts(doc, doc.page_resources_text(page_index), t.gs_fonts, t.gs_font_refs);
  if (t.gs_font_refs.empty()) return;
  FontToUnicodeTable unused_tounicode;
  FontW2Table unused_w2;
  add_font_records(doc, t.gs_font_refs, unused_tounicode, t.widths, t.code_bytes, t.codespaces, t.font_matrices,
                   t.vertical_metrics, unused_w2);
}

// The vertical metrics of the fonts of vertical writing, when the page has
// any.
void read_vertical_fonts(ZelPdfDocument& doc, int page_index, RedactWork& work, PageFontTables& t) {
  if (!has_vertical_font(t.vertical_metrics)) return;
  t.w2 = doc.get_page_font_w2_metrics(page_index);
  NameRefMap refs = doc.get_page_font_refs(page_index);
  refs.insert(t.gs_font_refs.begin(), t.gs_font_refs.end());
  t.vertical_fonts = vertical_font_table(doc, t.vertical_metrics, refs, nullptr, work.vertical_font_cache);
}

// A rewrite that stopped on content it could not read, over a page whose
// text no rectangle covers: nothing to remove, so the page and its forms
// stay exactly as they are, and so do its resources (the copies made
// before the rewrite stopped are named nowhere).
void undo_page_rewrite(RewrittenFormMap& rewritten, const RewrittenFormMap& forms_before, RedactWork& work) {
  rewritten = forms_before;
  if (work.copies == nullptr) return;
  RedactPageEdits kept;
  kept.recursive_forms = std::move(work.copies->recursive_forms);
  kept.copied_patterns = std::move(work.copies->copied_patterns);
  kept.in_place_patterns = std::move(work.copies->in_place_patterns);
  *work.copies = std::move(kept);
}

}  // namespace

std::vector<uint8_t> redact_page_content(ZelPdfDocument& doc, int page_index, const std::vector<RedactRect>& rects,
                                         RewrittenFormMap& rewritten, const RedactMatrix* page_matrix,
                                         RedactPageOutcome* outcome) {
  const ZelPageBox box = doc.get_page_box(page_index);
  const std::vector<RedactRect> user_rects = redaction_rects_in_user_space(box, rects, page_matrix);
  const RedactRect media_box{std::min(box.media_box[0], box.media_box[2]), std::min(box.media_box[1], box.media_box[3]),
                             std::max(box.media_box[0], box.media_box[2]), std::max(box.media_box[1], box.media_box[3])};
  DrawnPageContent drawn = page_content_as_drawn(doc, page_index);
  if (drawn.undecodable_stream > 0) {
    if (outcome != nullptr) note_undecodable_page(drawn, user_rects, media_box, *outcome);
    return {};
  }
  if (drawn.too_large) {
    if (outcome != nullptr) outcome->failure = RedactFailure::kRepeatedContent;
    return {};
  }
  const std::vector<uint8_t> content = std::move(drawn.bytes);
  if (content.empty()) return {};

  PageFontTables tables;
  read_page_fonts(doc, page_index, tables);
  const ZelFormXObjectMapPtr forms = doc.get_page_form_xobjects(page_index);
  add_extgstate_fonts(doc, page_index, tables);
  RedactWork work;
  work.doc = &doc;
  work.has_page_box = true;
  work.page_box = media_box;
  read_vertical_fonts(doc, page_index, work, tables);
  RedactFontTables fonts = redact_font_tables_of(tables);
  fonts.vertical_fonts = &tables.vertical_fonts;
  fonts.page_index = page_index;

  RedactFormsSource source;
  source.page_forms = forms.get();
  source.page_index = page_index;
  if (outcome != nullptr && outcome->edits != nullptr) {
    work.copies = outcome->edits;
    work.copies->page.resources = doc.page_resources_text(page_index);
    work.copies->page.resources_holder = page_resources_holder(doc, page_index);
    source.edits = &work.copies->page;
  }

  const RewrittenFormMap forms_before = rewritten;
  const std::string text = rewrite_content_stream(content.data(), content.size(), kRedactIdentity, user_rects,
                                                  fonts, source, &rewritten, 0, work);
  if (work.failure == RedactFailure::kUnreadableContent &&
      !rects_cover_page_text(doc, page_index, user_rects, &content)) {
    undo_page_rewrite(rewritten, forms_before, work);
    if (outcome != nullptr) *outcome = RedactPageOutcome{};
    return content;
  }
  if (outcome != nullptr) {
    outcome->failure = work.failure;
    outcome->forms_with_removals = std::move(work.forms_with_removals);
    outcome->form_text_states = std::move(work.form_text_states);
    outcome->forms_using_do_text_state = std::move(work.forms_using_do_text_state);
  }
  if (work.failure != RedactFailure::kNone) return {};
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace ZelExtract
