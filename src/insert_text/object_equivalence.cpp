#include "insert_text/object_equivalence.h"

#include <algorithm>
#include <utility>

#include "pdf/dict_text.h"
#include "pdf/filters.h"
#include "pdf/pdf_text.h"

namespace Zelvarn {

namespace {

// Values nested deeper than this are not compared (they count as
// different).
constexpr int kMaxNesting = 64;

using Entries = std::vector<std::pair<std::string_view, std::string_view>>;

// The keys of a stream's dictionary that say how its data is stored, which
// a re-save may change while the data stays the same.
bool is_storage_key(std::string_view key) {
  return key == "Length" || key == "Filter" || key == "DecodeParms" || key == "DL";
}

// One comparison in progress: the objects it still has to compare.
struct Walk {
  ObjectEquivalence& equivalence;
  std::vector<int> objects;
};

size_t skip_space(std::string_view text, size_t pos) {
  return ZelExtract::skip_text_space_and_comments(text, pos, text.size());
}

// The value that starts at `pos` (after white space); `pos` ends past it.
bool next_value(std::string_view text, size_t& pos, std::string_view& value) {
  pos = skip_space(text, pos);
  const size_t start = pos;
  if (!ZelExtract::value_extent(text, pos, text.size())) return false;
  value = text.substr(start, pos - start);
  return true;
}

// The text is one value with nothing but white space around it.
bool sole_value(std::string_view text, std::string_view& value) {
  size_t pos = 0;
  return next_value(text, pos, value) && skip_space(text, pos) == text.size();
}

// The entries of a dictionary value, sorted by key; false for anything that
// is no key followed by a value, and for a key given twice (readers differ
// on which one counts).
bool dict_entries(std::string_view dict, Entries& entries) {
  const size_t close = dict.size() - 2;  // a measured dictionary ends with ">>"
  size_t pos = 2;
  while ((pos = skip_space(dict, pos)) < close) {
    if (dict[pos] != '/') return false;
    const size_t start = ++pos;
    while (pos < close && !ZelExtract::is_token_end(static_cast<uint8_t>(dict[pos]))) ++pos;
    const std::string_view key = dict.substr(start, pos - start);
    std::string_view value;
    if (!next_value(dict, pos, value) || pos > close) return false;
    entries.emplace_back(key, value);
  }
  std::sort(entries.begin(), entries.end());
  return std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
           return a.first == b.first;
         }) == entries.end();
}

// The elements of an array value.
bool array_elements(std::string_view array, std::vector<std::string_view>& elements) {
  const size_t close = array.size() - 1;  // a measured array ends with "]"
  size_t pos = 1;
  while ((pos = skip_space(array, pos)) < close) {
    std::string_view value;
    if (!next_value(array, pos, value) || pos > close) return false;
    elements.push_back(value);
  }
  return true;
}

// The object a reference value names ("N G R"), 0 for any other value.
int reference_number(std::string_view value) {
  int number = 0, generation = 0;
  const char* limit = value.data() + value.size();
  if (!ZelExtract::parse_reference(value.data(), limit, number, generation)) return 0;
  return value.back() == 'R' ? number : 0;
}

bool number_value(std::string_view value, double& number) {
  const char* stop = nullptr;
  number = ZelExtract::parse_decimal(value, &stop);
  return stop == value.data() + value.size();
}

std::vector<uint8_t> string_bytes(std::string_view value) {
  size_t pos = 0;
  return value[0] == '(' ? ZelExtract::read_literal_string(value, pos) : ZelExtract::read_hex_string(value, pos);
}

bool compare_values(Walk& walk, std::string_view before, std::string_view after, int depth,
                    bool stream_dictionary = false);

// A key `after` adds: one of the added names, or "Font" holding only those.
bool is_added_entry(const Walk& walk, std::string_view key, std::string_view value) {
  const auto& added = walk.equivalence.added_keys;
  if (added.count(std::string(key))) return true;
  if (key != "Font" || value.substr(0, 2) != "<<") return false;
  Entries fonts;
  if (!dict_entries(value, fonts)) return false;
  return std::all_of(fonts.begin(), fonts.end(), [&](const auto& entry) { return added.count(std::string(entry.first)); });
}

