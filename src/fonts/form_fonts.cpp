// Form font loading: the fonts of a form's resources take the same per-font
// records as the fonts of pages, so a font drawn both directly and through a
// form has one set of values.
#include "fonts/form_fonts.h"

#include <memory>
#include <mutex>
#include <string>

#include "fonts/font_dict.h"
#include "pdf/dict_text.h"

namespace ZelExtract {

void load_form_fonts(ZelPdfDocument& doc, std::string_view resources_text,
                     FontToUnicodeTable& tounicode, FontWidthTable& widths,
                     FontCodeBytesTable& code_bytes, FontCodeSpaceTable& codespaces,
                     FontMatrixTable& matrices, FontVerticalMetricsTable& vertical_metrics,
                     FontW2Table& w2) {
  if (resources_text.empty()) return;
  const std::string font_text = resources_font_text(doc, resources_text);
  if (font_text.empty()) return;

  add_font_records(doc, parse_name_ref_map(font_text), tounicode, widths, code_bytes, codespaces, matrices,
                   vertical_metrics, w2);
}

void add_font_records(ZelPdfDocument& doc, const NameRefMap& refs,
                      FontToUnicodeTable& tounicode, FontWidthTable& widths,
                      FontCodeBytesTable& code_bytes, FontCodeSpaceTable& codespaces,
                      FontMatrixTable& matrices, FontVerticalMetricsTable& vertical_metrics,
                      FontW2Table& w2) {
  const std::vector<ZelFontRecordPtr> records = doc.font_records_busy_last(refs);
  size_t index = 0;
  for (const auto& [name, number] : refs) {
    const ZelFontRecord& font = *records[index++];
    tounicode[name] = font.tounicode;
    widths[name] = font.widths;
    code_bytes[name] = font.code_bytes;
    // Every form font replaces the ranges of an inherited font of the same
    // name, a font without ranges by an empty list.
    codespaces[name] = font.codespaces;
    matrices[name] = font.matrix;
    vertical_metrics[name] = font.vertical_metrics;
    if (font.w2) {
      w2[name] = font.w2;
    } else {
      w2.erase(name);
    }
  }
}

}  // namespace ZelExtract
