#include "fonts/parsed_cmaps.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/tounicode_cmap.h"

namespace ZelExtract {

namespace {

std::string_view view_of(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

ToUnicodeMap parsed_tounicode_cmap(ZelParsedCMaps& parsed, const std::shared_ptr<const Bytes>& cmap) {
  const uint64_t hash = std::hash<std::string_view>()(view_of(*cmap));
  // The CMaps of the same hash are compared, and the map copied, after
  // letting go of the lock (kept entries never change).
  std::vector<std::pair<std::shared_ptr<const Bytes>, ToUnicodeMapPtr>> candidates;
  {
    std::lock_guard<std::mutex> lock(parsed.mutex);
    const auto [first, last] = parsed.by_content.equal_range(hash);
    for (auto it = first; it != last; ++it) candidates.push_back(it->second);
  }
  for (const auto& [bytes, known] : candidates)
    if (*bytes == *cmap) return *known;
  auto map = std::make_shared<const ToUnicodeMap>(parse_tounicode_cmap(*cmap));
  {
    std::lock_guard<std::mutex> lock(parsed.mutex);
    if (parsed.by_content.size() < kParsedCMapsKept) parsed.by_content.emplace(hash, std::make_pair(cmap, map));
  }
  return *map;
}

}  // namespace ZelExtract
