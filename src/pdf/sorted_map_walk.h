// Finding entries of a sorted map for keys that mostly come in rising order
// (the members of an object stream), without a search of the whole map per
// key: in a large map each such search misses the caches at nearly every
// node, while the next key's entry usually stands a step or two on.
#pragma once

#include <iterator>

namespace ZelExtract {

// The first entry of `map` whose key is not below `key`. `previous` is the
// entry found for the key before (or end()): when `key` is above it, a few
// steps on from there are tried before the map is searched.
template <class Map, class Iterator>
Iterator lower_bound_after(Map& map, Iterator previous, const typename Map::key_type& key) {
  if (previous == map.end() || !(previous->first < key)) return map.lower_bound(key);
  Iterator at = std::next(previous);
  for (int steps = 0; at != map.end() && at->first < key; ++steps, ++at)
    if (steps == 8) return map.lower_bound(key);
  return at;
}

}  // namespace ZelExtract
