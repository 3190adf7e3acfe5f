// Decoded page content shared within a document.
//
// Pages often draw the same content streams (a template, or one stream
// named by every page), and the worker threads of a whole-document call
// read pages at the same time. Each sequence of content streams is decoded
// once while anyone uses it: a thread that asks for content another thread
// is decoding waits for that result instead of inflating its own copy. After
// the last user lets go, content that has been asked for more than once is
// kept, the newest up to a byte budget for the document, so later requests
// for shared content need not decode again; older ones are dropped first.
// Content asked for once (most pages of most documents) is not kept: a pass
// over every page would otherwise hold the budget's worth of content that
// nobody asks for again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "pdf/resource_limits.h"  // kept-content budget

namespace ZelExtract {

using ZelSharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// One sequence of content streams. Its mutex is held while the sequence is
// decoded and nothing else is taken under it but the store's mutex, so a
// thread holding the document's cache lock may wait for it.
struct ZelDecodedContentSlot {
  std::mutex mutex;
  std::weak_ptr<const std::vector<uint8_t>> bytes;  // alive while any user or the store holds it
  int requests = 0;  // how often the sequence was asked for (counted up to 2)
};

struct ZelDecodedContentStore {
  std::mutex mutex;  // guards the members below; held only for look-ups and bookkeeping
  // By the kind of result (0: streams each followed by a line feed, 1: one
  // stream as decoded) and the stream object numbers in order.
  std::map<std::vector<int>, std::shared_ptr<ZelDecodedContentSlot>> slots;
  std::deque<ZelSharedBytes> kept;  // oldest first
  size_t kept_bytes = 0;
};

}  // namespace ZelExtract
