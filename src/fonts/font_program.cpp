#include "fonts/font_program.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include FT_OUTLINE_H

#include "fonts/font_dict.h"
#include "fonts/freetype_library.h"
#include "fonts/program_widths.h"
#include "fonts/substitute_fonts.h"
#include "pdf/dict_text.h"
#include "pdf/source_file.h"

namespace ZelExtract {

namespace {

// Advances: unscaled, unhinted, no bitmaps.
constexpr FT_Int32 kWidthLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
// Extents: the same, and the face's transform ignored.
constexpr FT_Int32 kExtentLoadFlags = kWidthLoadFlags | FT_LOAD_IGNORE_TRANSFORM;

// Codes of the CID space that the second width pass of a Type0 font visits.
constexpr size_t kCidSpaceSize = 65536;

// The programs a live ZelFontProgramScope keeps open on this thread.
struct KeptProgram {
  const ZelPdfDocument* doc = nullptr;
  int file_number = 0;
  std::shared_ptr<const Bytes> program;
  FT_Face face = nullptr;
  FT_CharMap initial_charmap = nullptr;  // as FreeType chose it on opening
};
struct KeptPrograms {
  std::vector<KeptProgram> open;  // oldest first
};
thread_local KeptPrograms* kept_programs = nullptr;

// Programs a scope keeps at most; the oldest is closed for a new one.
constexpr size_t kKeptProgramsMost = 8;

void close_kept(KeptProgram& kept) {
  if (kept.face != nullptr) FT_Done_Face(kept.face);
  kept.face = nullptr;
  kept.program.reset();
}

// The object number of the font file the descriptor names: the first of
// /FontFile2, /FontFile, /FontFile3 that gives one; -1 for none.
int font_file_number(std::string_view descriptor_text) {
  if (descriptor_text.empty()) return -1;
  for (std::string_view key : {"/FontFile2", "/FontFile", "/FontFile3"}) {
    const int n = get_ref_value(descriptor_text, key);
    if (n >= 1) return n;
  }
  return -1;
}

// The face of font file `file_number`. A face the scope keeps is handed out
// again with its charmap as opening left it; otherwise the face is opened
// into `out`, or, when a scope lives, kept by the scope (which then closes
// it).
FT_Face embedded_face_of_file(ZelPdfDocument& doc, FT_Library library, int file_number, ZelGlyphFace& out) {
  if (file_number < 1) return nullptr;
  KeptPrograms* kept = kept_programs;
  if (kept != nullptr) {
    for (KeptProgram& held : kept->open) {
      if (held.doc != &doc || held.file_number != file_number) continue;
      if (held.initial_charmap != nullptr) {
        FT_Set_Charmap(held.face, held.initial_charmap);
      } else {
        held.face->charmap = nullptr;
      }
      return held.face;
    }
  }
  out.program = shared_object_stream_bytes(doc, file_number);
  if (out.program->empty()) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, out.program->data(), static_cast<FT_Long>(out.program->size()), 0,
                         &face) != 0) {
    return nullptr;
  }
  if (kept != nullptr) {
    if (kept->open.size() >= kKeptProgramsMost) {
      close_kept(kept->open.front());
      kept->open.erase(kept->open.begin());
    }
    KeptProgram& held = kept->open.emplace_back();
    held.doc = &doc;
    held.file_number = file_number;
    held.program = std::move(out.program);
    held.face = face;
    held.initial_charmap = face->charmap;
    return face;
  }
  out.face = face;
  return face;
}

// The face of the font file that the descriptor names (font_file_number):
// only the first of its font file entries that gives an object number is tried.
FT_Face embedded_face(ZelPdfDocument& doc, FT_Library library, std::string_view descriptor_text, ZelGlyphFace& out) {
  return embedded_face_of_file(doc, library, font_file_number(descriptor_text), out);
}

float units_per_em(FT_Face face) {
  return face->units_per_EM != 0 ? static_cast<float>(face->units_per_EM) : 1000.f;
}

