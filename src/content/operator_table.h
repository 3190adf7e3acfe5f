// A table from content operator to handler, as the content interpreter and
// the redaction rewriter dispatch their operators: operators are one to
// three bytes, packed into one number as the key, and the table, sorted by
// key at compile time, is searched by halves.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ZelExtract {

// The bytes of an operator packed into one number; 0 for a word longer
// than any operator (or empty), which names none.
constexpr uint32_t content_operator_key(std::string_view op) {
  if (op.empty() || op.size() > 3) return 0;
  uint32_t key = 0;
  for (const char c : op) key = (key << 8) | static_cast<uint8_t>(c);
  return key;
}

template <typename Handler>
struct ContentOperator {
  std::string_view name;
  Handler handler;
};

template <typename Handler, size_t N>
class ContentOperatorTable {
 public:
  constexpr explicit ContentOperatorTable(const ContentOperator<Handler> (&operators)[N]) {
    for (size_t i = 0; i < N; ++i) entries_[i] = {content_operator_key(operators[i].name), operators[i].handler};
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }

  // True when every operator has a key of its own.
  constexpr bool keys_are_distinct() const {
    for (size_t i = 0; i < N; ++i) {
      if (entries_[i].key == 0) return false;
      if (i > 0 && entries_[i - 1].key == entries_[i].key) return false;
    }
    return true;
  }

  // The handler of `op`; `none` for a word the table does not hold.
  Handler find(std::string_view op, Handler none) const {
    const uint32_t key = content_operator_key(op);
    if (key == 0) return none;
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const Entry& e, uint32_t k) { return e.key < k; });
    return it != entries_.end() && it->key == key ? it->handler : none;
  }

 private:
  struct Entry {
    uint32_t key = 0;
    Handler handler{};
  };
  std::array<Entry, N> entries_{};
};

}  // namespace ZelExtract
