// The engine's own inflater for FlateDecode (zlib header or raw deflate),
// whole-buffer into caller-sized output; matches copy from the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZelExtract {

inline constexpr int kInflateOk = 0;
inline constexpr int kInflateDataError = -3;
inline constexpr int kInflateBufferFull = -5;
inline constexpr int kInflateMissingArgument = -10000;

// Inflates `input`. A stream with a zlib header that is cut short or
// damaged gives the bytes inflated before the fault; the input comes back
// unchanged when inflation gives nothing (no deflate data, a preset
// dictionary, output past the inflate budget, or a fault before any byte).
std::vector<uint8_t> flate_decode(const std::vector<uint8_t>& input);

// How flate_decode's reading of a stream went, for callers that must not
// take its fallback (the input itself) for the stream's data.
enum class ZelInflateOutcome {
  kInflated,      // `out` holds the data, or what inflated before a fault; empty for a stream of nothing
  kNoDeflateData, // nothing inflated: no deflate data, a preset dictionary, or a fault before any byte
  kPastBudget,    // the data inflates to more than the inflate budget
};
// The reading of flate_decode, with its outcome: `out` is what flate_decode
// returns, except that it stays empty where flate_decode falls back to the
// input.
ZelInflateOutcome inflate_stream(const std::vector<uint8_t>& input, std::vector<uint8_t>& out);

// Inflates from `offset` with a growing output buffer; empty on failure.
// On a data error (bad data, or the input ending early), what inflated
// before it goes to `inflated_before_error` when given; past the budget
// (kInflateDoublingLimit) nothing does. `result` (when given) gets the
// inflater's result (kInflateOk, kInflateDataError, kInflateBufferFull
// past the budget, ...).
std::vector<uint8_t> inflate_growing(const std::vector<uint8_t>& input, size_t offset,
                                     std::vector<uint8_t>* inflated_before_error = nullptr,
                                     int* result = nullptr);
// One attempt into a fixed buffer; *out_len is capacity in, bytes produced out.
int inflate_buffer(uint8_t* out, size_t* out_len, const uint8_t* in, size_t in_len);

}  // namespace ZelExtract
