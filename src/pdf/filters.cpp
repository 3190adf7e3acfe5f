// The stream filter chain: /Filter and /DecodeParms read from a stream's
// dictionary text, then the raw bytes run through each filter in order.
#include "pdf/filters.h"

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/inflate.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

uint8_t byte_at(std::string_view text, size_t pos) { return static_cast<uint8_t>(text[pos]); }

size_t skip_filter_space(std::string_view text, size_t pos) {
  while (pos < text.size() && is_c_space(byte_at(text, pos))) ++pos;
  return pos;
}

// The raw name after the slash at `pos`; `pos` ends on the byte that ended it.
std::string_view read_raw_filter_name(std::string_view text, size_t& pos) {
  const size_t start = pos + 1;
  size_t end = start;
  while (end < text.size() && !is_name_end(byte_at(text, end))) ++end;
  pos = end;
  return text.substr(start, end - start);
}

enum class FilterDecoder { kFlate, kAsciiHex, kAscii85, kRunLength, kLzw, kNone };

// Every filter name the chain knows: its full name, its abbreviation (as
// inline images write it) and the decoder that runs it. A filter without a
// decoder (an image codec) empties the whole chain's result.
struct FilterName {
  std::string_view full;
  std::string_view abbreviation;
  FilterDecoder decoder;
};
constexpr FilterName kFilterNames[] = {
    {"FlateDecode", "Fl", FilterDecoder::kFlate},          {"ASCIIHexDecode", "AHx", FilterDecoder::kAsciiHex},
    {"ASCII85Decode", "A85", FilterDecoder::kAscii85},     {"LZWDecode", "LZW", FilterDecoder::kLzw},
    {"RunLengthDecode", "RL", FilterDecoder::kRunLength},  {"CCITTFaxDecode", "CCF", FilterDecoder::kNone},
    {"DCTDecode", "DCT", FilterDecoder::kNone},
};

FilterDecoder decoder_of(std::string_view normalised_name) {
  for (const FilterName& filter : kFilterNames) {
    if (normalised_name == filter.full) return filter.decoder;
  }
  return FilterDecoder::kNone;
}

std::string resolve_decode_parms_ref(int number, ZelPdfDocument* doc) {
  if (doc == nullptr || number < 1) return std::string();
  ZelIndirectObject object = doc->get_object(number);
  if (!object.dict_text.empty()) return std::move(object.dict_text);
  return extract_first_dict(object.body_text);
}

// "N G R" at pos, each number optionally signed, whitespace optional between.
bool read_reference_number(std::string_view text, size_t& pos, int& number) {
  const char* begin = text.data() + pos;
  const char* limit = text.data() + text.size();
  const char* after_number = begin;
  const int value = parse_int(begin, limit, &after_number);
  if (after_number == begin) return false;
  const char* after_generation = after_number;
  parse_int(after_number, limit, &after_generation);
  if (after_generation == after_number) return false;
  size_t r = skip_filter_space(text, static_cast<size_t>(after_generation - text.data()));
  if (r >= text.size() || text[r] != 'R') return false;
  number = value;
  pos = r + 1;
  return true;
}

// One element that is not a dictionary: null, a reference, or anything else
// (an empty entry, after which reading resumes at the next whitespace or ']').
std::string read_decode_parms_element(std::string_view text, size_t& pos, ZelPdfDocument* doc) {
  if (text.substr(pos, 4) == "null") {
    pos += 4;
    return std::string();
  }
  int number = 0;
  if (read_reference_number(text, pos, number)) return resolve_decode_parms_ref(number, doc);
  while (pos < text.size() && !is_c_space(byte_at(text, pos)) && text[pos] != ']') ++pos;
  return std::string();
}

bool starts_with_dict(std::string_view text, size_t pos) { return text.substr(pos, 2) == "<<"; }

}  // namespace

std::string normalize_filter_name(std::string_view name) {
  for (const FilterName& filter : kFilterNames) {
    if (name == filter.abbreviation) return std::string(filter.full);
  }
  return std::string(name);
}

