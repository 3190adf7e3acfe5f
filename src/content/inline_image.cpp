#include "content/inline_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "content/content_lexer.h"
#include "pdf/filter_data_extent.h"
#include "pdf/filters.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

// A /Filter (or /F) value as renderers take it: the name of the decoder of
// its first filter. Empty: no filter (null, a dictionary, an empty array or
// name, an array whose first element is null); a name is given in full
// ("Fl" is "FlateDecode"), a string as written, any other value by a text
// that names no decoder.
struct FilterValue {
  bool present = false;
  bool array = false;
  std::string decoder;
};

// A /DecodeParms (or /DP) value: the dictionary it is, or that is its first
// element when it is an array.
struct ParamsValue {
  bool present = false;
  std::optional<std::string> dictionary;
  std::optional<std::string> first_dictionary;
};

// What the image dictionary says about its data; a key given twice counts
// with its last value, and a full key name (/Filter, /DecodeParms) before its
// abbreviation wherever it stands, as renderers read it.
struct ImageKeys {
  std::optional<double> width, height, bits;  // NaN: present but not a number
  bool image_mask = false;
  bool has_space = false;
  int components = 0;  // of the colour space; 0: not known
  FilterValue filter, filter_abbreviated;
  ParamsValue params, params_abbreviated;

  const FilterValue& filter_in_force() const { return filter.present ? filter : filter_abbreviated; }
  bool filtered() const { return !filter_in_force().decoder.empty(); }
  // The parameters of the first filter: a dictionary for a filter name, the
  // first element of an array for a filter array; none otherwise.
  std::string_view first_filter_params() const {
    const ParamsValue& value = params.present ? params : params_abbreviated;
    const std::optional<std::string>& text = filter_in_force().array ? value.first_dictionary : value.dictionary;
    return text ? std::string_view(*text) : std::string_view();
  }
};

// kNone: no key waits for its value.
enum class Key { kNone, kOther, kWidth, kHeight, kBits, kSpace, kMask, kFilter, kFilterAbbreviated, kParams,
                 kParamsAbbreviated };

Key key_of(std::string_view written) {
  const std::string name = decode_pdf_name(written);
  if (name == "W" || name == "Width") return Key::kWidth;
  if (name == "H" || name == "Height") return Key::kHeight;
  if (name == "BPC" || name == "BitsPerComponent") return Key::kBits;
  if (name == "CS" || name == "ColorSpace") return Key::kSpace;
  if (name == "IM" || name == "ImageMask") return Key::kMask;
  if (name == "Filter") return Key::kFilter;
  if (name == "F") return Key::kFilterAbbreviated;
  if (name == "DecodeParms") return Key::kParams;
  if (name == "DP") return Key::kParamsAbbreviated;
  return Key::kOther;
}

// Components of a colour space named in the dictionary: the abbreviations
// and device spaces first (a resource of the same name does not replace
// them), then the resources.
int named_space_components(std::string_view written, const InlineImageSpaces& spaces) {
  const std::string name = decode_pdf_name(written);
  if (name == "G" || name == "DeviceGray") return 1;
  if (name == "RGB" || name == "DeviceRGB") return 3;
  if (name == "CMYK" || name == "DeviceCMYK") return 4;
  if (name == "I" || name == "Indexed") return 1;
  return spaces.components != nullptr ? std::max(spaces.components(spaces.context, name), 0) : 0;
}

// The decoder a filter array or value names. A name stands for its filter in
// full; a string for its bytes; a word or a number for itself (no decoder
// has such a name); null, a dictionary and an empty name for no filter.
std::string decoder_named(const ZelContentToken* operand, std::string_view word) {
  if (operand == nullptr) return word == "null" ? std::string() : std::string(word);
  switch (operand->kind) {
    case kTokenName: return normalize_filter_name(operand->text);
    case kTokenString: return std::string(operand->bytes.begin(), operand->bytes.end());
    case kTokenNumber: return "number";
    case kTokenArray: return "array";
    default: return std::string();
  }
}

// The first element of the array written as `text` ("[" first): an operand
// (read into `element`), a word, or nothing (an empty array).
struct FirstElement {
  bool operand = false;
  std::string word;
};

FirstElement first_array_element(std::string_view text, ZelContentToken& element) {
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = begin + std::min<size_t>(text.size(), INT_MAX);
  int p = 1;
  skip_content_space(begin, end, p);
  FirstElement first;
  if (parse_operand(begin, end, p, element)) {
    first.operand = true;
  } else if (begin + p < end && !is_token_delimiter(begin[p])) {
    first.word = read_regular_token(begin, end, p);
  }
  return first;
}

