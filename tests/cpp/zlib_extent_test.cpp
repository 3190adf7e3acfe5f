// Where a zlib stream ends, checked against zlib's own inflater: the bytes
// it has taken when it stops, and that it waits for more where the data ends
// first. Renderers resume reading an inline image's content there.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "deflate_fixture.h"
#include "pdf/zlib_extent.h"

using namespace ZelExtract;
using zeltest::BitWriter;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What zlib's inflater does with `data`, its output thrown away: the bytes
// it has taken when it stops (the end of the stream, bad data, a preset
// dictionary), or none when it waits for more input; `message`: zlib's
// reason for bad data.
std::optional<size_t> where_zlib_stops(const Bytes& data, std::string* message = nullptr) {
  z_stream s{};
  EXPECT_EQ(inflateInit(&s), Z_OK);
  Bytes out(1 << 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  std::optional<size_t> stop;
  for (;;) {
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&s, Z_NO_FLUSH);
    if (result == Z_STREAM_END || result == Z_DATA_ERROR || result == Z_NEED_DICT) {
      stop = static_cast<size_t>(s.total_in);
      if (message != nullptr && s.msg != nullptr) *message = s.msg;
      break;
    }
    if (result != Z_OK || s.avail_out != 0) break;  // no progress: it waits for input
  }
  inflateEnd(&s);
  return stop;
}

Bytes deflate_with_zlib(const Bytes& data, int level, int strategy) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&s, data.size()) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// The content after an image's data.
const Bytes kAfter = bytes_of(" EI Q BT (after) Tj ET");

// A zlib header, then a dynamic block header with the given counts and
// code-length code lengths (in the order of the format).
BitWriter dynamic_block(int literals, int distances, const std::vector<int>& code_length_lengths) {
  BitWriter w;
  w.bytes = {0x78, 0x01};
  w.block_header(true, 2);
  w.value(literals - 257, 5);
  w.value(distances - 1, 5);
  w.value(static_cast<uint32_t>(code_length_lengths.size()) - 4, 4);
  for (int length : code_length_lengths) w.value(length, 3);
  return w;
}

// Code-length codes of four symbols of two bits, canonical by symbol: for
// 0, 1, 16 and 18 the codes 00, 01, 10, 11; for 0, 1, 2 and 18 likewise.
// (Lengths in the order of the format: 16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
// 11, 4, 12, 3, 13, 2, 14, 1.)
const std::vector<int> kCodesWithRepeat = {2, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const std::vector<int> kCodesWithTwo = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};

// 18 (code 11) twice: 138 and then `second` zero lengths.
void zero_lengths(BitWriter& w, int second) {
  w.code(3, 2);
  w.value(138 - 11, 7);
  w.code(3, 2);
  w.value(second - 11, 7);
}

// A fixed block holding one literal, then what `tail` adds.
template <typename Tail>
Bytes fixed_block(Tail tail) {
  BitWriter w;
  w.bytes = {0x78, 0x01};
  w.block_header(true, 1);
  w.fixed_symbol('a');
  tail(w);
  return w.bytes;
}

struct ExtentCase {
  const char* name;
  Bytes data;
  std::optional<size_t> extent;
  const char* zlib_message = nullptr;  // why zlib stopped, when at bad data
};

class ZlibExtent : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ZlibExtent, IsWhereZlibStops) {
  const ExtentCase& c = GetParam();
  EXPECT_EQ(zlib_stream_extent(c.data.data(), c.data.size()), c.extent);
  std::string message;
  EXPECT_EQ(where_zlib_stops(c.data, &message), c.extent);
  EXPECT_EQ(message, c.zlib_message != nullptr ? c.zlib_message : "");
}

const Bytes kStored = deflate_with_zlib(bytes_of("a EI (b"), 0, Z_DEFAULT_STRATEGY);  // 2 + 5 + 7 + 4 bytes

