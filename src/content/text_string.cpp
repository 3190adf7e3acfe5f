// PDF text strings, UTF-8 conversions and /ActualText of property lists.
#include "content/text_string.h"

#include "fonts/encodings.h"
#include "pdf/pdf_text.h"
#include "unicode/utf8.h"

namespace ZelExtract {

namespace {

bool is_surrogate(int32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

}  // namespace

// A byte-order mark of FE FF reads the rest as big-endian UTF-16 and FF FE as little-endian; a
// mark with fewer than two bytes after it gives no characters.
std::vector<int32_t> decode_text_string(const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> cps;
  const size_t n = bytes.size();
  const bool big_endian = n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  const bool little_endian = n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  if (big_endian || little_endian) {
    if (n < 4) return cps;
    auto unit_at = [&](size_t i) -> int32_t {
      // Builds one 16-bit unit in the byte order the mark chose, so FE FF 00 41 and FF FE 41 00
      // both read 0x0041.
      return big_endian ? (bytes[i] << 8) | bytes[i + 1] : (bytes[i + 1] << 8) | bytes[i];
    };
    cps.reserve((n - 2) / 2);
    size_t i = 2;
    // The loop needs two whole bytes, so an odd trailing byte is ignored.
    while (i + 2 <= n) {
      int32_t unit = unit_at(i);
      i += 2;
      // A high surrogate joins a following low one: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600; when the next unit is not a low surrogate, `i` stays put and that unit is read
      // on its own next time.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 <= n) {
        const int32_t low = unit_at(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      if (unit != 0) cps.push_back(unit);
    }
    return cps;
  }
  // Bytes 0x80..0xFF of strings without a byte-order mark go through
  // WinAnsiEncoding.
  const EncodingMap& table = base_encoding_map("WinAnsiEncoding");
  cps.reserve(n);
  for (uint8_t byte : bytes) {
    if (byte == 0) continue;
    if (byte < 0x80) {
      cps.push_back(byte);
      continue;
    }
    // A byte the WinAnsi table does not map keeps its own value as the code point.
    const auto it = table.find(byte);
    cps.push_back(it != table.end() ? it->second : byte);
  }
  return cps;
}

std::vector<int32_t> utf8_to_codepoints(std::string_view text) {
  std::vector<int32_t> cps;
  cps.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      cps.push_back(lead);
      ++i;
      continue;
    }
    size_t continuation = 0;
    uint32_t value = 0;
    if (!read_utf8_lead(lead, continuation, value)) {
      ++i;
      continue;
    }
    // The last continuation byte would lie at index `i + continuation`; for "A" E2 82 the decoding
    // stops after "A".
    if (i + continuation >= n) break;
    bool valid = true;
    for (size_t k = 1; k <= continuation; ++k) {
      const uint8_t byte = static_cast<uint8_t>(text[i + k]);
      if ((byte & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      value = (value << 6) | (byte & 0x3F);
    }
    // A rejected sequence advances one byte only, so its continuation bytes are tried again as
    // leads and then skipped.
    if (!valid || value == 0 || value > 0x10FFFF || is_surrogate(static_cast<int32_t>(value))) {
      ++i;
      continue;
    }
    cps.push_back(static_cast<int32_t>(value));
    i += continuation + 1;
  }
  return cps;
}

std::string actual_text_to_utf8(const std::vector<int32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  for (int32_t v : cps) append_utf8(out, v);
  return out;
}

bool read_actual_text(std::string_view dict_text, std::string& utf8) {
  utf8.clear();
  const auto* begin = reinterpret_cast<const uint8_t*>(dict_text.data());
  const auto* end = begin + dict_text.size();
  const int size = static_cast<int>(dict_text.size());
  int pos = 0;
  skip_content_space(begin, end, pos);
  // The text must open with "<<" after leading white space, or there is no dictionary to search.
  if (pos + 1 >= size || begin[pos] != '<' || begin[pos + 1] != '<') return false;
  pos += 2;
  while (true) {
    skip_content_space(begin, end, pos);
    if (pos >= size) break;
    if (pos + 1 < size && begin[pos] == '>' && begin[pos + 1] == '>') break;
    ZelContentToken key;
    // A byte no operand starts with is stepped over so the scan can resume on the next token.
    if (!parse_operand(begin, end, pos, key)) {
      if (pos >= size) break;
      ++pos;
      continue;
    }
    if (key.kind != kTokenName) continue;
    ZelContentToken value;
    if (!parse_operand(begin, end, pos, value)) continue;
    // The key is compared after name decoding, and only a string value counts; an /ActualText
    // given any other way is passed over and the search goes on.
    if (decode_pdf_name(key.text) == "ActualText" && value.kind == kTokenString) {
      utf8 = actual_text_to_utf8(decode_text_string(value.bytes));
      break;
    }
  }
  // A found string that is empty, or whose characters all drop, still ends the search, so a later
  // /ActualText is never read.
  return !utf8.empty();
}

std::vector<int32_t> actual_text_of_marked_content(std::span<const ZelContentToken> operands) {
  std::string utf8;
  for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
    if (it->kind != kTokenDictionary || it->dict_text.empty()) continue;
    // The text goes through UTF-8 and back, so the drops and LF replacements of
    // actual_text_to_utf8 carry into the code points returned.
    if (read_actual_text(it->dict_text, utf8)) return utf8_to_codepoints(utf8);
  }
  return {};
}

}  // namespace ZelExtract
