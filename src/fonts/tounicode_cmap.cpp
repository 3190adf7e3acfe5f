/*
 * Turns the text of a ToUnicode CMap into a ToUnicodeMap. The text is cut into tokens once. A
 * builtin parent, named by the token before usecmap, is copied in first. A single forward walk
 * then finds each bfchar, cidchar, bfrange and cidrange section and hands it to SectionWalk, which
 * writes entries straight into the shared map, so later entries overwrite earlier ones and the
 * parent's. Each section is bounded by four times its declared count. The string helpers decode
 * hex and literal tokens into bytes, and those bytes into a code or into UTF-16BE code points.
 */
#include "fonts/tounicode_cmap.h"

#include <cstddef>
#include <cstdint>

#include "fonts/builtin_cmaps.h"
#include "fonts/cmap_tokens.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

namespace {

// looks_binary inspects at most this many leading bytes, and the input counts as binary when more
// than text_test_limit of them are suspect.
constexpr size_t text_test_span = 64;
constexpr int text_test_limit = 16;
// read_ranges rejects range ends above this value, so one range never spans more than 65536 codes.
constexpr uint32_t max_range_code = 0xFFFF;
// For a single code point destination, store_string_range skips any result past this value, which
// is the largest Unicode code point.
constexpr int64_t max_code_point = 0x10FFFF;

// A decimal word read whole by parse_int (sign allowed).
bool read_integer(std::string_view t, int& value) {
  // An empty word is refused before parse_int sees it.
  if (t.empty()) return false;
  const char* end = nullptr;
  const int v = parse_int(t.data(), t.data() + t.size(), &end);
  // An end pointer left at the start means no digits were read, and one short of the token's end
  // means trailing text, so "12a" fails.
  if (end == t.data() || end != t.data() + t.size()) return false;
  value = v;
  return true;
}

// Clears `out` and returns false in one step, so a failed UTF-16 decode never leaves partial code
// points behind.
bool no_code_points(std::vector<int32_t>& out) {
  out.clear();
  return false;
}

// Counts bytes above 0x7F or in 1..8 among the first 64 bytes; 17 such bytes give true and 16 give
// false, and zero bytes and other control bytes are not counted.
bool looks_binary(std::string_view data) {
  const size_t span = data.size() < text_test_span ? data.size() : text_test_span;
  int counted = 0;
  for (size_t i = 0; i < span; ++i) {
    const auto b = static_cast<uint8_t>(data[i]);
    if (b > 0x7F || (b >= 1 && b <= 8)) ++counted;
  }
  return counted > text_test_limit;
}

// Stores value + offset as a one-code-point entry when the sum is a signed
// 32-bit number; the sum is formed in 64 bits so it never wraps.
void store_offset_value(ToUnicodeMap& map, uint32_t code, int64_t value, int64_t offset) {
  const int64_t v = value + offset;
  if (v < INT32_MIN || v > INT32_MAX) return;
  map[static_cast<int32_t>(code)] = {static_cast<int32_t>(v)};
}

// Walks one section. It holds the tokens of the whole CMap, the keyword ending this section, the
// bound on entries read, and the map shared with parse_tounicode_cmap. Each read method starts
// just after the begin keyword and returns the index where the outer loop resumes.
struct SectionWalk {
  const std::vector<std::string>& tokens;
  std::string_view end_keyword;
  size_t limit;
  ToUnicodeMap& map;

  // True past the last token or on this section's end keyword.
  bool at_end(size_t i) const { return i >= tokens.size() || tokens[i] == end_keyword; }

  // Used when an entry cannot be read: the rest of the section is abandoned, and the outer loop
  // then steps over the end keyword as an unknown token.
  size_t skip_to_end_keyword(size_t i) const {
    while (i < tokens.size() && tokens[i] != end_keyword) ++i;
    return i;
  }

  // Moves to the next hex-string token or the end keyword.
  size_t next_code_token(size_t i) const {
    while (i < tokens.size() && tokens[i] != end_keyword && !is_cmap_hex_token(tokens[i])) ++i;
    return i;
  }

