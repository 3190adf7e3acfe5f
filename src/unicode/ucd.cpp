// The one-level decompositions over the generated Unicode tables (the
// property lookups are inline in unicode/ucd.h).
#include "unicode/ucd.h"

#include "unicode/ucd_tables.h"

namespace ZelExtract {

static_assert(sizeof(UcdRecord) == 6, "records are six bytes");
static_assert(kUcdPropStage1Size == 0x110000 >> 8, "one property block per 256 code points");
static_assert(kUcdDecompStage1Size == 0x110000 >> 10, "one decomposition block per 1024 code points");
static_assert(kUcdLongestDecomposition <= kMaxDecompositionLength, "output array too small");
static_assert(kUcdScriptCommon == kScriptCommon && kUcdScriptInherited == kScriptInherited &&
                  kUcdScriptUnknown == kScriptUnknown,
              "script codes changed in the generated tables");

namespace {

constexpr uint32_t kCodeSpaceEnd = 0x110000;

}  // namespace

int compat_decompose(uint32_t cp, int32_t out[kMaxDecompositionLength]) {
  if (cp >= kCodeSpaceEnd) return 0;
  const unsigned block = kUcdDecompStage1[cp >> 10];
  const unsigned sub = kUcdDecompStage2[block * 64 + ((cp >> 4) & 63)];
  const unsigned pos = kUcdDecompStage3[sub * 16 + (cp & 15)];
  const int count = kUcdDecompData[pos] >> 8;
  // The generated data never holds more than the output array takes, and a
  // mapping's units never run past the data array; the bounds below only keep
  // that true if the tables were ever edited by hand.
  unsigned u = pos + 1;
  int n = 0;
  while (n < count && n < kMaxDecompositionLength && u < unsigned(kUcdDecompDataSize)) {
    const uint32_t unit = kUcdDecompData[u++];
    if (unit >= 0xD800 && unit <= 0xDBFF && u < unsigned(kUcdDecompDataSize)) {
      const uint32_t low = kUcdDecompData[u++];
      out[n++] = int32_t(((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000);
    } else {
      out[n++] = int32_t(unit);
    }
  }
  return n;
}

}  // namespace ZelExtract
