// Types shared by the font loaders, the CMap parsers and the content
// interpreter: the code-to-Unicode map and one codespace range.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ZelExtract {

// Character code to the Unicode code points it stands for (never an empty
// sequence). A code is its bytes read big-endian, so the one-byte code 0x41
// and the two-byte code 0x0041 are one key; in the map of a character
// collection the key is a CID.
using ToUnicodeMap = std::unordered_map<int32_t, std::vector<int32_t>>;

// One codespace range of a CMap: codes of `byte_count` bytes (1 to 4) whose
// big-endian value lies in low_code..high_code (unsigned). A range whose low
// code exceeds its high code is kept and matches nothing.
struct ZelCodeSpaceRange {
  int byte_count = 0;
  uint32_t low_code = 0;
  uint32_t high_code = 0;
};

}  // namespace ZelExtract