FilterValue filter_value(const ZelContentToken* operand, std::string_view text, std::string_view word) {
  FilterValue value;
  value.present = true;
  if (operand == nullptr || operand->kind != kTokenArray) {
    value.decoder = decoder_named(operand, word);
    return value;
  }
  // The array's own text, not its items: the items leave out the words
  // (null, true) that decide here too.
  value.array = true;
  ZelContentToken element;
  const FirstElement first = first_array_element(text, element);
  if (first.operand) {
    value.decoder = decoder_named(&element, {});
  } else if (!first.word.empty()) {
    value.decoder = decoder_named(nullptr, first.word);
  }
  return value;
}

ParamsValue params_value(const ZelContentToken* operand, std::string_view text) {
  ParamsValue value;
  value.present = true;
  if (operand == nullptr) return value;
  if (operand->kind == kTokenDictionary) {
    value.dictionary = operand->dict_text;
  } else if (operand->kind == kTokenArray) {
    ZelContentToken element;
    if (first_array_element(text, element).operand && element.kind == kTokenDictionary) {
      value.first_dictionary = element.dict_text;
    }
  }
  return value;
}

// One value of the dictionary: an operand (with its text) or a word.
void take_value(Key key, const ZelContentToken* operand, std::string_view text, std::string_view word,
                const InlineImageSpaces& spaces, ImageKeys& keys) {
  const double not_a_number = std::nan("");
  switch (key) {
    case Key::kWidth:
    case Key::kHeight:
    case Key::kBits: {
      const double value = operand != nullptr && operand->kind == kTokenNumber ? operand->number : not_a_number;
      (key == Key::kWidth ? keys.width : key == Key::kHeight ? keys.height : keys.bits) = value;
      break;
    }
    case Key::kMask:
      keys.image_mask = word == "true";
      break;
    case Key::kSpace:
      keys.has_space = true;
      keys.components = 0;
      if (operand != nullptr && operand->kind == kTokenName) {
        keys.components = named_space_components(operand->text, spaces);
      } else if (operand != nullptr && operand->kind == kTokenArray) {
        keys.components = std::max(parse_color_space(text, nullptr, nullptr, 0).components, 0);
      }
      break;
    case Key::kFilter:
    case Key::kFilterAbbreviated:
      (key == Key::kFilter ? keys.filter : keys.filter_abbreviated) = filter_value(operand, text, word);
      break;
    case Key::kParams:
    case Key::kParamsAbbreviated:
      (key == Key::kParams ? keys.params : keys.params_abbreviated) = params_value(operand, text);
      break;
    case Key::kNone:
    case Key::kOther:
      break;
  }
}

enum class DictionaryEnd { kData, kWord, kEnd };

// Reads the image dictionary from `p` in w[0, n): up to and past "ID"
// (kData), to the start of a word that is no value (kWord), or to the end.
DictionaryEnd read_dictionary(const uint8_t* w, int n, int& p, const InlineImageSpaces& spaces, ImageKeys& keys) {
  const uint8_t* end = w + n;
  Key pending = Key::kNone;  // a key read, its value not yet
  ZelContentToken operand;
  while (true) {
    skip_content_space(w, end, p);
    if (p >= n) return DictionaryEnd::kEnd;
    const int start = p;
    if (parse_operand(w, end, p, operand)) {
      if (pending != Key::kNone) {
        const std::string_view text(reinterpret_cast<const char*>(w + start), static_cast<size_t>(p - start));
        take_value(pending, &operand, text, {}, spaces, keys);
        pending = Key::kNone;
      } else if (operand.kind == kTokenName) {
        pending = key_of(operand.text);
      }
      continue;
    }
    if (p >= n) return DictionaryEnd::kEnd;  // a dictionary or string that never closes
    if (is_token_delimiter(w[p])) {  // a stray ")", ">", "]", "{" or "}"
      ++p;
      continue;
    }
    const std::string word = read_regular_token(w, end, p);
    if (word == "ID") return DictionaryEnd::kData;
    if (word != "true" && word != "false" && word != "null") {
      p = start;
      return DictionaryEnd::kWord;
    }
    take_value(pending, nullptr, {}, word, spaces, keys);
    pending = Key::kNone;
  }
}

// A size read from a number: its whole part, when that lies in 1..INT_MAX.
std::optional<uint64_t> whole_size(const std::optional<double>& value) {
  if (!value || !(*value >= 1.0) || *value >= 2147483648.0) return std::nullopt;
  return static_cast<uint64_t>(*value);
}