bool glyph_in_face(FT_Face face, FT_UInt glyph) {
  return face->num_glyphs <= 0 || glyph < static_cast<FT_ULong>(face->num_glyphs);
}

// Advance of a glyph in units of font size; false when the glyph has none.
bool glyph_width(FT_Face face, FT_UInt glyph, float em, float& width) {
  if (!glyph_in_face(face, glyph)) return false;
  if (FT_Load_Glyph(face, glyph, kWidthLoadFlags) != 0) return false;
  width = static_cast<float>(face->glyph->metrics.horiAdvance) / em;
  return true;
}

// Glyph of a Unicode code point in the selected charmap; 0 for a code point
// that no charmap can hold.
FT_UInt glyph_of_code_point(FT_Face face, int32_t code_point) {
  if (code_point < 0) return 0;
  return FT_Get_Char_Index(face, static_cast<FT_ULong>(code_point));
}

}  // namespace

ZelGlyphFace::~ZelGlyphFace() {
  if (face != nullptr) FT_Done_Face(face);
}

CidToGidMap load_cid_to_gid_map(ZelPdfDocument& doc, const ZelIndirectObject& font) {
  CidToGidMap map;
  ZelIndirectObject descendant;
  if (!descendant_font_object(doc, font, descendant)) return map;
  const std::string& text = descendant.dict_text;
  const std::string name = get_name_value(text, "/CIDToGIDMap");
  if (name == "Identity") {
    map.present = true;
    map.identity = true;
    return map;
  }
  const int number = get_ref_value(text, "/CIDToGIDMap");
  if (number > 0) {
    const Bytes bytes = object_stream_bytes(doc, number);
    map.glyphs.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      map.glyphs.push_back(static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]));
    map.present = !map.glyphs.empty();
    return map;
  }
  if (name.empty()) {
    map.present = true;
    map.identity = true;
  }
  return map;
}

FT_UInt code_to_glyph_index(FT_Face face, bool type0, const CidToGidMap& map, int32_t code) {
  if (code < 0) return 0;
  if (type0) {
    if (!map.present) return 0;
    if (map.identity) {
      if (face->num_glyphs > 0 && code >= face->num_glyphs) return 0;
      return static_cast<FT_UInt>(code);
    }
    return static_cast<size_t>(code) < map.glyphs.size() ? map.glyphs[static_cast<size_t>(code)] : 0;
  }
  FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
  if (glyph != 0) return glyph;
  FT_CharMap first = face->charmap;
  for (FT_Int i = 0; i < face->num_charmaps && glyph == 0; ++i) {
    FT_CharMap candidate = face->charmaps[i];
    if (!candidate || candidate == face->charmap) continue;
    if (FT_Set_Charmap(face, candidate) != 0) continue;
    glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
  }
  // The callers look code points up in the charmap they selected.
  if (first && face->charmap != first) FT_Set_Charmap(face, first);
  return glyph;
}

namespace {

// The widths the program of `reading` gives under its inputs, into its
// empty map; nothing when the program does not open.
void read_widths_of_program(ZelProgramWidths& reading, FT_Library library) {
  const ZelProgramWidthsInputs& inputs = reading.inputs;
  GlyphWidthMap& widths = reading.widths;
  const bool type0 = inputs.type0;
  const CidToGidMap map{inputs.map_present, inputs.map_identity, inputs.map_glyphs};
  // Code, first code point, 1 (0: the code has no code point), by code.
  const std::vector<std::array<int32_t, 3>>& code_points = inputs.first_code_points;
  ZelGlyphFace open;
  FT_Face face = embedded_face_of_file(*reading.doc, library, reading.file_number, open);
  if (face == nullptr) return;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);  // a face without one keeps its charmap
  const float em = units_per_em(face);

