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
#pragma once

#include <cstdint>
#include <functional>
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

}  // namespace Zelvarn