std::optional<uint64_t> data_length(const ImageKeys& keys) {
  if (keys.filtered()) return std::nullopt;
  const std::optional<uint64_t> width = whole_size(keys.width), height = whole_size(keys.height);
  if (!width || !height) return std::nullopt;
  uint64_t components = 1, bits = 1;
  if (keys.image_mask) {
    // A mask has no colour space; one that names one is not an image
    // renderers can size, and they look for its "EI" from the start.
    if (keys.has_space) return std::nullopt;
  } else {
    const std::optional<uint64_t> per_component = whole_size(keys.bits);
    if (!per_component || keys.components <= 0) return std::nullopt;
    components = static_cast<uint64_t>(keys.components);
    bits = *per_component;
  }
  // Renderers size the data in 32 bits and search from the start beyond
  // that; a length past it could not be content data anyway.
  constexpr uint64_t kLimit = uint64_t{1} << 32;
  if (components > kLimit / *width) return std::nullopt;
  const uint64_t samples = *width * components;
  if (bits > (kLimit - 8) / samples) return std::nullopt;
  const uint64_t row = (samples * bits + 7) / 8;
  if (*height > (kLimit - 1) / row) return std::nullopt;
  return row * *height;
}

// Renderers find the end of an image by reading the bytes from `from` as
// content objects: the first word "EI" outside them ends it. Strings,
// hexadecimal strings, names and comments are read whole, and arrays and
// dictionaries as renderers read them:
// - an array takes any element (words too) and passes over ">>"; an array
//   inside an array of the top level ends both when it closes;
// - a dictionary takes a name or ">>" where a key stands, and a string,
//   hexadecimal string, name, number, array or dictionary where a value
//   does. Anything else fails it, and the dictionaries around it up to an
//   array: a word (or, where a key stands, one delimiter) is taken, a "]"
//   is left to be read again.
// One that never closes runs to the end. Bytes 0x80 and 0xFF count as white
// space.
bool ends_word(uint8_t c) { return is_pdf_whitespace(c) || is_token_delimiter(c) || c == 0x80 || c == 0xFF; }

// Past a literal string whose "(" is at p; the end when it never closes.
size_t past_literal_string(const uint8_t* data, size_t size, size_t p) {
  int depth = 0;
  for (; p < size; ++p) {
    const uint8_t c = data[p];
    if (c == '\\') {
      ++p;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return p + 1;
    }
  }
  return size;
}

size_t past_hex_string(const uint8_t* data, size_t size, size_t p) {
  const void* close = std::memchr(data + p, '>', size - p);
  return close == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(close) - data) + 1;
}

size_t past_word(const uint8_t* data, size_t size, size_t p) {
  while (p < size && !ends_word(data[p])) ++p;
  return p;
}

// A number as a dictionary value: digits, signs and points only.
bool is_number_word(const uint8_t* data, size_t start, size_t end) {
  for (size_t i = start; i < end; ++i) {
    const uint8_t c = data[i];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return end > start;
}

// Just after the first word "EI" read from `from`; none when none comes.
std::optional<size_t> end_of_image_after(const uint8_t* data, size_t size, size_t from) {
  enum class Open : uint8_t { kTopArray, kArray, kKey, kValue };  // a dictionary waits for a key or a value
  std::vector<Open> open;
  // A dictionary's value was read: it waits for its next key.
  const auto value_read = [&open] {
    if (!open.empty() && open.back() == Open::kValue) open.back() = Open::kKey;
  };
  // A dictionary fails, and the dictionaries around it up to an array.
  const auto fail = [&open] {
    while (!open.empty() && (open.back() == Open::kKey || open.back() == Open::kValue)) open.pop_back();
  };
  size_t p = from;
  while (p < size) {
    const uint8_t c = data[p];
    if (is_pdf_whitespace(c) || c == 0x80 || c == 0xFF) {
      ++p;
      continue;
    }
    if (c == '%') {
      while (p < size && data[p] != '\n' && data[p] != '\r') ++p;
      continue;
    }
    const Open in = open.empty() ? Open::kTopArray : open.back();
    const bool top = open.empty();
    const bool dictionary_end = c == '>' && p + 1 < size && data[p + 1] == '>';
    if (!top && in == Open::kKey) {
      if (dictionary_end) {
        open.pop_back();
        p += 2;
        value_read();
      } else if (c == '/') {
        p = past_word(data, size, p + 1);
        open.back() = Open::kValue;
      } else {
        // No key: the dictionary fails. A "]" is read again; a word, or one
        // delimiter, is taken.
        fail();
        if (c == ']') continue;
        p = ends_word(c) ? p + (c == '<' && p + 1 < size && data[p + 1] == '<' ? 2 : 1) : past_word(data, size, p);
      }
      continue;
    }
    if (c == '(') {
      p = past_literal_string(data, size, p);
      value_read();
    } else if (c == '<' && p + 1 < size && data[p + 1] == '<') {
      open.push_back(Open::kKey);
      p += 2;
    } else if (c == '<') {
      p = past_hex_string(data, size, p);
      value_read();
    } else if (dictionary_end) {
      p += 2;
      if (!top && in == Open::kValue) {  // where a value stands, ">>" still closes
        open.pop_back();
        value_read();
      }
    } else if (c == '[') {
      open.push_back(top ? Open::kTopArray : Open::kArray);
      ++p;
    } else if (c == ']') {
      if (!top && in == Open::kValue) {
        fail();  // no value: the dictionary fails, the "]" is read again
        continue;
      }
      ++p;
      if (top) continue;
      open.pop_back();
      if (in == Open::kArray && !open.empty() && open.back() == Open::kTopArray) {
        open.pop_back();
      } else {
        value_read();
      }
    } else if (c == '/') {
      p = past_word(data, size, p + 1);
      value_read();
    } else if (ends_word(c)) {
      ++p;  // ")", "{", "}" or a lone ">"
    } else {
      const size_t start = p;
      p = past_word(data, size, p);
      if (top) {
        if (p - start == 2 && data[start] == 'E' && data[start + 1] == 'I') return p;
      } else if (in == Open::kValue && !is_number_word(data, start, p)) {
        fail();  // a word where a value stands fails the dictionary
      } else {
        value_read();
      }
    }
  }
  return std::nullopt;
}

int components_in_map(const void* context, std::string_view name) {
  const auto& spaces = *static_cast<const ZelColorSpaceMap*>(context);
  const auto it = spaces.find(std::string(name));
  return it == spaces.end() ? 0 : it->second.components;
}

}  // namespace

