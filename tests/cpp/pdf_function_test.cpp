// Tint transforms: type 2 (exponential) and type 0 (sampled) functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "content/colorspace.h"
#include "content/pdf_function.h"
#include "pdf/document.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

using Floats = std::vector<float>;
using Bytes = std::vector<uint8_t>;

// Loads a function from its dictionary text and data; null when it fails.
std::shared_ptr<const ZelPdfFunction> load(const std::string& dict, const Bytes& data = {},
                                           int inputs = 0, int outputs = 0) {
  // parse_function writes into a ZelColorSpaceDef, so a throwaway one carries the result out
  // through tint_function. Counts of 0 leave the input and output counts to the dictionary, as the
  // test with C1 [1 1 1] shows.
  ZelColorSpaceDef space;
  if (!parse_function(dict, data, inputs, outputs, space)) return nullptr;
  return space.tint_function;
}

// A failed evaluation is reported with its input. Whatever `out` holds is still returned, so the
// caller's size check then fails as well.
Floats eval(const ZelPdfFunction& fn, float x) {
  Floats out;
  EXPECT_TRUE(evaluate_function(fn, Floats{x}, out)) << x;
  return out;
}

// ASSERT_EQ in a void helper returns from the helper only. On a size mismatch the element checks
// are skipped, but the calling test keeps running.
void expect_near(const Floats& got, const Floats& want, float tol = 1e-5f) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

}  // namespace

TEST(PdfFunctionExponential, InterpolatesBetweenC0AndC1) {
  auto fn = load("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>");
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->type, kFunctionExponential);
  EXPECT_EQ(fn->outputs, 4);
  // With N 1 each output is C0 + t * (C1 - C0). At t = 0.25 only the fourth component moves, to
  // 0.25.
  expect_near(eval(*fn, 0.25f), {0, 0, 0, 0.25f});
  // Inputs outside the domain are clamped.
  expect_near(eval(*fn, 7.0f), {0, 0, 0, 1});
}

TEST(PdfFunctionExponential, DefaultsAndPadding) {
  // Without /C0 or /C1 the defaults 0 and 1 are used. The requested 4 outputs widen both to four
  // values.
  auto plain = load("<< /FunctionType 2 /Domain [0 1] /N 1 >>", {}, 1, 4);
  ASSERT_TRUE(plain);
  expect_near(eval(*plain, 0), {0, 0, 0, 0});
  expect_near(eval(*plain, 1), {1, 1, 1, 1});

  // Short arrays are padded by repeating their last value. C0 [0.2] becomes three 0.2s, C1 [0.4
  // 0.6] gets a second 0.6, and the missing /Domain becomes [0 1].
  auto padded = load("<< /FunctionType 2 /C0 [0.2] /C1 [0.4 0.6] >>", {}, 1, 3);
  ASSERT_TRUE(padded);
  expect_near(padded->C0, {0.2f, 0.2f, 0.2f});
  expect_near(padded->C1, {0.4f, 0.6f, 0.6f});
  expect_near(padded->Domain, {0, 1});

  // Without a requested count the longer array decides.
  auto own = load("<< /FunctionType 2 /C0 [0] /C1 [1 1 1] /Domain [0.5] >>");
  // The one-value /Domain [0.5] gets its upper bound 1 filled in. The output count comes from the
  // three-value C1.
  ASSERT_TRUE(own);
  EXPECT_EQ(own->outputs, 3);
  expect_near(own->Domain, {0.5f, 1});
}

TEST(PdfFunctionExponential, ExponentReversedDomainAndRange) {
  // N 0 counts as N 1.
  auto linear = load("<< /FunctionType 2 /C0 [0] /C1 [1] /N 0 >>");
  ASSERT_TRUE(linear);
  expect_near(eval(*linear, 0.25f), {0.25f});
  // A reversed domain: 0.25 in [1 0] is t = 0.75.
  auto reversed = load("<< /FunctionType 2 /Domain [1 0] /C0 [0] /C1 [1] /N 1 >>");
  ASSERT_TRUE(reversed);
  // Interpolating toward the far bound: with Domain [1 0], x = 0.25 sits three quarters of the way
  // from 1 to 0.
  expect_near(eval(*reversed, 0.25f), {0.75f});
  auto squared = load("<< /FunctionType 2 /C0 [0] /C1 [1] /N 2 >>");
  ASSERT_TRUE(squared);
  // 0.5 raised to N = 2 gives 0.25.
  expect_near(eval(*squared, 0.5f), {0.25f});
  // Range bounds in either order.
  auto ranged = load("<< /FunctionType 2 /C0 [0 0] /C1 [1 1] /Range [0.5 0.2 0 0.6] >>");
  ASSERT_TRUE(ranged);
  // Each /Range pair is read as low and high whatever its order, giving [0.2 0.5] and [0 0.6]. At
  // x = 0.9 both outputs are clamped to 0.5 and 0.6; at 0.1 only the first is raised to 0.2.
  expect_near(eval(*ranged, 0.9f), {0.5f, 0.6f});
  expect_near(eval(*ranged, 0.1f), {0.2f, 0.1f});
  // A degenerate domain gives t = 0.
  auto flat = load("<< /FunctionType 2 /Domain [0.5 0.5] /C0 [0.3] /C1 [1] >>");
  ASSERT_TRUE(flat);
  // With equal domain bounds t is 0, so every input gives C0 = 0.3.
  expect_near(eval(*flat, 0.9f), {0.3f});
}

