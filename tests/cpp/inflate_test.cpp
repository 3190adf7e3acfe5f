#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "deflate_fixture.h"
#include "pdf/inflate.h"

using namespace ZelExtract;
using zeltest::BitWriter;
using zeltest::densest_zero_stream;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deterministic text-like data: words from a small vocabulary, so that it
// compresses well but not trivially.
Bytes sample_text(size_t size, uint32_t seed = 12345) {
  static const char* const words[] = {"BT ", "ET ", "/F1 ", "12 ", "Tf ", "(Hello) ", "Tj ",
                                      "0.5 ", "g ",  "re ", "f\n", "q ",  "Q ",   "cm "};
  Bytes out;
  uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    const char* w = words[(state >> 16) % (sizeof(words) / sizeof(words[0]))];
    for (const char* p = w; *p && out.size() < size; ++p) out.push_back(static_cast<uint8_t>(*p));
  }
  return out;
}

// zlib (window_bits 15) or raw deflate (window_bits -15) through zlib itself.
Bytes deflate_with_zlib(const Bytes& data, int level, int strategy, int window_bits) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, window_bits, 8, strategy), Z_OK);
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

Bytes zlib_compress(const Bytes& data) { return deflate_with_zlib(data, 6, Z_DEFAULT_STRATEGY, 15); }

// Block type of the first deflate block (after a two-byte zlib header if any).
int first_block_type(const Bytes& stream, bool zlib_header) {
  return (stream[zlib_header ? 2 : 0] >> 1) & 3;
}

int inflate_into(Bytes& out, size_t capacity, const Bytes& in, size_t& produced) {
  out.assign(capacity, 0);
  produced = capacity;
  return inflate_buffer(out.data(), &produced, in.data(), in.size());
}


}  // namespace

// ---- whole streams through flate_decode ----

struct RoundTripCase {
  const char* name;
  size_t size;
  int level;
  int strategy;
  int window_bits;  // 15 zlib, -15 raw
  int block_type;   // expected type of the first block
};

TEST(Inflate, RoundTripsEveryBlockTypeWithAndWithoutHeader) {
  const RoundTripCase cases[] = {
      {"stored zlib", 3000, 0, Z_DEFAULT_STRATEGY, 15, 0},
      {"stored raw", 70000, 0, Z_DEFAULT_STRATEGY, -15, 0},  // more than one stored block
      {"fixed zlib", 5000, 6, Z_FIXED, 15, 1},
      {"fixed raw", 5000, 9, Z_FIXED, -15, 1},
      {"dynamic zlib", 40000, 6, Z_DEFAULT_STRATEGY, 15, 2},
      {"dynamic raw", 40000, 9, Z_DEFAULT_STRATEGY, -15, 2},
      {"huffman only", 20000, 6, Z_HUFFMAN_ONLY, 15, 2},
      {"run length", 20000, 6, Z_RLE, 15, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = sample_text(c.size, static_cast<uint32_t>(c.size));
    const Bytes packed = deflate_with_zlib(data, c.level, c.strategy, c.window_bits);
    ASSERT_EQ(first_block_type(packed, c.window_bits > 0), c.block_type);
    EXPECT_EQ(flate_decode(packed), data);
  }
}

TEST(Inflate, StreamOfSeveralFlushedBlocksInflates) {
  const Bytes first = sample_text(4000, 1);
  const Bytes second = sample_text(4000, 2);
  z_stream s{};
  ASSERT_EQ(deflateInit(&s, 6), Z_OK);
  Bytes out(20000);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  s.next_in = const_cast<Bytef*>(first.data());
  s.avail_in = static_cast<uInt>(first.size());
  ASSERT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);  // ends with an empty stored block
  ASSERT_EQ(deflateParams(&s, 0, Z_DEFAULT_STRATEGY), Z_OK);
  s.next_in = const_cast<Bytef*>(second.data());
  s.avail_in = static_cast<uInt>(second.size());
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);

  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(flate_decode(out), expected);
}

