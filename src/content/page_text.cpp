// Gathering a page's inputs and interpreting them into a finished text page.
#include "content/page_text.h"

#include <algorithm>
#include <utility>

#include "content/content_interpreter.h"

namespace ZelExtract {

ZelPageInputs gather_page_inputs(ZelPdfDocument& doc, int page_index) {
  ZelPageInputs inputs;
  inputs.content = doc.get_page_content_shared(page_index);
  ZelPageFontTables fonts = doc.get_page_font_tables(page_index);
  inputs.tounicode = std::move(fonts.tounicode);
  inputs.widths = std::move(fonts.widths);
  inputs.code_bytes = std::move(fonts.code_bytes);
  inputs.codespaces = std::move(fonts.codespaces);
  inputs.font_matrices = std::move(fonts.font_matrices);
  inputs.vertical_metrics = std::move(fonts.vertical_metrics);
  inputs.w2 = std::move(fonts.w2);
  inputs.color_spaces = doc.get_page_colorspaces(page_index);
  inputs.forms = doc.get_page_form_xobjects(page_index);
  inputs.box = doc.get_page_box(page_index);
  return inputs;
}

PageText build_page_text(const ZelPageInputs& inputs) {
  const std::array<float, 4>& media = inputs.box.media_box;
  ZelTextPage page = init_text_page();
  page.detect_duplicates = true;
  begin_text_page(page, media[2] - media[0], media[3] - media[1]);

  const ZelFontTables fonts = font_tables_view(inputs);

  // A media box written with its corners reversed is still the page's box:
  // the clip is its normalised rectangle, so the text on it is kept.
  ZelInterpretOptions options;
  options.depth = 0;
  options.initial_clip = ZelRect{std::min(media[0], media[2]), std::min(media[1], media[3]),
                                 std::max(media[0], media[2]), std::max(media[1], media[3])};
  const std::vector<uint8_t> no_content;
  const std::vector<uint8_t>& content = inputs.content ? *inputs.content : no_content;
  interpret_page_text(content.data(), content.size(), page, fonts,
                      inputs.color_spaces, inputs.forms, options);

  PageText result = finish_text_page(page);
  result.box = inputs.box;
  return result;
}

PageText build_page_text(ZelPdfDocument& doc, int page_index) {
  return build_page_text(gather_page_inputs(doc, page_index));
}

}  // namespace ZelExtract