bool compare_dicts(Walk& walk, std::string_view before, std::string_view after, int depth, bool stream_dictionary) {
  Entries a, b;
  if (!dict_entries(before, a) || !dict_entries(after, b)) return false;
  size_t j = 0;
  for (const auto& [key, value] : a) {
    while (j < b.size() && b[j].first < key) {
      if (!(stream_dictionary && is_storage_key(b[j].first)) && !is_added_entry(walk, b[j].first, b[j].second))
        return false;
      ++j;
    }
    if (stream_dictionary && is_storage_key(key)) {
      if (j < b.size() && b[j].first == key) ++j;
      continue;
    }
    if (j == b.size() || b[j].first != key || !compare_values(walk, value, b[j].second, depth + 1)) return false;
    ++j;
  }
  for (; j < b.size(); ++j)
    if (!(stream_dictionary && is_storage_key(b[j].first)) && !is_added_entry(walk, b[j].first, b[j].second))
      return false;
  return true;
}

bool compare_arrays(Walk& walk, std::string_view before, std::string_view after, int depth) {
  std::vector<std::string_view> a, b;
  if (!array_elements(before, a) || !array_elements(after, b) || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!compare_values(walk, a[i], b[i], depth + 1)) return false;
  return true;
}

bool compare_values(Walk& walk, std::string_view before, std::string_view after, int depth, bool stream_dictionary) {
  if (depth > kMaxNesting || before.empty() || after.empty()) return false;
  const bool dict_a = before.substr(0, 2) == "<<", dict_b = after.substr(0, 2) == "<<";
  if (dict_a || dict_b) return dict_a && dict_b && compare_dicts(walk, before, after, depth, stream_dictionary);
  const char a = before[0], b = after[0];
  if (a == '[' || b == '[') return a == b && compare_arrays(walk, before, after, depth);
  const bool string_a = a == '(' || a == '<', string_b = b == '(' || b == '<';
  if (string_a || string_b) return string_a && string_b && string_bytes(before) == string_bytes(after);
  const int ref_a = reference_number(before), ref_b = reference_number(after);
  if (ref_a || ref_b) {
    if (ref_a != ref_b) return false;
    walk.objects.push_back(ref_a);
    return true;
  }
  double x = 0, y = 0;
  if (a != '/' && number_value(before, x) && number_value(after, y)) return x == y;
  // Names as written, keywords.
  return before == after;
}

// The value of `key` among sorted entries, empty when absent.
std::string_view entry_value(const Entries& entries, std::string_view key) {
  const auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                      [](const auto& entry, std::string_view k) { return entry.first < k; });
  return found != entries.end() && found->first == key ? found->second : std::string_view();
}

// The data of two streams whose dictionaries compare alike: the same bytes
// stored the same way, or the same bytes once decoded.
bool compare_stream_data(Walk& walk, const ZelExtract::ZelIndirectObject& a, std::string_view dict_a,
                         const ZelExtract::ZelIndirectObject& b, std::string_view dict_b) {
  Entries entries_a, entries_b;
  if (a.stream_data == b.stream_data && dict_entries(dict_a, entries_a) && dict_entries(dict_b, entries_b)) {
    bool stored_alike = true;
    for (const std::string_view key : {"Filter", "DecodeParms"}) {
      const std::string_view value_a = entry_value(entries_a, key), value_b = entry_value(entries_b, key);
      if (value_a.empty() || value_b.empty()) stored_alike = stored_alike && value_a.empty() && value_b.empty();
      else stored_alike = stored_alike && compare_values(walk, value_a, value_b, 1);
    }
    if (stored_alike) return true;
  }
  const std::vector<uint8_t> decoded_a = ZelExtract::decode_stream(a.stream_data, a.dict_text, &walk.equivalence.before);
  if (decoded_a.empty()) return false;
  return decoded_a == ZelExtract::decode_stream(b.stream_data, b.dict_text, &walk.equivalence.after);
}