TEST(Inflate, ChecksumAndTrailingBytesAreNotRead) {
  const Bytes data = sample_text(2000);
  Bytes packed = zlib_compress(data);
  packed[packed.size() - 1] ^= 0xFF;  // Adler-32 broken
  EXPECT_EQ(flate_decode(packed), data);
  packed.insert(packed.end(), {'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm'});
  EXPECT_EQ(flate_decode(packed), data);
  Bytes without_checksum = zlib_compress(data);
  without_checksum.resize(without_checksum.size() - 4);
  EXPECT_EQ(flate_decode(without_checksum), data);
}

TEST(Inflate, GrowsTheBufferForDataThatInflatesMoreThanFourTimes) {
  const Bytes page = sample_text(1000, 7);
  Bytes data;
  for (int i = 0; i < 400; ++i) data.insert(data.end(), page.begin(), page.end());
  const Bytes packed = zlib_compress(data);
  ASSERT_GT(data.size(), packed.size() * 4 * 4);  // needs at least two doublings
  Bytes out;
  size_t produced;
  EXPECT_EQ(inflate_into(out, packed.size() * 4, packed, produced), kInflateBufferFull);
  EXPECT_EQ(inflate_growing(packed, 2), data);
  EXPECT_EQ(flate_decode(packed), data);
}

TEST(Inflate, GivesUpAfterNineAttemptsAndReturnsTheInput) {
  const Bytes packed = densest_zero_stream(40000);
  const size_t inflated_size = 1 + 258 * 40000;
  const size_t first_capacity = std::max<size_t>(1024, packed.size() * 4);
  ASSERT_GT(inflated_size, first_capacity * 256);  // beyond the ninth buffer

  // The stream itself is sound: it inflates into a buffer large enough.
  Bytes out;
  size_t produced;
  ASSERT_EQ(inflate_into(out, inflated_size, packed, produced), kInflateOk);
  EXPECT_EQ(produced, inflated_size);
  EXPECT_EQ(out, Bytes(inflated_size, 0));

  EXPECT_TRUE(inflate_growing(packed, 2).empty());
  EXPECT_EQ(flate_decode(packed), packed);

  // A little less output fits the ninth buffer.
  const Bytes smaller = densest_zero_stream(4000);
  ASSERT_LT(1 + 258 * 4000, std::max<size_t>(1024, smaller.size() * 4) * 256);
  EXPECT_EQ(flate_decode(smaller), Bytes(1 + 258 * 4000, 0));
}

TEST(Inflate, RawStreamWhoseFirstBytesPassTheHeaderTestIsReadAsZlib) {
  // 08 1D passes the test (low nibble 8, 0x081D a multiple of 31): those two
  // bytes are skipped as a header and the raw stream after them is inflated.
  const Bytes data = sample_text(500);
  Bytes stream = {0x08, 0x1D};
  const Bytes raw = deflate_with_zlib(data, 6, Z_DEFAULT_STRATEGY, -15);
  stream.insert(stream.end(), raw.begin(), raw.end());
  Bytes out;
  size_t produced;
  ASSERT_EQ(inflate_into(out, 4096, stream, produced), kInflateOk);
  out.resize(produced);
  EXPECT_EQ(out, data);
}

struct UnchangedCase {
  const char* name;
  Bytes input;
};

// A zlib stream that needs a preset dictionary.
static Bytes preset_dictionary_stream() {
  z_stream s{};
  deflateInit(&s, 6);
  const Bytes dictionary = to_bytes("BT ET Tj Tf");
  deflateSetDictionary(&s, dictionary.data(), static_cast<uInt>(dictionary.size()));
  const Bytes data = to_bytes("BT /F1 12 Tf (Hi) Tj ET");
  Bytes with_dictionary(256);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = with_dictionary.data();
  s.avail_out = static_cast<uInt>(with_dictionary.size());
  deflate(&s, Z_FINISH);
  with_dictionary.resize(s.total_out);
  deflateEnd(&s);
  return with_dictionary;
}

