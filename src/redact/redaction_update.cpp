#include "redact/redaction_update.h"

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/dict_text.h"
#include "redact/revisions/live_objects.h"
#include "redact/structure_and_resources/replacement_text.h"
#include "redact/structure_and_resources/resource_edits.h"
#include "redact/structure_and_resources/structure_elements.h"

namespace ZelExtract {

namespace {

std::string object_text(int number, int generation, std::string_view body) {
  std::string text = std::to_string(number) + " " + std::to_string(generation) + " obj\n";
  text += body;
  text += "\nendobj\n";
  return text;
}

// A stream object holding `data` uncompressed: the dictionary without its
// /Length and /Filter, and the new length.
std::string stream_object_text(int number, int generation, const std::string& dict, std::string_view data) {
  const std::string written =
      set_dict_entry(remove_dict_entries(dict, {"Length", "Filter"}), "Length", std::to_string(data.size()));
  std::string text = std::to_string(number) + " " + std::to_string(generation) + " obj\n" + written + "\nstream\n";
  text += data;
  if (data.empty() || (data.back() != '\n' && data.back() != '\r')) text.push_back('\n');
  text += "endstream\nendobj\n";
  return text;
}

struct Planner {
  explicit Planner(ZelPdfDocument& d) : doc(d) {}
  ZelPdfDocument& doc;
  RedactionUpdate out;
  int64_t next = 0;
  bool numbers_exhausted = false;
  std::map<std::string, int> shared_copies;  // a copy's text (without its number) to its number
  ScrubRequest scrub;
  TaintedMarkedContent by_key;
  TaintedContentByStream by_stream;

  int take_number() {
    if (next > INT_MAX) {
      numbers_exhausted = true;
      return 0;
    }
    return static_cast<int>(next++);
  }

  bool written(int number) const { return out.replaced.count(number) != 0 || out.added.count(number) != 0; }

  // The resources edit a stream level asks for; the copies it draws are
  // numbered in `numbers` (by index in the page's copies).
  ResourcesEdit edit_for(const RedactStreamEdits& level, const std::vector<int>& numbers,
                         const RedactPageEdits& page) {
    const auto number_of = [&numbers](size_t index) { return index < numbers.size() ? numbers[index] : 0; };
    ResourcesEdit edit;
    for (const auto& [name, index] : level.added_forms) {
      if (number_of(index) > 0) edit.added_forms.emplace_back(name, number_of(index));
    }
    for (const auto& [name, renamed] : level.renamed_patterns) {
      const auto copy = page.pattern_copies.find(renamed.second);
      if (copy != page.pattern_copies.end() && number_of(copy->second) > 0) {
        edit.added_patterns.emplace_back(renamed.first, number_of(copy->second));
      }
    }
    for (const RedactAddedGState& state : level.added_gstates) {
      if (number_of(state.copy) > 0) {
        edit.added_gstates.emplace_back(state.name, soft_mask_state_copy(doc, state.state, number_of(state.copy)));
      }
    }
    // A name that every use drew, painted or set as a copy is used nowhere
    // any more: dropped, so the original is left unreferenced unless
    // something else lists it. Not when some "Do" or "gs" was never
    // followed.
    if (!page.names_unresolved) {
      for (const std::string& name : level.replaced) {
        if (level.drawn_as_is.count(name) == 0) edit.dropped_forms.insert(name);
      }
      for (const auto& entry : level.renamed_patterns) {
        if (level.patterns_as_is.count(entry.first) == 0) edit.dropped_patterns.insert(entry.first);
      }
      for (const std::string& name : level.replaced_gstates) {
        if (level.gstates_as_is.count(name) == 0) edit.dropped_gstates.insert(name);
      }
    }
    edit.cleaned_properties = level.tainted_properties;
    return edit;
  }

  // The copies a copy names in its resources, by index.
  static std::vector<size_t> named_copies(const RedactFormCopy& copy, const RedactPageEdits& page) {
    std::vector<size_t> named;
    for (const auto& entry : copy.edits.added_forms) named.push_back(entry.second);
    for (const auto& entry : copy.edits.renamed_patterns) {
      const auto found = page.pattern_copies.find(entry.second.second);
      if (found != page.pattern_copies.end()) named.push_back(found->second);
    }
    for (const RedactAddedGState& state : copy.edits.added_gstates) named.push_back(state.copy);
    return named;
  }

