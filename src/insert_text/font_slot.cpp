/*
 * Releases and hands over the FreeType faces and HarfBuzz fonts that a FontSlot owns, and empties
 * or rebuilds the cache's per-call and per-load state. Moves go through take_from, which passes
 * every field to the target and leaves the source with null handles and empty containers, so the
 * source's destructor frees nothing twice. release_embedded frees only the per-call embedded font
 * and face, while release_all also frees the slot's own font and face, each HarfBuzz font before
 * its face. clear_font_slots empties slots and coverage copies together, and make_coverage_copies
 * rebuilds the copies from the current slots.
 */
#include "insert_text/font_slot.h"

#include <utility>

namespace Zelvarn {

namespace {

// Each pointer is nulled after it is freed, so a later reset or destructor on the same slot frees
// nothing twice.
void release_embedded(FontSlot& slot) {
  if (slot.embedded_hb_font) hb_font_destroy(slot.embedded_hb_font);
  slot.embedded_hb_font = nullptr;
  if (slot.embedded_face) FT_Done_Face(slot.embedded_face);
  slot.embedded_face = nullptr;
}

void release_all(FontSlot& slot) {
  release_embedded(slot);
  if (slot.hb_font) hb_font_destroy(slot.hb_font);
  slot.hb_font = nullptr;
  if (slot.face) FT_Done_Face(slot.face);
  slot.face = nullptr;
}

// Moving a vector keeps its heap block, so faces opened on font_data and
// embedded_data stay valid in the moved-to slot.
void take_from(FontSlot& to, FontSlot& from) {
  to.font_data = std::move(from.font_data);
  to.face = std::exchange(from.face, nullptr);
  to.hb_font = std::exchange(from.hb_font, nullptr);
  to.resource_name = std::move(from.resource_name);
  to.type0_object = std::exchange(from.type0_object, -1);
  to.used = std::exchange(from.used, false);
  to.family_key = std::move(from.family_key);
  to.bold = std::exchange(from.bold, false);
  to.italic = std::exchange(from.italic, false);
  to.used_code_points = std::move(from.used_code_points);
  to.glyph_text = std::move(from.glyph_text);
  to.coverage = std::move(from.coverage);
  to.embedded_data = std::move(from.embedded_data);
  to.embedded_face = std::exchange(from.embedded_face, nullptr);
  to.embedded_hb_font = std::exchange(from.embedded_hb_font, nullptr);
  // The standard leaves a moved-from string or vector valid but unspecified, so these clears make
  // the source surely empty.
  from.font_data.clear();
  from.resource_name.clear();
  from.family_key.clear();
  from.used_code_points.clear();
  from.glyph_text.clear();
  from.coverage.clear();
  from.embedded_data.clear();
}

}  // namespace

FontSlot::FontSlot(FontSlot&& other) noexcept { take_from(*this, other); }

FontSlot& FontSlot::operator=(FontSlot&& other) noexcept {
  // On self-move, release_all would free this slot's handles and take_from would then copy back
  // nulls, losing the font.
  if (this != &other) {
    // The old handles are released first, or overwriting the pointers would leak them.
    release_all(*this);
    take_from(*this, other);
  }
  return *this;
}

FontSlot::~FontSlot() { release_all(*this); }

FontCache::~FontCache() {
  clear_font_slots(*this);
  if (library) FT_Done_FreeType(library);
}

FontCache& font_cache() {
  // A function-local static is initialised once, even when several threads make the first call at
  // the same time.
  static FontCache* const cache = new FontCache();
  return *cache;
}

void reset_font_slot_call_state(FontSlot& slot) {
  slot.used = false;
  slot.used_code_points.clear();
  slot.glyph_text.clear();
  // The embedded face is freed before embedded_data is cleared, because that face reads from
  // embedded_data's memory.
  release_embedded(slot);
  slot.embedded_data.clear();
  // clear() alone keeps the capacity, so shrink_to_fit gives back the embedded program's memory
  // between calls.
  slot.embedded_data.shrink_to_fit();
}

void reset_font_cache_call_state(FontCache& cache) {
  for (auto& pair : cache.slots)
    for (auto& list : pair)
      for (FontSlot& slot : list) reset_font_slot_call_state(slot);
}

void clear_font_slots(FontCache& cache) {
  for (int b = 0; b < 2; ++b)
    for (int i = 0; i < 2; ++i) {
      // Clearing the list destroys each slot, and the destructor frees its fonts and faces.
      cache.slots[b][i].clear();
      cache.coverage_copies[b][i].clear();
    }
}

void make_coverage_copies(FontCache& cache) {
  for (int b = 0; b < 2; ++b)
    for (int i = 0; i < 2; ++i) {
      auto& copies = cache.coverage_copies[b][i];
      copies.clear();
      copies.reserve(cache.slots[b][i].size());
      // Each copy is a full kCoverageSize-byte vector, so a list of 3 slots gets 3 copies of
      // 0x110000 bytes each.
      for (const FontSlot& slot : cache.slots[b][i]) copies.push_back(slot.coverage);
    }
}

bool has_font_slots(const SlotLists& slots) {
  for (const auto& pair : slots)
    for (const auto& list : pair)
      if (!list.empty()) return true;
  return false;
}

}  // namespace Zelvarn
