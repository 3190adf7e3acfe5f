// Built-in code tables of fonts whose codes no Latin encoding describes: the
// TeX math italic (OML) and math symbol (OMS) layouts, and the built-in
// encodings of the Symbol and ZapfDingbats fonts. Each gives a code one
// Unicode code point.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace ZelExtract {

// Code to Unicode code point; a code without an entry gives nothing.
using SymbolCodeTable = std::unordered_map<int32_t, int32_t>;

// Each table is built on its first call (thread-safe) and read-only
// afterwards; every call returns the same table.
const SymbolCodeTable& cmmi_unicode_table();      // 127 entries, codes 0..126
const SymbolCodeTable& cmsy_unicode_table();      // 128 entries, codes 0..127
const SymbolCodeTable& symbol_unicode_table();    // 184 entries, 33..126, 161..239, 241..251
const SymbolCodeTable& dingbats_unicode_table();  // 96 entries, codes 32..127

}  // namespace ZelExtract
