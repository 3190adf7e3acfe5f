#include "fonts/glyph_ink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include "fonts/encodings.h"
#include "fonts/font_dict.h"
#include "fonts/font_matrix.h"
#include "fonts/glyph_outlines.h"
#include "pdf/dict_text.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

// The face's outlines come in 26.6 units at 64 pixels to the em.
constexpr float kUnitsPerEm = 64.f * 64.f;
// Programs with at most this many glyphs have every glyph measured when
// opened, which gives the exact reach of their ink; larger ones give the
// box their program states.
constexpr long kMeasureAllGlyphsMost = 1024;
// The codes of a simple font.
constexpr uint32_t kSimpleCodes = 256;
// Type 3 glyph procedures read for their "d1" at most, in bytes.
constexpr size_t kGlyphProcedureHead = 256;

template <typename Reach>
void extend(Reach& reach, const ZelInkBox& box, bool& any) {
  reach.lowest = any ? std::min(reach.lowest, box.y0) : box.y0;
  reach.highest = any ? std::max(reach.highest, box.y1) : box.y1;
  any = true;
}

bool has_area(const ZelInkBox& b) {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1) && b.x1 > b.x0 &&
         b.y1 > b.y0;
}

}  // namespace

// A program's FreeType library of its own, so that its face can be used on
// whichever thread holds the program's mutex: the face outlives the worker
// threads of the call that opened it.
struct ZelInkProgram {
  struct Library {
    FT_Library library = nullptr;
    ~Library() {
      if (library != nullptr) FT_Done_FreeType(library);
    }
  } library;  // declared first: closed after the face
  ZelGlyphFace face;
  float lowest = 0.f, highest = 0.f;  // the reach of every glyph's ink
  std::mutex mutex;                   // guards the face and by_glyph
  std::unordered_map<FT_UInt, std::optional<ZelInkBox>> by_glyph;
};

namespace {

// The bounds of a glyph's outline; none for an empty outline or a glyph
// that does not load.
std::optional<ZelInkBox> measure_glyph(FT_Face face, FT_UInt glyph) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return std::nullopt;
  const FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points <= 0 || slot->outline.n_contours <= 0) {
    return std::nullopt;
  }
  FT_BBox bbox;
  if (FT_Outline_Get_BBox(&slot->outline, &bbox) != 0) return std::nullopt;
  const ZelInkBox box{static_cast<float>(bbox.xMin) / kUnitsPerEm, static_cast<float>(bbox.yMin) / kUnitsPerEm,
                      static_cast<float>(bbox.xMax) / kUnitsPerEm, static_cast<float>(bbox.yMax) / kUnitsPerEm};
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) || !std::isfinite(box.y1)) {
    return std::nullopt;
  }
  return box;
}

const std::optional<ZelInkBox>& glyph_box(ZelInkProgram& program, FT_UInt glyph) {
  auto found = program.by_glyph.find(glyph);
  if (found == program.by_glyph.end()) found = program.by_glyph.emplace(glyph, measure_glyph(program.face.face, glyph)).first;
  return found->second;
}

// Program `file_number` opened and the reach of its glyphs' ink measured;
// null when FreeType does not open it.
std::shared_ptr<ZelInkProgram> open_ink_program(ZelPdfDocument& doc, int file_number) {
  auto program = std::make_shared<ZelInkProgram>();
  if (FT_Init_FreeType(&program->library.library) != 0) {
    program->library.library = nullptr;
    return nullptr;
  }
  if (!open_glyph_face(doc, file_number, program->library.library, program->face)) return nullptr;
  const FT_Face face = program->face.face;
  bool any = false;
  if (face->num_glyphs <= kMeasureAllGlyphsMost) {
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      const std::optional<ZelInkBox>& box = glyph_box(*program, static_cast<FT_UInt>(g));
      if (box) extend(*program, *box, any);
    }
  } else if (face->units_per_EM > 0) {
    const float em = static_cast<float>(face->units_per_EM);
    extend(*program, {0.f, static_cast<float>(face->bbox.yMin) / em, 0.f, static_cast<float>(face->bbox.yMax) / em},
           any);
  }
  return program;
}

// The program of `file_number`, kept in the document.
std::shared_ptr<ZelInkProgram> ink_program(ZelPdfDocument& doc, int file_number) {
  ZelGlyphInkMemo& memo = doc.glyph_ink;
  {
    std::lock_guard<std::mutex> lock(memo.mutex);
    const auto kept = memo.by_program.find(file_number);
    if (kept != memo.by_program.end()) return kept->second;
  }
  std::shared_ptr<ZelInkProgram> program = open_ink_program(doc, file_number);
  std::lock_guard<std::mutex> lock(memo.mutex);
  return memo.by_program.emplace(file_number, std::move(program)).first->second;
}

std::shared_ptr<ZelFontInk> program_ink(ZelPdfDocument& doc, int font_number) {
  auto ink = std::make_shared<ZelFontInk>();
  const int file = glyph_program_of_font(doc, font_number, ink->mapping);
  if (file < 1) return nullptr;
  std::shared_ptr<ZelInkProgram> program = ink_program(doc, file);
  if (!program) return nullptr;
  ink->lowest = program->lowest;
  ink->highest = program->highest;
  if (ink->mapping.type0) {
    ink->program = std::move(program);
    return ink;
  }
  std::lock_guard<std::mutex> lock(program->mutex);
  ink->by_byte.resize(kSimpleCodes);
  for (uint32_t code = 0; code < kSimpleCodes; ++code) {
    ink->by_byte[code] = glyph_box(*program, glyph_of_code(program->face.face, ink->mapping, code));
  }
  return ink;
}