TEST(Inflate, ReturnsTheInputUnchangedWhenInflationGivesNothing) {
  Bytes cut_early = zlib_compress(sample_text(100));
  cut_early.resize(3);  // the header and five bits of the first code
  Bytes cut_raw = deflate_with_zlib(sample_text(20000), 6, Z_DEFAULT_STRATEGY, -15);
  cut_raw.resize(cut_raw.size() - 10);
  const Bytes with_dictionary = preset_dictionary_stream();
  ASSERT_TRUE(with_dictionary[1] & 0x20);

  const UnchangedCase cases[] = {
      {"not deflate", to_bytes("BT /F1 12 Tf (plain) Tj ET")},
      {"truncated raw", cut_raw},  // no header: maybe no deflate data at all
      {"zlib header, then a block of type 3", {0x78, 0x9C, 0x07, 0x00, 0x00}},
      {"zlib header, cut before the first byte", cut_early},
      {"inflates to nothing", zlib_compress({})},
      {"preset dictionary", with_dictionary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flate_decode(c.input), c.input);
  }
  EXPECT_TRUE(flate_decode({}).empty());
}

// inflate_stream tells flate_decode's fallback (the input itself) from the
// data: what does not inflate, what inflates past the budget, and a stream
// of nothing, which inflates to nothing.
TEST(Inflate, OutcomeTellsTheFallbackFromTheData) {
  const Bytes text = sample_text(3000);
  Bytes cut = zlib_compress(text);
  cut.resize(cut.size() / 2);
  const Bytes cut_inflated = flate_decode(cut);
  ASSERT_FALSE(cut_inflated.empty());
  ASSERT_NE(cut_inflated, cut);
  const struct {
    const char* name;
    Bytes input;
    ZelInflateOutcome outcome;
    Bytes out;
  } cases[] = {
      {"zlib", zlib_compress(text), ZelInflateOutcome::kInflated, text},
      {"raw deflate", deflate_with_zlib(text, 6, Z_DEFAULT_STRATEGY, -15), ZelInflateOutcome::kInflated, text},
      {"cut short", cut, ZelInflateOutcome::kInflated, cut_inflated},
      {"zlib stream of nothing", zlib_compress({}), ZelInflateOutcome::kInflated, {}},
      {"raw stream of nothing", deflate_with_zlib({}, 6, Z_DEFAULT_STRATEGY, -15), ZelInflateOutcome::kInflated, {}},
      {"not deflate", to_bytes("BT /F1 12 Tf (plain) Tj ET"), ZelInflateOutcome::kNoDeflateData, {}},
      {"preset dictionary", preset_dictionary_stream(), ZelInflateOutcome::kNoDeflateData, {}},
      {"no bytes", {}, ZelInflateOutcome::kNoDeflateData, {}},
      {"past the budget", densest_zero_stream(40000), ZelInflateOutcome::kPastBudget, {}},
      {"within the budget", densest_zero_stream(4000), ZelInflateOutcome::kInflated, Bytes(1 + 258 * 4000, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out{1, 2, 3};
    EXPECT_EQ(inflate_stream(c.input, out), c.outcome);
    EXPECT_EQ(out, c.out);
    // flate_decode reads the same, the input standing for what gave nothing.
    EXPECT_EQ(flate_decode(c.input), c.out.empty() ? c.input : c.out);
  }
}

namespace {

// What zlib itself gives for a zlib stream cut short: every byte it
// inflates before the input runs out.
Bytes zlib_inflate_prefix(const Bytes& packed) {
  z_stream s{};
  EXPECT_EQ(inflateInit(&s), Z_OK);
  Bytes out(1 << 20);
  s.next_in = const_cast<Bytef*>(packed.data());
  s.avail_in = static_cast<uInt>(packed.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&s, Z_SYNC_FLUSH);
  EXPECT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

}  // namespace

TEST(Inflate, AZlibStreamCutShortGivesWhatInflatedBeforeTheCut) {
  const Bytes data = sample_text(20000, 7);
  const struct {
    const char* name;
    int level;
    int strategy;
  } kinds[] = {{"dynamic", 6, Z_DEFAULT_STRATEGY}, {"fixed", 6, Z_FIXED}, {"stored", 0, Z_DEFAULT_STRATEGY}};
  for (const auto& kind : kinds) {
    const Bytes packed = deflate_with_zlib(data, kind.level, kind.strategy, 15);
    const size_t body = packed.size() - 4;  // the Adler-32 checksum is never read
    for (size_t cut = 16; cut < body; cut += 1 + body / 97) {
      SCOPED_TRACE(std::string(kind.name) + ", cut at " + std::to_string(cut));
      const Bytes prefix(packed.begin(), packed.begin() + static_cast<long>(cut));
      const Bytes expected = zlib_inflate_prefix(prefix);
      const Bytes decoded = flate_decode(prefix);
      if (expected.empty()) {  // cut inside the first block's header: nothing inflated
        EXPECT_EQ(decoded, prefix);
        continue;
      }
      EXPECT_EQ(decoded, expected);
      EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin()));
      // inflate_growing reports the failure and hands the bytes over apart.
      Bytes before_error;
      EXPECT_TRUE(inflate_growing(prefix, 2, &before_error).empty());
      EXPECT_EQ(before_error, expected);
    }
    const Bytes whole(packed.begin(), packed.begin() + static_cast<long>(body));
    EXPECT_EQ(flate_decode(whole), data) << kind.name;
  }
  // A stream that passes the inflate budget before its cut still stops at
  // the budget and gives nothing.
  Bytes bomb = densest_zero_stream(40000);
  bomb.resize(bomb.size() * 9 / 10);
  Bytes before_error = {1};
  EXPECT_TRUE(inflate_growing(bomb, 2, &before_error).empty());
  EXPECT_EQ(before_error, Bytes{1});
  EXPECT_EQ(flate_decode(bomb), bomb);
  // One cut within the budget gives its zeros.
  Bytes small = densest_zero_stream(4000);
  small.resize(small.size() / 2);
  const Bytes zeros = flate_decode(small);
  EXPECT_GT(zeros.size(), 258u * 1900);
  EXPECT_EQ(zeros, Bytes(zeros.size(), 0));
}

TEST(Inflate, EmptyResultWhenOffsetIsAtOrPastTheEnd) {
  const Bytes packed = zlib_compress(to_bytes("abc"));
  EXPECT_TRUE(inflate_growing(packed, packed.size()).empty());
  EXPECT_TRUE(inflate_growing(packed, packed.size() + 5).empty());
  EXPECT_TRUE(inflate_growing({}, 0).empty());
}

// ---- single attempts through inflate_buffer ----

struct BufferCase {
  const char* name;
  Bytes stream;
  size_t capacity;
  int expected;
};

Bytes fixed_block(const std::vector<int>& symbols_then_distances) {
  // Pairs: a symbol >= 257 is followed by its distance symbol in the list.
  BitWriter w;
  w.block_header(true, 1);
  for (size_t i = 0; i < symbols_then_distances.size(); ++i) {
    const int symbol = symbols_then_distances[i];
    w.fixed_symbol(symbol);
    if (symbol > 256 && i + 1 < symbols_then_distances.size()) w.fixed_distance(symbols_then_distances[++i]);
  }
  return w.bytes;
}

Bytes stored_block(const Bytes& payload, uint16_t nlen) {
  Bytes s = {0x01, static_cast<uint8_t>(payload.size() & 0xFF), static_cast<uint8_t>(payload.size() >> 8),
             static_cast<uint8_t>(nlen & 0xFF), static_cast<uint8_t>(nlen >> 8)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

Bytes dynamic_header(int hlit, int hdist, const std::vector<std::pair<int, int>>& code_length_symbols) {
  // Every code-length symbol gets length 5, so its canonical code is the
  // symbol itself in five bits; repeat symbols are followed by their extra bits.
  BitWriter w;
  w.block_header(true, 2);
  w.value(hlit, 5);
  w.value(hdist, 5);
  w.value(15, 4);
  for (int i = 0; i < 19; ++i) w.value(5, 3);
  for (const auto& [symbol, extra] : code_length_symbols) {
    w.code(symbol, 5);
    if (symbol == 16) w.value(extra, 2);
    if (symbol == 17) w.value(extra, 3);
    if (symbol == 18) w.value(extra, 7);
  }
  return w.bytes;
}

TEST(Inflate, BufferResultCodes) {
  const Bytes four_a = fixed_block({'a', 257, 0, 256});  // 'a', then 3 bytes from 1 back
  const Bytes good_stored = stored_block(to_bytes("hello"), static_cast<uint16_t>(~5u));
  const BufferCase cases[] = {
      {"overlapping match repeats", four_a, 16, kInflateOk},
      {"match past capacity", four_a, 3, kInflateBufferFull},
      {"literal past capacity", fixed_block({'a', 'b', 256}), 1, kInflateBufferFull},
      {"distance before first byte", fixed_block({'a', 257, 1, 256}), 16, kInflateDataError},
      {"bad distance wins over full buffer", fixed_block({257, 0, 256}), 1, kInflateDataError},
      {"literal/length symbol 286", fixed_block({'a', 286, 0, 256}), 16, kInflateDataError},
      {"literal/length symbol 287", fixed_block({'a', 287, 0, 256}), 16, kInflateDataError},
      {"distance symbol 30", fixed_block({'a', 'b', 258, 30, 256}), 16, kInflateDataError},
      {"distance symbol 31", fixed_block({'a', 'b', 258, 31, 256}), 16, kInflateDataError},
      {"no end of block", fixed_block({'a', 'b'}), 16, kInflateDataError},
      {"block type 3", {0x07, 0x00}, 16, kInflateDataError},
      {"stored", good_stored, 5, kInflateOk},
      {"stored into a short buffer", good_stored, 4, kInflateBufferFull},
      {"stored NLEN mismatch", stored_block(to_bytes("hello"), 0xFFFF), 16, kInflateDataError},
      {"stored cut short", Bytes(good_stored.begin(), good_stored.end() - 1), 16, kInflateDataError},
      {"stored length cut", {0x01, 0x05, 0x00, 0xFA}, 16, kInflateDataError},
      {"zlib header alone", {0x78, 0x9C}, 16, kInflateDataError},
      {"preset dictionary bit", {0x78, 0xBB, 0x03, 0x00}, 16, kInflateDataError},
      {"more than 286 literal codes", dynamic_header(30, 0, {}), 16, kInflateDataError},
      {"more than 30 distance codes", dynamic_header(0, 30, {}), 16, kInflateDataError},
      {"repeat with no previous length", dynamic_header(0, 0, {{16, 0}}), 16, kInflateDataError},
      {"zero run past the end", dynamic_header(0, 0, {{18, 127}, {18, 127}, {18, 127}}), 16,
       kInflateDataError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    size_t produced;
    EXPECT_EQ(inflate_into(out, c.capacity, c.stream, produced), c.expected);
    if (c.expected == kInflateOk) {
      EXPECT_LE(produced, c.capacity);
    } else {
      EXPECT_EQ(produced, c.capacity);  // the length is written only on success
    }
  }
}

TEST(Inflate, BufferOutputOfHandMadeBlocks) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string expected;
  };
  const Case cases[] = {
      {"overlapping match", fixed_block({'a', 257, 0, 256}), "aaaa"},
      {"match of two back", fixed_block({'a', 'b', 258, 1, 256}), "ababab"},
      {"longest match", fixed_block({'x', 285, 0, 256}), std::string(259, 'x')},
      {"stored", stored_block(to_bytes("hello"), static_cast<uint16_t>(~5u)), "hello"},
      {"empty stored", stored_block({}, 0xFFFF), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    size_t produced;
    ASSERT_EQ(inflate_into(out, 1024, c.stream, produced), kInflateOk);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(produced)), c.expected);
  }
}

TEST(Inflate, ZeroLengthStoredBlockBeforeDataKeepsAlignment) {
  // A non-final empty stored block, then a final fixed block starting on the
  // next byte.
  Bytes stream = {0x00, 0x00, 0x00, 0xFF, 0xFF};
  const Bytes rest = fixed_block({'o', 'k', 256});
  stream.insert(stream.end(), rest.begin(), rest.end());
  Bytes out;
  size_t produced;
  ASSERT_EQ(inflate_into(out, 8, stream, produced), kInflateOk);
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(produced)), "ok");
}

