#include "insert_text/stream_compression.h"

#include <zlib.h>

#include <limits>

namespace Zelvarn {

namespace {

DeflatedBytes uncompressed(const uint8_t* data, size_t size) {
  return DeflatedBytes{std::vector<uint8_t>(data, data + size), false};
}

DeflatedBytes deflate_span(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  // zlib counts in uLong and uInt; a body beyond them goes out as it is.
  if (size > std::numeric_limits<uInt>::max() / 2) return uncompressed(data, size);
  const uLong bound = compressBound(static_cast<uLong>(size));
  DeflatedBytes out;
  out.data.assign(bound, 0);
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return uncompressed(data, size);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data.data();
  stream.avail_out = static_cast<uInt>(bound);
  const int result = deflate(&stream, Z_FINISH);
  const size_t written = bound - stream.avail_out;
  deflateEnd(&stream);
  // compressBound always leaves room to finish in one call; anything else
  // means the bytes are not a whole stream and must not be labelled as one.
  if (result != Z_STREAM_END) return uncompressed(data, size);
  out.data.resize(written);
  out.flate = true;
  return out;
}

}  // namespace

DeflatedBytes deflate_bytes(std::string_view input) {
  return deflate_span(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

DeflatedBytes deflate_bytes(const std::vector<uint8_t>& input) { return deflate_span(input.data(), input.size()); }

std::string_view flate_filter_entry(const DeflatedBytes& body) {
  return body.flate ? std::string_view(" /Filter /FlateDecode") : std::string_view();
}

}  // namespace Zelvarn