// Two fetched objects themselves; the objects they name are left to the
// walk.
bool compare_objects(Walk& walk, const ZelExtract::ZelIndirectObject& a, const ZelExtract::ZelIndirectObject& b) {
  const bool present_a = ZelExtract::is_object_present(a), present_b = ZelExtract::is_object_present(b);
  if (!present_a || !present_b) return present_a == present_b;
  if (a.has_stream != b.has_stream) return false;
  if (a.has_stream) {
    std::string_view dict_a, dict_b;
    return sole_value(a.dict_text, dict_a) && sole_value(b.dict_text, dict_b) &&
           compare_values(walk, dict_a, dict_b, 0, true) && compare_stream_data(walk, a, dict_a, b, dict_b);
  }
  std::string_view value_a, value_b;
  return sole_value(a.body_text.empty() ? a.dict_text : a.body_text, value_a) &&
         sole_value(b.body_text.empty() ? b.dict_text : b.body_text, value_b) &&
         compare_values(walk, value_a, value_b, 0);
}

// Object `number` itself, as each document gives it.
bool compare_object(Walk& walk, int number) {
  return compare_objects(walk, walk.equivalence.before.get_object(number), walk.equivalence.after.get_object(number));
}

// What is known of object `number`: this thread's walks first, then what
// other threads settled (kept here too).
const bool* known_object(ObjectEquivalence& equivalence, int number) {
  const auto found = equivalence.known.find(number);
  if (found != equivalence.known.end()) return &found->second;
  if (!equivalence.settled) return nullptr;
  bool same = false;
  {
    std::lock_guard<std::mutex> lock(equivalence.settled->mutex);
    const auto settled = equivalence.settled->same.find(number);
    if (settled == equivalence.settled->same.end()) return nullptr;
    same = settled->second;
  }
  return &equivalence.known.emplace(number, same).first->second;
}

void settle(ObjectEquivalence& equivalence, const std::vector<int>& numbers, bool same) {
  if (!equivalence.settled || numbers.empty()) return;
  std::lock_guard<std::mutex> lock(equivalence.settled->mutex);
  for (const int n : numbers) equivalence.settled->same.emplace(n, same);
}

// Compares the objects the walk has reached. An object is taken for the
// same while it is compared (objects may name each other in a cycle); when
// any object reached differs, what was taken for the same on the way
// (`taken`, the objects the walk started from included) is forgotten again,
// and only that object is known to differ. When none differs, every object
// taken is the same (what was taken in a cycle held all round it), for
// other threads too.
bool finish_walk(Walk& walk, std::vector<int> taken = {}) {
  std::unordered_map<int, bool>& known = walk.equivalence.known;
  int differing = 0;
  while (!walk.objects.empty() && differing == 0) {
    const int number = walk.objects.back();
    walk.objects.pop_back();
    if (const bool* same = known_object(walk.equivalence, number)) {
      if (!*same) differing = number;
      continue;
    }
    known.emplace(number, true);
    taken.push_back(number);
    if (!compare_object(walk, number)) differing = number;
  }
  if (differing == 0) {
    settle(walk.equivalence, taken, true);
    return true;
  }
  for (const int n : taken) known.erase(n);
  known[differing] = false;
  settle(walk.equivalence, {differing}, false);
  return false;
}

}  // namespace

bool same_values(ObjectEquivalence& equivalence, std::string_view before, std::string_view after) {
  std::string key = std::to_string(before.size());
  key.append(":").append(before).append(after);
  const auto found = equivalence.known_values.find(key);
  if (found != equivalence.known_values.end()) return found->second;
  Walk walk{equivalence, {}};
  std::string_view a, b;
  const bool same =
      sole_value(before, a) && sole_value(after, b) && compare_values(walk, a, b, 0) && finish_walk(walk);
  equivalence.known_values.emplace(std::move(key), same);
  return same;
}

bool same_object(ObjectEquivalence& equivalence, int number) {
  Walk walk{equivalence, {number}};
  return finish_walk(walk);
}

bool same_fetched_object(ObjectEquivalence& equivalence, int number, const ZelExtract::ZelIndirectObject& before,
                         const ZelExtract::ZelIndirectObject& after) {
  if (const bool* same = known_object(equivalence, number)) return *same;
  Walk walk{equivalence, {}};
  equivalence.known.emplace(number, true);
  if (!compare_objects(walk, before, after)) {
    equivalence.known[number] = false;
    settle(equivalence, {number}, false);
    return false;
  }
  return finish_walk(walk, {number});
}

}  // namespace Zelvarn
