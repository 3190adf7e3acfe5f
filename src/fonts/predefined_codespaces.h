// Codespace ranges of the predefined CMaps whose codes are of mixed lengths
// (Shift-JIS, EUC, GBK, Big Five, HKSCS, CNS EUC, UHC and the UTF-16 CMaps): a Type0 font
// that names one as its /Encoding splits its strings by them, as viewers
// do, whatever ranges its ToUnicode CMap declares.
#pragma once

#include <string_view>

#include "fonts/font_types.h"

namespace ZelExtract {

// The ranges of the predefined CMap `name` (no slash), longest codes first;
// empty for a name that is not one of them, and for the predefined CMaps of
// one code length (Identity-H, H, UniJIS-UCS2-H, ...), whose codes are read
// by their length alone.
CodeSpaceRanges predefined_mixed_codespaces(std::string_view name);

}  // namespace ZelExtract
