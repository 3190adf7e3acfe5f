// Reads the decoded bytes of a ToUnicode CMap stream into a ToUnicodeMap.
// The CMap is not run as PostScript: its text is cut into tokens, and the
// usecmap operator and the bfchar, bfrange, cidchar and cidrange sections are
// recognised by their exact token text. A bad entry costs that entry or the
// rest of its section; nothing fails outward.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_types.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

// The map of a ToUnicode CMap (possibly empty). A predefined CMap named by
// usecmap is copied first and the CMap's own entries are laid over it. Input
// whose first 64 bytes hold more than 16 bytes above 0x7F or from 1 to 8 is
// taken for binary data and gives the empty map.
ToUnicodeMap parse_tounicode_cmap(std::string_view cmap);
inline ToUnicodeMap parse_tounicode_cmap(const Bytes& cmap) {
  return parse_tounicode_cmap(
      std::string_view(reinterpret_cast<const char*>(cmap.data()), cmap.size()));
}

// The tokens of fonts/cmap_tokens.h with literal strings (at most
// kMaxCMapLiteralTokenBytes). Kept as the ToUnicode reader's entry.
std::vector<std::string> tokenize_cmap(std::string_view text);

// A hex string (not "<<" or ">>") or a literal string, at least 2 bytes.
bool is_cmap_string_token(std::string_view token);

// The bytes a hex or literal string token denotes; true when at least one
// byte came out. `out` is cleared first.
bool decode_cmap_string(std::string_view token, Bytes& out);

// A hex string read big-endian as a code of at most 0x7FFFFFFF.
bool cmap_hex_to_code(std::string_view token, uint32_t& code);

// A hex or literal string read as UTF-16BE (one byte alone is that byte's
// value); true when at least one code point came out. `out` is cleared first.
bool cmap_hex_to_unicode(std::string_view token, std::vector<int32_t>& out);

}  // namespace ZelExtract
