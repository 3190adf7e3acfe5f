// Where the encoded data of a filter ends when only its start is known, as
// an inline image's data runs on into the rest of the page's content.
// Renderers find the end of filtered inline image data by decoding it with
// the image's first filter and go on reading content from there; these are
// the same ends, each by the rules of that renderer's decoder (checked
// against PDFium), so that text after an image is read where it is drawn.
// Nothing is decoded into memory: each reader only follows the encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ZelExtract {

// The decode parameters that decide whether the data can be decoded at all
// and, for LZW, how it is read. Read from a /DecodeParms dictionary: a key
// given twice counts with its last value, /BitsPerComponent before /BPC, a
// number by its whole part (none that fits no int: 0), any other value as
// 0, a missing key by its default.
struct FilterExtentParams {
  int predictor = 1;
  int colors = 1;
  int bits_per_component = 8;
  int columns = 1;
  int early_change = 1;  // 0 or 1
};

FilterExtentParams read_filter_extent_params(std::string_view dictionary_text);

// Where a filter's data ends, and how far its decoder read to tell.
struct FilterDataExtent {
  std::optional<size_t> length;  // the bytes of the data; none where the decoder fails
  size_t read = 0;               // the bytes the decoder looked at before it stopped or failed
};

// The bytes of data[0, size) that `filter` (a full filter name:
// "FlateDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode",
// "LZWDecode") reads before its data ends:
// - FlateDecode: as zlib reads it (zlib_stream_extent);
// - ASCIIHexDecode: through the first ">", every other byte skipped;
// - ASCII85Decode: through the first "~" (and a ">" right after it), or
//   through the first byte that is neither a digit ("!" to "u"), "z", nor
//   space, tab, LF or CR;
// - RunLengthDecode: through the end-of-data byte 128;
// - LZWDecode: through the end-of-data code (whole bytes), read with the
//   parameters' early change; a code above the table's next entry is taken
//   as that entry, as the renderer's decoder takes it.
// No length where the decoder fails, so that renderers read the image's end
// as if they had not decoded it: any other filter (read: nothing); the data
// ends first (read: all of it); Flate and LZW data whose predictor
// parameters are refused (a TIFF or PNG predictor with colours, bits or
// columns below 1, or more than 2^31 - 8 bits a row; read: nothing); LZW
// data that gives no byte, or a code above 257 with no code before it since
// the start or the last clear code (read: through that code).
FilterDataExtent filter_data_extent(std::string_view filter, const FilterExtentParams& params, const uint8_t* data,
                                    size_t size);

}  // namespace ZelExtract
