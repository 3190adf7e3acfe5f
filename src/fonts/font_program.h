// Glyph programs of PDF fonts read through FreeType: the CID-to-glyph table
// of Type0 fonts, glyph widths from an embedded font program, and a font's
// ascent and descent measured from its embedded program or, failing that,
// from a substitute font file.
//
// Every function opens its own face on the calling thread's FreeType library
// (thread_ft_library) and closes it before returning, unless a
// ZelFontProgramScope on that thread keeps it for the next reader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/font_types.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

// A face open in FreeType together with the bytes FT_New_Memory_Face reads
// in place: the bytes must outlive the face, so both live and die together.
struct ZelGlyphFace {
  std::shared_ptr<const Bytes> program;
  FT_Face face = nullptr;
  ZelGlyphFace() = default;
  ZelGlyphFace(const ZelGlyphFace&) = delete;
  ZelGlyphFace& operator=(const ZelGlyphFace&) = delete;
  ~ZelGlyphFace();
};

// CID to glyph index of a Type0 font. Three states: absent (present false),
// identity (present and identity true, glyphs empty) and table (present,
// glyphs not empty, indexed by CID).
struct CidToGidMap {
  bool present = false;
  bool identity = false;
  std::vector<uint16_t> glyphs;
};

// The /CIDToGIDMap of the font's first descendant: /Identity or a missing
// entry give identity, a stream gives a table of big-endian 16-bit glyph
// indices (a last odd byte ignored); anything else, or a font without a
// descendant, gives absent.
CidToGidMap load_cid_to_gid_map(ZelPdfDocument& doc, const ZelIndirectObject& font);

// Glyph index of a code (0 = none). Type0 fonts go through the map; other
// fonts ask the selected charmap and then every other charmap of the face,
// selecting the first charmap again afterwards.
FT_UInt code_to_glyph_index(FT_Face face, bool type0, const CidToGidMap& map, int32_t code);

// The reading of the widths the font's embedded program gives, shared by
// the fonts of that program under the same inputs and not yet read, or null
// when the font's descriptor names no font file. `to_unicode` (may be null)
// helps find glyphs.
std::shared_ptr<ZelProgramWidths> font_program_widths(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                                      const ToUnicodeMap* to_unicode);

// The widths of a reading, read now if no thread has read them yet: the
// advances of the program's glyphs for the codes of the code-to-Unicode map
// (through the CID-to-glyph map, else their first code point), then for the
// codes 0..255 (simple fonts) or the CID space (Type0 fonts), each code's
// glyph found by code and, failing that, by its first code point. Empty when
// the program does not open.
const GlyphWidthMap& read_program_widths(ZelProgramWidths& reading);

// While one lives on the calling thread, the embedded programs that the
// readers here open stay open (the last few) for the next reader of the same
// program: the fonts of a page often share programs, a page's text may need
// the widths of a program whose metrics its fonts measured, and opening a
// Type1 program parses all of it. They are closed when the scope ends. A scope inside
// another leaves the keeping to the outer one.
class ZelFontProgramScope {
 public:
  ZelFontProgramScope();
  ~ZelFontProgramScope();
  ZelFontProgramScope(const ZelFontProgramScope&) = delete;
  ZelFontProgramScope& operator=(const ZelFontProgramScope&) = delete;

 private:
  bool owner_;  // false inside another scope
};

// Measures ascent and descent (fractions of the font size) from the embedded
// program, or from the first substitute file that opens. True when a face was
// opened; then both are replaced. False leaves them unchanged.
bool font_vertical_metrics_from_program(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                        float& ascent, float& descent);

}  // namespace ZelExtract
