// The token syntax the two CMap readers share: the codespace reader (which
// needs only hex strings and words) and the ToUnicode reader (which also
// reads literal strings). Both cut the text the same way except for what
// "(" and ")" are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_text.h"

namespace ZelExtract {

// Tokens: "<<", ">>", "[", "]", hex strings with their brackets, and words;
// with `literal_strings`, also literal strings with their parentheses (at
// most kMaxCMapLiteralTokenBytes; a stray ")" is dropped), and words end at
// "(" and ")" (pdf/byte_classes.h names both word ends). C white space,
// comments and a lone ">" are dropped; an unterminated hex string ends the
// list.
std::vector<std::string> tokenize_cmap_text(std::string_view text, bool literal_strings);

// A hex string token: at least "<" and ">", and not "<<" or ">>".
bool is_cmap_hex_token(std::string_view token);

// The bytes of a hex string token: C white space inside is skipped, an odd
// last digit is completed with 0 ("<ABC>" gives AB C0). False for any other
// byte between the brackets, for no digits, or for a token that is not a hex
// string; `out` is empty then.
bool decode_cmap_hex_token(std::string_view token, Bytes& out);

}  // namespace ZelExtract
