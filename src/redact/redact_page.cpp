#include "redact/redact_page.h"

#include <algorithm>

#include "redact/redact_vertical_fonts.h"

namespace ZelExtract {

std::vector<RedactRect> redaction_rects_in_user_space(const ZelPageBox& box, const std::vector<RedactRect>& rects,
                                                      const RedactMatrix* page_matrix) {
  std::vector<RedactRect> out;
  out.reserve(rects.size());
  if (page_matrix != nullptr) {
    const RedactMatrix& m = *page_matrix;
    const float det = m[0] * m[3] - m[1] * m[2];
    if (det != 0.f) {
      const RedactMatrix inverse{m[3] / det,
                                 -m[1] / det,
                                 -m[2] / det,
                                 m[0] / det,
                                 (m[2] * m[5] - m[3] * m[4]) / det,
                                 (m[1] * m[4] - m[0] * m[5]) / det};
      for (const RedactRect& r : rects) out.push_back(transform_rect_bbox(r, inverse));
      return out;
    }
  }
  const float left = box.media_box[0], top = box.media_box[3];
  for (const RedactRect& r : rects) {
    const float x0 = left + r[0], x1 = left + r[2], y0 = top - r[3], y1 = top - r[1];
    out.push_back({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
  }
  return out;
}

std::vector<uint8_t> redact_page_content(ZelPdfDocument& doc, int page_index, const std::vector<RedactRect>& rects,
                                         RewrittenFormMap& rewritten, const RedactMatrix* page_matrix,
                                         RedactPageOutcome* outcome) {
  const ZelPageBox box = doc.get_page_box(page_index);
  const std::vector<RedactRect> user_rects = redaction_rects_in_user_space(box, rects, page_matrix);
  const std::vector<uint8_t> content = doc.get_page_content(page_index);
  if (content.empty()) return {};

  const FontWidthTable widths = doc.get_page_font_widths(page_index);
  const FontCodeBytesTable code_bytes = doc.get_page_font_code_bytes(page_index);
  const FontCodeSpaceTable codespaces = doc.get_page_font_codespaces(page_index);
  const FontMatrixTable matrices = doc.get_page_font_matrices(page_index);
  const FontVerticalMetricsTable vertical_metrics = doc.get_page_font_vertical_metrics(page_index);
  const ZelFormXObjectMapPtr forms = doc.get_page_form_xobjects(page_index);

  RedactWork work;
  work.doc = &doc;
  RedactVerticalFontTable vertical_fonts;
  FontW2Table w2;
  if (has_vertical_font(vertical_metrics)) {
    w2 = doc.get_page_font_w2_metrics(page_index);
    vertical_fonts = vertical_font_table(doc, vertical_metrics, doc.get_page_font_refs(page_index), nullptr,
                                         work.vertical_font_cache);
  }

  RedactFontTables fonts;
  fonts.widths = &widths;
  fonts.code_bytes = &code_bytes;
  fonts.codespaces = &codespaces;
  fonts.font_matrices = &matrices;
  fonts.vertical_metrics = &vertical_metrics;
  fonts.vertical_fonts = &vertical_fonts;
  fonts.w2 = &w2;
  RedactFormsSource source;
  source.page_forms = forms.get();
  source.page_index = page_index;

  const std::string text = rewrite_content_stream(content.data(), content.size(), kRedactIdentity, user_rects,
                                                  fonts, source, &rewritten, 0, work);
  if (outcome != nullptr) {
    outcome->failure = work.failure;
    outcome->forms_with_removals = std::move(work.forms_with_removals);
  }
  if (work.failure != RedactFailure::kNone) return {};
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace ZelExtract