TEST(Inflate, MissingArgumentsAreReported) {
  uint8_t out[8];
  size_t length = sizeof(out);
  const uint8_t in[2] = {0x03, 0x00};
  EXPECT_EQ(inflate_buffer(nullptr, &length, in, sizeof(in)), kInflateMissingArgument);
  EXPECT_EQ(inflate_buffer(out, nullptr, in, sizeof(in)), kInflateMissingArgument);
  EXPECT_EQ(inflate_buffer(out, &length, nullptr, 0), kInflateMissingArgument);
  EXPECT_EQ(inflate_buffer(out, &length, in, 0), kInflateDataError);
  EXPECT_EQ(inflate_buffer(out, &length, in, sizeof(in)), kInflateOk);  // final empty fixed block
  EXPECT_EQ(length, 0u);
}

TEST(Inflate, EveryPrefixOfAStreamFailsCleanly) {
  // Cutting a stream anywhere must end in a result code, never a read past the end.
  const Bytes data = sample_text(3000, 99);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const Bytes packed = deflate_with_zlib(data, 6, strategy, 15);
    const size_t body = packed.size() - 4;  // without the Adler-32 trailer
    for (size_t cut = 1; cut < body; ++cut) {
      Bytes prefix(packed.begin(), packed.begin() + static_cast<long>(cut));
      Bytes out(8192);
      size_t produced = out.size();
      EXPECT_EQ(inflate_buffer(out.data(), &produced, prefix.data(), prefix.size()), kInflateDataError)
          << "cut at " << cut;
    }
  }
}