  for (const auto& [code, code_point, has_code_point] : code_points) {
    if (!has_code_point || widths.count(code)) continue;
    FT_UInt glyph = type0 ? code_to_glyph_index(face, true, map, code) : 0;
    if (glyph == 0) glyph = glyph_of_code_point(face, code_point);
    float width = 0.f;
    if (glyph != 0 && glyph_width(face, glyph, em, width)) widths[code] = width;
  }

  size_t code_count = 256;
  if (type0) {
    code_count = kCidSpaceSize;
    if (map.present && !map.identity) code_count = std::min(map.glyphs.size(), kCidSpaceSize);
  }
  // A simple font's code missing from the selected charmap is looked up in
  // each other charmap in turn (code_to_glyph_index), selecting each and the
  // first one again per code. With a charmap selected, the other charmaps'
  // glyphs for the 256 codes are read once instead, in the same order, and
  // the selected charmap stays selected as it does after every lookup.
  FT_CharMap selected = face->charmap;
  bool others_read = false;
  std::vector<std::array<FT_UInt, 256>> others;
  auto simple_glyph = [&](int32_t code) -> FT_UInt {
    if (selected == nullptr || code < 0 || code > 255) return code_to_glyph_index(face, false, map, code);
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (glyph != 0) return glyph;
    if (!others_read) {
      others_read = true;
      for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap candidate = face->charmaps[i];
        if (!candidate || candidate == selected) continue;
        if (FT_Set_Charmap(face, candidate) != 0) continue;
        std::array<FT_UInt, 256>& glyphs = others.emplace_back();
        for (FT_ULong c = 0; c < 256; ++c) glyphs[c] = FT_Get_Char_Index(face, c);
      }
      if (face->charmap != selected) FT_Set_Charmap(face, selected);
    }
    for (const auto& glyphs : others)
      if (glyphs[static_cast<size_t>(code)] != 0) return glyphs[static_cast<size_t>(code)];
    return 0;
  };
  auto visit = [&](int32_t code) {
    if (widths.count(code)) return;
    FT_UInt glyph = type0 ? code_to_glyph_index(face, true, map, code) : simple_glyph(code);
    if (glyph == 0) {
      const auto entry = std::lower_bound(code_points.begin(), code_points.end(), std::array<int32_t, 3>{code, std::numeric_limits<int32_t>::min(), 0});
      if (entry != code_points.end() && (*entry)[0] == code && (*entry)[2] != 0)
        glyph = glyph_of_code_point(face, (*entry)[1]);
    }
    float width = 0.f;
    if (glyph != 0 && glyph_width(face, glyph, em, width)) widths[code] = width;
  };
  // A Type0 font without a map gives no code a glyph by code, and an
  // identity map none at or past the face's glyph count: such codes can
  // only get a width through their Unicode value. They are visited only
  // when the code-to-Unicode map has them, in ascending order, instead of
  // walking the whole CID space.
  size_t by_code = code_count;
  if (type0 && !map.present) by_code = 0;
  if (type0 && map.present && map.identity && face->num_glyphs > 0)
    by_code = std::min(code_count, static_cast<size_t>(face->num_glyphs));
  for (size_t i = 0; i < by_code; ++i) visit(static_cast<int32_t>(i));
  if (by_code < code_count) {
    for (const auto& entry : code_points) {
      const int32_t code = entry[0];
      if (static_cast<size_t>(code) >= by_code && static_cast<size_t>(code) < code_count) visit(code);
    }
  }
}

}  // namespace

std::shared_ptr<ZelProgramWidths> font_program_widths(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                                      const ToUnicodeMap* to_unicode) {
  std::string descriptor;
  if (!find_font_descriptor(doc, font.dict_text, descriptor)) {
    ZelIndirectObject descendant;
    if (descendant_font_object(doc, font, descendant))
      find_font_descriptor(doc, descendant.dict_text, descriptor);
  }
  const int file_number = font_file_number(descriptor);
  if (file_number < 1) return nullptr;
  const bool type0 = get_name_value(font.dict_text, "/Subtype") == "Type0";
  const CidToGidMap map = load_cid_to_gid_map(doc, font);
  // Fonts of one program under the same inputs share one reading.
  return program_widths_reading(doc.program_widths, doc, file_number,
                                program_widths_inputs(type0, map.present, map.identity, map.glyphs, to_unicode));
}

