/*
 * Chooses which loaded font slot sets inserted text, and splits a script run into font runs.
 * resolve_font_slot walks five tries in turn and stops at the first hit; it reads coverage only
 * through coverage_of, from the context's copies. split_font_runs reads each slot's own table
 * instead. It asks a SlotResolver once for the whole range and once per code point the run font
 * lacks. The two lambda factories build such resolvers from resolve_font_slot.
 */
#include "insert_text/font_choice.h"

#include <algorithm>
#include <string>

#include "insert_text/font_folders.h"
#include "unicode/ucd.h"

namespace Zelvarn {

namespace {

// A code point counts as covered only below kCoverageSize, inside the table and with a nonzero
// byte, so a short or empty table covers nothing past its end.
bool covers(const std::vector<uint8_t>& coverage, uint32_t cp) {
  return cp < kCoverageSize && cp < coverage.size() && coverage[cp] != 0;
}

// The coverage copy of slot k of list [b][i]; an empty table when the copies
// lag behind the slots (then the slot covers nothing).
const std::vector<uint8_t>& coverage_of(const FontResolveContext& context, int b, int i, size_t k) {
  static const std::vector<uint8_t> kNone;
  const auto& copies = context.coverage[b][i];
  return k < copies.size() ? copies[k] : kNone;
}

bool covers_all(const std::vector<uint8_t>& coverage, const std::vector<uint32_t>& code_points) {
  for (uint32_t cp : code_points)
    if (!covers(coverage, cp)) return false;
  return true;
}

// There are three ways to match: equal names, a slot key that contains the request, or a request
// that contains a slot key of at least four characters. For example, the request "serifbold"
// matches the key "serif" by the third rule. An empty key matches nothing.
bool family_matches(const std::string& requested, const std::string& slot_key) {
  if (slot_key.empty()) return false;
  return slot_key == requested || slot_key.find(requested) != std::string::npos ||
         (slot_key.size() >= 4 && requested.find(slot_key) != std::string::npos);
}

// The weights follow the order of family_matches. An empty request adds nothing, so the
// partial-coverage pass then ranks slots by coverage and style alone.
int64_t family_bonus(const std::string& requested, const std::string& slot_key) {
  if (requested.empty()) return 0;
  if (slot_key == requested) return 10000;
  if (slot_key.find(requested) != std::string::npos) return 5000;
  if (slot_key.size() >= 4 && requested.find(slot_key) != std::string::npos) return 2500;
  return 0;
}

// The requested list first, then the other three in the fixed order.
template <typename Visit>
FontSlot* first_in_requested_then_others(int b, int i, Visit visit) {
  if (FontSlot* found = visit(b, i)) return found;
  for (const auto& [lb, li] : kSlotListOrder) {
    if (lb == b && li == i) continue;
    if (FontSlot* found = visit(lb, li)) return found;
  }
  return nullptr;
}

}  // namespace

FontSlot* find_covering_slot(const FontResolveContext& context, int b, int i,
                             const std::vector<uint32_t>& code_points) {
  auto& list = context.slots[b][i];
  for (size_t k = 0; k < list.size(); ++k)
    if (covers_all(coverage_of(context, b, i, k), code_points)) return &list[k];
  return nullptr;
}

FontSlot* resolve_font_slot(const FontResolveContext& context, const TextInsertRequest& request,
                            const std::vector<uint32_t>& code_points) {
  // covers_all of an empty list is true for every slot, so an empty request returns here before
  // any try.
  if (code_points.empty()) return nullptr;
  const int b = request.bold ? 1 : 0;
  const int i = request.italic ? 1 : 0;
  const std::string requested = normalize_font_family(request.font_family);

  // Family and full coverage.
  if (!requested.empty()) {
    FontSlot* found = first_in_requested_then_others(b, i, [&](int lb, int li) -> FontSlot* {
      auto& list = context.slots[lb][li];
      for (size_t k = 0; k < list.size(); ++k)
        if (family_matches(requested, list[k].family_key) && covers_all(coverage_of(context, lb, li, k), code_points))
          return &list[k];
      return nullptr;
    });
    if (found) return found;
  }

  // Full coverage alone.
  if (FontSlot* found = first_in_requested_then_others(
          b, i, [&](int lb, int li) { return find_covering_slot(context, lb, li, code_points); }))
    return found;

  // Best partial coverage, then family, then style; the first wins a tie.
  FontSlot* best = nullptr;
  // Example: a slot covering 3 code points with the exact family and both style bits scores
  // 3,000,000 + 10000 + 200 = 3,010,200, while a slot covering 4 scores at least 4,000,000. One
  // more covered code point therefore outweighs family and style together. The comparison is
  // strict, so a tie keeps the first slot met.
  int64_t best_score = 0;
  for (const auto& [lb, li] : kSlotListOrder) {
    auto& list = context.slots[lb][li];
    for (size_t k = 0; k < list.size(); ++k) {
      const std::vector<uint8_t>& coverage = coverage_of(context, lb, li, k);
      int64_t count = 0;
      for (uint32_t cp : code_points)
        if (covers(coverage, cp)) ++count;
      if (count == 0) continue;
      const int64_t score = count * 1000000 + family_bonus(requested, list[k].family_key) +
                            (lb == b ? 100 : 0) + (li == i ? 100 : 0);
      if (!best || score > best_score) {
        best = &list[k];
        best_score = score;
      }
    }
  }
  if (best) return best;

  // Family alone.
  if (!requested.empty()) {
    FontSlot* found = first_in_requested_then_others(b, i, [&](int lb, int li) -> FontSlot* {
      for (FontSlot& slot : context.slots[lb][li])
        if (family_matches(requested, slot.family_key)) return &slot;
      return nullptr;
    });
    if (found) return found;
  }

  // Any font.
  for (const auto& [lb, li] : kSlotListOrder)
    if (!context.slots[lb][li].empty()) return &context.slots[lb][li].front();
  return nullptr;
}

namespace {

// Blanks never end a run set in the run's font.
bool is_run_blank(uint32_t cp) { return cp == 0x20 || cp == 0x09 || cp == 0x0A || cp == 0x0D; }

bool slot_covers(const FontSlot& slot, uint32_t cp) {
  return cp < kCoverageSize && cp < slot.coverage.size() && slot.coverage[cp] != 0;
}

}  // namespace

std::vector<FontRun> split_font_runs(const std::vector<uint32_t>& code_points, size_t begin, size_t end,
                                     const SlotResolver& resolver, CodePointSlots& chosen_alone) {
  std::vector<FontRun> runs;
  end = std::min(end, code_points.size());
  if (begin >= end) return runs;
  const std::vector<uint32_t> range(code_points.begin() + static_cast<std::ptrdiff_t>(begin),
                                    code_points.begin() + static_cast<std::ptrdiff_t>(end));
  // With the recording resolver, this one call adds every code point of the range to the run
  // font's used_code_points, including those later set in another slot.
  FontSlot* const run_font = resolver ? resolver(range) : nullptr;
  if (!run_font) {
    runs.push_back({begin, end, nullptr});
    return runs;
  }
  // Nulls are memoised too, so a code point the run font lacks costs one resolver call per layout
  // call, however often it repeats.
  auto alone = [&](uint32_t cp) -> FontSlot* {
    const auto known = chosen_alone.find(cp);
    if (known != chosen_alone.end()) return known->second;
    FontSlot* slot = resolver(std::vector<uint32_t>{cp});
    chosen_alone.emplace(cp, slot);
    return slot;
  };
  FontSlot* current = nullptr;
  for (size_t k = begin; k < end; ++k) {
    const uint32_t cp = code_points[k];
    FontSlot* slot = nullptr;
    // Example: the run font covers 'a', 'b' and space but not a code point c, which alone() gives
    // slot X. Then "ab c " makes the runs [a b space] and [c]. The trailing space stays in X if X
    // covers it; otherwise it returns to the run font.
    if (is_run_blank(cp)) {
      slot = current && (current == run_font || slot_covers(*current, cp)) ? current : run_font;
    } else if (current && slot_covers(*current, cp) && ZelExtract::script_of(cp) == ZelExtract::kScriptInherited) {
      slot = current;
    } else if (slot_covers(*run_font, cp)) {
      slot = run_font;
    } else {
      FontSlot* const own = alone(cp);
      // When no font covers it, the code point joins the current run (the run font at the start)
      // and shows a missing glyph there without splitting the run.
      slot = own && slot_covers(*own, cp) ? own : (current ? current : run_font);
    }
    if (!runs.empty() && runs.back().slot == slot) {
      runs.back().end = k + 1;
    } else {
      runs.push_back({k, k + 1, slot});
    }
    current = slot;
  }
  return runs;
}

SlotResolver resolve_slot_lambda(const FontResolveContext& context, const TextInsertRequest& request) {
  return [&context, &request](const std::vector<uint32_t>& code_points) {
    return resolve_font_slot(context, request, code_points);
  };
}

SlotResolver resolve_and_record_slot_lambda(const FontResolveContext& context, const TextInsertRequest& request) {
  return [&context, &request](const std::vector<uint32_t>& code_points) {
    FontSlot* slot = resolve_font_slot(context, request, code_points);
    if (slot) {
      slot->used = true;
      slot->used_code_points.insert(code_points.begin(), code_points.end());
    }
    return slot;
  };
}

}  // namespace Zelvarn
