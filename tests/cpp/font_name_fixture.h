// Font names for characters made by hand: a character points at its name,
// so the names of these tests are kept for the whole test program.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

namespace zeltest {

inline const std::string* font_name(const std::string& name) {
  static std::mutex mutex;
  static std::unordered_set<std::string> names;
  std::lock_guard<std::mutex> lock(mutex);
  return &*names.insert(name).first;
}

}  // namespace zeltest
