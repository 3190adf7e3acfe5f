#include "fonts/glyph_ink.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include "fonts/glyph_outlines.h"
#include "fonts/standard_font_ink.h"
#include "pdf/dict_text.h"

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

template <typename Reach>
void extend(Reach& reach, const ZelInkBox& box, bool& any) {
  reach.lowest = any ? std::min(reach.lowest, box.y0) : box.y0;
  reach.highest = any ? std::max(reach.highest, box.y1) : box.y1;
  any = true;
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

}  // namespace

std::shared_ptr<ZelFontInk> outline_font_ink(ZelPdfDocument& doc, int font_number, const ZelIndirectObject& font) {
  if (std::shared_ptr<ZelFontInk> ink = program_ink(doc, font_number)) return ink;
  // Viewers draw a simple font whose program is missing, or that they
  // cannot open, with a standard font.
  if (get_name_value(font.dict_text, "/Subtype") == "Type0") return nullptr;
  return standard_font_ink(doc, font_number, font);
}

bool measure_ink_reach(ZelFontInk& ink) {
  bool any = false;
  for (const std::optional<ZelInkBox>& box : ink.by_byte) {
    if (box) extend(ink, *box, any);
  }
  return any;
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
