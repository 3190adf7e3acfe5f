#include "content/type3_ink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/box_through_matrix.h"
#include "content/form_xobject.h"
#include "content/glyph_procedure_bounds.h"
#include "content/interpreter_state.h"
#include "fonts/font_types.h"
#include "fonts/encodings.h"
#include "fonts/font_dict.h"
#include "fonts/font_matrix.h"
#include "pdf/dict_text.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

constexpr uint32_t kSimpleCodes = 256;

bool has_area(const ZelInkBox& b) {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1) && b.x1 > b.x0 &&
         b.y1 > b.y0;
}

// A glyph-space box (x0 y0 x1 y1, in any corner order) mapped by the font matrix.
ZelInkBox through_matrix(const std::array<float, 4>& b, const FontMatrix& m) {
  const std::array<float, 4> box = box_through_matrix(b, m);
  return {box[0], box[1], box[2], box[3]};
}

ZelInkBox united(const ZelInkBox& a, const ZelInkBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// A box of the procedure's space in glyph space: as poppler draws it,
// straight under the font matrix, and as PDFium draws it, under the
// procedure's own /Matrix first (when it has one): either may hold ink.
std::optional<ZelInkBox> in_glyph_space(const std::array<float, 4>& b, const FontMatrix& matrix,
                                        const std::optional<FontMatrix>& own) {
  ZelInkBox box = through_matrix(b, matrix);
  if (own) {
    const ZelInkBox moved = through_matrix(b, multiply_matrix(*own, matrix));
    if (has_area(moved)) box = has_area(box) ? united(box, moved) : moved;
  }
  return has_area(box) ? std::optional<ZelInkBox>(box) : std::nullopt;
}

// One glyph's ink from what its procedure paints and the box it states.
std::optional<ZelInkBox> procedure_ink(const ZelPaintedBounds& bounds, const FontMatrix& matrix,
                                       const std::optional<FontMatrix>& own, const std::optional<ZelInkBox>& font_box) {
  std::optional<ZelInkBox> stated = font_box;
  if (bounds.states_box) stated = in_glyph_space(bounds.stated, matrix, own);
  if (!bounds.painted) return stated;
  const std::optional<ZelInkBox> painted_box = in_glyph_space(bounds.box, matrix, own);
  if (!painted_box) return stated;
  const ZelInkBox painted = *painted_box;
  if (!bounds.unmeasured || !stated) return painted;
  return ZelInkBox{std::min(painted.x0, stated->x0), std::min(painted.y0, stated->y0),
                   std::max(painted.x1, stated->x1), std::max(painted.y1, stated->y1)};
}

// The /Matrix of a procedure's stream dictionary, which PDFium draws the
// procedure under (poppler does not); none when it has none.
std::optional<FontMatrix> procedure_matrix(ZelPdfDocument& doc, const ZelIndirectObject& procedure) {
  std::string text;
  FontMatrix m{};
  if (!own_array_value(doc, stream_object_dictionary(procedure), "/Matrix", text) || !parse_matrix6(text, m)) {
    return std::nullopt;
  }
  return m;
}

// What procedure `number` paints, in its own space, measured once for the
// document for every font that draws it with the same resources.
std::shared_ptr<const ZelPaintedBounds> measured_procedure(ZelPdfDocument& doc, int number,
                                                           const std::string& resources, ZelPaintBudget& budget) {
  ZelGlyphInkMemo& memo = doc.glyph_ink;
  std::string key = std::to_string(number);
  key.push_back('\n');
  key += resources;
  {
    std::lock_guard<std::mutex> lock(memo.mutex);
    const auto kept = memo.by_procedure.find(key);
    if (kept != memo.by_procedure.end()) return kept->second;
  }
  const std::shared_ptr<const Bytes> content = shared_object_stream_bytes(doc, number);
  auto bounds = std::make_shared<const ZelPaintedBounds>(
      glyph_procedure_bounds(doc, content->data(), content->size(), resources, budget));
  std::lock_guard<std::mutex> lock(memo.mutex);
  return memo.by_procedure.emplace(std::move(key), std::move(bounds)).first->second;
}

}  // namespace

std::shared_ptr<ZelFontInk> type3_font_ink(ZelPdfDocument& doc, const ZelIndirectObject& font) {
  const std::string_view dict = font.dict_text;
  bool found_matrix = false;
  FontMatrix matrix = read_font_matrix(doc, dict, found_matrix);
  if (!found_matrix) matrix = {0.001f, 0.f, 0.f, 0.001f, 0.f, 0.f};
  std::optional<ZelInkBox> font_box;
  std::string bbox_text;
  std::array<float, 4> bbox{};
  if (own_array_value(doc, dict, "/FontBBox", bbox_text) && parse_rect4(bbox_text, bbox)) {
    const ZelInkBox box = through_matrix(bbox, matrix);
    if (has_area(box)) font_box = box;
  }
  const NameRefMap procedures = parse_name_ref_map(own_dict_value(doc, dict, "/CharProcs"));
  const std::string resources = own_dict_value(doc, dict, "/Resources");
  std::array<std::string, kSimpleCodes> names;
  differences_glyph_names(own_dict_value(doc, dict, "/Encoding"), names);

  auto ink = std::make_shared<ZelFontInk>();
  ink->by_byte.resize(kSimpleCodes);
  ZelPaintBudget budget{kGlyphProcedureBytesPerFont};
  std::unordered_map<int, std::optional<ZelInkBox>> by_procedure;
  for (uint32_t code = 0; code < names.size(); ++code) {
    if (names[code].empty()) continue;
    const auto procedure = procedures.find(names[code]);
    if (procedure == procedures.end() || procedure->second < 1) continue;
    auto measured = by_procedure.find(procedure->second);
    if (measured == by_procedure.end()) {
      const std::shared_ptr<const ZelPaintedBounds> bounds =
          measured_procedure(doc, procedure->second, resources, budget);
      const std::optional<FontMatrix> own = procedure_matrix(doc, doc.get_object(procedure->second));
      measured = by_procedure.emplace(procedure->second, procedure_ink(*bounds, matrix, own, font_box)).first;
    }
    ink->by_byte[code] = measured->second;
  }
  if (!measure_ink_reach(*ink)) return nullptr;
  return ink;
}

}  // namespace ZelExtract
