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

// Inflates `input`; returns the input unchanged when inflation gives nothing.
std::vector<uint8_t> flate_decode(const std::vector<uint8_t>& input);
// Inflates from `offset` with a growing output buffer; empty on failure.
std::vector<uint8_t> inflate_growing(const std::vector<uint8_t>& input, size_t offset);
// One attempt into a fixed buffer; *out_len is capacity in, bytes produced out.
int inflate_buffer(uint8_t* out, size_t* out_len, const uint8_t* in, size_t in_len);

}  // namespace ZelExtract