TEST(PdfFunctionExponential, HostileOutputCountDoesNotLoad) {
  // kMaxFunctionOutputs itself loads, so the limit is inclusive.
  EXPECT_FALSE(load("<< /FunctionType 2 /C0 [0] /C1 [1] >>", {}, 1, 2000000000));
  EXPECT_TRUE(load("<< /FunctionType 2 /C0 [0] /C1 [1] >>", {}, 1, kMaxFunctionOutputs));
}

TEST(PdfFunctionSampled, InterpolatesEightBitSamples) {
  // Two 8-bit samples, 0 and 255. /Encode defaults to [0 Size-1] = [0 1] and /Decode to /Range, so
  // x = 0.5 lands halfway between them.
  auto fn = load("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                 {0x00, 0xFF});
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->type, kFunctionSampled);
  EXPECT_EQ(fn->outputs, 1);
  expect_near(fn->Encode, {0, 1});
  expect_near(fn->Decode, {0, 1});
  expect_near(eval(*fn, 0.5f), {0.5f});
  expect_near(eval(*fn, 1.0f), {1.0f});
}

TEST(PdfFunctionSampled, TwelveBitSamplesCrossByteBoundaries) {
  // Samples 0x000, 0xFFF, 0x800 packed into 36 bits (5 bytes).
  auto fn = load("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 12 >>",
                 {0x00, 0x0F, 0xFF, 0x80, 0x00});
  ASSERT_TRUE(fn);
  // Three 12-bit samples take 36 bits, rounded up to 5 whole bytes, and all of them are kept.
  EXPECT_EQ(fn->samples.size(), 5u);
  // The third sample 0x800 is 2048 out of a 12-bit maximum of 4095.
  const float half = 2048.0f / 4095.0f;
  expect_near(eval(*fn, 0.0f), {0});
  // x = 0.5 maps exactly onto sample index 1, which is 0xFFF, giving 1.
  expect_near(eval(*fn, 0.5f), {1});
  expect_near(eval(*fn, 1.0f), {half});
  // x = 0.75 maps to index 1.5, the midpoint of sample 1 (value 1) and sample 2 (value half).
  expect_near(eval(*fn, 0.75f), {(1 + half) / 2});
  double value = 0;
  // Arguments are sample index and output index. Index 3 is past the three samples, output 1 is
  // past the single output, and a negative index is refused; each of these returns false.
  EXPECT_TRUE(read_function_sample(*fn, 2, 0, value));
  EXPECT_DOUBLE_EQ(value, 2048.0 / 4095.0);
  EXPECT_FALSE(read_function_sample(*fn, 3, 0, value));
  EXPECT_FALSE(read_function_sample(*fn, 0, 1, value));
  EXPECT_FALSE(read_function_sample(*fn, -1, 0, value));
}

TEST(PdfFunctionSampled, OutputsDecodeAndKeepsOnlyNeededBytes) {
  // Two outputs from /Range; /Decode maps the second one to [1 0].
  auto fn = load(
      "<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Range [0 1 0 1] /Decode [0 1 1 0] >>",
      {0x00, 0x00, 0xFF, 0xFF, 0xAA, 0xBB});
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->outputs, 2);
  // Two samples times two outputs at 8 bits need 4 bytes. The trailing 0xAA 0xBB are dropped.
  EXPECT_EQ(fn->samples.size(), 4u);
  // Sample 1 is (255, 255). Decode [0 1] maps the first to 1 and the reversed [1 0] maps the
  // second to 0; at x = 0 the same happens with sample 0.
  expect_near(eval(*fn, 1.0f), {1, 0});
  expect_near(eval(*fn, 0.0f), {0, 1});
}

TEST(PdfFunctionSampled, SizeAndSampleChecks) {
  const std::string size256 = "<< /FunctionType 0 /Size [256] /BitsPerSample 8 /Range [0 1] >>";
  // 256 samples of one 8-bit output need exactly 256 bytes.
  EXPECT_FALSE(load(size256, Bytes(255, 7)));  // one byte short
  EXPECT_TRUE(load(size256, Bytes(256, 7)));
  // Each dictionary has a bit depth outside 1..32, a zero, empty or missing /Size, or a table too
  // large to hold. The 64 data bytes never decide the result.
  for (const char* dict : {
           "<< /FunctionType 0 /Size [2] /BitsPerSample 0 >>",
           "<< /FunctionType 0 /Size [2] /BitsPerSample 33 >>",
           "<< /FunctionType 0 /Size [2 0] /BitsPerSample 8 >>",
           "<< /FunctionType 0 /Size [] /BitsPerSample 8 >>",
           "<< /FunctionType 0 /BitsPerSample 8 >>",
           // The product of the sizes overflows 64 bits.
           "<< /FunctionType 0 /Size [2147483647 2147483647 2147483647] /BitsPerSample 32 >>",
           // Fits in 64 bits but needs 2^32 bytes or more.
           "<< /FunctionType 0 /Size [65536 65536] /BitsPerSample 8 >>",
       }) {
    EXPECT_FALSE(load(dict, Bytes(64, 1))) << dict;
  }
  // A huge requested output count is refused by the table size, not allocated.
  EXPECT_FALSE(load("<< /FunctionType 0 /Size [2] /BitsPerSample 8 >>", Bytes(64, 1), 1,
                    2000000000));
}