  // bfchar / cidchar; returns the token at which the section stopped.
  size_t read_chars(size_t i, bool cid) {
    // Reused for every entry, because cmap_hex_to_unicode clears it each time.
    std::vector<int32_t> code_points;
    // Each pass reads one source code and its destination; if the limit runs out, the walk returns
    // mid-section and the outer loop skips the leftover tokens as unknown.
    for (size_t entries = 0; entries < limit; ++entries) {
      if (at_end(i)) return i;
      i = next_code_token(i);
      // With fewer than two tokens left no destination can follow, so a lone <01> at the very end
      // stops the section.
      if (tokens.size() - i < 2 || tokens[i] == end_keyword) return i;
      uint32_t code = 0;
      // The token is already a hex string, but a value past 0x7FFFFFFF or an empty decode still
      // abandons the rest of the section.
      if (!cmap_hex_to_code(tokens[i], code)) return skip_to_end_keyword(i);
      const std::string& dest = tokens[i + 1];
      if (cid) {
        int v = 0;
        // cidchar destinations are decimal CIDs stored as one-element entries; a destination that
        // is not an integer drops only this entry.
        if (read_integer(dest, v)) map[static_cast<int32_t>(code)] = {v};
      } else if (is_cmap_string_token(dest) && cmap_hex_to_unicode(dest, code_points)) {
        map[static_cast<int32_t>(code)] = code_points;
      }
      // Both tokens are stepped over whether or not an entry was stored, so a bad destination
      // costs only its own entry.
      i += 2;
    }
    return i;
  }

  // bfrange / cidrange; returns the token at which the section stopped.
  size_t read_ranges(size_t i, bool cid) {
    std::vector<int32_t> code_points;
    for (size_t entries = 0; entries < limit; ++entries) {
      if (at_end(i)) return i;
      i = next_code_token(i);
      // As in read_chars, a missing destination or the end keyword stops the section here.
      if (tokens.size() - i < 2 || tokens[i] == end_keyword) return i;
      uint32_t lo = 0;
      uint32_t hi = 0;
      // Both ends must be hex codes no larger than 0xFFFF with lo <= hi; <0020> <001F>, for
      // example, abandons the section.
      if (!cmap_hex_to_code(tokens[i], lo) || !cmap_hex_to_code(tokens[i + 1], hi) ||
          lo > max_range_code || hi > max_range_code || lo > hi) {
        return skip_to_end_keyword(i);
      }
      // The destination must follow the two codes.
      if (i + 2 >= tokens.size()) return skip_to_end_keyword(i);
      const std::string& dest = tokens[i + 2];
      if (cid) {
        int v = 0;
        if (!read_integer(dest, v)) return skip_to_end_keyword(i);
        // Each code c in lo..hi maps to v + (c - lo); for example <0010> <0012> 100 gives
        // 0x10→100, 0x11→101 and 0x12→102.
        for (uint32_t c = lo; c <= hi; ++c) store_offset_value(map, c, v, c - lo);
      } else if (dest == "[") {
        // An array destination uses up its own tokens, and read_range_array returns the index past
        // ']', so the step of three below is skipped.
        i = read_range_array(i + 3, lo, hi);
        continue;
      } else if (is_cmap_string_token(dest)) {
        if (cmap_hex_to_unicode(dest, code_points)) store_string_range(lo, hi, code_points);
      } else {
        // Any other destination, such as a bare name, abandons the section.
        return skip_to_end_keyword(i);
      }
      i += 3;
    }
    return i;
  }

  // The elements of "[ ... ]" take the codes lo, lo + 1, ...; returns the
  // token after the closing bracket.
  size_t read_range_array(size_t i, uint32_t lo, uint32_t hi) {
    std::vector<int32_t> code_points;
    uint32_t code = lo;
    // Stops at ']' or at the section's end keyword; elements that are not strings are stepped over
    // without taking a code.
    while (i < tokens.size() && tokens[i] != "]" && tokens[i] != end_keyword) {
      if (is_cmap_string_token(tokens[i])) {
        // Elements past hi are read but not stored, and an element that fails to decode still uses
        // up its code.
        if (code <= hi && cmap_hex_to_unicode(tokens[i], code_points)) {
          map[static_cast<int32_t>(code)] = code_points;
        }
        if (code <= hi) ++code;  // past hi the code has no further use
      }
      ++i;
    }
    // Without a closing ']', the index stays on the end keyword, so read_ranges sees the section
    // end on its next pass.
    if (i < tokens.size() && tokens[i] == "]") ++i;
    return i;
  }

