// Stream filter chain: /Filter and /DecodeParms read from a stream's
// dictionary text, and the five decoders with the TIFF and PNG predictors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;

struct ZelDecodeParams {
  int Predictor = 1;
  int Colors = 1;
  int BitsPerComponent = 8;
  int Columns = 1;
  int EarlyChange = 1;
};

struct ZelFilterSpec {
  std::string name;  // normalised, e.g. "FlateDecode"
  ZelDecodeParams params;
};

// Decoded bytes of a stream; `doc` (may be null) resolves /DecodeParms references.
std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& raw, std::string_view dict_text,
                                   ZelPdfDocument* doc);

// The decoding of decode_stream with the filter chain already read: touches
// no document, so it may run under locks that object fetches must not wait for.
std::vector<uint8_t> decode_with_filters(const std::vector<uint8_t>& raw,
                                         const std::vector<ZelFilterSpec>& filters);

// How a filter chain went, for callers that must not take a stream's raw
// bytes for its data where the chain fails.
enum class ZelDecodeOutcome {
  kDecoded,
  kUnknownFilter,      // a filter without a decoder (an image codec, a name the engine does not know)
  kPastInflateBudget,  // Flate data that inflates to more than the inflate budget
  kBadData,            // a filter that could not read its data (ASCII85 that does not decode, a bad predictor, ...)
};
// decode_with_filters, with its outcome: the same bytes where the chain
// decodes (Flate data that is no deflate data read plainly, as
// flate_decode reads it); empty, with the reason, where decode_with_filters
// gives nothing or Flate gives the raw bytes back past its budget. Data
// that decodes to nothing is kDecoded and empty.
std::vector<uint8_t> decode_with_filters_checked(const std::vector<uint8_t>& raw,
                                                 const std::vector<ZelFilterSpec>& filters,
                                                 ZelDecodeOutcome& outcome);

std::vector<ZelFilterSpec> get_stream_filters(std::string_view dict_text, ZelPdfDocument* doc);
std::vector<std::string> split_filter_names(std::string_view dict_text);
std::string read_filter_name_token(std::string_view dict_text, size_t& pos);
std::string normalize_filter_name(std::string_view name);
std::vector<std::string> split_decode_parms(std::string_view dict_text, ZelPdfDocument* doc);
ZelDecodeParams parse_decode_params(std::string_view params_text);

std::vector<uint8_t> apply_predictor(const std::vector<uint8_t>& data, const ZelDecodeParams& params);
std::vector<uint8_t> ascii_hex_decode(const std::vector<uint8_t>& data);
std::vector<uint8_t> ascii85_decode(const std::vector<uint8_t>& data);
std::vector<uint8_t> run_length_decode(const std::vector<uint8_t>& data);
std::vector<uint8_t> lzw_decode(const std::vector<uint8_t>& data, int early_change);

}  // namespace ZelExtract