TEST(Inflate, ArbitraryBytesEndInAResultCode) {
  uint32_t seed = 2024;
  for (int round = 0; round < 3000; ++round) {
    seed = seed * 1664525u + 1013904223u;
    Bytes input(1 + (seed >> 24) % 96);
    for (auto& b : input) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    // Steer some inputs into fixed and dynamic blocks.
    if (round % 3 == 1) input[0] = static_cast<uint8_t>((input[0] & ~6u) | 2u);
    if (round % 3 == 2) input[0] = static_cast<uint8_t>((input[0] & ~6u) | 4u);
    Bytes out(512);
    size_t produced = out.size();
    const int result = inflate_buffer(out.data(), &produced, input.data(), input.size());
    ASSERT_TRUE(result == kInflateOk || result == kInflateDataError || result == kInflateBufferFull) << result;
    ASSERT_LE(produced, out.size());
    const Bytes decoded = flate_decode(input);
    // Without a header, flate_decode gives what the single attempt gave.
    if (result == kInflateOk && produced > 0 && (input[0] & 0x0F) != 8) {
      EXPECT_EQ(decoded, Bytes(out.begin(), out.begin() + static_cast<long>(produced)));
    }
  }
}

namespace {

// The growing inflation as a retry loop: the whole stream again into a
// buffer twice as large after every "buffer full", nine tries at most, no
// doubling past 128 MiB.
Bytes reference_inflate_growing(const Bytes& input, size_t offset) {
  if (offset >= input.size()) return {};
  uint64_t capacity = std::max<uint64_t>(1024, uint64_t{input.size()} * 4);
  capacity = std::min<uint64_t>(capacity, 268435456);
  for (int attempt = 0; attempt < 9; ++attempt) {
    Bytes buffer(static_cast<size_t>(capacity));
    size_t produced = buffer.size();
    const int result = inflate_buffer(buffer.data(), &produced, input.data() + offset, input.size() - offset);
    if (result == kInflateOk) {
      buffer.resize(produced);
      return buffer;
    }
    if (result != kInflateBufferFull || capacity > 134217728) break;
    capacity *= 2;
  }
  return {};
}

}  // namespace

