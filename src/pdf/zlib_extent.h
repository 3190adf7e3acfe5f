// Where a zlib stream ends when only its start is known: the number of bytes
// zlib's own inflater takes from a buffer that runs on past the stream, as
// an inline image's data runs on into the rest of the page's content.
// Renderers that decode inline image data with zlib go on reading content
// from there, so the engine finds the same place by zlib's rules, not by its
// own inflater's: that one also reads raw deflate and Huffman codes zlib
// refuses (incomplete or over-subscribed), and stops at output limits that
// renderers do not have. Nothing is decoded into memory: only the symbols
// are read and the output counted, so the work is linear in the input
// whatever the data inflates to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ZelExtract {

// The bytes zlib takes from data[0, size) before it stops:
// - after the final block and the four bytes of the checksum (whatever they
//   hold);
// - at bad data (a bad block type, stored length, code set, code or
//   distance): the bytes holding any bit it read, the bad one included;
// - 2 when the header is refused (check, method or window size);
// - 0 when the header asks for a preset dictionary (zlib stops before it
//   counts the dictionary identifier it read).
// None when the data ends before zlib stops.
std::optional<size_t> zlib_stream_extent(const uint8_t* data, size_t size);

}  // namespace ZelExtract
