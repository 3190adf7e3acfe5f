// Compression of the streams text insertion writes: page content, embedded
// font programs and ToUnicode CMaps, each in one finishing zlib call.
//
// Entry point: deflate_bytes(input). Writers label a stream /FlateDecode only
// when the result says it was compressed (flate_filter_entry).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Zelvarn {

// A stream body as it goes between "stream" and "endstream"; its size is the
// value of /Length. `flate` is true only when `data` is a complete zlib
// stream of the input.
struct DeflatedBytes {
  std::vector<uint8_t> data;
  bool flate = false;

  bool operator==(const DeflatedBytes&) const = default;
};

// A zlib stream (two-byte header, Adler-32 trailer) at the default level.
// An empty input gives an empty, unlabelled body and zlib is not called.
// When zlib cannot start or cannot finish in one call the input comes back
// as it is with `flate` false, so the stream is written without a filter.
DeflatedBytes deflate_bytes(std::string_view input);
DeflatedBytes deflate_bytes(const std::vector<uint8_t>& input);

// " /Filter /FlateDecode" for a compressed body, nothing otherwise: what goes
// into the stream dictionary before /Length.
std::string_view flate_filter_entry(const DeflatedBytes& body);

}  // namespace Zelvarn