const GlyphWidthMap& read_program_widths(ZelProgramWidths& reading) {
  if (reading.read.load(std::memory_order_acquire)) return reading.widths;
  // Threads that need the same program at once (the first pages of a
  // document share their fonts) wait for the one reading it.
  std::lock_guard<std::mutex> lock(reading.reading);
  if (!reading.read.load(std::memory_order_relaxed)) {
    if (FT_Library library = thread_ft_library()) read_widths_of_program(reading, library);
    reading.read.store(true, std::memory_order_release);
  }
  return reading.widths;
}

bool font_vertical_metrics_from_program(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                        float& ascent, float& descent) {
  FT_Library library = thread_ft_library();
  if (!library) return false;

  ZelGlyphFace open;
  std::string descriptor;
  font_descriptor_text(doc, font, descriptor);
  FT_Face face = embedded_face(doc, library, descriptor, open);
  if (face == nullptr) {
    const std::string base_font =
        normalize_base_font_name(font_base_name(font.dict_text));
    for (const std::string& path : substitute_font_paths(base_font)) {
      // A FIFO under a substitute's name would stop FreeType for good.
      if (!names_regular_file(path)) continue;
      if (FT_New_Face(library, path.c_str(), 0, &open.face) == 0) break;
      open.face = nullptr;
    }
    face = open.face;
  }
  if (face == nullptr) return false;
  const float em = units_per_em(face);

  bool measured = false;
  float highest_top = 0.f;
  float lowest_bottom = 0.f;
  for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph) {
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), kExtentLoadFlags) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    FT_Pos y_min = 0;
    FT_Pos y_max = 0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours != 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&slot->outline, &box);
      y_min = box.yMin;
      y_max = box.yMax;
    } else {
      y_max = slot->metrics.horiBearingY;
      y_min = slot->metrics.horiBearingY - slot->metrics.height;
    }
    const float top = static_cast<float>(y_max) / em;
    const float bottom = static_cast<float>(y_min) / em;
    if (!measured || top > highest_top) highest_top = top;
    if (!measured || bottom < lowest_bottom) lowest_bottom = bottom;
    measured = true;
  }

  float new_ascent = face->ascender != 0 ? std::fabs(static_cast<float>(face->ascender) / em) : 0.8f;
  float new_descent =
      face->descender != 0 ? -std::fabs(static_cast<float>(face->descender) / em) : -0.2f;
  if (measured && FT_IS_SCALABLE(face) && !FT_IS_SFNT(face)) {
    // A Type 1 or bare CFF program states no ascender: FreeType gives the
    // top and bottom of its font bounding box, which covers every glyph the
    // font was made with (1.42 em for Latin Modern) where an embedded subset
    // holds only the glyphs shown. The glyphs themselves decide.
    new_ascent = highest_top;
    new_descent = lowest_bottom;
  } else if (measured) {
    if (highest_top > new_ascent) new_ascent = highest_top;
    if (lowest_bottom < new_descent) new_descent = lowest_bottom;
  }
  ascent = new_ascent;
  descent = new_descent;
  return true;
}

ZelFontProgramScope::ZelFontProgramScope() : owner_(kept_programs == nullptr) {
  if (owner_) kept_programs = new KeptPrograms;
}

ZelFontProgramScope::~ZelFontProgramScope() {
  if (!owner_) return;
  for (KeptProgram& held : kept_programs->open) close_kept(held);
  delete kept_programs;
  kept_programs = nullptr;
}

}  // namespace ZelExtract