  // Property lists given by reference are written again without their
  // replacement text; those given inline are cleaned in the resources
  // written for the stream, and the object holding them is scrubbed where
  // nothing uses it any more.
  void note_properties(const RedactStreamEdits& level) {
    for (const std::string& name : level.tainted_properties) {
      int ref = 0, holder = 0;
      const std::string list = named_property_list(doc, level.resources, name, &ref, &holder);
      if (list.empty() || !holds_replacement_text(list)) continue;
      if (ref > 0) {
        scrub.text_numbers.insert(ref);
        if (written(ref)) continue;
        const ZelIndirectObject object = doc.get_object(ref);
        out.replaced[ref] = object_text(ref, object.generation, drop_replacement_text(full_dictionary_text(object)));
        continue;
      }
      const int owner = holder > 0 ? holder : level.resources_holder;
      if (owner > 0) scrub.text_numbers.insert(owner);
    }
  }

  void note_marked_content(const RedactStreamEdits& level, int page_number, int form_number,
                           std::string_view owner_dict) {
    if (level.tainted_mcids.empty()) return;
    const int key = get_int_value(owner_dict, "/StructParents", -1);
    if (key >= 0) by_key[key].insert(level.tainted_mcids.begin(), level.tainted_mcids.end());
    by_stream[{page_number, form_number}].insert(level.tainted_mcids.begin(), level.tainted_mcids.end());
  }

  // Numbers and writes the copies of one page, each after those it names
  // (a pattern's copy is made once the page is done, after the copies of
  // the forms that paint with it).
  std::vector<int> write_copies(const RedactPageEdits& edits, int page_number) {
    const size_t count = edits.copies.size();
    std::vector<int> numbers(count, 0);
    enum : uint8_t { kNew, kOpen, kWritten };
    std::vector<uint8_t> state(count, kNew);
    std::vector<size_t> pending;
    for (size_t first = 0; first < count && !numbers_exhausted; ++first) {
      pending.push_back(first);
      while (!pending.empty() && !numbers_exhausted) {
        const size_t i = pending.back();
        if (state[i] == kNew) {
          state[i] = kOpen;
          for (const size_t named : named_copies(edits.copies[i], edits)) {
            if (named < count && state[named] == kNew) pending.push_back(named);
          }
          continue;
        }
        pending.pop_back();
        if (state[i] == kOpen) {
          state[i] = kWritten;
          numbers[i] = write_copy(edits, i, numbers, page_number);
        }
      }
    }
    return numbers;
  }

  // One copy, under a new number or that of an equal copy written before.
  int write_copy(const RedactPageEdits& edits, size_t i, const std::vector<int>& numbers, int page_number) {
    const RedactFormCopy& copy = edits.copies[i];
    const ZelIndirectObject form = doc.get_object(copy.form_number);
    std::string dict = full_dictionary_text(form);
    if (form.number <= 0 || dict.empty()) return 0;
    const ResourcesEdit edit = edit_for(copy.edits, numbers, edits);
    if (!edit.empty()) {
      std::vector<int> copied;
      dict = set_dict_entry(dict, "Resources", edit_resources(doc, copy.edits.resources, edit, &copied));
    }
    note_properties(copy.edits);
    note_marked_content(copy.edits, page_number, copy.form_number, dict);
    scrub.stream_numbers.insert(copy.form_number);
    // Placements whose copies come out the same share one, unless a name
    // the copy draws lives in the resources of the stream around it.
    const std::string text = stream_object_text(0, 0, dict, copy.content);
    int number = 0;
    if (!copy.edits.borrows) {
      const std::string key = std::to_string(copy.form_number) + "\n" + text;
      const auto known = shared_copies.find(key);
      if (known != shared_copies.end()) return known->second;
      number = take_number();
      shared_copies.emplace(key, number);
    } else {
      number = take_number();
    }
    if (number > 0) out.added[number] = stream_object_text(number, 0, dict, copy.content);
    return number;
  }

  void write_page(int page_index, const std::vector<uint8_t>& content, const RedactPageEdits& edits) {
    const ZelIndirectObject page = doc.get_object(doc.page_objects[static_cast<size_t>(page_index)]);
    std::string dict = full_dictionary_text(page);
    if (page.number <= 0 || dict.empty()) return;
    const std::vector<int> numbers = write_copies(edits, page.number);
    const int content_number = take_number();
    if (content_number <= 0) return;
    dict = replace_contents_value(dict, std::to_string(content_number) + " 0 R");
    const ResourcesEdit edit = edit_for(edits.page, numbers, edits);
    if (!edit.empty()) dict = set_dict_entry(dict, "Resources", edit_resources(doc, edits.page.resources, edit));
    note_properties(edits.page);
    note_marked_content(edits.page, page.number, 0, dict);
    for (const auto& [form, level] : edits.in_place) note_marked_content(level, page.number, form, doc.get_object(form).dict_text);
    const std::string_view data(reinterpret_cast<const char*>(content.data()), content.size());
    out.added[content_number] = stream_object_text(content_number, 0, "<< >>", data);
    out.replaced[page.number] = object_text(page.number, page.generation, dict);
    scrub.redacted_pages.insert(page_index);
  }

