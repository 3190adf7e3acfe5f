// Font choice of text insertion: which loaded slot sets a run of text for a
// request, preferring, in a fixed order of tries, the requested family and
// style covering every code point, then any font covering them all, then the
// best partial coverage, then the family alone, then any font.
//
// Entry points:
//   resolve_font_slot(context, request, code points)   the request's primary slot
//   resolve_slot_lambda(context, request)              resolver for page workers
//   resolve_and_record_slot_lambda(context, request)   resolver for the resolve
//       pass: also marks the slot used and adds the run to its used_code_points
//   split_font_runs(code points, begin, end, resolver, chosen_alone)
//       the font runs of one script run during layout
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "insert_text/font_slot.h"
#include "insert_text/insert_requests.h"

namespace Zelvarn {

// What the resolver reads: coverage only from the copies, never from a
// slot's own table; slots to return (and, when recording, to mark).
struct FontResolveContext {
  const CoverageLists& coverage;
  SlotLists& slots;
};

// The resolver callable layout takes: a run's code points to a slot, or null.
using SlotResolver = std::function<FontSlot*(const std::vector<uint32_t>&)>;

// The first slot of list [b][i] that covers every code point, or null.
FontSlot* find_covering_slot(const FontResolveContext& context, int b, int i,
                             const std::vector<uint32_t>& code_points);

// The chosen slot for `code_points`; null only for an empty sequence or when
// no font is loaded at all.
FontSlot* resolve_font_slot(const FontResolveContext& context, const TextInsertRequest& request,
                            const std::vector<uint32_t>& code_points);

// Both callables keep references to `context` and `request`, which must
// outlive every call of the returned resolver.
SlotResolver resolve_slot_lambda(const FontResolveContext& context, const TextInsertRequest& request);
SlotResolver resolve_and_record_slot_lambda(const FontResolveContext& context, const TextInsertRequest& request);

// Code points [begin, end) of a layout call's text, set in one slot (null
// when the resolver gave none).
struct FontRun {
  size_t begin = 0;
  size_t end = 0;
  FontSlot* slot = nullptr;
};

// What the resolver gave each code point asked about on its own during one
// layout call (null included), so that each is resolved once however often
// it occurs.
using CodePointSlots = std::unordered_map<uint32_t, FontSlot*>;

// The font runs of code points [begin, end) of `code_points` (one script
// run), in order, covering the range without gaps. The resolver chooses the
// run's font once, for the whole range. A code point that font lacks is
// resolved on its own (through `chosen_alone`) and set in the font that gives
// it, when that font covers it; only a code point no loaded font covers is
// left to show a missing glyph, in the run it follows. Blanks (space, tab,
// line feed, carriage return) stay in the run they follow when its font is
// the run's font or covers them, and a combining mark stays with its base's
// font when that covers it. Neighbours in the same slot make one run.
// Coverage is read from each slot's own table. Costs one resolver call with
// the range, at most one per distinct code point the run's font lacks, and
// a table read per code point.
std::vector<FontRun> split_font_runs(const std::vector<uint32_t>& code_points, size_t begin, size_t end,
                                     const SlotResolver& resolver, CodePointSlots& chosen_alone);

}  // namespace Zelvarn
