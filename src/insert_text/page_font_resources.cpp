#include "insert_text/page_font_resources.h"

#include <set>

#include "insert_text/dict_text_edit.h"
#include "insert_text/insert_numbers.h"
#include "pdf/byte_classes.h"

namespace Zelvarn {

namespace {

using ZelExtract::ZelIndirectObject;

// The object whose dictionary text is being searched.
struct Holder {
  int number = 0;
  int generation = 0;
  std::string text;
};

struct ResourceEdit {
  ZelExtract::ZelPdfDocument& doc;
  std::mutex& read_lock;
  std::mutex& output_lock;
  ZelExtract::ObjectTextMap& replaced;

  Holder fetch(int number) {
    ZelIndirectObject object;
    {
      std::lock_guard<std::mutex> lock(read_lock);
      object = doc.get_object(number);
    }
    // An object that is not in the file keeps its requested number, with an
    // empty text.
    return Holder{number, object.generation, object_dictionary_text(object)};
  }

  // An object that could not be read is never written back: an empty body
  // would be no object at all.
  void store(const Holder& h) {
    if (h.text.empty()) return;
    std::string text = whole_object_text(h.number, h.generation, h.text);
    std::lock_guard<std::mutex> lock(output_lock);
    replaced[h.number] = std::move(text);
  }
};

// The first byte after `key` as a key of the text's dictionary that is not
// white space; kNotFound when the key is absent or nothing follows it.
size_t value_after_key(std::string_view text, std::string_view key, size_t from = 0, size_t limit = kNotFound) {
  const size_t at = find_dict_key(text, key, from, limit);
  if (at == kNotFound) return kNotFound;
  const size_t v = skip_insert_space(text, at + key.size());
  return v < text.size() ? v : kNotFound;
}

bool dict_opens_at(std::string_view text, size_t p) {
  return p + 1 < text.size() && text[p] == '<' && text[p + 1] == '<';
}

// Inserts `entries` before the last ">>" of an indirect /Font dictionary
// and stores it; false when that object has no dictionary.
bool add_to_font_object(ResourceEdit& edit, int number, std::string_view entries) {
  Holder font = edit.fetch(number);
  const size_t last = font.text.rfind(">>");
  if (last == std::string::npos) return false;
  font.text.insert(last, entries);
  edit.store(font);
  return true;
}

}  // namespace

std::string add_font_resources(const ZelIndirectObject& page, std::string_view entries,
                               ZelExtract::ZelPdfDocument& doc, std::mutex& read_lock, std::mutex& output_lock,
                               ZelExtract::ObjectTextMap& replaced_objects) {
  ResourceEdit edit{doc, read_lock, output_lock, replaced_objects};
  std::string page_text = object_dictionary_text(page);
  Holder holder{page.number, page.generation, page_text};
  bool separate_resources = false;
  std::set<int> visited{page.number};

  // Find where the resources live: the page, a resources object, or the
  // nearest ancestor that names them.
  for (;;) {
    const size_t r = value_after_key(holder.text, "/Resources");
    if (r != kNotFound) {
      if (dict_opens_at(holder.text, r)) break;
      if (ZelExtract::is_decimal_digit(holder.text[r])) {
        holder = edit.fetch(parse_stoi(std::string_view(holder.text).substr(r)));
        separate_resources = true;
        break;
      }
    }
    const size_t a = value_after_key(holder.text, "/Parent");
    if (a == kNotFound || !ZelExtract::is_decimal_digit(holder.text[a])) break;
    const int parent = parse_stoi(std::string_view(holder.text).substr(a));
    holder = edit.fetch(parent);
    if (!visited.insert(parent).second) break;
  }

  if (separate_resources) {
    const size_t f = value_after_key(holder.text, "/Font");
    if (f != kNotFound) {
      if (dict_opens_at(holder.text, f)) {
        const size_t x = find_dict_end(holder.text, f);
        if (x != kNotFound) {
          holder.text.insert(x, entries);
          edit.store(holder);
          return page_text;
        }
      } else if (ZelExtract::is_decimal_digit(holder.text[f])) {
        if (add_to_font_object(edit, parse_stoi(std::string_view(holder.text).substr(f)), entries)) return page_text;
      }
    }
    const size_t last = holder.text.rfind(">>");
    if (last == std::string::npos) return page_text;
    holder.text.insert(last, " /Font << " + std::string(entries) + ">> ");
    edit.store(holder);
    return page_text;
  }

  const bool holder_is_page = holder.number == page.number;
  const size_t key = find_dict_key(holder.text, "/Resources");
  if (key != kNotFound) {
    // Only an inline dictionary as the value itself is edited: a "<<"
    // further on belongs to another key.
    const size_t u = skip_insert_space(holder.text, key + 10);
    if (!dict_opens_at(holder.text, u)) return page_text;
    const size_t end = find_dict_end(holder.text, u);
    const size_t limit = end == kNotFound ? holder.text.size() : end;
    bool edited = false;
    const size_t f = value_after_key(holder.text, "/Font", u, limit);
    if (f != kNotFound && f < limit) {
      if (dict_opens_at(holder.text, f)) {
        const size_t x = find_dict_end(holder.text, f);
        if (x != kNotFound) {
          holder.text.insert(x, entries);
          edited = true;
        }
      } else if (ZelExtract::is_decimal_digit(holder.text[f])) {
        if (add_to_font_object(edit, parse_stoi(std::string_view(holder.text).substr(f)), entries)) return page_text;
      }
    }
    if (!edited) {
      if (end == kNotFound) return page_text;
      holder.text.insert(end, " /Font << " + std::string(entries) + ">> ");
    }
    if (holder_is_page) return holder.text;
    edit.store(holder);
    return page_text;
  }

  const size_t last = page_text.rfind(">>");
  if (last != std::string::npos) page_text.insert(last, " /Resources << /Font << " + std::string(entries) + ">> >> ");
  if (!holder_is_page) edit.store(holder);
  return page_text;
}

}  // namespace Zelvarn
