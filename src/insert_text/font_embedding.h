// Embedding of the fonts an insertion call used: CFF-flavoured OpenType
// ("OTTO") subset to the used code points, TrueType whole, each written as
// five objects: font program, font descriptor, CID font (with /W), ToUnicode
// CMap and a Type0 font with Identity-H.
//
// Entry points for the insertion driver:
//   embed_font_slot(slot, b, i, k, n, library)   per used slot, in list order;
//       gives the five object texts and the slot's /Font entry
//   write_embedded_font_objects(...)             the five objects alone
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "insert_text/font_slot.h"
#include "pdf/incremental_writer.h"

namespace Zelvarn {

// Old (file) glyph id to new (subset program) glyph id.
using GlyphIdMap = std::unordered_map<uint32_t, uint32_t>;

// The five numbers n .. n + 4 must be valid object numbers; a first number
// outside 1 .. kMaxFirstObjectNumber gives no objects and leaves the slot
// unembedded.
inline constexpr int kMaxFirstObjectNumber = 2147483647 - 4;

struct EmbeddedFontObjects {
  std::string resource_name;            // "/" + BaseFont
  ZelExtract::ObjectTextMap objects;    // n .. n + 4, whole object texts
};

struct EmbeddedFontSlot {
  ZelExtract::ObjectTextMap objects;
  std::string font_entry;  // resource_name + " " + (n + 4) + " 0 R "
};

// Font names in use where a call's fonts are named: the keys of the /Font
// dictionaries the call extends and the names it gave earlier slots (without
// the slash, # escapes decoded).
using FontNameSet = std::unordered_set<std::string>;

// The slot's program (subset for "OTTO" files, through the subset plan so
// the file's glyph ids can be renumbered; the whole file otherwise or when
// subsetting fails), its embedded face and HarfBuzz font, BaseFont name
// (PostScript name or F_ZLV?? + "_" + k, sanitised, behind a six-letter
// subset tag, see base_font_name), and the five objects from n. Sets the
// slot's embedded_data, embedded_face, embedded_hb_font, resource_name and
// type0_object (n + 4). The slot's glyph_text is left keyed by the ids of
// the written program, as its ToUnicode map names them, so that the page
// content (shaped in that program) can tell what each glyph reads back as.
EmbeddedFontSlot embed_font_slot(FontSlot& slot, int b, int i, int k, int n, FT_Library library,
                                 const FontNameSet& names_in_use = FontNameSet());

// The five objects for program `program` with metrics from `face`, named
// `base_font`, with ToUnicode lines from `glyph_text`. Glyph ids recorded in
// `glyph_text` are written through `old_to_new` when given (a subset
// program); ids it does not hold have no glyph in the program and get no line.
EmbeddedFontObjects write_embedded_font_objects(const std::vector<uint8_t>& program, int n, FT_Face face,
                                                const std::string& base_font, const GlyphTextMap& glyph_text,
                                                const GlyphIdMap* old_to_new = nullptr);

// The width /W gives glyph `glyph` of `face`: its advance in thousandths of
// an em, rounded half away from zero (0 without a face). The page content
// places glyphs shown in one TJ by these widths.
int pdf_glyph_width(FT_Face face, uint32_t glyph);

// A name safe inside PDF syntax: every byte outside '!'..'~' and every
// delimiter or escape of names and comments ('/', '<', '>', '[', ']', '(',
// ')', '{', '}', '%', '#') becomes '-'.
std::string sanitize_font_name(const std::string& name);

// The six capital letters of a subset tag, derived from the glyphs the call
// set in the font (the ids glyph_text records), the font's first object
// number n (which differs from call to call on a document that grows) and
// the attempt, 0 first.
std::string subset_tag(const GlyphTextMap& glyph_text, int n, uint32_t attempt);

// tag + "+" + `name` for the first attempt whose result `names_in_use` does
// not hold: no font of the call takes a name a /Font dictionary it joins
// already has, however often a document is given text.
std::string base_font_name(const std::string& name, const GlyphTextMap& glyph_text, int n,
                           const FontNameSet& names_in_use);

// The fixed head of every ToUnicode CMap written here (244 bytes).
extern const char* const kToUnicodeCMapHead;

}  // namespace Zelvarn