TEST(Inflate, GrowingInPlaceGivesWhatRetriesGive) {
  // Streams that inflate 1 to 1000 times their size, whole, cut short and
  // with flipped bits (which often fail only after the buffer was full).
  uint32_t state = 99;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 300; ++round) {
    const size_t repeats = 1 + next() % 200;
    const Bytes unit = sample_text(50 + next() % 500, next());
    Bytes data;
    for (size_t i = 0; i < repeats; ++i) data.insert(data.end(), unit.begin(), unit.end());
    if (next() % 4 == 0) {
      for (auto& b : data) b = static_cast<uint8_t>(next() >> 24);  // barely compressible
    }
    Bytes packed = deflate_with_zlib(data, static_cast<int>(next() % 10), next() % 3 ? Z_DEFAULT_STRATEGY : Z_FIXED,
                                     next() % 2 ? 15 : -15);
    const int damage = static_cast<int>(next() % 3);
    if (damage == 1) packed.resize(1 + next() % packed.size());
    if (damage == 2) packed[next() % packed.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
    for (size_t offset : {size_t{0}, size_t{2}})
      ASSERT_EQ(inflate_growing(packed, offset), reference_inflate_growing(packed, offset)) << "round " << round;
  }
}

namespace {

// zlib's own raw inflation; false when zlib reports any error.
bool zlib_raw_inflate(const Bytes& packed, Bytes& out) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return false;
  out.assign(1 << 20, 0);
  s.next_in = const_cast<Bytef*>(packed.data());
  s.avail_in = static_cast<uInt>(packed.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&s, Z_FINISH);
  out.resize(s.total_out);
  inflateEnd(&s);
  return result == Z_STREAM_END;
}

