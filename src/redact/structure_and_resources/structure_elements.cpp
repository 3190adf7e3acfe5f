#include "redact/structure_and_resources/structure_elements.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/dict_text.h"
#include "redact/structure_and_resources/replacement_text.h"

namespace ZelExtract {

namespace {

// A key or marked-content identifier written as a number: its whole part,
// when the number is one and that part lies in the int range. Anything else
// (a name, 1e10, -3.4e38, nan) is malformed and names no key.
bool int_number_value(std::string_view text, int& out) {
  float value = 0.f;
  if (!parse_number_value(text, value)) return false;
  if (!(value >= -2147483648.f && value < 2147483648.f)) return false;
  out = static_cast<int>(value);
  return true;
}

// The /MCID of a marked-content reference; -1 (no identifier) when it is
// missing or malformed.
int mcid_value(std::string_view text) {
  int mcid = -1;
  return int_number_value(text, mcid) ? mcid : -1;
}

struct StructureWalk {
  ZelPdfDocument& doc;
  size_t left = kMaxStructureNodes;

  bool take() {
    if (left == 0) return false;
    --left;
    return true;
  }

  // A dictionary given inline or by reference.
  std::string dict_of(std::string_view value) {
    const std::string trimmed = trim_space(value);
    int ref = 0;
    if (parse_ref(trimmed, ref) && ref > 0) return doc.get_object(ref).dict_text;
    return trimmed.compare(0, 2, "<<") == 0 ? trimmed : std::string();
  }

  // The items of an array given inline or by reference.
  std::vector<std::string> array_of(std::string_view value) {
    const std::string trimmed = trim_space(value);
    int ref = 0;
    if (parse_ref(trimmed, ref) && ref > 0) return split_array_values(trim_space(doc.get_object(ref).body_text));
    return split_array_values(trimmed);
  }

  std::string entry(std::string_view dict, std::string_view key) { return entry_of(parse_dict_entries(dict), key); }

  static std::string entry_of(const ParsedDict& entries, std::string_view key) {
    const auto it = entries.find(key);
    return it == entries.end() ? std::string() : it->second;
  }

  static int ref_of(const ParsedDict& entries, std::string_view key) {
    int ref = 0;
    return parse_ref(entry_of(entries, key), ref) && ref > 0 ? ref : 0;
  }

  // The parent tree's values for `keys`, read in one pass over the number
  // tree (subtrees whose /Limits leave out every key are passed over).
  std::map<int, std::string> parent_tree_values(const std::string& tree, const std::set<int>& keys) {
    std::map<int, std::string> found;
    if (keys.empty()) return found;
    std::set<int> visited;
    std::vector<std::string> nodes{tree};
    while (!nodes.empty() && found.size() < keys.size() && take()) {
      const std::string node = std::move(nodes.back());
      nodes.pop_back();
      const ParsedDict entries = parse_dict_entries(node);
      const auto nums = entries.find("Nums");
      if (nums != entries.end()) {
        const std::vector<std::string> items = array_of(nums->second);
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
          int key = 0;
          if (int_number_value(items[i], key) && keys.count(key) != 0) found.emplace(key, items[i + 1]);
        }
      }
      const auto kids = entries.find("Kids");
      if (kids == entries.end()) continue;
      for (const std::string& kid : array_of(kids->second)) {
        int ref = 0;
        if (!parse_ref(kid, ref) || ref <= 0 || !visited.insert(ref).second) continue;
        std::string child = doc.get_object(ref).dict_text;
        // Limits that are not two keys leave the kid to be read.
        const std::vector<std::string> limits = split_array_values(entry(child, "Limits"));
        int low = 0, high = 0;
        if (limits.size() == 2 && int_number_value(limits[0], low) && int_number_value(limits[1], high)) {
          const auto first = keys.lower_bound(low);
          if (first == keys.end() || *first > high) continue;
        }
        nodes.push_back(std::move(child));
      }
    }
    return found;
  }

  // The elements above `element` by /P, the element included.
  void add_with_ancestors(int element, std::set<int>& out) {
    std::set<int> seen;
    int current = element;
    while (current > 0 && seen.insert(current).second && take()) {
      out.insert(current);
      current = ref_of(parse_dict_entries(doc.get_object(current).dict_text), "P");
    }
  }
};

// Through the parent tree: the /StructParents key's array gives the
// element by MCID; the element and those above it are tainted.
void taint_through_parent_tree(StructureWalk& walk, const std::string& root, const TaintedMarkedContent& by_key,
                               std::set<int>& tainted) {
  std::set<int> keys;
  for (const auto& entry : by_key) keys.insert(entry.first);
  const std::string parent_tree = walk.dict_of(walk.entry(root, "ParentTree"));
  if (parent_tree.empty()) return;
  for (const auto& [key, value] : walk.parent_tree_values(parent_tree, keys)) {
    const std::vector<std::string> elements = walk.array_of(value);
    for (const int mcid : by_key.at(key)) {
      int element = 0;
      if (mcid >= 0 && static_cast<size_t>(mcid) < elements.size() && parse_ref(elements[mcid], element) &&
          element > 0) {
        walk.add_with_ancestors(element, tainted);
      }
    }
  }
}

// The walk down the elements' own /K: integers on the element's page,
// marked-content references with their page and stream. An element whose
// kid matches is tainted, with every element on its path from the root.
struct ElementKids {
  struct Node {
    int number;
    int page;
    size_t parent;
  };
  static constexpr size_t kNoParent = static_cast<size_t>(-1);

