// Font matrices per page, cached per font object.
#include "fonts/font_matrix.h"

#include <mutex>
#include <string>
#include <vector>

#include "pdf/dict_text.h"

namespace ZelExtract {

namespace {

bool read_matrix_key(ZelPdfDocument& doc, std::string_view text, FontMatrix& matrix) {
  std::string array_text;
  if (!dict_array_value(doc, text, "/FontMatrix", array_text)) return false;
  return parse_matrix6(array_text, matrix);
}

}  // namespace

FontMatrix read_font_matrix(ZelPdfDocument& doc, std::string_view font_text, bool& found) {
  FontMatrix matrix = kIdentityFontMatrix;
  found = read_matrix_key(doc, font_text, matrix);
  if (found) return matrix;
  // Only the first descendant is consulted; a failed read leaves the identity.
  if (get_name_value(font_text, "/Subtype") != "Type0") return matrix;
  const std::vector<int> descendants = doc.get_ref_array(font_text, "/DescendantFonts");
  if (descendants.empty()) return matrix;
  const ZelIndirectObject descendant = doc.get_object(descendants.front());
  found = read_matrix_key(doc, descendant.dict_text, matrix);
  return matrix;
}

}  // namespace ZelExtract
