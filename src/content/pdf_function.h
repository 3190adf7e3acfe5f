// Tint transforms of Separation and DeviceN colour spaces: type 2
// (exponential interpolation) and type 0 (sampled, evaluated with one input).
// Any other function type, or an array of functions, does not load.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/resource_limits.h"  // function depth and outputs

namespace ZelExtract {

class ZelPdfDocument;
struct ZelColorSpaceDef;

inline constexpr int kFunctionNone = -1;
inline constexpr int kFunctionSampled = 0;
inline constexpr int kFunctionExponential = 2;


struct ZelPdfFunction {
  uint8_t valid = 0;
  int type = kFunctionNone;
  int inputs = 0;
  int outputs = 0;
  float exponent = 1.0f;      // /N of type 2
  std::vector<float> Domain;  // 2 x inputs
  std::vector<float> Range;   // 2 x outputs, may be empty
  std::vector<float> C0;
  std::vector<float> C1;
  std::vector<int> Size;      // type 0 samples per input
  int BitsPerSample = 0;
  std::vector<float> Encode;
  std::vector<float> Decode;
  std::vector<uint8_t> samples;  // exactly the bytes the table needs
};

// Loads the function a value names (a reference or an inline dictionary) into
// `space.tint_function`. `inputs`/`outputs` at 0 or less let the function
// decide. On failure the record is left as it was.
bool load_function(std::string_view value, ZelPdfDocument* doc, int inputs, int outputs,
                   ZelColorSpaceDef& space, int depth);

// Builds a function from its dictionary text and (decoded) stream bytes.
bool parse_function(std::string_view dict_text, const std::vector<uint8_t>& stream, int inputs,
                    int outputs, ZelColorSpaceDef& space);

// Evaluates the record's tint function; false when there is none or it fails.
bool evaluate_function(const ZelColorSpaceDef& space, const std::vector<float>& input,
                       std::vector<float>& output);
bool evaluate_function(const ZelPdfFunction& function, const std::vector<float>& input,
                       std::vector<float>& output);

// Sample (i, j) of a one-input sampled function, scaled to [0, 1].
bool read_function_sample(const ZelPdfFunction& function, int64_t sample_index,
                          int64_t output_index, double& value);

}  // namespace ZelExtract