INSTANTIATE_TEST_SUITE_P(
    Table, ZlibExtent,
    ::testing::Values(
        // The stream and its checksum, whatever follows and whatever the
        // checksum holds; the data it holds is never looked at.
        ExtentCase{"stored_block_and_checksum", kStored + kAfter, 18},
        ExtentCase{"checksum_not_checked", Bytes(kStored.begin(), kStored.end() - 4) + bytes_of("EI Q") + kAfter,
                   18, "incorrect data check"},
        ExtentCase{"compressed_blocks", deflate_with_zlib(bytes_of("BT (Hello) Tj ET EI EI EI EI"), 9,
                                                          Z_DEFAULT_STRATEGY) + kAfter,
                   deflate_with_zlib(bytes_of("BT (Hello) Tj ET EI EI EI EI"), 9, Z_DEFAULT_STRATEGY).size()},
        // The data ends first: zlib waits.
        ExtentCase{"checksum_cut_short", Bytes(kStored.begin(), kStored.end() - 2), std::nullopt},
        ExtentCase{"stored_data_cut_short", Bytes(kStored.begin(), kStored.begin() + 10), std::nullopt},
        ExtentCase{"one_byte", Bytes{0x78}, std::nullopt},
        ExtentCase{"nothing", Bytes{}, std::nullopt},
        // A refused header is taken whole, and no more.
        ExtentCase{"header_check_fails", bytes_of("a EI (b") + kAfter, 2, "incorrect header check"},
        ExtentCase{"unknown_method", Bytes{0x79, 0x18} + kAfter, 2, "unknown compression method"},
        ExtentCase{"window_too_large", Bytes{0x88, 0x1C} + kAfter, 2, "invalid window size"},
        // A preset dictionary: zlib reads its identifier, then returns
        // without counting what it read.
        ExtentCase{"preset_dictionary", Bytes{0x78, 0xBB, 1, 2, 3, 4} + kAfter, 0},
        ExtentCase{"preset_dictionary_cut_short", Bytes{0x78, 0xBB, 1, 2, 3}, std::nullopt},
        // Bad data: the bytes holding a bit read, the bad one included.
        ExtentCase{"block_type_3", Bytes{0x78, 0x01, 0x07} + kAfter, 3, "invalid block type"},
        ExtentCase{"stored_lengths_disagree", Bytes{0x78, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00} + kAfter, 7, "invalid stored block lengths"},
        ExtentCase{"fixed_literal_286", fixed_block([](BitWriter& w) { w.fixed_symbol(286); }) + kAfter, 5, "invalid literal/length code"},
        ExtentCase{"fixed_distance_30",
                   fixed_block([](BitWriter& w) { w.fixed_symbol(257); w.fixed_distance(30); }) + kAfter, 5, "invalid distance code"},
        ExtentCase{"distance_before_the_first_byte",
                   fixed_block([](BitWriter& w) { w.fixed_symbol(257); w.fixed_distance(1); }) + kAfter, 5, "invalid distance too far back"},
        ExtentCase{"too_many_literal_codes", dynamic_block(287, 1, {0, 0, 0, 0}).bytes + kAfter, 5, "too many length or distance symbols"},
        // Code sets zlib refuses though the engine's inflater reads them:
        // an incomplete code-length code, a repeat before any length, no
        // end-of-block code, an incomplete literal code.
        ExtentCase{"incomplete_code_length_code",
                   dynamic_block(257, 1, {1, 0, 0, 0}).bytes + kAfter, 6, "invalid code lengths set"},
        ExtentCase{"repeat_before_any_length",
                   [] {
                     BitWriter w = dynamic_block(257, 1, kCodesWithRepeat);
                     w.code(2, 2);  // 16: repeat the previous length
                     return w.bytes;
                   }() + kAfter,
                   12, "invalid bit length repeat"},
        ExtentCase{"no_end_of_block_code",
                   [] {
                     BitWriter w = dynamic_block(257, 1, kCodesWithRepeat);
                     w.code(1, 2);         // literal 0: length 1
                     zero_lengths(w, 117);  // literals 1..255
                     w.code(0, 2);         // 256: length 0
                     w.code(1, 2);         // distance 0: length 1
                     return w.bytes;
                   }() + kAfter,
                   14, "invalid code -- missing end-of-block"},
        ExtentCase{"incomplete_literal_code",
                   [] {
                     BitWriter w = dynamic_block(257, 1, kCodesWithTwo);
                     w.code(1, 2);         // literal 0: length 1
                     zero_lengths(w, 117);  // literals 1..255
                     w.code(2, 2);         // 256: length 2
                     w.code(1, 2);         // distance 0: length 1
                     return w.bytes;
                   }() + kAfter,
                   14, "invalid literal/lengths set"},
        // A single literal/length or distance code of one bit is accepted;
        // its other bit is an invalid code of one bit.
        ExtentCase{"single_distance_code",
                   [] {
                     BitWriter w = dynamic_block(258, 1, kCodesWithRepeat);
                     zero_lengths(w, 118);  // literals 0..255
                     w.code(1, 2);         // 256: length 1
                     w.code(1, 2);         // 257: length 1
                     w.code(1, 2);         // distance 0: length 1
                     w.code(1, 1);         // 257: a match of 3
                     w.code(1, 1);         // the distance bit no code has
                     return w.bytes;
                   }() + kAfter,
                   15, "invalid distance code"},
        ExtentCase{"single_end_of_block_code",
                   [] {
                     BitWriter w = dynamic_block(257, 1, kCodesWithRepeat);
                     zero_lengths(w, 118);  // literals 0..255
                     w.code(1, 2);         // 256: length 1
                     w.code(0, 2);         // distance 0: none
                     w.code(1, 1);         // the literal bit no code has
                     return w.bytes;
                   }() + kAfter,
                   14, "invalid literal/length code"}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

// Data for the streams: words of content with numbers, repeated runs or
// random bytes, so that the encoder picks stored, fixed and dynamic blocks.
Bytes sample_data(std::mt19937& random) {
  static const char* const words[] = {"BT ", "ET ", "/F1 ", "12 ", "Tf ", "(Hello) ", "Tj ", "EI ", "0.5 ", "q\n"};
  Bytes data;
  const size_t size = random() % 3000;
  const int kind = static_cast<int>(random() % 3);
  while (data.size() < size) {
    if (kind == 0) {
      for (const char* p = words[random() % 10]; *p; ++p) data.push_back(static_cast<uint8_t>(*p));
    } else if (kind == 1) {
      data.insert(data.end(), random() % 300, static_cast<uint8_t>(random()));
    } else {
      data.push_back(static_cast<uint8_t>(random()));
    }
  }
  return data;
}

// zlib's streams of every block kind, damaged bit by bit (most often in the
// block and code headers at the start), cut short and followed by other
// bytes: zlib_stream_extent stops at the byte zlib stops at, or, like zlib,
// waits where the data ends first.
TEST(ZlibExtent, AgreesWithZlibOnDamagedStreams) {
  std::mt19937 random(1234567);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  int stops = 0, waits = 0, bad_data = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes stream = deflate_with_zlib(sample_data(random), static_cast<int>(random() % 10), strategies[random() % 5]);
    const int flips = static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      const size_t reach = random() % 2 == 0 ? std::min<size_t>(stream.size(), 48) : stream.size();
      stream[random() % reach] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    if (random() % 4 == 0) stream.resize(random() % (stream.size() + 1));
    if (random() % 2 == 0) {
      for (size_t n = random() % 64; n > 0; --n) stream.push_back(static_cast<uint8_t>(random()));
    }
    std::string message;
    const std::optional<size_t> zlib_stop = where_zlib_stops(stream, &message);
    ASSERT_EQ(zlib_stream_extent(stream.data(), stream.size()), zlib_stop)
        << "round " << round << ", zlib: " << message << ", " << stream.size() << " bytes";
    if (!zlib_stop) ++waits;
    else if (message.empty()) ++stops;
    else ++bad_data;
  }
  // Every outcome is met many times.
  EXPECT_GT(stops, 1000);
  EXPECT_GT(waits, 1000);
  EXPECT_GT(bad_data, 1000);
}

}  // namespace