InlineImageSpaces inline_image_spaces_of(const ZelColorSpaceMap* spaces) {
  InlineImageSpaces out;
  if (spaces != nullptr) {
    out.components = &components_in_map;
    out.context = spaces;
  }
  return out;
}

std::optional<uint64_t> inline_image_data_length(std::string_view dictionary, const InlineImageSpaces& spaces) {
  const auto* w = reinterpret_cast<const uint8_t*>(dictionary.data());
  const int n = static_cast<int>(std::min<size_t>(dictionary.size(), INT_MAX));
  int p = 0;
  ImageKeys keys;
  read_dictionary(w, n, p, spaces, keys);
  return data_length(keys);
}

size_t inline_image_end(const uint8_t* data, size_t size, size_t pos, const InlineImageSpaces& spaces,
                        bool* end_depends_on_what_follows) {
  if (end_depends_on_what_follows != nullptr) *end_depends_on_what_follows = false;
  if (data == nullptr || pos >= size) return size;
  // The dictionary is read by the content lexer, whose positions are ints:
  // from "BI" on, a dictionary longer than that runs to the end.
  const uint8_t* w = data + pos;
  const int n = static_cast<int>(std::min<size_t>(size - pos, INT_MAX));
  int p = 0;
  ImageKeys keys;
  switch (read_dictionary(w, n, p, spaces, keys)) {
    case DictionaryEnd::kEnd: return size;
    case DictionaryEnd::kWord: return pos + static_cast<size_t>(p);
    case DictionaryEnd::kData: break;
  }
  // One white-space byte after "ID" separates it from the data (CR alone:
  // an LF after it is the first data byte, as renderers read it).
  size_t at = pos + static_cast<size_t>(p);
  if (at < size && is_pdf_whitespace(data[at])) ++at;

  if (!keys.filtered()) {
    size_t from = at;
    if (const std::optional<uint64_t> length = data_length(keys)) {
      from = *length >= size - at ? size : at + static_cast<size_t>(*length);
    }
    return end_of_image_after(data, size, from).value_or(size);
  }
  // Filtered data ends where its first filter's decoder stops reading it.
  // When that cannot be told, or nothing ends the image after it, renderers
  // look for the end from the start of the data.
  const FilterExtentParams params = read_filter_extent_params(keys.first_filter_params());
  const FilterDataExtent extent = filter_data_extent(keys.filter_in_force().decoder, params, data + at, size - at);
  if (extent.length) {
    if (const std::optional<size_t> end = end_of_image_after(data, size, at + *extent.length)) return *end;
  }
  const size_t end = end_of_image_after(data, size, at).value_or(size);
  // The decoder read past that end: other bytes after the image could have
  // made it end elsewhere.
  if (end_depends_on_what_follows != nullptr) *end_depends_on_what_follows = extent.read > end - at;
  return end;
}

}  // namespace ZelExtract
