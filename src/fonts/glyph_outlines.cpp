/*
 * Reads the outlines of a font's glyphs from its embedded program through FreeType.
 * glyph_program_of_font finds the program's object and fills a ZelGlyphMapping, open_glyph_face
 * loads those bytes as a face at 64 pixels to the em, and glyph_of_code turns each code into a
 * glyph index with that mapping. glyph_outline then loads the glyph unhinted and walks its
 * contours through four callbacks that share one Decomposed state. read_glyph_outlines runs these
 * steps in that order.
 */
#include "fonts/glyph_outlines.h"

#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "fonts/encodings.h"
#include "fonts/font_dict.h"
#include "fonts/font_program.h"
#include "fonts/freetype_library.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

// 26.6 units at 64 pixels to the em: 64 x 64 to the em.
constexpr float kUnitsPerEm = 64.f * 64.f;

// The object number of the descriptor's font program: /FontFile2, /FontFile
// or /FontFile3, the first that gives one.
int font_file_of(std::string_view descriptor) {
  // Keys are tried in this order; a result below 1 is no object number, so the next key is tried,
  // and 0 means none.
  for (std::string_view key : {"/FontFile2", "/FontFile", "/FontFile3"}) {
    const int number = get_ref_value(descriptor, key);
    if (number >= 1) return number;
  }
  return 0;
}

struct Decomposed {
  ZelGlyphOutline* out = nullptr;
  // Every callback updates it, since conic_to needs the curve's start to place the cubic's
  // controls.
  FT_Vector last{};
  bool open = false;
};

void add_point(ZelGlyphOutline& out, const FT_Vector& p) {
  // Example: an x of 2048 in 26.6 units at 64 pixels to the em is 2048 / 4096 = 0.5 of the font
  // size.
  out.points.push_back(static_cast<float>(p.x) / kUnitsPerEm);
  out.points.push_back(static_cast<float>(p.y) / kUnitsPerEm);
}

int move_to(const FT_Vector* to, void* user) {
  auto& d = *static_cast<Decomposed*>(user);
  d.out->ops.push_back(ZelGlyphOutline::kMove);
  add_point(*d.out, *to);
  d.last = *to;
  d.open = true;
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  auto& d = *static_cast<Decomposed*>(user);
  d.out->ops.push_back(ZelGlyphOutline::kLine);
  add_point(*d.out, *to);
  d.last = *to;
  return 0;
}

// A quadratic curve is the cubic with control points two thirds of the way
// from its ends to its control point, taken in whole 26.6 units as
// renderers take them (the division truncates).
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& d = *static_cast<Decomposed*>(user);
  ZelGlyphOutline& out = *d.out;
  out.ops.push_back(ZelGlyphOutline::kCubic);
  // Example: from (0,0) with control (300,0) to (300,300) the controls are (200,0) and (300,100);
  // a span of 100 gives 200 / 3 = 66, not 66.67.
  const FT_Pos points[6] = {d.last.x + (control->x - d.last.x) * 2 / 3, d.last.y + (control->y - d.last.y) * 2 / 3,
                            control->x + (to->x - control->x) / 3,        control->y + (to->y - control->y) / 3,
                            to->x,                                         to->y};
  for (FT_Pos v : points) out.points.push_back(static_cast<float>(v) / kUnitsPerEm);
  d.last = *to;
  return 0;
}

int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto& d = *static_cast<Decomposed*>(user);
  d.out->ops.push_back(ZelGlyphOutline::kCubic);
  add_point(*d.out, *c1);
  add_point(*d.out, *c2);
  add_point(*d.out, *to);
  d.last = *to;
  return 0;
}

bool glyph_outline(FT_Face face, FT_UInt glyph, ZelGlyphOutline& out) {
  // Reset first, so a glyph without contours yields empty ops and points.
  out = ZelGlyphOutline{};
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return false;
  // An empty glyph (format none) succeeds with no contours; a bitmap or any other format fails.
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return face->glyph->format == FT_GLYPH_FORMAT_NONE;
  // Value-initialised, so shift and delta stay 0 and FreeType passes coordinates unchanged in 26.6
  // units.
  FT_Outline_Funcs funcs{};
  funcs.move_to = move_to;
  funcs.line_to = line_to;
  funcs.conic_to = conic_to;
  funcs.cubic_to = cubic_to;
  Decomposed d;
  d.out = &out;
  // These callbacks all return 0, so a failure here comes from FreeType itself.
  return FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) == 0;
}