// The operands of the operator a Type 3 glyph procedure starts with, when
// that operator is "d1"; empty otherwise.
std::vector<float> glyph_procedure_d1(const Bytes& procedure) {
  const std::string_view text(reinterpret_cast<const char*>(procedure.data()),
                              std::min(procedure.size(), kGlyphProcedureHead));
  std::vector<float> numbers;
  size_t pos = 0;
  while (pos < text.size()) {
    pos = skip_text_space_and_comments(text, pos, text.size());
    if (pos >= text.size()) break;
    std::string token;
    if (!read_bare_token(text, pos, text.size(), token) || token.empty()) return {};
    float value = 0.f;
    if (parse_number_value(token, value)) {
      numbers.push_back(value);
      continue;
    }
    if (token == "d1" && numbers.size() >= 6) return std::vector<float>(numbers.end() - 4, numbers.end());
    return {};
  }
  return {};
}

// A glyph-space box (x0 y0 x1 y1, in any order) mapped by the font matrix.
ZelInkBox through_matrix(const std::vector<float>& b, const FontMatrix& m) {
  const float xs[4] = {b[0], b[0], b[2], b[2]};
  const float ys[4] = {b[1], b[3], b[1], b[3]};
  ZelInkBox out;
  for (int i = 0; i < 4; ++i) {
    const float x = m[0] * xs[i] + m[2] * ys[i] + m[4];
    const float y = m[1] * xs[i] + m[3] * ys[i] + m[5];
    out = i == 0 ? ZelInkBox{x, y, x, y}
                 : ZelInkBox{std::min(out.x0, x), std::min(out.y0, y), std::max(out.x1, x), std::max(out.y1, y)};
  }
  return out;
}

std::shared_ptr<ZelFontInk> type3_ink(ZelPdfDocument& doc, const ZelIndirectObject& font) {
  const std::string_view dict = font.dict_text;
  bool found_matrix = false;
  FontMatrix matrix = read_font_matrix(doc, dict, found_matrix);
  if (!found_matrix) matrix = {0.001f, 0.f, 0.f, 0.001f, 0.f, 0.f};
  std::optional<ZelInkBox> font_box;
  std::string bbox_text;
  if (own_array_value(doc, dict, "/FontBBox", bbox_text)) {
    const std::vector<float> b = parse_number_array(bbox_text);
    if (b.size() == 4) {
      const ZelInkBox box = through_matrix(b, matrix);
      if (has_area(box)) font_box = box;
    }
  }
  const NameRefMap procedures = parse_name_ref_map(own_dict_value(doc, dict, "/CharProcs"));
  std::array<std::string, 256> names;
  differences_glyph_names(own_dict_value(doc, dict, "/Encoding"), names);

  auto ink = std::make_shared<ZelFontInk>();
  ink->by_byte.resize(kSimpleCodes);
  bool any = false;
  std::unordered_map<int, std::optional<ZelInkBox>> by_procedure;
  for (uint32_t code = 0; code < names.size(); ++code) {
    if (names[code].empty()) continue;
    const auto procedure = procedures.find(names[code]);
    if (procedure == procedures.end() || procedure->second < 1) continue;
    auto box = by_procedure.find(procedure->second);
    if (box == by_procedure.end()) {
      std::optional<ZelInkBox> measured = font_box;
      const std::vector<float> d1 = glyph_procedure_d1(object_stream_bytes(doc, procedure->second));
      if (!d1.empty()) {
        const ZelInkBox stated = through_matrix(d1, matrix);
        measured = has_area(stated) ? std::optional<ZelInkBox>(stated) : std::nullopt;
      }
      box = by_procedure.emplace(procedure->second, measured).first;
    }
    ink->by_byte[code] = box->second;
    if (box->second) extend(*ink, *box->second, any);
  }
  if (!any) return nullptr;
  return ink;
}

}  // namespace

std::shared_ptr<ZelFontInk> font_ink(ZelPdfDocument& doc, int font_number) {
  if (font_number < 1) return nullptr;
  ZelGlyphInkMemo& memo = doc.glyph_ink;
  {
    std::lock_guard<std::mutex> lock(memo.mutex);
    const auto kept = memo.by_font.find(font_number);
    if (kept != memo.by_font.end()) return kept->second;
  }
  const ZelIndirectObject font = doc.get_object(font_number);
  std::shared_ptr<ZelFontInk> ink = is_type3_subtype(get_name_value(font.dict_text, "/Subtype"))
                                        ? type3_ink(doc, font)
                                        : program_ink(doc, font_number);
  std::lock_guard<std::mutex> lock(memo.mutex);
  // A thread that measured the font meanwhile wins: one record per font.
  return memo.by_font.emplace(font_number, std::move(ink)).first->second;
}

bool glyph_ink_box(ZelFontInk& ink, uint32_t code, ZelInkBox& box) {
  if (!ink.program) {
    if (code >= ink.by_byte.size() || !ink.by_byte[code]) return false;
    box = *ink.by_byte[code];
    return true;
  }
  {
    std::shared_lock<std::shared_mutex> lock(ink.mutex);
    const auto found = ink.by_code.find(code);
    if (found != ink.by_code.end()) {
      if (!found->second) return false;
      box = *found->second;
      return true;
    }
  }
  std::unique_lock<std::shared_mutex> lock(ink.mutex);
  auto found = ink.by_code.find(code);
  if (found == ink.by_code.end()) {
    ZelInkProgram& program = *ink.program;
    std::lock_guard<std::mutex> program_lock(program.mutex);
    found = ink.by_code.emplace(code, glyph_box(program, glyph_of_code(program.face.face, ink.mapping, code))).first;
  }
  if (!found->second) return false;
  box = *found->second;
  return true;
}

}  // namespace ZelExtract