  // Handles a bfrange whose destination is a string: the destination's last code point counts up
  // with the code.
  void store_string_range(uint32_t lo, uint32_t hi, const std::vector<int32_t>& code_points) {
    // With one code point, code c maps to that point plus (c - lo); for example <0041> <0043>
    // <0061> gives 0x61, 0x62 and 0x63.
    if (code_points.size() == 1) {
      for (uint32_t c = lo; c <= hi; ++c) {
        const int64_t v = int64_t{code_points[0]} + (c - lo);
        if (v > max_code_point) continue;
        store_offset_value(map, c, code_points[0], c - lo);
      }
      return;
    }
    // Several code points: only the last one counts up.
    std::vector<int32_t> values = code_points;
    const int64_t last = code_points.back();
    for (uint32_t c = lo; c <= hi; ++c) {
      const int64_t v = last + (c - lo);
      // Only the int32 range is checked on this path.
      if (v < INT32_MIN || v > INT32_MAX) continue;
      values.back() = static_cast<int32_t>(v);
      map[static_cast<int32_t>(c)] = values;
    }
  }
};

}  // namespace

std::vector<std::string> tokenize_cmap(std::string_view text) { return tokenize_cmap_text(text, true); }

// Hex tokens are recognised by is_cmap_hex_token; any other token must begin with '(' and end with
// ')'.
bool is_cmap_string_token(std::string_view token) {
  if (token.size() < 2) return false;
  if (is_cmap_hex_token(token)) return true;
  return token.front() == '(' && token.back() == ')';
}

bool decode_cmap_string(std::string_view token, Bytes& out) {
  out.clear();
  // Tokens longer than kMaxCMapStringTokenBytes are refused before any decoding.
  if (token.size() < 2 || token.size() > kMaxCMapStringTokenBytes) return false;
  const std::string_view inner = token.substr(1, token.size() - 2);
  // decode_cmap_hex_token decodes hex tokens, and the escape handling below applies only to
  // literal strings.
  if (is_cmap_hex_token(token)) return decode_cmap_hex_token(token, out);
  if (token.front() != '(' || token.back() != ')') return false;
  for (size_t k = 0; k < inner.size(); ++k) {
    const char c = inner[k];
    if (c != '\\' || k + 1 >= inner.size()) {  // a backslash before ')' stays as it is
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    // The escapes n, r, t, b and f give control bytes, and one to three octal digits give a byte;
    // any other character, including '(', ')' and a backslash, stands for itself.
    const char e = inner[++k];
    switch (e) {
      case 'n': out.push_back(0x0A); break;
      case 'r': out.push_back(0x0D); break;
      case 't': out.push_back(0x09); break;
      case 'b': out.push_back(0x08); break;
      case 'f': out.push_back(0x0C); break;
      default:
        // For example \101 reads three digits, giving 1*64 + 0*8 + 1 = 65; \777 gives 511, which
        // is kept as its low byte 0xFF.
        if (e >= '0' && e <= '7') {
          unsigned value = static_cast<unsigned>(e - '0');
          for (int more = 0; more < 2 && k + 1 < inner.size() && inner[k + 1] >= '0' &&
                             inner[k + 1] <= '7';
               ++more) {
            value = value * 8 + static_cast<unsigned>(inner[++k] - '0');
          }
          out.push_back(static_cast<uint8_t>(value & 0xFF));
        } else {
          out.push_back(static_cast<uint8_t>(e));
        }
    }
  }
  // An empty literal such as () counts as failure.
  return !out.empty();
}

bool cmap_hex_to_code(std::string_view token, uint32_t& code) {
  // Only hex tokens give codes; literal strings are refused here.
  if (token.size() < 2 || token.front() != '<' || token.back() != '>') return false;
  Bytes bytes;
  if (!decode_cmap_string(token, bytes)) return false;
  uint64_t value = 0;
  for (uint8_t b : bytes) {
    // Bytes build up big-endian, so <0102> gives 0x0102; the check after each byte refuses
    // anything past 0x7FFFFFFF before the 64-bit total could overflow.
    value = (value << 8) | b;
    if (value > 0x7FFFFFFF) return false;
  }
  code = static_cast<uint32_t>(value);
  return true;
}

bool cmap_hex_to_unicode(std::string_view token, std::vector<int32_t>& out) {
  out.clear();
  Bytes bytes;
  if (!decode_cmap_string(token, bytes)) return false;
  // A single byte is its own value, so <41> gives U+0041.
  if (bytes.size() == 1) {
    out.push_back(bytes[0]);
    return true;
  }
  // An odd count of three or more gets a leading zero byte so the bytes pair into 16-bit units;
  // <414243> becomes 00 41 42 43, which is U+0041 then U+4243.
  if (bytes.size() % 2 != 0) bytes.insert(bytes.begin(), 0);
  // <0000> on its own maps to U+0000, while a zero unit inside a longer string fails the whole
  // string below.
  if (bytes.size() == 2 && bytes[0] == 0 && bytes[1] == 0) {
    out.push_back(0);
    return true;
  }
  for (size_t k = 0; k < bytes.size(); k += 2) {
    const int32_t unit = (bytes[k] << 8) | bytes[k + 1];
    // A high surrogate needs a low surrogate next; D83D DE00 gives 0x10000 + 0x3D*0x400 + 0x200 =
    // 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (k + 3 >= bytes.size()) return no_code_points(out);
      const int32_t low = (bytes[k + 2] << 8) | bytes[k + 3];
      if (low < 0xDC00 || low > 0xDFFF) return no_code_points(out);
      out.push_back(0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
      k += 2;
    } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit == 0) {
      // A lone low surrogate, or a zero unit, fails the whole token.
      return no_code_points(out);
    } else {
      out.push_back(unit);
    }
  }
  return !out.empty();
}