std::string read_filter_name_token(std::string_view dict_text, size_t& pos) {
  if (pos >= dict_text.size() || dict_text[pos] != '/') return std::string();
  const std::string_view name = read_raw_filter_name(dict_text, pos);
  if (name.empty()) return std::string();
  return normalize_filter_name(name);
}

std::vector<std::string> split_filter_names(std::string_view dict_text) {
  std::vector<std::string> names;
  const size_t key = find_whole_key(dict_text, "/Filter");
  if (key == std::string_view::npos) return names;
  size_t pos = skip_filter_space(dict_text, key + 7);
  if (pos >= dict_text.size()) return names;

  if (dict_text[pos] == '/') {
    std::string name = read_filter_name_token(dict_text, pos);
    if (!name.empty()) names.push_back(std::move(name));
    return names;
  }
  if (dict_text[pos] != '[') return names;  // references and other values are not followed
  ++pos;
  for (;;) {
    pos = skip_filter_space(dict_text, pos);
    if (pos >= dict_text.size() || dict_text[pos] == ']') break;
    if (dict_text[pos] == '/') {
      size_t after = pos;
      const std::string_view name = read_raw_filter_name(dict_text, after);
      if (!name.empty()) {
        names.push_back(normalize_filter_name(name));
        pos = after;
        continue;
      }
    }
    ++pos;  // anything that is not a name contributes nothing
  }
  return names;
}

std::vector<std::string> split_decode_parms(std::string_view dict_text, ZelPdfDocument* doc) {
  std::vector<std::string> entries;
  size_t key_end;
  const size_t long_key = dict_text.find("/DecodeParms");
  if (long_key != std::string_view::npos) {
    key_end = long_key + 12;
  } else {
    const size_t short_key = find_whole_key(dict_text, "/DP");
    if (short_key == std::string_view::npos) return entries;
    key_end = short_key + 3;
  }
  size_t pos = key_end;
  while (pos < dict_text.size() && is_blank_or_line_end(byte_at(dict_text, pos))) ++pos;
  if (pos >= dict_text.size()) return entries;

  std::string dict;
  if (starts_with_dict(dict_text, pos)) {
    if (extract_dict_at(dict_text, pos, dict)) entries.push_back(std::move(dict));
    return entries;
  }
  if (dict_text[pos] != '[') {
    entries.push_back(read_decode_parms_element(dict_text, pos, doc));
    return entries;
  }
  ++pos;
  for (;;) {
    pos = skip_filter_space(dict_text, pos);
    if (pos >= dict_text.size() || dict_text[pos] == ']') break;
    if (starts_with_dict(dict_text, pos)) {
      size_t end = pos;
      if (!extract_dict_at(dict_text, pos, dict, &end)) break;  // keep what was gathered
      entries.push_back(std::move(dict));
      pos = end;
      continue;
    }
    entries.push_back(read_decode_parms_element(dict_text, pos, doc));
  }
  return entries;
}

ZelDecodeParams parse_decode_params(std::string_view params_text) {
  ZelDecodeParams params;
  if (params_text.empty()) return params;
  params.Predictor = get_int_value(params_text, "/Predictor", params.Predictor);
  params.Colors = get_int_value(params_text, "/Colors", params.Colors);
  params.BitsPerComponent = get_int_value(params_text, "/BitsPerComponent", params.BitsPerComponent);
  params.BitsPerComponent = get_int_value(params_text, "/BPC", params.BitsPerComponent);
  params.Columns = get_int_value(params_text, "/Columns", params.Columns);
  params.EarlyChange = get_int_value(params_text, "/EarlyChange", params.EarlyChange);
  if (params.Colors < 1) params.Colors = 1;
  if (params.BitsPerComponent < 1) params.BitsPerComponent = 8;
  if (params.Columns < 1) params.Columns = 1;
  if (params.EarlyChange != 0 && params.EarlyChange != 1) params.EarlyChange = 1;
  if (params.Predictor < 1) params.Predictor = 1;
  return params;
}

