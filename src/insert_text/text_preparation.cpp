#include "insert_text/text_preparation.h"

#include <algorithm>

#include "unicode/utf8.h"

namespace Zelvarn {

std::vector<uint32_t> decode_utf8_lenient(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t follow = 0;
    uint32_t cp = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (!ZelExtract::read_utf8_lead(lead, follow, cp)) {
      ++i;  // a stray continuation byte or 0xF8..0xFF
      continue;
    }
    if (text.size() - i - 1 < follow) break;
    for (size_t k = 1; k <= follow; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += follow + 1;
  }
  return out;
}

void fold_typographic_punctuation(std::vector<uint32_t>& code_points) {
  std::vector<uint32_t> out;
  out.reserve(code_points.size());
  for (uint32_t cp : code_points) {
    if (cp >= 0xFF10 && cp <= 0xFF19) out.push_back(cp - 0xFEE0);
    else if (cp == 0x201C || cp == 0x201D) out.push_back('"');
    else if (cp == 0x2018 || cp == 0x2019) out.push_back('\'');
    else if (cp == 0x2013 || cp == 0x2014) out.push_back('-');
    else if (cp == 0xFF1A) out.push_back(':');
    else if (cp == 0xFF08) out.push_back('(');
    else if (cp == 0xFF09) out.push_back(')');
    else if (cp == 0x2026) out.insert(out.end(), 3, '.');
    else out.push_back(cp);
  }
  code_points.swap(out);
}

std::string encode_utf8(const std::vector<uint32_t>& code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (uint32_t cp : code_points) {
    if (cp < 0x110000) ZelExtract::encode_utf8(out, cp);
  }
  return out;
}

namespace {

// A control character (C0, DEL, C1) has no glyph: a font that maps one, or
// the font chosen for it, draws something that readers give back as other
// text, or as the control character. Only the line feed (a line break), the
// tab (a blank, as a space is) and the carriage return (dropped with the
// text's line ends) keep a meaning.
bool draws_nothing(uint32_t cp) {
  if (cp == '\t' || cp == '\n' || cp == '\r') return false;
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

PreparedText prepare_request_text(std::string_view request_text) {
  PreparedText prepared;
  prepared.code_points = decode_utf8_lenient(request_text);
  fold_typographic_punctuation(prepared.code_points);
  std::erase_if(prepared.code_points, draws_nothing);
  prepared.text = encode_utf8(prepared.code_points);
  prepared.text.erase(std::remove(prepared.text.begin(), prepared.text.end(), '\r'), prepared.text.end());
  return prepared;
}

}  // namespace Zelvarn