ToUnicodeMap parse_tounicode_cmap(std::string_view cmap) {
  ToUnicodeMap map;
  // Input that looks binary gives the empty map without being split into tokens.
  if (looks_binary(cmap)) return map;
  const std::vector<std::string> tokens = tokenize_cmap(cmap);

  // The parent named by usecmap comes first, whatever its place in the text;
  // a later usecmap with a known name replaces an earlier one.
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i] != "usecmap") continue;
    // The name is the token before usecmap with its slash removed; an unknown name gives an empty
    // parent and leaves the map as it was.
    std::string_view name = tokens[i - 1];
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name.empty()) continue;
    const ToUnicodeMap& parent = builtin_cmap_to_unicode(name);
    if (!parent.empty()) map = parent;
  }

  size_t i = 0;
  while (i < tokens.size()) {
    const std::string& t = tokens[i];
    // Codespace ranges add nothing to the map, so their contents are stepped over up to and past
    // the end keyword.
    if (t == "begincodespacerange") {
      while (i < tokens.size() && tokens[i] != "endcodespacerange") ++i;
      if (i < tokens.size()) ++i;
      continue;
    }
    const bool bfchar = t == "beginbfchar";
    const bool cidchar = t == "begincidchar";
    const bool bfrange = t == "beginbfrange";
    const bool cidrange = t == "begincidrange";
    if (!bfchar && !cidchar && !bfrange && !cidrange) {
      ++i;
      continue;
    }
    size_t limit = kCMapSectionEntryLimit;
    int count = 0;
    // The count before the begin keyword bounds the section, so 2 beginbfchar allows 8 entries; a
    // missing count or one outside 1..65535 leaves kCMapSectionEntryLimit.
    if (i > 0 && read_integer(tokens[i - 1], count) && count >= 1 && count <= 65535) {
      limit = 4 * static_cast<size_t>(count);
    }
    const std::string_view end_keyword = bfchar    ? "endbfchar"
                                         : cidchar ? "endcidchar"
                                         : bfrange ? "endbfrange"
                                                   : "endcidrange";
    SectionWalk walk{tokens, end_keyword, limit, map};
    // The walker returns where the section stopped, which is its end keyword or an earlier token
    // once the limit ran out, and the loop goes on from there.
    i = (bfchar || cidchar) ? walk.read_chars(i + 1, cidchar) : walk.read_ranges(i + 1, cidrange);
  }
  return map;
}

}  // namespace ZelExtract
