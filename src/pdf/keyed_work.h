// Work keyed by an object number that several threads may ask for at once
// (a font to analyse, a form's content to inflate): the first does it while
// the others wait for its result, instead of each doing it again and holding
// a copy of its own. The document's cache lock is never held while waiting
// for a key, and the work under a key takes that lock only for moments, so
// the two cannot wait on each other.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace ZelExtract {

struct ZelKeyedMutexes {
  std::mutex mutex;  // guards `by_key`
  std::unordered_map<int, std::shared_ptr<std::mutex>> by_key;
};

// The mutex of `key`, made on first use.
inline std::shared_ptr<std::mutex> keyed_mutex(ZelKeyedMutexes& keyed, int key) {
  std::lock_guard<std::mutex> lock(keyed.mutex);
  std::shared_ptr<std::mutex>& slot = keyed.by_key[key];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace ZelExtract