// Bytes drawn with steeply falling frequencies, so that the rare ones get
// Huffman codes of 11 to 15 bits, past the decoder's one-step lookup.
Bytes skewed_bytes(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t state = seed;
  for (auto& b : out) {
    state = state * 1664525u + 1013904223u;
    const uint32_t r = state >> 8;
    int value = 0;
    while (value < 255 && (r >> value) & 1u) ++value;  // value v with probability 2^-(v+1)
    b = static_cast<uint8_t>(value * 7 + (state >> 29));
  }
  return out;
}

}  // namespace

TEST(Inflate, AgreesWithZlibOnLongCodesAndDamagedStreams) {
  // Valid streams whose codes run past the lookup, then the same streams
  // with bits flipped: wherever zlib still inflates a damaged stream, the
  // result must be the same bytes, whichever end of the buffers is near.
  uint32_t state = 7;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  int long_code_streams = 0;
  int damaged_agreements = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes data = skewed_bytes(100 + next() % 20000, next());
    if (round % 4 == 1) {  // matches among the rare bytes too
      const Bytes unit = sample_text(200 + next() % 2000, next());
      data.insert(data.begin() + static_cast<long>(next() % data.size()), unit.begin(), unit.end());
    }
    Bytes packed = deflate_with_zlib(data, 1 + static_cast<int>(next() % 9), Z_DEFAULT_STRATEGY, -15);
    Bytes expected;
    ASSERT_TRUE(zlib_raw_inflate(packed, expected));
    ASSERT_EQ(inflate_growing(packed, 0), expected) << "round " << round;
    ++long_code_streams;
    for (int flip = 0; flip < 3; ++flip) {
      Bytes damaged = packed;
      damaged[next() % damaged.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
      Bytes zlib_out;
      if (!zlib_raw_inflate(damaged, zlib_out) || zlib_out.empty()) continue;
      // A fixed buffer of exactly the output's size puts the end near
      // throughout the last symbols.
      Bytes exact(zlib_out.size());
      size_t produced = exact.size();
      ASSERT_EQ(inflate_buffer(exact.data(), &produced, damaged.data(), damaged.size()), kInflateOk)
          << "round " << round;
      exact.resize(produced);
      ASSERT_EQ(exact, zlib_out) << "round " << round;
      ASSERT_EQ(inflate_growing(damaged, 0), zlib_out) << "round " << round;
      ++damaged_agreements;
    }
  }
  EXPECT_EQ(long_code_streams, 400);
  EXPECT_GT(damaged_agreements, 50);
}
