#include "insert_text/page_font_resources.h"

#include <set>

#include "insert_text/dict_text_edit.h"
#include "insert_text/insert_call_checks.h"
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

bool dict_opens_at(std::string_view text, size_t p) {
  return p + 1 < text.size() && text[p] == '<' && text[p + 1] == '<';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where a page's font entries go, and what happens there. With `keys_only`
// set nothing is written or stored: the keys of the existing /Font
// dictionary the entries would join are gathered instead.
struct FontEntriesEdit {
  ResourceEdit& edit;
  std::string_view entries;
  FontKeySet* keys_only;

  // The entries whose names the dictionary opened at `open` in `text` does
  // not have yet; its keys go to keys_only instead when that is set.
  std::string entries_for(std::string_view text, size_t open) const {
    FontKeySet keys;
    for (const std::string& key : dict_keys(text, open)) keys.insert(decode_pdf_name(key));
    if (keys_only) {
      keys_only->insert(keys.begin(), keys.end());
      return {};
    }
    return entries_without_keys(entries, keys);
  }

  // Adds the entries to an indirect /Font dictionary (before its own ">>")
  // and stores it; false when that object has no dictionary.
  bool add_to_font_object(int number) const {
    Holder font = edit.fetch(number);
    const size_t open = font.text.find("<<");
    const size_t last = new_entry_place(font.text, 0, font.text.rfind(">>"));
    if (last == std::string::npos) return false;
    const std::string add = entries_for(font.text, open == std::string::npos ? 0 : open);
    if (keys_only) return true;
    font.text.insert(last, add);
    edit.store(font);
    return true;
  }

  // Adds the entries into the /Font dictionary opened at `open` of the
  // holder's text; false when that dictionary does not close.
  bool add_to_inline_dict(Holder& holder, size_t open) const {
    const size_t x = find_dict_end(holder.text, open);
    if (x == kNotFound) return false;
    const std::string add = entries_for(holder.text, open);
    if (!keys_only) holder.text.insert(new_entry_place(holder.text, open, x), add);
    return true;
  }

  void store(const Holder& holder) const {
    if (!keys_only) edit.store(holder);
  }
};

// The number after `key` at `at` of the holder's text.
int number_at(const Holder& holder, size_t at, std::string_view key) {
  return object_number_after_key(std::string_view(holder.text).substr(at), key, holder.number);
}

// Every way the font entries cannot be added (an object that cannot be read,
// a dictionary that does not close, a value of the wrong type) fails the
// call: a page that names fonts its resources lack would lose the text.
[[noreturn]] void refuse_font_edit(const Holder& holder, const std::string& what) {
  refuse_insertion("the fonts cannot be added to the resources of object " + std::to_string(holder.number) + ": " +
                   what);
}

// The page's text with the entries added where the page's resources keep
// their fonts (or the keys found there, with keys_only).
std::string extend_page_fonts(const ZelIndirectObject& page, const FontEntriesEdit& fonts) {
  ResourceEdit& edit = fonts.edit;
  const std::string_view entries = fonts.entries;
  std::string page_text = object_dictionary_text(page);
  Holder holder{page.number, page.generation, page_text};
  bool separate_resources = false;
  std::set<int> visited{page.number};

  // Find where the resources live: the page, a resources object, or the
  // nearest ancestor that names them.
  for (;;) {
    const size_t r = find_dict_value(holder.text, "/Resources");
    if (r != kNotFound) {
      if (dict_opens_at(holder.text, r)) break;
      if (ZelExtract::is_decimal_digit(holder.text[r])) {
        holder = edit.fetch(number_at(holder, r, "/Resources"));
        separate_resources = true;
        break;
      }
    }
    const size_t a = find_dict_value(holder.text, "/Parent");
    if (a == kNotFound || !ZelExtract::is_decimal_digit(holder.text[a])) break;
    const int parent = number_at(holder, a, "/Parent");
    holder = edit.fetch(parent);
    if (!visited.insert(parent).second) break;
  }

  if (separate_resources) {
    const size_t f = find_dict_value(holder.text, "/Font");
    if (f != kNotFound) {
      if (dict_opens_at(holder.text, f)) {
        if (!fonts.add_to_inline_dict(holder, f)) refuse_font_edit(holder, "its /Font dictionary does not close");
        fonts.store(holder);
        return page_text;
      }
      if (!ZelExtract::is_decimal_digit(holder.text[f])) refuse_font_edit(holder, "its /Font value is no dictionary");
      const int font_number = number_at(holder, f, "/Font");
      if (!fonts.add_to_font_object(font_number))
        refuse_font_edit(holder, "its /Font object " + std::to_string(font_number) + " cannot be read");
      return page_text;
    }
    const size_t last = new_entry_place(holder.text, 0, holder.text.rfind(">>"));
    if (last == std::string::npos) refuse_font_edit(holder, "the object cannot be read");
    holder.text.insert(last, " /Font << " + std::string(entries) + ">> ");
    fonts.store(holder);
    return page_text;
  }

  const bool holder_is_page = holder.number == page.number;
  const size_t key = find_dict_key(holder.text, "/Resources");
  if (key != kNotFound) {
    // Only an inline dictionary as the value itself is edited: a "<<"
    // further on belongs to another key.
    const size_t u = find_dict_value(holder.text, "/Resources");
    if (u == kNotFound || !dict_opens_at(holder.text, u))
      refuse_font_edit(holder, "its /Resources value is no dictionary");
    const size_t end = find_dict_end(holder.text, u);
    if (end == kNotFound) refuse_font_edit(holder, "its /Resources dictionary does not close");
    const size_t f = find_dict_value(holder.text, "/Font", u, end);
    if (f != kNotFound && f < end) {
      if (dict_opens_at(holder.text, f)) {
        if (!fonts.add_to_inline_dict(holder, f)) refuse_font_edit(holder, "its /Font dictionary does not close");
      } else if (ZelExtract::is_decimal_digit(holder.text[f])) {
        const int font_number = number_at(holder, f, "/Font");
        if (!fonts.add_to_font_object(font_number))
          refuse_font_edit(holder, "its /Font object " + std::to_string(font_number) + " cannot be read");
        return page_text;
      } else {
        refuse_font_edit(holder, "its /Font value is no dictionary");
      }
    } else {
      holder.text.insert(new_entry_place(holder.text, u, end), " /Font << " + std::string(entries) + ">> ");
    }
    if (holder_is_page) return fonts.keys_only ? page_text : holder.text;
    fonts.store(holder);
    return page_text;
  }

  const size_t last = new_entry_place(page_text, 0, page_text.rfind(">>"));
  if (last == std::string::npos) refuse_font_edit(Holder{page.number, page.generation, page_text}, "the page object cannot be read");
  if (!fonts.keys_only) page_text.insert(last, " /Resources << /Font << " + std::string(entries) + ">> >> ");
  if (!holder_is_page) fonts.store(holder);
  return page_text;
}

}  // namespace

