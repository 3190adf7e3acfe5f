// Replacement texts of marked content. A property list's /ActualText (and
// its /Alt and /E) give the text of what the sequence shows; once a glyph
// inside is redacted, that text would give the redacted words back, so the
// rewriter drops those entries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;

// True when the dictionary text has a top-level /ActualText, /Alt or /E
// entry (names compared after #-decoding).
bool holds_replacement_text(std::string_view dict_text);

// The dictionary text without its top-level /ActualText, /Alt and /E
// entries; everything else as written. The text itself when it has none.
std::string drop_replacement_text(std::string_view dict_text);

// The [start, end) ranges of every /ActualText, /Alt and /E entry of every
// dictionary in the text (nested ones included; strings and comments are
// passed over): what blanking them out of an object's text leaves as a
// valid object without them.
std::vector<std::pair<size_t, size_t>> replacement_text_ranges(std::string_view text);

// True when the named property list of the resources (/Properties) holds a
// replacement text.
bool named_property_holds_replacement_text(ZelPdfDocument& doc, std::string_view resources_text,
                                           std::string_view name);

}  // namespace ZelExtract
