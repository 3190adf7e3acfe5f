// The fonts of text insertion: one FontSlot per loaded .ttf/.otf file, and
// the process-wide FontCache of four slot lists indexed [bold][italic].
//
// A slot owns the file's bytes, a FreeType face opened on them and a
// HarfBuzz font on that face, its style and family key, a dense coverage
// table of the code points its Unicode charmap maps, and the per-call state
// an insertion call fills (which code points and glyphs it used, and the font
// program it embedded).
//
// Entry points for the insertion driver and page worker:
//   font_cache()                   the process-wide cache and its two mutexes
//   reset_font_slot_call_state()   the per-call reset of one slot
//   reset_font_cache_call_state()  the same for every slot of the cache
//   make_coverage_copies()         the copies that font choice reads
// Folder scanning lives in font_folders.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace Zelvarn {

// Code points 0 .. 0x10FFFF: one coverage byte each.
inline constexpr uint32_t kCoverageSize = 0x110000;

// Glyph id to the code points it stands for, in glyph id order.
using GlyphTextMap = std::map<uint32_t, std::vector<uint32_t>>;

struct FontSlot {
  std::vector<uint8_t> font_data;  // the whole file; `face` reads from this memory
  FT_Face face = nullptr;
  hb_font_t* hb_font = nullptr;    // shapes until an embedded program exists
  std::string resource_name;       // "/" + BaseFont once embedded, else empty
  int32_t type0_object = -1;       // Type0 font object once embedded, else -1
  bool used = false;               // the resolve pass chose this slot for some run
  std::string family_key;          // normalize_font_family of the face's family name
  bool bold = false;
  bool italic = false;
  std::unordered_set<uint32_t> used_code_points;  // the Unicode set a subset keeps
  GlyphTextMap glyph_text;                        // written into the ToUnicode CMap
  std::vector<uint8_t> coverage;                  // kCoverageSize bytes, 1 = mapped
  std::vector<uint8_t> embedded_data;             // subset or whole file, per call
  FT_Face embedded_face = nullptr;
  hb_font_t* embedded_hb_font = nullptr;          // when set, shaping uses it

  FontSlot() = default;
  FontSlot(FontSlot&& other) noexcept;
  FontSlot& operator=(FontSlot&& other) noexcept;
  FontSlot(const FontSlot&) = delete;
  FontSlot& operator=(const FontSlot&) = delete;
  // Releases embedded_hb_font, embedded_face, hb_font, face, in this order:
  // each HarfBuzz font reads tables through the face it was made on.
  ~FontSlot();
};

// [bold][italic]: [0][0] regular, [0][1] italic, [1][0] bold, [1][1] bold italic.
using SlotLists = std::array<std::array<std::vector<FontSlot>, 2>, 2>;
// One coverage copy per slot, in the same places as the slots.
using CoverageLists = std::array<std::array<std::vector<std::vector<uint8_t>>, 2>, 2>;

// The fixed order in which insertion walks the four lists.
inline constexpr std::array<std::array<int, 2>, 4> kSlotListOrder = {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}};

struct FontCache {
  SlotLists slots;
  CoverageLists coverage_copies;
  std::string remembered_folder;  // fonts_dir of the last load that found fonts
  FT_Library library = nullptr;   // every slot face is opened in it
  std::mutex font_cache_mutex;    // held by an insertion call for its whole run
  std::mutex shaping_mutex;       // held around every layout pass and by measuring

  FontCache() = default;
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;
  // Slots go before the library their faces were opened in. The process-wide
  // cache is never destroyed (see font_cache()); this serves caches that
  // tests and tools make for themselves.
  ~FontCache();
};

// The process-wide cache. It lives on the heap for the whole process and is
// never destroyed: HarfBuzz frees its own FreeType library at exit, and slot
// fonts made through hb_ft_font_set_funcs hold faces of that library, so
// destroying the slots during exit could release faces of a freed library.
FontCache& font_cache();

// Empties what one insertion call recorded and embedded: used,
// used_code_points, glyph_text, embedded_data, embedded_hb_font and
// embedded_face. The file, its face and font, the style and the coverage stay.
void reset_font_slot_call_state(FontSlot& slot);
void reset_font_cache_call_state(FontCache& cache);

// Empties the four slot lists and their coverage copies.
void clear_font_slots(FontCache& cache);

// Copy k of list [b][i] becomes slot k's coverage.
void make_coverage_copies(FontCache& cache);

// True when any of the four lists holds a slot.
bool has_font_slots(const SlotLists& slots);

}  // namespace Zelvarn
