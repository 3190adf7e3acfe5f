// A page's content as redaction rewrites it and renderers draw it: every
// listing of its content streams, a stream listed twice included twice, and
// the streams the engine cannot decode told apart from those it can (the
// page's decoded content takes an undecodable stream's raw bytes, which
// redaction must not write back as content).
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/document.h"
#include "pdf/filters.h"

namespace ZelExtract {

struct DrawnPageContent {
  std::vector<uint8_t> bytes;  // each listing decoded and followed by a line feed
  // The first stream of the listing that cannot be decoded (0: none) and
  // why; `bytes` is then empty.
  int undecodable_stream = 0;
  ZelDecodeOutcome undecodable_reason = ZelDecodeOutcome::kDecoded;
  // Listings beyond each stream's first would add more than
  // kRedactRepeatedContentBytes; `bytes` is then empty.
  bool too_large = false;
};

DrawnPageContent page_content_as_drawn(ZelPdfDocument& doc, int page_index);

// Why a stream cannot be decoded, as an error message says it.
const char* undecodable_reason_text(ZelDecodeOutcome reason);

}  // namespace ZelExtract