  // A page left as it is, written again as it stands.
  void write_kept_page(int page_index) {
    const ZelIndirectObject page = doc.get_object(doc.page_objects[static_cast<size_t>(page_index)]);
    const std::string dict = full_dictionary_text(page);
    if (page.number <= 0 || dict.empty() || written(page.number)) return;
    out.replaced[page.number] = object_text(page.number, page.generation, dict);
  }

  // Forms that draw themselves, rewritten in place with the removals of
  // every page; their inline property lists are cleaned as well.
  void write_in_place(const RewrittenFormMap& forms, const std::map<int, RedactPageEdits>& edits) {
    for (const auto& [number, data] : forms) {
      const ZelIndirectObject form = doc.get_object(number);
      std::string dict = full_dictionary_text(form);
      if (form.number <= 0 || dict.empty()) continue;
      RedactStreamEdits merged;
      for (const auto& entry : edits) {
        const auto level = entry.second.in_place.find(number);
        if (level == entry.second.in_place.end()) continue;
        if (merged.resources.empty()) {
          merged.resources = level->second.resources;
          merged.resources_holder = level->second.resources_holder;
        }
        merged.tainted_properties.insert(level->second.tainted_properties.begin(), level->second.tainted_properties.end());
      }
      if (!merged.tainted_properties.empty()) {
        ResourcesEdit edit;
        edit.cleaned_properties = merged.tainted_properties;
        dict = set_dict_entry(dict, "Resources", edit_resources(doc, merged.resources, edit));
        note_properties(merged);
      }
      const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
      out.replaced[number] = stream_object_text(number, form.generation, dict, text);
      scrub.stream_numbers.insert(number);
    }
  }

  void write_structure_elements() {
    for (const int element : elements_with_replacement_text(doc, by_key, by_stream)) {
      scrub.text_numbers.insert(element);
      if (written(element)) continue;
      const ZelIndirectObject object = doc.get_object(element);
      out.replaced[element] = object_text(element, object.generation, drop_replacement_text(full_dictionary_text(object)));
    }
  }
};

}  // namespace

RedactionUpdate plan_redaction_update(ZelPdfDocument& doc, const PageContentMap& contents,
                                      const RewrittenFormMap& in_place_forms,
                                      const std::map<int, RedactPageEdits>& edits, const std::set<int>& kept) {
  // The writer appends nothing to an encrypted file: no need to plan.
  if ((contents.empty() && kept.empty()) || doc.page_objects.empty() || doc.encrypted) return {};
  Planner planner(doc);
  planner.next = int64_t{doc.max_object_number()} + 1;
  static const RedactPageEdits kNoEdits;
  for (const auto& [page_index, content] : contents) {
    if (page_index < 0 || static_cast<size_t>(page_index) >= doc.page_objects.size()) continue;
    const auto page_edits = edits.find(page_index);
    planner.write_page(page_index, content, page_edits == edits.end() ? kNoEdits : page_edits->second);
    if (planner.numbers_exhausted) return {};
  }
  for (const int page_index : kept) {
    if (page_index >= 0 && static_cast<size_t>(page_index) < doc.page_objects.size()) planner.write_kept_page(page_index);
  }
  // No page redacted (at most pages kept as they are): nothing to scrub.
  if (planner.scrub.redacted_pages.empty()) return std::move(planner.out);
  planner.write_in_place(in_place_forms, edits);
  planner.write_structure_elements();

  RedactionUpdate update = std::move(planner.out);
  // Every object of the update in one map, as a replaced number wins over
  // a new one; the texts (all the pages' new content) are moved in and
  // back, not copied.
  ObjectTextMap all;
  std::vector<std::pair<std::string*, std::string*>> lent;  // (owner, in `all`)
  for (ObjectTextMap* part : {&update.replaced, &update.added}) {
    for (auto& [number, text] : *part) {
      const auto [slot, inserted] = all.try_emplace(number);
      if (!inserted) continue;
      slot->second = std::move(text);
      lent.emplace_back(&text, &slot->second);
    }
  }
  planner.scrub.info = document_info_number(doc);
  update.scrub = plan_scrubbing(doc, all, planner.scrub);
  for (const auto& [owner, held] : lent) *owner = std::move(*held);
  for (auto& [number, text] : update.scrub.rewritten) update.replaced.emplace(number, std::move(text));
  update.scrub.rewritten.clear();
  return update;
}

std::vector<uint8_t> write_redaction_update(ZelPdfDocument& doc, const RedactionUpdate& update) {
  if (update.replaced.empty() && update.added.empty()) return {};
  std::vector<uint8_t> image = build_incremental_update_with_objects(doc, update.replaced, update.added);
  if (!image.empty()) apply_scrubbing(update.scrub, static_cast<size_t>(doc.size), image);
  return image;
}

}  // namespace ZelExtract