std::string decode_pdf_name(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '#' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string entries_without_keys(std::string_view entries, const FontKeySet& keys) {
  std::string out;
  size_t at = entries.find('/');
  while (at != std::string_view::npos) {
    const size_t next = entries.find('/', at + 1);
    const std::string_view entry = entries.substr(at, next == std::string_view::npos ? next : next - at);
    const size_t name_end = entry.find_first_of(" \t\r\n");
    if (!keys.count(decode_pdf_name(entry.substr(0, name_end)))) out += entry;
    at = next;
  }
  return out;
}

std::string add_font_resources(const ZelIndirectObject& page, std::string_view entries,
                               ZelExtract::ZelPdfDocument& doc, std::mutex& read_lock, std::mutex& output_lock,
                               ZelExtract::ObjectTextMap& replaced_objects) {
  ResourceEdit edit{doc, read_lock, output_lock, replaced_objects};
  return extend_page_fonts(page, FontEntriesEdit{edit, entries, nullptr});
}

FontKeySet page_font_keys(const ZelIndirectObject& page, ZelExtract::ZelPdfDocument& doc, std::mutex& read_lock) {
  std::mutex unused_output_lock;
  ZelExtract::ObjectTextMap unused_replaced;
  ResourceEdit edit{doc, read_lock, unused_output_lock, unused_replaced};
  FontKeySet keys;
  extend_page_fonts(page, FontEntriesEdit{edit, {}, &keys});
  return keys;
}

}  // namespace Zelvarn