TEST(PdfFunctionSampled, TwoInputsLoadButNeverEvaluate) {
  // Size [2 2] with one 8-bit output needs 2 * 2 = 4 bytes.
  auto fn = load("<< /FunctionType 0 /Size [2 2] /BitsPerSample 8 /Range [0 1] >>", Bytes(4, 9));
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->inputs, 2);
  // /Domain and /Encode get one default pair per input, [0 1] and [0 Size-1].
  expect_near(fn->Domain, {0, 1, 0, 1});
  expect_near(fn->Encode, {0, 1, 0, 1});
  Floats out;
  // The load succeeds but evaluation refuses two inputs.
  EXPECT_FALSE(evaluate_function(*fn, Floats{0.5f, 0.5f}, out));
}

TEST(PdfFunctionSampled, NonFiniteInputFails) {
  auto fn = load("<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Range [0 1] >>", {0, 255});
  ASSERT_TRUE(fn);
  // Preset to 42 so the check after the loop shows that failed evaluations leave the output
  // untouched.
  Floats out{42};
  for (float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(evaluate_function(*fn, Floats{x}, out)) << x;
  }
  EXPECT_EQ(out, Floats{42});
  // An encoding that is not finite fails the same way.
  auto wild = load("<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Encode [0 1e400] >>", {0, 255});
  ASSERT_TRUE(wild);
  // 1e400 is past the float range, so the encoding is not finite.
  EXPECT_FALSE(evaluate_function(*wild, Floats{0.0f}, out));
}

TEST(PdfFunctionLoad, OtherTypesAndValuesFail) {
  // One space is reused across every call. This lets each failed load be checked for having set no
  // function.
  ZelColorSpaceDef space;
  for (const char* value : {
           "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
           "<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>",
           "<< /C0 [0] /C1 [1] >>",
           "<< >>",
           "[5 0 R 6 0 R]",
           "/Identity",
           "<",
           "",
       }) {
    EXPECT_FALSE(load_function(value, nullptr, 1, 1, space, 0)) << value;
    EXPECT_FALSE(space.tint_function) << value;
  }
  // Whitespace around the dictionary is accepted. The last argument is the nesting depth.
  EXPECT_TRUE(load_function(" << /FunctionType 2 /C0 [0] /C1 [1] >> ", nullptr, 1, 1, space, 0));
  ASSERT_TRUE(space.tint_function);
  // A failed load keeps the function already there.
  EXPECT_FALSE(load_function("<< /FunctionType 7 >>", nullptr, 1, 1, space, 0));
  EXPECT_TRUE(space.tint_function);
  // This dictionary would load at depth 0, as the defaults test shows. A depth past
  // kMaxFunctionDepth alone makes it fail.
  EXPECT_FALSE(load_function("<< /FunctionType 2 >>", nullptr, 1, 1, space, kMaxFunctionDepth + 1));
}

TEST(PdfFunctionLoad, FollowsReferenceToStream) {
  // build_pdf fills in the /Length, the xref table and the startxref offset. Object 5 is a stream
  // whose ASCIIHexDecode data 00FF gives the bytes 0 and 255.
  auto doc = open_document_bytes(to_bytes(build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [] >>\nendobj\n"
      "5 0 obj\n<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Range [0 1] /Filter "
      "/ASCIIHexDecode /Length # >>\nstream\n00FF>\nendstream\nendobj\n"
      "6 0 obj\n<< /FunctionType 2 /C0 [1] /C1 [0] >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n")));
  ZelColorSpaceDef space;
  // The reference is resolved through the document and the stream data decoded through its filter
  // before the function is parsed.
  ASSERT_TRUE(load_function("5 0 R", doc.get(), 1, 1, space, 0));
  Floats out;
  ASSERT_TRUE(evaluate_function(space, Floats{0.25f}, out));
  expect_near(out, {0.25f});
  ASSERT_TRUE(load_function("6 0 R", doc.get(), 1, 1, space, 0));
  ASSERT_TRUE(evaluate_function(space, Floats{0.25f}, out));
  // Object 6 loads into the same space and replaces object 5. With C0 [1] and C1 [0], 0.25 gives
  // 0.75.
  expect_near(out, {0.75f});
  // There is no object 9 in the document, so the load fails.
  EXPECT_FALSE(load_function("9 0 R", doc.get(), 1, 1, space, 0));
}
