/*
 * Loads and evaluates the tint transforms of colour spaces. load_function resolves a reference or
 * an inline dictionary, decodes any stream, and hands both to parse_function, which dispatches on
 * /FunctionType to build_exponential or build_sampled. Each builder fills a fresh ZelPdfFunction
 * with defaults for the entries the dictionary lacks, and the result is stored shared and const in
 * the colour-space record. evaluate_function dispatches on the stored type: the exponential form
 * raises the domain position to /N, and the sampled form reads two neighbouring samples bit by bit
 * and interpolates between them.
 */
#include "content/pdf_function.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "content/color_convert.h"
#include "content/colorspace.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/filters.h"

namespace ZelExtract {

namespace {

// a * b, false on 64-bit overflow.
bool multiply_checked(uint64_t a, uint64_t b, uint64_t& out) {
  // Comparing b with max / a tests the product without computing it; a = 0 always passes. With a =
  // b = 2^32, max / a is 2^32 - 1, so the call fails.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
  out = a * b;
  return true;
}

// Number of sample bytes a sampled function needs; false when the count
// overflows 64 bits.
bool sample_bytes_needed(const std::vector<int>& size, int outputs, int bits_per_sample,
                         uint64_t& bytes) {
  // The product of the /Size entries, times the outputs, times the bits per sample, rounded up to
  // whole bytes. For example, Size [3], one output and 4 bits give 12 bits, which is 2 bytes.
  uint64_t count = 1;
  for (int entry : size) {
    if (!multiply_checked(count, static_cast<uint64_t>(entry), count)) return false;
  }
  uint64_t bits = 0;
  if (!multiply_checked(count, static_cast<uint64_t>(outputs), count) ||
      !multiply_checked(count, static_cast<uint64_t>(bits_per_sample), bits)) {
    return false;
  }
  bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
  return true;
}

bool build_exponential(const ParsedDict& entries, int outputs, ZelPdfFunction& fn) {
  std::vector<float> c0 = get_map_number_array(entries, "C0");
  std::vector<float> c1 = get_map_number_array(entries, "C1");
  // The caller's output count wins when positive; otherwise the longer of C0 and C1 decides. For
  // example, C0 [0] and C1 [1 0 0 0] give 4, and C0 is padded with its last value to [0 0 0 0].
  size_t count = outputs >= 1 ? static_cast<size_t>(outputs) : std::max(c0.size(), c1.size());
  if (count < 1) count = 1;
  if (count > static_cast<size_t>(kMaxFunctionOutputs)) return false;
  if (c0.empty()) c0.assign(count, 0.0f);
  if (c1.empty()) c1.assign(count, 1.0f);
  // back() is safe here because an empty array was filled with count defaults just above.
  if (c0.size() < count) c0.resize(count, c0.back());
  if (c1.size() < count) c1.resize(count, c1.back());

  std::vector<float> domain = get_map_number_array(entries, "Domain");
  // A one-entry Domain keeps its entry as the lower end and gets 1 as the upper end.
  if (domain.empty()) domain = {0.0f, 1.0f};
  else if (domain.size() == 1) domain.push_back(1.0f);

  // A missing /N, or one that is not a number, keeps the exponent at 1.
  float exponent = 1.0f;
  auto n_entry = entries.find("N");
  if (n_entry != entries.end()) {
    float value = 0;
    if (parse_number_value(n_entry->second, value)) exponent = value;
  }

  // The function is reset first, so no field from an earlier use of fn survives; Range may stay
  // empty.
  fn = ZelPdfFunction{};
  fn.valid = 1;
  fn.type = kFunctionExponential;
  fn.inputs = 1;
  fn.outputs = static_cast<int>(count);
  fn.exponent = exponent;
  fn.Domain = std::move(domain);
  fn.Range = get_map_number_array(entries, "Range");
  fn.C0 = std::move(c0);
  fn.C1 = std::move(c1);
  return true;
}

bool build_sampled(const ParsedDict& entries, const std::vector<uint8_t>& stream, int inputs,
                   int outputs, ZelPdfFunction& fn) {
  auto size_entry = entries.find("Size");
  std::vector<int> size = size_entry != entries.end() ? parse_int_array(size_entry->second)
                                                      : std::vector<int>{};
  if (size.empty()) return false;
  for (int s : size) {
    // Any /Size entry of zero or less refuses the function, so the byte count below only
    // multiplies positive values.
    if (s <= 0) return false;
  }
  const int bits_per_sample = get_map_int(entries, "BitsPerSample", 0);
  if (bits_per_sample < 1 || bits_per_sample > 32) return false;

  const size_t m = inputs >= 1 ? static_cast<size_t>(inputs) : size.size();
  std::vector<float> range = get_map_number_array(entries, "Range");
  // A /Range of two or more numbers fixes the output count at half its length, which overrides the
  // caller's outputs. For example, six Range numbers give 3 outputs.
  const int n = range.size() >= 2 ? static_cast<int>(range.size() / 2) : (outputs >= 1 ? outputs : 1);

  // The table size is checked against the stream before anything is sized
  // from the output count, which the caller may have taken from the file.
  uint64_t needed = 0;
  if (!sample_bytes_needed(size, n, bits_per_sample, needed)) return false;
  // The stream must hold the whole table; bytes past what the table needs are dropped when samples
  // is filled.
  if (needed == 0 || needed >= (uint64_t{1} << 32) || needed > stream.size()) return false;

  std::vector<float> domain = get_map_number_array(entries, "Domain");
  // A Domain that is not exactly two numbers per input becomes [0 1] for each input.
  if (domain.size() != 2 * m) {
    domain.clear();
    for (size_t i = 0; i < m; ++i) domain.insert(domain.end(), {0.0f, 1.0f});
  }
  std::vector<float> encode = get_map_number_array(entries, "Encode");
  if (encode.size() != 2 * m) {
    encode.clear();
    for (size_t i = 0; i < m; ++i) {
      // The default Encode maps each input onto its full sample range: Size [256] gives [0 255].
      // An input with no /Size entry gets [0 0].
      const int s = i < size.size() ? size[i] : 1;
      encode.push_back(0.0f);
      encode.push_back(static_cast<float>(std::max(s - 1, 0)));
    }
  }
  std::vector<float> decode = get_map_number_array(entries, "Decode");
  // Decode falls back to Range when Range has the right length, and otherwise to [0 1] for each
  // output.
  if (decode.size() != 2 * static_cast<size_t>(n)) {
    if (range.size() == 2 * static_cast<size_t>(n)) {
      decode = range;
    } else {
      decode.clear();
      for (int j = 0; j < n; ++j) decode.insert(decode.end(), {0.0f, 1.0f});
    }
  }

  fn = ZelPdfFunction{};
  fn.valid = 1;
  fn.type = kFunctionSampled;
  fn.inputs = static_cast<int>(m);
  fn.outputs = n;
  fn.exponent = 1.0f;
  fn.Domain = std::move(domain);
  fn.Range = std::move(range);
  fn.Size = std::move(size);
  fn.BitsPerSample = bits_per_sample;
  fn.Encode = std::move(encode);
  fn.Decode = std::move(decode);
  fn.samples.assign(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(needed));
  return true;
}

// Where x lies in the function's domain (default 0 to 1), from 0 to 1; 0 for
// a domain too narrow to divide by.
float domain_position(const ZelPdfFunction& fn, float x) {
  float d0 = 0.0f, d1 = 1.0f;
  if (fn.Domain.size() >= 2) {
    d0 = fn.Domain[0];
    d1 = fn.Domain[1];
  }
  float t = 0.0f;
  // A domain no wider than 1e-6 gives position 0. With Domain [0 2], x = 0.5 gives 0.25.
  if (std::fabs(d1 - d0) > 0.000001f) t = (clamp_between(x, d0, d1) - d0) / (d1 - d0);
  return clamp_between(t, 0.0f, 1.0f);
}

bool evaluate_exponential(const ZelPdfFunction& fn, const std::vector<float>& input,
                          std::vector<float>& output) {
  if (fn.outputs <= 0) return false;
  const float x = input.empty() ? 0.0f : input[0];
  const float t = domain_position(fn, x);
  float exponent = fn.exponent;
  // An exponent of zero or one that is not finite is evaluated as 1, i.e. linear.
  if (exponent == 0.0f || !std::isfinite(exponent)) exponent = 1.0f;
  const float y = std::pow(t, exponent);

  std::vector<float> result(static_cast<size_t>(fn.outputs));
  for (size_t i = 0; i < result.size(); ++i) {
    const float c0 = i < fn.C0.size() ? fn.C0[i] : 0.0f;
    const float c1 = i < fn.C1.size() ? fn.C1[i] : 1.0f;
    // C0 + t^N (C1 - C0). For example, C0 [1], C1 [0], N 2 and t 0.5 give 1 - 0.25 = 0.75, which
    // is then clamped by its Range pair when one is present.
    float v = c0 + y * (c1 - c0);
    if (fn.Range.size() >= 2 * i + 2) v = clamp_between(v, fn.Range[2 * i], fn.Range[2 * i + 1]);
    result[i] = v;
  }
  output = std::move(result);
  return true;
}

bool evaluate_sampled(const ZelPdfFunction& fn, const std::vector<float>& input,
                      std::vector<float>& output) {
  // Only one-input tables are evaluated; a function built with more inputs fails here.
  if (fn.inputs != 1 || fn.Size.size() != 1 || fn.outputs <= 0 || fn.BitsPerSample <= 0 ||
      fn.samples.empty()) {
    return false;
  }
  const int s = fn.Size[0];
  const float x = input.empty() ? 0.0f : input[0];
  // A non-finite input (or table mapping) must not reach the index arithmetic.
  if (!std::isfinite(x)) return false;
  const float t = domain_position(fn, x);
  float e0 = 0.0f, e1 = static_cast<float>(s - 1);
  if (fn.Encode.size() >= 2) {
    e0 = fn.Encode[0];
    e1 = fn.Encode[1];
  }
  // The encoded position is clamped to the table. For example, Size [5] with the default Encode
  // and t = 0.6 gives e = 2.4, so i0 is 2, i1 is 3 and f is 0.4; at t = 1 both indices are 4 and f
  // is 0.
  const float e = clamp_between(e0 + (e1 - e0) * t, 0.0f, static_cast<float>(s - 1));
  // Encode comes from the file, so e is checked again before it is turned into an index.
  if (!std::isfinite(e)) return false;
  const int64_t i0 = static_cast<int64_t>(std::floor(e));
  const int64_t i1 = std::min<int64_t>(s - 1, i0 + 1);
  const double f = static_cast<double>(e) - static_cast<double>(i0);

  std::vector<float> result(static_cast<size_t>(fn.outputs));
  for (size_t j = 0; j < result.size(); ++j) {
    double s0 = 0, s1 = 0;
    if (!read_function_sample(fn, i0, static_cast<int64_t>(j), s0) ||
        !read_function_sample(fn, i1, static_cast<int64_t>(j), s1)) {
      // One unreadable sample fails the whole evaluation, and output is left as it was.
      return false;
    }
    double lo = 0.0, hi = 1.0;
    if (fn.Decode.size() >= 2 * j + 2) {
      lo = fn.Decode[2 * j];
      hi = fn.Decode[2 * j + 1];
    }
    // Interpolates linearly between the two scaled samples, then maps the result onto the Decode
    // pair. Samples 0.5 and 1.0 with f = 0.4 give 0.7.
    float v = static_cast<float>(lo + (hi - lo) * (s0 + (s1 - s0) * f));
    if (fn.Range.size() >= 2 * j + 2) v = clamp_between(v, fn.Range[2 * j], fn.Range[2 * j + 1]);
    result[j] = v;
  }
  output = std::move(result);
  return true;
}

}  // namespace

bool read_function_sample(const ZelPdfFunction& fn, int64_t sample_index, int64_t output_index,
                          double& value) {
  if (fn.Size.empty() || fn.BitsPerSample < 1 || fn.BitsPerSample > 32) return false;
  // Only Size[0] bounds the index, matching the one-input evaluation.
  if (sample_index < 0 || sample_index >= fn.Size[0]) return false;
  if (output_index < 0 || output_index >= fn.outputs) return false;
  const uint64_t bps = static_cast<uint64_t>(fn.BitsPerSample);
  uint64_t first_bit = 0;
  // The first bit is (sample_index * outputs + output_index) * bits per sample. For example, 4
  // bits, 3 outputs, sample 2 and output 1 give bit 28, which is the low half of byte 3.
  if (!multiply_checked(static_cast<uint64_t>(sample_index), static_cast<uint64_t>(fn.outputs),
                        first_bit) ||
      !multiply_checked(first_bit + static_cast<uint64_t>(output_index), bps, first_bit)) {
    return false;
  }
  const uint64_t total_bits = static_cast<uint64_t>(fn.samples.size()) * 8;
  // Written as a subtraction, so first_bit + bps cannot overflow while the read is checked to fit
  // inside samples.
  if (first_bit > total_bits || bps > total_bits - first_bit) return false;

  uint64_t raw = 0;
  for (uint64_t bit = first_bit; bit < first_bit + bps; ++bit) {
    const uint8_t byte = fn.samples[static_cast<size_t>(bit / 8)];
    // Bits are taken most significant first within each byte.
    raw = (raw << 1) | ((byte >> (7 - bit % 8)) & 1u);
  }
  const double max_value = static_cast<double>((uint64_t{1} << bps) - 1);
  // Scales to [0, 1] by the largest raw value: with 4 bits, raw 5 gives 5/15.
  value = static_cast<double>(raw) / max_value;
  return true;
}

bool evaluate_function(const ZelPdfFunction& fn, const std::vector<float>& input,
                       std::vector<float>& output) {
  // Types other than sampled and exponential fail, as does a record never marked valid.
  if (!fn.valid || fn.type < 0) return false;
  if (fn.type == kFunctionExponential) return evaluate_exponential(fn, input, output);
  if (fn.type == kFunctionSampled) return evaluate_sampled(fn, input, output);
  return false;
}

bool evaluate_function(const ZelColorSpaceDef& space, const std::vector<float>& input,
                       std::vector<float>& output) {
  return space.tint_function && evaluate_function(*space.tint_function, input, output);
}

bool parse_function(std::string_view dict_text, const std::vector<uint8_t>& stream, int inputs,
                    int outputs, ZelColorSpaceDef& space) {
  if (dict_text.empty()) return false;
  const ParsedDict entries = parse_dict_entries(dict_text);
  if (entries.empty()) return false;
  // A missing /FunctionType reads as -1 and matches neither builder.
  const int type = get_map_int(entries, "FunctionType", -1);
  ZelPdfFunction fn;
  bool built = false;
  if (type == kFunctionExponential) {
    built = build_exponential(entries, outputs, fn);
  } else if (type == kFunctionSampled) {
    built = build_sampled(entries, stream, inputs, outputs, fn);
  }
  if (!built) return false;
  // space is written only on success; copies of the colour-space record share one immutable
  // function.
  space.tint_function = std::make_shared<const ZelPdfFunction>(std::move(fn));
  return true;
}

bool load_function(std::string_view value, ZelPdfDocument* doc, int inputs, int outputs,
                   ZelColorSpaceDef& space, int depth) {
  // depth is only compared with kMaxFunctionDepth here, never increased.
  if (depth > kMaxFunctionDepth) return false;
  const std::string text = trim_space(value);
  if (text.empty()) return false;

  int number = 0;
  if (doc && parse_ref(text, number)) {
    const ZelIndirectObject object = doc->get_object(number);
    // The dictionary is the object's own dictionary text, or failing that the first dictionary in
    // its body.
    const std::string dict =
        !object.dict_text.empty() ? object.dict_text : extract_first_dict(object.body_text);
    std::vector<uint8_t> stream;
    if (object.has_stream && !object.stream_data.empty()) {
      stream = decode_stream(object.stream_data, dict, doc);
      // When decoding yields nothing, the raw stream bytes are used instead.
      if (stream.empty()) stream = object.stream_data;
    }
    return parse_function(dict, stream, inputs, outputs, space);
  }
  if (text.size() < 2) return false;
  // An inline dictionary has no stream, so only an exponential function can load from it; a
  // sampled one fails its size check. Arrays, names and other values fail.
  if (text[0] == '<' && text[1] == '<') return parse_function(text, {}, inputs, outputs, space);
  return false;
}

}  // namespace ZelExtract
