// The structure elements that give a replacement text (/ActualText, /Alt,
// /E) for marked content that lost a glyph. Such an element, and every
// element above it (whose replacement text covers its descendants), would
// give the redacted words back to a reader of the structure tree; the
// update writes them again without those entries.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "pdf/document.h"

namespace ZelExtract {

// Marked content that lost a glyph: by the /StructParents key of the page
// or form whose content holds it, the marked-content identifiers.
using TaintedMarkedContent = std::map<int, std::set<int>>;
// The same by content stream: (page object, form object or 0 for the page's
// own content) to identifiers, for the elements that point at their content
// (an integer /K, or a marked-content reference with /Pg and /Stm).
using TaintedContentByStream = std::map<std::pair<int, int>, std::set<int>>;

// At most this many nodes of the structure tree (parent-tree nodes,
// elements, kids) are read; a larger tree is read that far.
inline constexpr size_t kMaxStructureNodes = size_t{1} << 18;

// Object numbers of the elements found through the catalog's
// /StructTreeRoot (its /ParentTree by key and MCID, and its elements' /K),
// with their ancestors, that hold a replacement text.
std::set<int> elements_with_replacement_text(ZelPdfDocument& doc, const TaintedMarkedContent& by_key,
                                             const TaintedContentByStream& by_stream);

}  // namespace ZelExtract
