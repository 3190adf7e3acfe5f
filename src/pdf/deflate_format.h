// The constants of the deflate format (RFC 1951) that every reader of it
// shares: the engine's inflater and the measure of where a zlib stream ends.
#pragma once

#include <cstdint>

namespace ZelExtract {

inline constexpr int kMaxCodeLength = 15;
inline constexpr int kMaxLiteralLengthCodes = 286;
inline constexpr int kMaxDistanceCodes = 30;
inline constexpr int kFixedLiteralLengthCodes = 288;
inline constexpr int kFixedDistanceCodes = 32;
inline constexpr int kCodeLengthCodes = 19;
inline constexpr int kEndOfBlockSymbol = 256;

// Match lengths of the symbols 257 to 285 and distances of the distance
// symbols 0 to 29: a base and the number of extra bits added to it.
inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                               33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code lengths of its code
// length alphabet.
inline constexpr uint8_t kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// The zlib header (RFC 1950): the compression method in the low four bits of
// the first byte, the two bytes together a multiple of 31.
constexpr bool passes_zlib_header_test(uint8_t first, uint8_t second) {
  return (first & 0x0F) == 8 && (static_cast<unsigned>(first) * 256u + second) % 31u == 0;
}

}  // namespace ZelExtract
