/*
 * Tests the stream decoders (ASCIIHex, ASCII85, RunLength, LZW), the PNG and TIFF predictors, the
 * reading of /Filter and /DecodeParms, and the whole decode_stream chain. Local helpers build the
 * inputs: a linear congruential generator for random or repetitive bytes, a
 * most-significant-bit-first code packer, an LZW encoder that tracks the decoder's code width, a
 * PNG row encoder and an ASCII85 encoder. Round-trip tests feed these encoders' output into the
 * matching decoder and expect the original bytes. Cases that resolve references build a
 * ZelPdfDocument in memory whose xref_offsets point into its own byte buffer. Most tests loop over
 * a table of cases under SCOPED_TRACE, so a failure names its row.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/filters.h"
#include "deflate_fixture.h"

using namespace ZelExtract;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deterministic bytes: the same size and seed always give the same output, so failures can be
// reproduced.
Bytes pseudo_random_bytes(size_t size, uint32_t seed) {
  Bytes out(size);
  for (auto& b : out) {
    // Linear congruential step; the uint32_t arithmetic wraps modulo 2^32. Only the top byte is
    // kept, because the low bits of such a generator repeat with short periods.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

// Few distinct bytes in long-ish runs: fills an LZW table quickly and hits
// the string-defined-by-itself case often.
Bytes repetitive_bytes(size_t size, uint32_t seed) {
  // The top four bits pick one of 'a' to 'd', and bits from 8 up pick a run of 1 to 9 bytes. The
  // last run is cut so the output is exactly size bytes long.
  Bytes out;
  while (out.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    const uint8_t value = static_cast<uint8_t>('a' + (seed >> 28) % 4);
    const size_t run = 1 + (seed >> 8) % 9;
    for (size_t i = 0; i < run && out.size() < size; ++i) out.push_back(value);
  }
  return out;
}

// Codes packed most significant bit first, each at its own width.
struct CodeWriter {
  // used counts the bits already filled in the last byte (0 to 7). At 0 a fresh zero byte is
  // pushed, and bit i goes to position 7 - used. For example, put(256, 9) gives 0x80 and then one
  // 0 bit in a second byte.
  Bytes bytes;
  int used = 0;
  void put(int code, int width) {
    for (int i = width - 1; i >= 0; --i) {
      if (used == 0) bytes.push_back(0);
      bytes.back() |= static_cast<uint8_t>(((code >> i) & 1) << (7 - used));
      used = (used + 1) & 7;
    }
  }
};

// A plain LZW encoder. Its code width follows the decoder, which adds each
// table entry one code later than the encoder does.
Bytes lzw_encode(const Bytes& in, int early_change, bool end_code) {
  // Two counters are kept. next_code numbers the encoder's own table entries. decoder_next mirrors
  // the decoder's table, which gains its first entry only at the second code. The width grows when
  // decoder_next reaches 2^width - early_change: with early_change 1 the codes widen from 9 to 10
  // bits at 511, with 0 at 512. A code written a step too early or late at that point would
  // desynchronise the decoder from there on.
  CodeWriter out;
  std::map<std::string, int> table;
  int next_code = 258;
  int decoder_next = 258;
  int width = 9;
  bool decoder_has_previous = false;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
    next_code = 258;
    decoder_next = 258;
    width = 9;
    decoder_has_previous = false;
  };
  auto emit = [&](int code) {
    out.put(code, width);
    // The decoder adds an entry only once it has a previous code and while its table has room.
    // Past 4096 the width stays at 12.
    if (decoder_has_previous && decoder_next < 4096) {
      ++decoder_next;
      if (width < 12 && decoder_next == (1 << width) - early_change) ++width;
    }
    decoder_has_previous = true;
  };
  // The leading clear code goes through out.put, not emit, so it does not advance the mirrored
  // decoder table. After a clear code the decoder likewise has no previous code.
  reset();
  out.put(256, 9);
  std::string current;
  for (uint8_t c : in) {
    std::string extended = current;
    extended.push_back(static_cast<char>(c));
    if (table.count(extended)) {
      current = extended;
      continue;
    }
    // Emit the longest known prefix, then give the one-byte-longer string the next code. Once 4096
    // codes exist, no more entries are added and no clear code is written, so the rest is plain
    // 12-bit codes. current is never empty here, because every single byte is in the table.
    emit(table[current]);
    if (next_code < 4096) table[extended] = next_code++;
    current = std::string(1, static_cast<char>(c));
  }
  // Flush the string still pending. Empty input emits nothing between the clear code and the
  // optional end code.
  if (!current.empty()) emit(table[current]);
  // The end code is written at the width the decoder expects next, so it is not passed through
  // emit.
  if (end_code) out.put(257, width);
  return out.bytes;
}

// ---- PNG and TIFF encoders for round trips ----

int paeth(int a, int b, int c) {
  // PNG's Paeth choice. p = a + b - c, and the neighbour closest to p wins. Ties go to a (left),
  // then b (up), then c (up-left).
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Rows are row_length bytes each; a trailing partial row is dropped. Row r uses filter types[r %
// types.size()]. Neighbours come from the unfiltered raw bytes, with 0 for bytes left of the row
// or above the first row. Each output byte is x - predicted wrapped to 8 bits. Average uses (a +
// b) / 2 on non-negative ints, so it rounds down.
Bytes png_encode(const Bytes& raw, size_t row_length, size_t bpp, const std::vector<int>& types) {
  Bytes out;
  const size_t rows = raw.size() / row_length;
  for (size_t r = 0; r < rows; ++r) {
    const int type = types[r % types.size()];
    out.push_back(static_cast<uint8_t>(type));
    for (size_t i = 0; i < row_length; ++i) {
      const int x = raw[r * row_length + i];
      const int a = i >= bpp ? raw[r * row_length + i - bpp] : 0;
      const int b = r > 0 ? raw[(r - 1) * row_length + i] : 0;
      const int c = (r > 0 && i >= bpp) ? raw[(r - 1) * row_length + i - bpp] : 0;
      int predicted = 0;
      if (type == 1) predicted = a;
      if (type == 2) predicted = b;
      if (type == 3) predicted = (a + b) / 2;
      if (type == 4) predicted = paeth(a, b, c);
      out.push_back(static_cast<uint8_t>(x - predicted));
    }
  }
  return out;
}

// EarlyChange keeps its default; these tests only vary the four predictor fields.
ZelDecodeParams predictor_params(int predictor, int colors, int bits, int columns) {
  ZelDecodeParams p;
  p.Predictor = predictor;
  p.Colors = colors;
  p.BitsPerComponent = bits;
  p.Columns = columns;
  return p;
}

}  // namespace

// ---- ASCIIHexDecode ----

TEST(AsciiHexDecode, TableOfInputs) {
  // The rows show the decoder's rules. Reading stops at '>'. White space and non-hex characters
  // are skipped. An odd last digit is padded with 0 ("414>" ends in 0x40). Input without '>' still
  // decodes.
  const struct {
    const char* input;
    Bytes expected;
  } cases[] = {
      {"48656C6C6F>", to_bytes("Hello")},
      {"48656c6c6f>", to_bytes("Hello")},
      {"414>", {0x41, 0x40}},
      {"41>4243", {0x41}},
      {" 4 1\t4\r\n2\f43", {0x41, 0x42, 0x43}},
      {"4g1x>", {0x41}},
      {"", {}},
      {">41", {}},
      {"7", {0x70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ascii_hex_decode(to_bytes(c.input)), c.expected);
  }
}

// ---- ASCII85Decode ----

TEST(Ascii85Decode, TableOfInputs) {
  // A group of five digits gives four bytes, and "~>" ends the data even mid-input ("87cUR" is one
  // full group, hence "Hell"). 'z' stands for four zero bytes only between groups ("!!z" fails). A
  // last group of a single digit fails ("87cURD"). The failure rows expect no output at all, not a
  // prefix of it.
  const struct {
    const char* input;
    Bytes expected;
  } cases[] = {
      {"87cURDZ~>", to_bytes("Hello")},
      {"<~87cURDZ~>", to_bytes("Hello")},
      {"87cURDZ", to_bytes("Hello")},
      {"87 cU\nR\tDZ~>", to_bytes("Hello")},
      {"87cUR{|}vDZ~>", to_bytes("Hello")},  // characters past 'u' other than z are ignored
      {"87cUR~>DZ", to_bytes("Hell")},
      {"z", {0, 0, 0, 0}},
      {"zz~>", Bytes(8, 0)},
      {"s8W-!", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"uuuuu", {0x08, 0x78, 0x0E, 0xC4}},  // oversized group wraps in 32 bits
      {"", {}},
      {"<~~>", {}},
      // failures
      {"!!z", {}},
      {"87cURD", {}},
      {"8", {}},
      {" <~87cURDZ~>", {}},  // '<' away from the start is a digit, '~' then ends a one-digit group
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ascii85_decode(to_bytes(c.input)), c.expected);
  }
}

// "Hello" is the group "87cUR" for "Hell" plus the two-digit group "DZ" for "o". Each further
// digit in the last group adds one byte.
TEST(Ascii85Decode, PartialGroupsOfTwoToFourDigits) {
  // A last group of n digits gives n - 1 bytes.
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {{"87cURDZ", "Hello"}, {"87cURD]f", "Hello "}, {"87cURD]i*", "Hello W"},
               {"87cURD]i,\"", "Hello Wo"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Bytes out = ascii85_decode(to_bytes(c.input));
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
  }
}

// ---- RunLengthDecode ----

TEST(RunLengthDecode, TableOfInputs) {
  // A length byte n from 0 to 127 copies the next n + 1 bytes, 129 to 255 repeats the next byte
  // 257 - n times, and 128 ends the data. So 0x81 gives 128 copies and 0xFF gives 2. A copy or
  // repeat that runs past the input fails and gives no output, not the bytes decoded before it.
  const struct {
    const char* name;
    Bytes input;
    Bytes expected;
  } cases[] = {
      {"copy then repeat", {0x02, 'a', 'b', 'c', 0xFE, 'x', 0x80}, to_bytes("abcxxx")},
      {"no end marker", {0x02, 'a', 'b', 'c', 0xFE, 'x'}, to_bytes("abcxxx")},
      {"bytes after the end marker", {0x00, 'a', 0x80, 0x00, 'b'}, to_bytes("a")},
      {"longest repeat", {0x81, 'q'}, Bytes(128, 'q')},
      {"shortest repeat", {0xFF, 'q'}, to_bytes("qq")},
      {"only the end marker", {0x80}, {}},
      {"empty", {}, {}},
      {"copy cut short", {0x05, 'a', 'b'}, {}},
      {"repeat without its byte", {0x00, 'a', 0xFE}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_length_decode(c.input), c.expected);
  }
  // 0x7F copies 128 bytes, the longest literal run a single length byte allows.
  Bytes longest_copy = {0x7F};
  const Bytes payload = pseudo_random_bytes(128, 3);
  longest_copy.insert(longest_copy.end(), payload.begin(), payload.end());
  EXPECT_EQ(run_length_decode(longest_copy), payload);
}

// ---- LZWDecode ----

TEST(LzwDecode, KnownStreamWithEarlyChange) {
  // Codes 256 45 258 258 65 259 66 257 at nine bits.
  const Bytes encoded = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  // The encoder trace: "-" then "--" (258), "--" again, "A", "---" (259), "B". The table stays far
  // below 511, so every code, the end code included, is 9 bits wide.
  EXPECT_EQ(lzw_decode(encoded, 1), to_bytes("-----A---B"));
  EXPECT_EQ(lzw_encode(to_bytes("-----A---B"), 1, true), encoded);
}

TEST(LzwDecode, RoundTripsWithBothEarlyChangeValues) {
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"empty", {}},
      {"one byte", {'x'}},
      {"KwKwK", to_bytes("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")},
      {"abab", to_bytes("abababababababababababab")},
      {"crosses every width", repetitive_bytes(30000, 5)},
      {"random fills the table", pseudo_random_bytes(20000, 9)},
  };
  // Each input is checked both with and without the end code, because the decoder must also stop
  // cleanly when the bits simply run out. "KwKwK" names the case of a code that refers to the
  // entry being defined by that very code.
  for (int early_change : {0, 1}) {
    for (const auto& in : inputs) {
      SCOPED_TRACE(std::string(in.name) + " EarlyChange " + std::to_string(early_change));
      EXPECT_EQ(lzw_decode(lzw_encode(in.data, early_change, true), early_change), in.data);
      EXPECT_EQ(lzw_decode(lzw_encode(in.data, early_change, false), early_change), in.data);
    }
  }
}

// 6000 repetitive bytes give more than 511 table entries, so the two EarlyChange values widen the
// codes at different points. Decoding with the other value garbles everything after the first
// width change.
TEST(LzwDecode, EarlyChangeMustMatchTheEncoder) {
  const Bytes data = repetitive_bytes(6000, 11);
  const Bytes late = lzw_encode(data, 0, true);
  ASSERT_EQ(lzw_decode(late, 0), data);
  EXPECT_NE(lzw_decode(late, 1), data);
  const Bytes early = lzw_encode(data, 1, true);
  EXPECT_NE(early, late);
  EXPECT_NE(lzw_decode(early, 0), data);
}

// All codes are 9 bits wide because these tables never get near 511 entries. After 'A' and 'B' the
// next free code is 259, since only 258 ("AB") has been defined. 258 right after 'A' is the code
// being defined, so it reads as "A" plus its own first byte. After a clear code, 258 means "CD".
// As the failure rows show, any bad code discards everything decoded before it.
TEST(LzwDecode, HandWrittenCodeSequences) {
  auto codes = [](std::initializer_list<int> list) {
    CodeWriter w;
    for (int code : list) w.put(code, 9);
    return w.bytes;
  };
  const struct {
    const char* name;
    Bytes input;
    Bytes expected;
  } cases[] = {
      {"no clear code first", codes({'A', 'B', 258, 257}), to_bytes("ABAB")},
      {"string defined by itself", codes({'A', 259 - 1, 257}), to_bytes("AAA")},
      {"clear in the middle forgets the table", codes({'A', 'B', 256, 'C', 'D', 258, 257}),
       to_bytes("ABCDCD")},
      {"stops at the end code", codes({'A', 257, 'B'}), to_bytes("A")},
      {"no end code", codes({'A', 'B', 'C'}), to_bytes("ABC")},
      {"input ends inside a code", Bytes{0x20, 0x80}, to_bytes("A")},
      {"empty", {}, {}},
      // failures
      {"code above the next free code", codes({'A', 'B', 260, 257}), {}},
      {"next free code with no previous code", codes({256, 258, 257}), {}},
      {"next free code first of all", codes({258}), {}},
  };
  // {0x20, 0x80} holds the 9 bits 001000001 = 65 ('A') and then only 7 more bits, too few for a
  // code. The tail is ignored rather than failing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lzw_decode(c.input, 1), c.expected);
  }
}

// 12000 random bytes add an entry for nearly every code, so the table reaches 4096 entries well
// before the end of the stream.
TEST(LzwDecode, FullTableKeepsReadingTwelveBitCodes) {
  // Random bytes add an entry for almost every code, so the table fills and
  // the rest of the stream is read at twelve bits without new entries.
  const Bytes data = pseudo_random_bytes(12000, 21);
  const Bytes encoded = lzw_encode(data, 1, true);
  EXPECT_EQ(lzw_decode(encoded, 1), data);
  // Cut anywhere: what was decoded so far, never more than the data.
  for (size_t cut : {encoded.size() / 3, encoded.size() / 2, encoded.size() - 2}) {
    // Cutting the stream ends it inside the data without an end code. The decoder must return a
    // non-empty prefix of the original, not fail.
    const Bytes partial = lzw_decode(Bytes(encoded.begin(), encoded.begin() + static_cast<long>(cut)), 1);
    ASSERT_LE(partial.size(), data.size());
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), data.begin()));
    EXPECT_FALSE(partial.empty());
  }
}

// ---- predictors ----

TEST(Predictor, PngRowTypesByHand) {
  // Three one-byte pixels per row.
  const Bytes encoded = {
      0, 1,   2,   3,    // None
      1, 1,   1,   1,    // Sub: 1 2 3
      2, 1,   1,   1,    // Up: 2 3 4
      3, 10,  10,  10,   // Average: 10+1, 10+(11+3)/2, 10+(17+4)/2
      4, 1,   1,   1,    // Paeth over 11 17 20
      1, 200, 100, 100,  // Sub wraps: 200, 44, 144
  };
  // Parameters 12, 1, 8, 3 give rows of one type byte plus three bytes, with one byte per pixel.
  // Paeth row: p = 0 + 11 - 0 picks up (11), so 12. Then p = 12 + 17 - 11 = 18 picks up (17), so
  // 18. Then p = 18 + 20 - 17 = 21 picks up (20), so 21.
  const Bytes expected = {1, 2, 3, 1, 2, 3, 2, 3, 4, 11, 17, 20, 12, 18, 21, 200, 44, 144};
  EXPECT_EQ(apply_predictor(encoded, predictor_params(12, 1, 8, 3)), expected);
}

TEST(Predictor, PaethPicksLeftUpOrUpLeft) {
  // Two pixels per row; the second column of row 1 sees left/up/up-left of row 0 and 1.
  const struct {
    const char* name;
    uint8_t left, up, up_left;
    uint8_t chosen;
  } cases[] = {
      {"left", 10, 20, 30, 10},                      // p = 0: 10, 20, 30 away
      {"left again", 30, 20, 10, 30},                // p = 40: 10, 20, 30 away
      {"up", 12, 15, 11, 15},                        // p = 16: 4, 1, 5 away
      {"up left", 20, 10, 15, 15},                   // p = 15: 5, 5, 0 away
      {"tie of up and up-left goes to up", 11, 8, 10, 8},      // p = 9: 2, 1, 1
      {"tie of left and up-left goes to left", 8, 11, 10, 8},  // p = 9: 1, 2, 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 0 (None) is up-left, up. Row 1 (Paeth) starts with a byte that only
    // has the up-left byte above it, then the byte under test, coded as 0.
    const Bytes encoded = {0, c.up_left, c.up, 4, static_cast<uint8_t>(c.left - c.up_left), 0};
    // Predictor 10 with two one-byte columns. The first byte of row 1 has only up = up_left above
    // it and 0 to its left, so Paeth predicts up_left, and storing left - up_left makes it decode
    // to left. That byte then serves as the left neighbour of the byte under test.
    const Bytes out = apply_predictor(encoded, predictor_params(10, 1, 8, 2));
    ASSERT_EQ(out.size(), 4u);
    ASSERT_EQ(out[2], c.left);
    EXPECT_EQ(out[3], c.chosen);
  }
}

TEST(Predictor, PngRoundTripsEveryRowType) {
  const struct {
    const char* name;
    int colors, bits, columns;
    size_t row_length, bpp;
  } shapes[] = {
      {"gray 8", 1, 8, 7, 7, 1},
      {"rgb 8 (bpp 3)", 3, 8, 5, 15, 3},
      {"cmyk 16 (bpp 8)", 4, 16, 3, 24, 8},
      {"gray 4 (BPC < 8)", 1, 4, 9, 5, 1},
      {"gray 1", 1, 1, 20, 3, 1},
      {"rgb 2", 3, 2, 5, 4, 1},
      {"xref widths 1 2 1", 4, 8, 1, 4, 4},
  };
  // The last pattern mixes every row type, so each row is predicted from a row filtered another
  // way.
  const std::vector<std::vector<int>> type_patterns = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0, 2, 4}};
  for (const auto& s : shapes) {
    for (const auto& types : type_patterns) {
      SCOPED_TRACE(std::string(s.name) + " first type " + std::to_string(types[0]));
      // Nine rows of random bytes. The seed is the row length, so each shape gets different data.
      const Bytes raw = pseudo_random_bytes(s.row_length * 9, static_cast<uint32_t>(s.row_length));
      const Bytes encoded = png_encode(raw, s.row_length, s.bpp, types);
      // In PDF each PNG row carries its own type byte, so every predictor from 10 to 15 must
      // decode the same data.
      for (int predictor = 10; predictor <= 15; ++predictor) {
        EXPECT_EQ(apply_predictor(encoded, predictor_params(predictor, s.colors, s.bits, s.columns)), raw);
      }
    }
  }
}

// RGB at 8 bits: each byte gets the byte three places earlier in its row added to it, wrapping at
// 256. So row 2 gives 10 + 250 = 4 and 250 + 10 = 4.
TEST(Predictor, TiffAddsTheBytePixelWidthEarlier) {
  // Two RGB pixels per row, two rows.
  const Bytes encoded = {1, 2, 3, 1, 1, 1, 250, 10, 0, 10, 250, 1};
  const Bytes expected = {1, 2, 3, 2, 3, 4, 250, 10, 0, 4, 4, 1};
  EXPECT_EQ(apply_predictor(encoded, predictor_params(2, 3, 8, 2)), expected);
  // Byte by byte whatever the component size: 4-bit gray, 4 columns = 2 bytes per row.
  EXPECT_EQ(apply_predictor({0x12, 0x34, 0x01, 0x01}, predictor_params(2, 1, 4, 4)),
            (Bytes{0x12, 0x46, 0x01, 0x02}));
}

// Predictors other than 2 and 10 to 15 leave the data as it is. Every other row expects empty
// output: data that is not a whole number of rows (one type byte plus two bytes here), an unknown
// PNG row type, columns of zero or less, or parameters whose row size overflows 32 or 64 bits
// instead of wrapping to a small size.
TEST(Predictor, UnchangedOrEmpty) {
  const Bytes five = {0, 1, 2, 3, 4};
  const struct {
    const char* name;
    Bytes data;
    ZelDecodeParams params;
    Bytes expected;
  } cases[] = {
      {"predictor 1", five, predictor_params(1, 1, 8, 2), five},
      {"predictor 0", five, predictor_params(0, 1, 8, 2), five},
      {"predictor 3", five, predictor_params(3, 1, 8, 2), five},
      {"predictor 9", five, predictor_params(9, 1, 8, 2), five},
      {"predictor 16", five, predictor_params(16, 1, 8, 2), five},
      {"png one byte more than whole rows", {0, 1, 2, 0, 3, 4, 9}, predictor_params(12, 1, 8, 2), {}},
      {"png one byte short", {0, 1, 2, 0, 3}, predictor_params(12, 1, 8, 2), {}},
      {"png row type 5", {0, 1, 2, 5, 3, 4}, predictor_params(12, 1, 8, 2), {}},
      {"png empty", {}, predictor_params(12, 1, 8, 2), {}},
      {"tiff not whole rows", five, predictor_params(2, 1, 8, 2), {}},
      {"zero columns", five, predictor_params(12, 1, 8, 0), {}},
      {"negative columns", five, predictor_params(12, 1, 8, -40), {}},
      {"row past 32 bits", five, predictor_params(12, 1, 8, 1 << 29), {}},
      {"row past 64 bits", five, predictor_params(12, INT_MAX, INT_MAX, INT_MAX), {}},
      {"negative row past 64 bits", five, predictor_params(2, INT_MIN, INT_MAX, INT_MIN), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_predictor(c.data, c.params), c.expected);
  }
}

// ---- the chain: names, parameters, decode_stream ----

namespace {

Bytes zlib_compress(const Bytes& data) {
  // compressBound gives a buffer large enough for any input, and level 6 compresses for real. So
  // unlike zlib_stored, the output differs from a stored copy.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

// Each four-byte group becomes five base-85 digits, most significant first. A last group of n
// bytes is padded with zeros and written as n + 1 digits, the inverse of the decoder's n - 1 rule.
// There is no 'z' shorthand and no "<~" prefix, and "~>" ends the data.
Bytes ascii85_encode(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += 4) {
    const size_t n = std::min<size_t>(4, data.size() - i);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = (value << 8) | (k < n ? data[i + k] : 0);
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    out.insert(out.end(), digits, digits + n + 1);
  }
  out.push_back('~');
  out.push_back('>');
  return out;
}

// A document whose objects sit at hand-given offsets.
std::unique_ptr<ZelPdfDocument> document_with_objects(const std::vector<std::pair<int, std::string>>& objects) {
  // Each offset is taken before the "N 0 obj" header is appended, so it points at that object's
  // header. data and size point into owned_bytes, which lives as long as the document does.
  auto doc = std::make_unique<ZelPdfDocument>();
  std::string text = "%PDF-1.7\n";
  for (const auto& [number, body] : objects) {
    doc->xref_offsets[number] = static_cast<int>(text.size());
    text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  doc->owned_bytes = to_bytes(text);
  doc->data = doc->owned_bytes.data();
  doc->size = static_cast<int>(doc->owned_bytes.size());
  return doc;
}

}  // namespace

// The rows show the rules for /Filter. Abbreviations are expanded, but matching is case-sensitive
// and #-escapes are left as written. References and empty names inside an array are skipped, and a
// reference alone gives no filter. The key must match as a whole name (/FilterX, /Filters). The
// first /Filter in the text wins, even inside /DecodeParms. An unclosed array still yields its
// names.
TEST(FilterChain, FilterNames) {
  using Names = std::vector<std::string>;
  const struct {
    const char* dict;
    Names expected;
  } cases[] = {
      {"<< /Filter /FlateDecode /Length 5 >>", {"FlateDecode"}},
      {"<</Filter/Fl/Length 5>>", {"FlateDecode"}},
      {"<< /Filter [/AHx /Fl] >>", {"ASCIIHexDecode", "FlateDecode"}},
      {"<< /Filter[/A85/LZW/RL/CCF/DCT] >>",
       {"ASCII85Decode", "LZWDecode", "RunLengthDecode", "CCITTFaxDecode", "DCTDecode"}},
      {"<< /Filter [ /JBIG2Decode\n/Crypt ] >>", {"JBIG2Decode", "Crypt"}},
      {"<< /FilterX 1 /Filter /FlateDecode >>", {"FlateDecode"}},
      {"<< /Filters /Fl >>", {}},
      {"<< /Filter 7 0 R >>", {}},
      {"<< /Filter [7 0 R /Fl] >>", {"FlateDecode"}},
      {"<< /Filter [] >>", {}},
      {"<< /Filter [/ /Fl] >>", {"FlateDecode"}},
      {"<< /Filter [/Fl", {"FlateDecode"}},
      {"<< /Filter /flatedecode >>", {"flatedecode"}},
      {"<< /Filter /Fl#61teDecode >>", {"Fl#61teDecode"}},
      {"<< /Filter / >>", {}},
      {"<< /Filter", {}},
      {"<< /Filter   ", {}},
      {"<< /Length 5 >>", {}},
      {"<< /DecodeParms << /Filter /Fl >> /Filter /A85 >>", {"FlateDecode"}},  // first occurrence wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dict);
    EXPECT_EQ(split_filter_names(c.dict), c.expected);
  }
}

// pos ends just past each name read. At ">>" no name is read, so the token is empty and pos stays
// put. Expansion applies only to exact abbreviations such as "RL".
TEST(FilterChain, FilterNameToken) {
  const std::string text = "/AHx/Fl>>";
  size_t pos = 0;
  EXPECT_EQ(read_filter_name_token(text, pos), "ASCIIHexDecode");
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(read_filter_name_token(text, pos), "FlateDecode");
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(read_filter_name_token(text, pos), "");
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(normalize_filter_name("RL"), "RunLengthDecode");
  EXPECT_EQ(normalize_filter_name("rl"), "rl");
  EXPECT_EQ(normalize_filter_name("Flate"), "Flate");
}

// Without a document, null, references and other non-dictionary values give empty entries. This
// keeps each entry at the index of its filter. An unclosed dictionary is dropped, and an array
// stops at one. /DP is read only when /DecodeParms is absent.
TEST(FilterChain, DecodeParmsEntriesWithoutDocument) {
  using Entries = std::vector<std::string>;
  const struct {
    const char* dict;
    Entries expected;
  } cases[] = {
      {"<< /DecodeParms << /Predictor 12 >> >>", {"<< /Predictor 12 >>"}},
      {"<< /DecodeParms [null << /Columns 5 >>] >>", {"", "<< /Columns 5 >>"}},
      {"<< /DecodeParms [<</A 1>><</B <</C 2>> >>] >>", {"<</A 1>>", "<</B <</C 2>> >>"}},
      {"<< /DecodeParms [<< /A 1 >> << /B 2 ]", {"<< /A 1 >>"}},
      {"<< /DecodeParms << /A 1 ", {}},
      {"<< /DecodeParms [5 0 R null] >>", {"", ""}},
      {"<< /DecodeParms [-5 0 R /Junk <</C 3>>] >>", {"", "", "<</C 3>>"}},
      {"<< /DecodeParms null >>", {""}},
      {"<< /DecodeParms 12 0 R >>", {""}},
      {"<< /DecodeParms /Junk /DP << /A 1 >> >>", {""}},  // /DP is not looked at
      {"<< /DecodeParmsX << /A 1 >> >>", {""}},  // the key is found; its value starts at X
      {"<< /DP << /Columns 4 >> >>", {"<< /Columns 4 >>"}},
      {"<< /DPX 1 /DP <</A 1>> >>", {"<</A 1>>"}},
      {"<< /DecodeParms", {}},
      {"<< /Filter /Fl >>", {}},
      {"<< /DecodeParms [ ] >>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dict);
    EXPECT_EQ(split_decode_parms(c.dict, nullptr), c.expected);
  }
}

TEST(FilterChain, DecodeParmsReferencesResolveThroughTheDocument) {
  const auto doc = document_with_objects({
      {5, "<< /Predictor 12 /Columns 3 >>"},
      {6, "[ << /Columns 4 >> ]"},
      {7, "42"},
  });
  // A reference to a dictionary object gives that dictionary's text.
  EXPECT_EQ(split_decode_parms("<< /DecodeParms 5 0 R >>", doc.get()), (std::vector<std::string>{
                                                                            "<< /Predictor 12 /Columns 3 >>"}));
  // Object 6 holds an array, and its dictionary is taken. A number (7), an object missing from
  // xref_offsets (9) and object 0 each give an empty entry, so the list keeps one entry per array
  // element.
  EXPECT_EQ(split_decode_parms("<< /DecodeParms [null 6 0 R 7 0 R 9 0 R 0 0 R] >>", doc.get()),
            (std::vector<std::string>{"", "<< /Columns 4 >>", "", "", ""}));
  EXPECT_EQ(split_decode_parms("<< /DecodeParms [5 0R] >>", doc.get()),
            (std::vector<std::string>{"<< /Predictor 12 /Columns 3 >>"}));
}

// /BPC wins over /BitsPerComponent whatever their order. Any EarlyChange other than 0 reads as 1.
// Values of zero or less, and names, fall back to the defaults. Large positive values are kept as
// they are.
TEST(FilterChain, DecodeParamsValuesAndClamps) {
  const struct {
    const char* text;
    ZelDecodeParams expected;  // Predictor, Colors, BitsPerComponent, Columns, EarlyChange
  } cases[] = {
      {"", {1, 1, 8, 1, 1}},
      {"<< >>", {1, 1, 8, 1, 1}},
      {"<< /Predictor 12 /Colors 3 /BitsPerComponent 16 /Columns 100 /EarlyChange 0 >>", {12, 3, 16, 100, 0}},
      {"<< /BitsPerComponent 8 /BPC 16 >>", {1, 1, 16, 1, 1}},
      {"<< /BPC 4 /BitsPerComponent 2 >>", {1, 1, 4, 1, 1}},
      {"<< /EarlyChange 5 >>", {1, 1, 8, 1, 1}},
      {"<< /EarlyChange -1 >>", {1, 1, 8, 1, 1}},
      {"<< /Colors 0 /Columns -3 /BitsPerComponent 0 /Predictor -2 >>", {1, 1, 8, 1, 1}},
      {"<< /Predictor /Foo /Columns 7 >>", {1, 1, 8, 7, 1}},
      {"<< /Colors 1000000 /Columns 99999999 >>", {1, 1000000, 8, 99999999, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ZelDecodeParams p = parse_decode_params(c.text);
    EXPECT_EQ(p.Predictor, c.expected.Predictor);
    EXPECT_EQ(p.Colors, c.expected.Colors);
    EXPECT_EQ(p.BitsPerComponent, c.expected.BitsPerComponent);
    EXPECT_EQ(p.Columns, c.expected.Columns);
    EXPECT_EQ(p.EarlyChange, c.expected.EarlyChange);
  }
}

TEST(FilterChain, ParametersGoToTheFilterAtTheSameIndex) {
  // Entry i of a /DecodeParms array goes to filter i. A null keeps the defaults, and filters past
  // the end of the array keep them too.
  const auto filters = get_stream_filters(
      "<< /Filter [/A85 /Fl /LZW] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>", nullptr);
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].name, "ASCII85Decode");
  EXPECT_EQ(filters[0].params.Predictor, 1);
  EXPECT_EQ(filters[1].params.Predictor, 12);
  EXPECT_EQ(filters[1].params.Columns, 5);
  EXPECT_EQ(filters[2].params.Predictor, 1);

  // A single dictionary goes to the first filter only, not to all of them.
  const auto single = get_stream_filters("<< /Filter [/A85 /Fl] /DecodeParms << /Predictor 12 >> >>", nullptr);
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[0].params.Predictor, 12);
  EXPECT_EQ(single[1].params.Predictor, 1);

  // Without /Filter there are no filters, whatever /DecodeParms holds.
  EXPECT_TRUE(get_stream_filters("<< /DecodeParms << /Predictor 12 >> >>", nullptr).empty());
}

TEST(DecodeStream, EdgeCasesOfTheChain) {
  const Bytes content = to_bytes("BT /F1 12 Tf 72 712 Td (Hello, stream) Tj ET\n");
  const Bytes flate = zlib_compress(content);
  // Each compressed byte as two uppercase hex digits and a space, ended by '>'. This exercises
  // white space skipping in the first step of the chain.
  const Bytes hex_of_flate = [&] {
    Bytes out;
    const char* digits = "0123456789ABCDEF";
    for (uint8_t b : flate) {
      out.push_back(static_cast<uint8_t>(digits[b >> 4]));
      out.push_back(static_cast<uint8_t>(digits[b & 15]));
      out.push_back(' ');
    }
    out.push_back('>');
    return out;
  }();
  // Five-column PNG rows, flate-compressed, then ASCII85-encoded.
  const Bytes rows = pseudo_random_bytes(5 * 6, 77);
  const Bytes png = png_encode(rows, 5, 1, {0, 1, 2, 3, 4, 2});
  const Bytes a85_flate_png = ascii85_encode(zlib_compress(png));
  // One byte past the last whole six-byte row (type byte plus five), so the predictor must fail.
  Bytes png_one_longer = png;
  png_one_longer.push_back(0);
  // Four-column TIFF rows.
  const Bytes tiff_encoded = {1, 1, 1, 1, 9, 1, 1, 1};
  const Bytes tiff_decoded = {1, 2, 3, 4, 9, 10, 11, 12};
  // Columns 2 at 16 bits make four-byte rows with two bytes per pixel. Row 1 (1 1 1 1) gives 1 1 2
  // 2, and row 2 (9 1 1 1) gives 9 1 10 2.
  const Bytes tiff16_decoded = {1, 1, 2, 2, 9, 1, 10, 2};

  const struct {
    const char* name;
    const char* dict;
    Bytes raw;
    Bytes expected;
  } cases[] = {
      {"no filter", "<< /Length 9 >>", to_bytes("as stored"), to_bytes("as stored")},
      {"empty filter array", "<< /Filter [] >>", to_bytes("as stored"), to_bytes("as stored")},
      {"filter by reference", "<< /Filter 7 0 R >>", flate, flate},
      {"full name", "<< /Filter /FlateDecode >>", flate, content},
      {"abbreviation", "<< /Filter /Fl >>", flate, content},
      {"abbreviated array", "<< /Filter [/AHx /Fl] >>", hex_of_flate, content},
      {"wrong case", "<< /Filter /flatedecode >>", flate, {}},
      {"longer key first", "<< /FilterX 1 /Filter /FlateDecode >>", flate, content},
      {"not deflate passes through", "<< /Filter /FlateDecode >>", to_bytes("plain text"),
       to_bytes("plain text")},
      {"predictor on the flate step only", "<< /Filter [/A85 /Fl] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
       a85_flate_png, rows},
      {"single parameters go to the first filter", "<< /Filter [/A85 /Fl] /DecodeParms << /Predictor 12 /Columns 5 >> >>",
       a85_flate_png, png},
      {"png one byte longer than whole rows", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 5 >> >>",
       zlib_compress(png_one_longer), {}},
      {"/DP when /DecodeParms is absent", "<< /Filter /Fl /DP << /Columns 4 /Predictor 2 >> >>",
       zlib_compress(tiff_encoded), tiff_decoded},
      {"/BPC overrides /BitsPerComponent", "<< /Filter /Fl /DP << /Columns 2 /Predictor 2 /BitsPerComponent 8 /BPC 16 >> >>",
       zlib_compress(tiff_encoded), tiff16_decoded},
      {"predictor only after flate or LZW", "<< /Filter /AHx /DecodeParms << /Predictor 2 /Columns 4 >> >>",
       to_bytes("0101010109010101>"), tiff_encoded},
      {"ascii hex", "<< /Filter /ASCIIHexDecode >>", to_bytes("48 65 6C 6C 6F>ignored"), to_bytes("Hello")},
      {"ascii85", "<< /Filter /A85 >>", to_bytes("<~87cURDZ~>"), to_bytes("Hello")},
      {"run length", "<< /Filter /RL >>", {0x02, 'a', 'b', 'c', 0xFE, 'x', 0x80}, to_bytes("abcxxx")},
      {"only DCT", "<< /Filter /DCTDecode >>", flate, {}},
      {"flate then DCT", "<< /Filter [/FlateDecode /DCTDecode] >>", flate, {}},
      {"crypt", "<< /Filter [/Crypt /Fl] >>", flate, {}},
      {"step that empties the buffer", "<< /Filter /A85 >>", to_bytes("8~>"), {}},
      {"empty raw", "<< /Filter [/Fl /AHx /A85 /RL /LZW] >>", {}, {}},
      {"empty raw without filter", "<< >>", {}, {}},
  };
  // The rows show that a reference as /Filter leaves the bytes undecoded. An unknown or wrong-case
  // name, DCT, Crypt or a failing step gives empty output. FlateDecode on data that is not zlib
  // returns it as it is, and a predictor given to ASCIIHexDecode is not applied.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_stream(c.raw, c.dict, nullptr), c.expected);
  }
}

// The checked chain gives the same bytes where the chain decodes; where it
// does not, nothing and the reason, never the raw bytes.
TEST(DecodeStream, CheckedChainTellsWhyItFails) {
  const Bytes content = to_bytes("BT /F1 12 Tf 72 712 Td (Hello, stream) Tj ET\n");
  const Bytes flate = zlib_compress(content);
  const Bytes past_budget = zeltest::densest_zero_stream(40000);
  const Bytes png = png_encode(pseudo_random_bytes(5 * 6, 77), 5, 1, {0, 1, 2, 3, 4, 2});
  Bytes png_one_longer = png;
  png_one_longer.push_back(0);
  const struct {
    const char* name;
    const char* dict;
    Bytes raw;
    ZelDecodeOutcome outcome;
    Bytes expected;
  } cases[] = {
      {"no filter", "<< >>", to_bytes("as stored"), ZelDecodeOutcome::kDecoded, to_bytes("as stored")},
      {"flate", "<< /Filter /FlateDecode >>", flate, ZelDecodeOutcome::kDecoded, content},
      {"not deflate, read plainly", "<< /Filter /FlateDecode >>", to_bytes("plain text"), ZelDecodeOutcome::kDecoded,
       to_bytes("plain text")},
      {"flate of nothing", "<< /Filter /FlateDecode >>", zlib_compress({}), ZelDecodeOutcome::kDecoded, {}},
      {"flate of nothing with a predictor", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 5 >> >>",
       zlib_compress({}), ZelDecodeOutcome::kDecoded, {}},
      {"hex, then flate", "<< /Filter [/AHx /Fl] >>", to_bytes("789C030000000001>"), ZelDecodeOutcome::kDecoded, {}},
      {"past the inflate budget", "<< /Filter /FlateDecode >>", past_budget, ZelDecodeOutcome::kPastInflateBudget, {}},
      {"unknown name", "<< /Filter /Foo >>", flate, ZelDecodeOutcome::kUnknownFilter, {}},
      {"image codec", "<< /Filter [/FlateDecode /DCTDecode] >>", flate, ZelDecodeOutcome::kUnknownFilter, {}},
      {"crypt", "<< /Filter [/Crypt /Fl] >>", flate, ZelDecodeOutcome::kUnknownFilter, {}},
      {"ascii85 that empties the buffer", "<< /Filter /A85 >>", to_bytes("8~>"), ZelDecodeOutcome::kBadData, {}},
      {"rows that do not fit the predictor", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 5 >> >>",
       zlib_compress(png_one_longer), ZelDecodeOutcome::kBadData, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The outcome starts as kBadData, so a case expecting another value shows that the call wrote
    // it.
    ZelDecodeOutcome outcome = ZelDecodeOutcome::kBadData;
    EXPECT_EQ(decode_with_filters_checked(c.raw, get_stream_filters(c.dict, nullptr), outcome), c.expected);
    EXPECT_EQ(outcome, c.outcome);
    // decode_stream is compared only where the checked chain decoded to non-empty bytes.
    if (c.outcome == ZelDecodeOutcome::kDecoded && !c.expected.empty()) {
      EXPECT_EQ(decode_stream(c.raw, c.dict, nullptr), c.expected);
    }
  }
}

TEST(DecodeStream, LzwWithEarlyChangeAndPredictor) {
  // Four RGB columns at 8 bits make 12-byte rows with 3 bytes per pixel. That is why png_encode
  // gets 12 and 3, and the decoder gets /Colors 3 /Columns 4.
  const Bytes rows = pseudo_random_bytes(3 * 4 * 40, 5);  // RGB, four columns, 40 rows
  const Bytes png = png_encode(rows, 12, 3, {4, 1, 2, 3, 0});
  EXPECT_EQ(decode_stream(lzw_encode(png, 1, true),
                          "<< /Filter /LZWDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 4 >> >>", nullptr),
            rows);
  const Bytes text = repetitive_bytes(5000, 8);
  EXPECT_EQ(decode_stream(lzw_encode(text, 0, true), "<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", nullptr),
            text);
  // An EarlyChange of 5 is taken as 1.
  EXPECT_EQ(decode_stream(lzw_encode(text, 1, false), "<< /Filter /LZW /DecodeParms << /EarlyChange 5 >> >>", nullptr),
            text);
  // LZW data ending without the end code gives what was decoded.
  EXPECT_EQ(decode_stream(lzw_encode(to_bytes("no end code"), 1, false), "<< /Filter /LZW >>", nullptr),
            to_bytes("no end code"));
}

TEST(DecodeStream, DecodeParmsByReferenceNeedTheDocument) {
  const Bytes rows = pseudo_random_bytes(3 * 7, 13);
  const Bytes png = png_encode(rows, 3, 1, {1, 2, 4});
  // The rows are PNG-filtered with one-byte pixels in three columns, then compressed.
  const Bytes raw = zlib_compress(png);
  const auto doc = document_with_objects({{5, "<< /Predictor 12 /Columns 3 >>"}});
  const char* dict = "<< /Filter /FlateDecode /DecodeParms 5 0 R >>";
  EXPECT_EQ(decode_stream(raw, dict, doc.get()), rows);
  // Without a document the reference cannot be resolved. The defaults then apply no predictor, so
  // the filtered rows come back with their type bytes.
  EXPECT_EQ(decode_stream(raw, dict, nullptr), png);  // unresolved: default parameters
  // Object 8 is not in the document, so again the defaults apply.
  EXPECT_EQ(decode_stream(raw, "<< /Filter /FlateDecode /DecodeParms 8 0 R >>", doc.get()), png);
}

TEST(DecodeStream, ArbitraryBytesThroughEveryDecoder) {
  // Nothing here may read out of bounds or loop; the outputs stay within the
  // bounds each format allows.
  const char* const dicts[] = {
      "<< /Filter /LZW /DecodeParms << /Predictor 12 /Columns 3 >> >>",
      "<< /Filter /LZW /DecodeParms << /EarlyChange 0 /Predictor 2 /Colors 3 >> >>",
      "<< /Filter [/AHx /RL] >>",
      "<< /Filter [/A85 /Fl] /DecodeParms [null << /Predictor 15 /Colors 2 /BPC 4 /Columns 7 >>] >>",
      "<< /Filter /Fl /DecodeParms << /Predictor 11 /Columns 2147483647 /Colors 2147483647 >> >>",
  };
  uint32_t seed = 99;
  // 2000 rounds of 1 to 200 random bytes from a reseeded generator, so the run is the same every
  // time.
  for (int round = 0; round < 2000; ++round) {
    seed = seed * 1664525u + 1013904223u;
    const Bytes input = pseudo_random_bytes(1 + (seed >> 24) % 200, seed);
    // Each output bound follows from the format. One RunLength byte yields at most 128, an ASCII85
    // 'z' yields 4, and two hex digits yield 1 (plus one for a padded odd digit).
    EXPECT_LE(run_length_decode(input).size(), input.size() * 128);
    EXPECT_LE(ascii85_decode(input).size(), input.size() * 4);
    EXPECT_LE(ascii_hex_decode(input).size(), input.size() / 2 + 1);
    for (int early_change : {0, 1}) {
      // Each code yields at most as many bytes as codes read so far.
      const size_t codes = input.size() * 8 / 9 + 1;
      EXPECT_LE(lzw_decode(input, early_change).size(), codes * (codes + 1) / 2);
    }
    // The results are discarded. These dictionaries mix LZW, PNG and TIFF predictors, chained
    // filters, and huge Columns and Colors, which must be refused without overflowing.
    for (const char* dict : dicts) decode_stream(input, dict, nullptr);
  }
}
