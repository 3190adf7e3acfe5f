#include "fonts/parsed_cmaps.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "fonts/tounicode_cmap.h"

namespace ZelExtract {

namespace {

std::string_view view_of(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

ToUnicodeMap parsed_tounicode_cmap(ZelParsedCMaps& parsed, const Bytes& cmap) {
  const uint64_t hash = std::hash<std::string_view>()(view_of(cmap));
  {
    std::lock_guard<std::mutex> lock(parsed.mutex);
    const auto [first, last] = parsed.by_content.equal_range(hash);
    for (auto it = first; it != last; ++it)
      if (*it->second.first == cmap) return *it->second.second;
  }
  auto map = std::make_shared<const ToUnicodeMap>(parse_tounicode_cmap(cmap));
  std::lock_guard<std::mutex> lock(parsed.mutex);
  if (parsed.by_content.size() < kParsedCMapsKept)
    parsed.by_content.emplace(hash, std::make_pair(std::make_shared<const Bytes>(cmap), map));
  return *map;
}

}  // namespace ZelExtract
