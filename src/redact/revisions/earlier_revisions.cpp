#include "redact/revisions/earlier_revisions.h"

#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "pdf/dict_entries.h"
#include "pdf/dict_text.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

namespace {

// Reads objects of one view and counts them against the bound.
struct HistoryWalk {
  ZelRevisionReader reader;
  size_t reads_left = kMaxHistoryReads;
  std::set<int>* touched = nullptr;  // numbers read (and object streams read through), when wanted

  bool spent() const { return reads_left == 0; }

  // Copies read so far by object and the offset of their header: a copy
  // reads the same in every revision that places the object there.
  std::map<std::pair<int, int64_t>, ZelRevisionObject> at_offsets;
  static constexpr size_t kKeptCopies = 1 << 16;

  ZelRevisionObject read(int number) {
    if (reads_left == 0 || number <= 0) return {};
    --reads_left;
    const ZelObjectPlace place = revision_place(reader, number);
    // Dictionaries read with strings in mind, as the newest revision's are:
    // a "<<" or ">>" inside a string does not cut a page's short.
    const auto read_copy = [&] {
      ZelRevisionObject copy = revision_object(reader, number);
      copy.dict_text = full_dictionary_text(copy.body_text, copy.dict_text);
      return copy;
    };
    ZelRevisionObject object;
    if (place.at_offset()) {
      const std::pair<int, int64_t> key{number, place.offset};
      const auto known = at_offsets.find(key);
      if (known != at_offsets.end()) {
        object = known->second;
      } else {
        object = read_copy();
        if (at_offsets.size() < kKeptCopies) at_offsets.emplace(key, object);
      }
    } else {
      object = read_copy();
    }
    if (touched != nullptr) {
      touched->insert(number);
      if (object.place.stream > 0) touched->insert(object.place.stream);
    }
    return object;
  }

  // The references that `key` gives in `text` at the dictionary's own
  // level: an inline array, a referenced array object, or one referenced
  // object.
  std::vector<int> ref_array(std::string_view text, std::string_view key) {
    const std::string_view value = own_value(text, key);
    if (value.empty()) return {};
    if (value[0] == '[') return parse_ref_array(value);
    const int n = own_ref_value(text, key);
    if (n <= 0) return {};
    const ZelRevisionObject object = read(n);
    if (!object.has_stream) {
      std::vector<int> refs = parse_ref_array(object.body_text);
      if (!refs.empty()) return refs;
    }
    return {n};
  }

  // A dictionary value given inline or by reference, at the dictionary's
  // own level.
  std::string dict_value(std::string_view text, std::string_view key) {
    const int ref = own_ref_value(text, key);
    std::string out;
    if (ref > 0) out = read(ref).dict_text;
    if (out.empty()) own_inline_dict(text, key, out);
    return out;
  }

