// Codespace ranges of CMap streams and the number of bytes per character code
// of a font. The content interpreter splits shown strings with them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_types.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

// Ranges of every "N begincodespacerange" section of a CMap, sorted longest
// codes first; empty when there is no usable section. Only the count N bounds
// a section: "endcodespacerange" is never looked at.
CodeSpaceRanges parse_codespace_ranges(std::string_view cmap);
inline CodeSpaceRanges parse_codespace_ranges(const Bytes& cmap) {
  return parse_codespace_ranges(std::string_view(reinterpret_cast<const char*>(cmap.data()), cmap.size()));
}

// The tokens of fonts/cmap_tokens.h without literal strings: in a codespace
// CMap "(" and ")" are bytes of words. Kept as the codespace reader's entry.
std::vector<std::string> tokenize_codespace_cmap(std::string_view text);

// decode_cmap_hex_token of fonts/cmap_tokens.h ("<8 1>" gives 0x81, "<ABC>"
// gives AB C0), under the name the codespace reader uses.
bool decode_codespace_hex(std::string_view token, Bytes& out);

// Codespace ranges of a Type0 font dictionary: its encoding CMap stream, else
// the identity range for the names "Identity-H" and "Identity-V" (given as
// `encoding_name`), else the ranges of a predefined CMap of mixed code
// lengths it names, else its ToUnicode stream; possibly empty.
CodeSpaceRanges type0_codespace_ranges(ZelPdfDocument& doc, std::string_view font_text,
                                       std::string_view encoding_name);

// Bytes per code of a Type0 font: the largest of 2 and the ranges' byte counts.
int type0_code_bytes(const CodeSpaceRanges& ranges);

}  // namespace ZelExtract