// The glyph of a simple font's code: through the code's Unicode value in the
// face's Unicode charmap (which FreeType builds from glyph names for Type 1
// programs), then through the code in the face's own charmaps, a symbolic
// TrueType charmap at 0xF000 + code included.
FT_UInt simple_glyph(FT_Face face, const ToUnicodeMap* to_unicode, uint32_t code) {
  FT_UInt glyph = 0;
  // Only codes up to 0xFFFF are looked up; the first Unicode value must be above 0 and the face
  // must have a Unicode charmap.
  if (to_unicode != nullptr && code <= 0xFFFF) {
    const auto found = to_unicode->find(static_cast<int32_t>(code));
    if (found != to_unicode->end() && !found->second.empty() && found->second.front() > 0 &&
        FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
      glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(found->second.front()));
    }
  }
  if (glyph == 0) glyph = code_to_glyph_index(face, false, CidToGidMap{}, static_cast<int32_t>(code));
  // Only single-byte codes try the symbolic range: code 0x41 is looked up as 0xF041.
  if (glyph == 0 && code < 0x100) glyph = code_to_glyph_index(face, false, CidToGidMap{}, 0xF000 + static_cast<int32_t>(code));
  return glyph;
}

}  // namespace

int glyph_program_of_font(ZelPdfDocument& doc, int font_number, ZelGlyphMapping& mapping) {
  if (font_number < 1) return 0;
  const ZelIndirectObject font = doc.get_object(font_number);
  const std::string subtype = get_name_value(font.dict_text, "/Subtype");
  if (is_type3_subtype(subtype)) return 0;
  // Set before the encoding check, so it stays set even when 0 is returned.
  mapping.type0 = subtype == "Type0";
  if (mapping.type0) {
    const std::string encoding = get_name_value(font.dict_text, "/Encoding");
    // Only Identity encodings, where the code is the CID itself, are mapped; any other encoding
    // gives 0.
    if (encoding != "Identity-H" && encoding != "Identity-V") return 0;
  }
  std::string descriptor;
  // A font without a descriptor, such as a standard font, has no embedded program here.
  if (!font_descriptor_text(doc, font, descriptor)) return 0;
  const int file = font_file_of(descriptor);
  if (file < 1) return 0;
  if (mapping.type0) {
    mapping.map = load_cid_to_gid_map(doc, font);
  } else {
    mapping.record = doc.font_record(font_number, kFontToUnicode);
    // Simple fonts keep their ToUnicode record and the /Differences glyph names, which
    // glyph_of_code tries first.
    differences_glyph_names(own_dict_value(doc, font.dict_text, "/Encoding"), mapping.names);
  }
  return file;
}

bool open_glyph_face(ZelPdfDocument& doc, int file_number, FT_Library library, ZelGlyphFace& out) {
  if (file_number < 1 || library == nullptr) return false;
  out.program = shared_object_stream_bytes(doc, file_number);
  // An empty stream fails before FreeType sees it; the face reads from out.program, which must
  // outlive it.
  if (out.program->empty() ||
      FT_New_Memory_Face(library, out.program->data(), static_cast<FT_Long>(out.program->size()), 0, &out.face) != 0) {
    out.face = nullptr;
    return false;
  }
  // Width 0 takes the height, so 64 pixels to the em: in 26.6 units the 4096 that kUnitsPerEm
  // divides by.
  return FT_Set_Pixel_Sizes(out.face, 0, 64) == 0;
}

FT_UInt glyph_of_code(FT_Face face, const ZelGlyphMapping& mapping, uint32_t code) {
  // Renderers draw a simple font's code by the glyph name its encoding
  // gives, where the program names its glyphs.
  if (!mapping.type0 && code < mapping.names.size() && !mapping.names[code].empty() && FT_HAS_GLYPH_NAMES(face)) {
    const FT_UInt named = FT_Get_Name_Index(face, mapping.names[code].c_str());
    // A name index counts only when nonzero and, when the face states its glyph count, inside it.
    if (named != 0 && (face->num_glyphs <= 0 || named < static_cast<FT_ULong>(face->num_glyphs))) return named;
  }
  const FT_UInt glyph = mapping.type0 ? code_to_glyph_index(face, true, mapping.map, static_cast<int32_t>(code))
                                      : simple_glyph(face, mapping.record ? mapping.record->tounicode.get() : nullptr,
                                                     code);
  // An index past the face's glyphs falls back to glyph 0.
  if (face->num_glyphs > 0 && glyph >= static_cast<FT_ULong>(face->num_glyphs)) return 0;
  return glyph;
}

bool read_glyph_outlines(ZelPdfDocument& doc, int font_number, const std::vector<uint32_t>& codes,
                         std::vector<ZelGlyphOutline>& outlines) {
  ZelGlyphMapping mapping;
  ZelGlyphFace open;
  // A 0 from glyph_program_of_font fails open_glyph_face's first check, so a font without a
  // mappable program returns false here.
  if (!open_glyph_face(doc, glyph_program_of_font(doc, font_number, mapping), thread_ft_library(), open)) return false;
  // Filled locally so outlines changes only when every code succeeds.
  std::vector<ZelGlyphOutline> read(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    // One glyph that fails to load or decompose fails the whole call.
    if (!glyph_outline(open.face, glyph_of_code(open.face, mapping, codes[i]), read[i])) return false;
  }
  outlines = std::move(read);
  return true;
}

}  // namespace ZelExtract