  const TaintedContentByStream& by_stream;
  std::set<int>& tainted;
  std::vector<Node> nodes{};
  std::vector<size_t> pending{};
  std::set<int> visited{};

  bool matches(int page, int stream, int mcid) const {
    const auto it = by_stream.find({page, stream});
    return it != by_stream.end() && it->second.count(mcid) != 0;
  }
  void taint_path(size_t index) {
    for (size_t i = index; i != kNoParent; i = nodes[i].parent) {
      if (!tainted.insert(nodes[i].number).second) break;
    }
  }
  void push_kid(const std::string& kid, size_t parent, int page) {
    int ref = 0;
    if (parse_ref(kid, ref) && ref > 0) {
      if (!visited.insert(ref).second) return;
      nodes.push_back({ref, page, parent});
      pending.push_back(nodes.size() - 1);
    }
  }
};

// One node of the walk: a marked-content reference object, or an element
// whose kids are read.
void read_structure_node(StructureWalk& walk, ElementKids& kids, size_t index) {
  const std::string dict = walk.doc.get_object(kids.nodes[index].number).dict_text;
  if (dict.empty()) return;
  // The element's own keys: a kid's /Type or /Pg written inside its /K is
  // none of them.
  const ParsedDict entries = parse_dict_entries(dict);
  const std::string type = parse_name_value(walk.entry_of(entries, "Type"));
  if (type == "OBJR") return;
  const int own_page = walk.ref_of(entries, "Pg");
  const int page = own_page > 0 ? own_page : kids.nodes[index].page;
  if (type == "MCR") {
    // A marked-content reference object among an element's kids.
    const int stream = std::max(walk.ref_of(entries, "Stm"), 0);
    if (kids.matches(page, stream, mcid_value(walk.entry_of(entries, "MCID"))) &&
        kids.nodes[index].parent != ElementKids::kNoParent) {
      kids.taint_path(kids.nodes[index].parent);
    }
    return;
  }
  kids.nodes[index].page = page;
  const std::string k = walk.entry_of(entries, "K");
  std::vector<std::string> listed = walk.array_of(k);
  if (listed.empty() && !k.empty()) listed.push_back(k);
  for (const std::string& kid : listed) {
    int mcid = 0;
    int ref = 0;
    if (parse_ref(kid, ref)) {
      kids.push_kid(kid, index, page);
    } else if (int_number_value(kid, mcid)) {
      if (kids.matches(page, 0, mcid)) kids.taint_path(index);
    } else if (kid.compare(0, 2, "<<") == 0) {
      const ParsedDict reference = parse_dict_entries(kid);
      const int kid_page = walk.ref_of(reference, "Pg");
      const int stream = std::max(walk.ref_of(reference, "Stm"), 0);
      if (kids.matches(kid_page > 0 ? kid_page : page, stream, mcid_value(walk.entry_of(reference, "MCID")))) {
        kids.taint_path(index);
      }
    }
  }
}

void taint_through_element_kids(StructureWalk& walk, const std::string& root, const TaintedContentByStream& by_stream,
                                std::set<int>& tainted) {
  ElementKids kids{by_stream, tainted};
  if (!by_stream.empty()) {
    for (const std::string& kid : walk.array_of(walk.entry(root, "K"))) kids.push_kid(kid, ElementKids::kNoParent, 0);
    if (kids.pending.empty()) kids.push_kid(trim_space(walk.entry(root, "K")), ElementKids::kNoParent, 0);
  }
  while (!kids.pending.empty() && walk.take()) {
    const size_t index = kids.pending.back();
    kids.pending.pop_back();
    read_structure_node(walk, kids, index);
  }
}

}  // namespace

std::set<int> elements_with_replacement_text(ZelPdfDocument& doc, const TaintedMarkedContent& by_key,
                                             const TaintedContentByStream& by_stream) {
  std::set<int> result;
  if ((by_key.empty() && by_stream.empty()) || doc.root_object <= 0) return result;
  StructureWalk walk{doc};
  const std::string catalog = doc.get_object(doc.root_object).dict_text;
  const std::string root = walk.dict_of(walk.entry(catalog, "StructTreeRoot"));
  if (root.empty()) return result;

  std::set<int> tainted;
  taint_through_parent_tree(walk, root, by_key, tainted);
  taint_through_element_kids(walk, root, by_stream, tainted);
  for (const int element : tainted) {
    if (holds_replacement_text(doc.get_object(element).dict_text)) result.insert(element);
  }
  return result;
}

}  // namespace ZelExtract
