// Gathering a page's inputs and interpreting them into a finished text page.
#include "content/page_text.h"

#include <algorithm>
#include <utility>

#include "content/content_interpreter.h"
#include "fonts/font_program.h"

namespace ZelExtract {

ZelPageInputs gather_page_inputs(ZelPdfDocument& doc, int page_index) {
  ZelPageInputs inputs;
  inputs.content = doc.get_page_content_shared(page_index);
  inputs.tables = load_page_tables(doc, page_index);
  inputs.forms = doc.get_page_form_xobjects(page_index);
  inputs.box = doc.get_page_box(page_index);
  return inputs;
}

PageText build_page_text(const ZelPageInputs& inputs, const ZelPageReading& reading) {
  const std::array<float, 4>& media = inputs.box.media_box;
  ZelTextPage page = init_text_page();
  page.detect_duplicates = reading.detect_duplicates;
  begin_text_page(page, media[2] - media[0], media[3] - media[1]);

  const ZelFontTables fonts = font_tables_view(inputs.tables);

  // A media box written with its corners reversed is still the page's box:
  // the clip is its normalised rectangle, so the text on it is kept.
  ZelInterpretOptions options;
  options.depth = 0;
  if (reading.clip_to_media_box) {
    options.initial_clip = ZelRect{std::min(media[0], media[2]), std::min(media[1], media[3]),
                                   std::max(media[0], media[2]), std::max(media[1], media[3])};
  }
  const std::vector<uint8_t> no_content;
  const std::vector<uint8_t>& content = inputs.content ? *inputs.content : no_content;
  interpret_page_text(content.data(), content.size(), page, fonts,
                      inputs.tables.color_spaces, inputs.forms, options);

  PageText result = finish_text_page(page);
  result.box = inputs.box;
  return result;
}

PageText build_page_text(ZelPdfDocument& doc, int page_index) {
  // The fonts a page and its forms analyse often share font programs: each
  // is opened once for the page.
  ZelFontProgramScope keep_programs;
  return build_page_text(gather_page_inputs(doc, page_index));
}

}  // namespace ZelExtract
