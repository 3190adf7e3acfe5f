#include "fonts/font_map_pool.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace ZelExtract {

namespace {

uint64_t mix(uint64_t value) {  // splitmix64's finaliser
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

uint32_t float_bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t value_hash(const CodePoints& points) {
  uint64_t hash = points.size();
  for (int32_t point : points) hash = mix(hash ^ static_cast<uint32_t>(point));
  return hash;
}
uint64_t value_hash(float width) { return float_bits(width); }
uint64_t value_hash(const ZelW2Metrics& m) {
  return mix(mix(float_bits(m.w1y)) ^ float_bits(m.vx)) ^ float_bits(m.vy);
}

bool same_value(const CodePoints& a, const CodePoints& b) { return a == b; }
bool same_value(float a, float b) { return float_bits(a) == float_bits(b); }
bool same_value(const ZelW2Metrics& a, const ZelW2Metrics& b) {
  return same_value(a.w1y, b.w1y) && same_value(a.vx, b.vx) && same_value(a.vy, b.vy);
}

// Independent of the order the map holds its entries in: equal maps built
// in another order hash alike.
template <typename Map>
uint64_t content_hash(const Map& map) {
  uint64_t hash = mix(map.size());
  for (const auto& [key, value] : map) hash += mix(static_cast<uint32_t>(key) ^ (value_hash(value) << 32) ^ value_hash(value));
  return hash;
}

template <typename Map>
bool same_contents(const Map& a, const Map& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const auto found = b.find(key);
    if (found == b.end() || !same_value(value, found->second)) return false;
  }
  return true;
}

// Layered widths are alike when their maps are and they share one program
// reading (fonts of one program under the same inputs do).
uint64_t content_hash(const ZelGlyphWidths& widths) {
  return content_hash(widths.stated) ^ mix(content_hash(widths.after_program) + reinterpret_cast<uintptr_t>(widths.program.get()));
}
bool same_contents(const ZelGlyphWidths& a, const ZelGlyphWidths& b) {
  return a.program == b.program && same_contents(a.stated, b.stated) && same_contents(a.after_program, b.after_program);
}

// The maps of the same hash are compared after letting go of the lock (held
// maps never change); a map is added under it, unless one of the same
// contents came in meanwhile.
template <typename Map>
std::shared_ptr<const Map> pooled(std::mutex& mutex, std::unordered_multimap<uint64_t, std::shared_ptr<const Map>>& held,
                                  Map&& map) {
  const uint64_t hash = content_hash(map);
  const auto held_now = [&] {
    std::vector<std::shared_ptr<const Map>> same_hash;
    std::lock_guard<std::mutex> lock(mutex);
    const auto [first, last] = held.equal_range(hash);
    for (auto it = first; it != last; ++it) same_hash.push_back(it->second);
    return same_hash;
  };
  std::vector<std::shared_ptr<const Map>> compared = held_now();
  for (const auto& known : compared)
    if (same_contents(*known, map)) return known;
  auto fresh = std::make_shared<const Map>(std::move(map));
  std::lock_guard<std::mutex> lock(mutex);
  const auto [first, last] = held.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const bool seen = std::find(compared.begin(), compared.end(), it->second) != compared.end();
    if (!seen && same_contents(*it->second, *fresh)) return it->second;
  }
  return held.emplace(hash, std::move(fresh))->second;
}

}  // namespace

ToUnicodeMapPtr pooled_map(ZelFontMapPool& pool, ToUnicodeMap&& map) {
  return pooled(pool.mutex, pool.tounicode, std::move(map));
}
GlyphWidthsPtr pooled_map(ZelFontMapPool& pool, ZelGlyphWidths&& widths) {
  return pooled(pool.mutex, pool.widths, std::move(widths));
}
W2MetricsMapPtr pooled_map(ZelFontMapPool& pool, W2MetricsMap&& map) {
  return pooled(pool.mutex, pool.w2, std::move(map));
}

}  // namespace ZelExtract