std::vector<ZelFilterSpec> get_stream_filters(std::string_view dict_text, ZelPdfDocument* doc) {
  std::vector<ZelFilterSpec> filters;
  for (std::string& name : split_filter_names(dict_text)) filters.push_back({std::move(name), {}});
  if (filters.empty()) return filters;  // parameters without filters need no fetch
  const std::vector<std::string> entries = split_decode_parms(dict_text, doc);
  for (size_t i = 0; i < filters.size() && i < entries.size(); ++i) {
    filters[i].params = parse_decode_params(entries[i]);
  }
  return filters;
}

std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& raw, std::string_view dict_text,
                                   ZelPdfDocument* doc) {
  return decode_with_filters(raw, get_stream_filters(dict_text, doc));
}

namespace {

// The chain run over `raw`. `checked` null: as decode_with_filters reads
// it (Flate's fallback to its input kept). Set: a failing filter ends the
// chain with its reason.
std::vector<uint8_t> run_filters(const std::vector<uint8_t>& raw, const std::vector<ZelFilterSpec>& filters,
                                 ZelDecodeOutcome* checked) {
  if (checked != nullptr) *checked = ZelDecodeOutcome::kDecoded;
  if (filters.empty()) return raw;
  // A filter that is not decoded empties the whole result wherever it stands,
  // so the chain is not run at all.
  for (const ZelFilterSpec& filter : filters) {
    if (decoder_of(filter.name) != FilterDecoder::kNone) continue;
    if (checked != nullptr) *checked = ZelDecodeOutcome::kUnknownFilter;
    return {};
  }
  const auto fail = [checked](ZelDecodeOutcome why) {
    if (checked != nullptr) *checked = why;
    return std::vector<uint8_t>();
  };
  // The first filter reads the stream's bytes where they are (a content
  // stream can be megabytes), each further one the previous one's output.
  std::vector<uint8_t> buffer;
  const std::vector<uint8_t>* input = &raw;
  for (const ZelFilterSpec& filter : filters) {
    bool predicted = false;
    bool inflated_to_nothing = false;
    switch (decoder_of(filter.name)) {
      case FilterDecoder::kFlate:
        if (checked == nullptr) {
          buffer = flate_decode(*input);
        } else {
          std::vector<uint8_t> out;
          const ZelInflateOutcome inflated = inflate_stream(*input, out);
          if (inflated == ZelInflateOutcome::kPastBudget) return fail(ZelDecodeOutcome::kPastInflateBudget);
          if (inflated == ZelInflateOutcome::kNoDeflateData) {
            buffer = *input;  // data stored plainly under the filter, read as flate_decode reads it
          } else {
            inflated_to_nothing = out.empty();
            buffer = std::move(out);
          }
        }
        predicted = true;
        break;
      case FilterDecoder::kAsciiHex:
        buffer = ascii_hex_decode(*input);
        break;
      case FilterDecoder::kAscii85:
        buffer = ascii85_decode(*input);
        break;
      case FilterDecoder::kRunLength:
        buffer = run_length_decode(*input);
        break;
      case FilterDecoder::kLzw:
        buffer = lzw_decode(*input, filter.params.EarlyChange);
        predicted = true;
        break;
      case FilterDecoder::kNone:  // refused above
        return {};
    }
    if (inflated_to_nothing) return {};  // the data is nothing: so is the rest of the chain's
    input = &buffer;
    if (predicted && filter.params.Predictor > 1) buffer = apply_predictor(buffer, filter.params);
    if (buffer.empty() && !raw.empty()) return fail(ZelDecodeOutcome::kBadData);
  }
  return buffer;
}

}  // namespace

std::vector<uint8_t> decode_with_filters(const std::vector<uint8_t>& raw,
                                         const std::vector<ZelFilterSpec>& filters) {
  return run_filters(raw, filters, nullptr);
}

std::vector<uint8_t> decode_with_filters_checked(const std::vector<uint8_t>& raw,
                                                 const std::vector<ZelFilterSpec>& filters,
                                                 ZelDecodeOutcome& outcome) {
  return run_filters(raw, filters, &outcome);
}

}  // namespace ZelExtract