  std::vector<int> pages(int root) {
    std::vector<int> list;
    const ZelRevisionObject catalog = read(root);
    const int top = get_ref_value(catalog.dict_text, "/Pages");
    std::set<int> visited;
    std::vector<int> stack{top};
    while (!stack.empty() && !spent()) {
      const int n = stack.back();
      stack.pop_back();
      if (n < 1 || !visited.insert(n).second) continue;
      const ZelRevisionObject node = read(n);
      if (node.dict_text.empty()) continue;
      if (is_page_node(node.dict_text)) {
        list.push_back(n);
        continue;
      }
      const std::vector<int> kids = ref_array(node.dict_text, "/Kids");
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return list;
  }

  // The resources a page uses: its own or the nearest ancestor's.
  std::string page_resources(const ZelRevisionObject& page) {
    std::set<int> visited;
    std::string dict = page.dict_text;
    for (int hops = 0; hops < 256 && !spent(); ++hops) {
      const std::string resources = dict_value(dict, "/Resources");
      if (!resources.empty()) return resources;
      const int parent = get_ref_value(dict, "/Parent");
      if (parent <= 0 || !visited.insert(parent).second) break;
      dict = read(parent).dict_text;
    }
    return std::string();
  }

  // The forms that resources list, and the forms listed in theirs, down to
  // kMaxRedactFormDepth levels.
  void forms(const std::string& resources, int depth, std::set<std::pair<int, int64_t>>& copies,
             std::set<int64_t>& visited) {
    if (depth > kMaxRedactFormDepth || spent()) return;
    const std::string xobjects = dict_value(resources, "/XObject");
    for (const auto& [name, number] : parse_name_ref_map(xobjects)) {
      // An XObject already read in this view is not read again.
      const ZelObjectPlace place = revision_place(reader, number);
      if (place.at_offset() && visited.count(place.offset) != 0) continue;
      const ZelRevisionObject form = read(number);
      if (!form.has_stream || !form.place.at_offset() || !visited.insert(form.place.offset).second) continue;
      if (get_name_value(form.dict_text, "/Subtype") != "Form") continue;
      copies.emplace(number, form.place.offset);
      // A form without resources of its own draws from these: what it can
      // draw is listed here already.
      const std::string own = dict_value(form.dict_text, "/Resources");
      if (!own.empty() && own != resources) forms(own, depth + 1, copies, visited);
    }
  }

  // What the page object `page_number` draws in the view being read; with
  // `only_a_page`, nothing when that object is no page there.
  void page(int page_number, DrawnStreams& out, bool only_a_page = false) {
    const ZelRevisionObject page = read(page_number);
    if (page.dict_text.empty() || (only_a_page && !is_page_node(page.dict_text))) return;
    for (const int n : ref_array(page.dict_text, "/Contents")) {
      const ZelObjectPlace place = revision_place(reader, n);
      if (place.at_offset()) out.copies.emplace(n, place.offset);
    }
    forms(page_resources(page), 1, out.copies, followed);
  }

  // Forms already followed in the view being read, for every page of it:
  // cleared when the view changes, since the forms a copy names may then
  // stand elsewhere.
  std::set<int64_t> followed;
};

}  // namespace

RevisionHistory read_history(ZelPdfDocument& doc) {
  RevisionHistory history;
  // The newest revision is the document's own view: its entries are not
  // needed again.
  history.revisions = read_revisions(doc, &history.cut, false);
  for (const ZelRevision& r : history.revisions) {
    history.section_offsets.insert(r.section_offsets.begin(), r.section_offsets.end());
  }
  return history;
}

DrawnStreams streams_drawn_in_revisions(ZelPdfDocument& doc, const RevisionHistory& history,
                                        const std::set<int>& page_indices) {
  DrawnStreams out;
  out.exhausted = history.cut;
  HistoryWalk walk;
  walk.reader.doc = &doc;

  // The document as opened (its own repairs included).
  std::set<int> own_pages;
  for (const int p : page_indices) {
    if (p < 0 || static_cast<size_t>(p) >= doc.page_objects.size()) continue;
    own_pages.insert(doc.page_objects[static_cast<size_t>(p)]);
    walk.page(doc.page_objects[static_cast<size_t>(p)], out);
  }

  // Each revision over the places of those before it, oldest first. The
  // page list is read again only when an object it was read from moved.
  ZelPlaceMap places;
  walk.reader.places = &places;
  std::vector<int> pages;
  std::set<int> tree;
  bool have_pages = false;
  int root = 0;
  // The newest revision is the document's own view, already followed.
  const auto newest = history.revisions.empty() ? history.revisions.rend() : std::prev(history.revisions.rend());
  for (auto it = history.revisions.rbegin(); it != newest && !walk.spent(); ++it) {
    bool moved = !have_pages;
    for (const auto& [number, place] : it->entries) {
      auto known = places.find(number);
      if (known == places.end()) {
        if (tree.count(number) != 0) moved = true;
        places.emplace(number, place);
      } else if (known->second != place) {
        if (tree.count(number) != 0) moved = true;
        known->second = place;
      }
    }
    const int revision_root = it->root > 0 ? it->root : (root > 0 ? root : doc.root_object);
    if (revision_root != root) moved = true;
    root = revision_root;
    walk.followed.clear();
    if (moved) {
      tree.clear();
      walk.touched = &tree;
      pages = walk.pages(root);
      walk.touched = nullptr;
      have_pages = true;
    }
    for (const int p : page_indices) {
      if (p >= 0 && static_cast<size_t>(p) < pages.size()) walk.page(pages[static_cast<size_t>(p)], out);
    }
    // An update may have moved a page to another index (a page inserted or
    // removed before it): the page object itself is followed too, whatever
    // index it had in this revision.
    for (const int number : own_pages) walk.page(number, out, true);
  }
  if (walk.spent()) out.exhausted = true;
  return out;
}

std::set<ObjectCopyPlace> copies_in_revisions(const RevisionHistory& history, const std::set<int>& numbers) {
  std::set<ObjectCopyPlace> copies;
  if (numbers.empty()) return copies;
  ZelPlaceMap places;
  for (auto it = history.revisions.rbegin(); it != history.revisions.rend(); ++it) {
    for (const auto& [number, place] : it->entries) places[number] = place;
    for (const int n : numbers) {
      const auto found = places.find(n);
      if (found == places.end()) continue;
      ObjectCopyPlace copy;
      copy.number = n;
      copy.place = found->second;
      if (!copy.place.at_offset()) {
        const auto stream = places.find(copy.place.stream);
        if (stream == places.end() || !stream->second.at_offset()) continue;
        copy.stream_offset = stream->second.offset;
      }
      copies.insert(copy);
    }
  }
  return copies;
}

}  // namespace ZelExtract
