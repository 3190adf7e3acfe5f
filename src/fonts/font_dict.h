// Small readers of font dictionaries shared by the per-page font loaders and
// the form font loader: the /Font dictionary of a resources text, the font
// descriptor, the first descendant of a Type0 font, stream bytes of CMaps,
// and the name helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/document.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

// Bits of a font descriptor's /Flags.
inline constexpr int32_t kFixedPitchFlag = 0x1;
inline constexpr int32_t kSerifFlag = 0x2;
inline constexpr int32_t kItalicFlag = 0x40;
inline constexpr int32_t kForceBoldFlag = 0x40000;

// The /Font dictionary text of a resources dictionary text: the object that
// /Font references, else an inline dictionary after /Font; empty when none.
std::string resources_font_text(ZelPdfDocument& doc, std::string_view resources_text);

// The decoded bytes of the stream of object `number`, or its raw bytes when
// decoding yields nothing; empty when the object has no stream data.
Bytes object_stream_bytes(ZelPdfDocument& doc, int number);
// The same bytes, shared: decoded once per document while they fit the
// document's font stream budget. Never null.
std::shared_ptr<const Bytes> shared_object_stream_bytes(ZelPdfDocument& doc, int number);

// Descriptor text of a font dictionary: the object /FontDescriptor references,
// else an inline descriptor dictionary. `out` is filled only from empty;
// true when it is not empty afterwards. Callers pass an empty `out`.
bool find_font_descriptor(ZelPdfDocument& doc, std::string_view font_text, std::string& out);
void load_font_descriptor(ZelPdfDocument& doc, std::string_view font_text, std::string& out);

// The font's own descriptor, else (Type0 only) that of its first descendant.
// `out` is cleared first.
bool font_descriptor_text(ZelPdfDocument& doc, const ZelIndirectObject& font, std::string& out);

// The first descendant font of a Type0 font. `out` is reset first; true for
// any first descendant number of 1 or more (absent objects included).
bool descendant_font_object(ZelPdfDocument& doc, const ZelIndirectObject& font,
                            ZelIndirectObject& out);

// The font dictionary's /BaseFont name with its #xx escapes decoded
// ("/Times#20New#20Roman" gives "Times New Roman"); subset tag kept.
std::string font_base_name(std::string_view font_text);

// Drops a leading '/' and a subset tag ("ABCDEF+"): a first '+' at index 1
// to 7 of the rest removes it and what precedes it.
std::string normalize_base_font_name(std::string_view name);

// Copy with 'A'..'Z' lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// "Type3" or "type3", after trimming whitespace and one leading '/'.
bool is_type3_subtype(std::string_view text);

}  // namespace ZelExtract
