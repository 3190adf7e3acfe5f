#include "insert_text/page_contents_update.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "insert_text/dict_text_edit.h"
#include "insert_text/insert_call_checks.h"
#include "insert_text/insert_numbers.h"
#include "insert_text/insert_workers.h"
#include "pdf/byte_classes.h"
#include "pdf/dict_entries.h"
#include "pdf/dict_text.h"

namespace Zelvarn {

namespace {

std::string ref(int number) { return std::to_string(number) + " 0 R"; }

// The end of the value at `p` when it is an array that closes; npos
// otherwise.
size_t array_value_end(std::string_view text, size_t p) {
  if (p >= text.size() || text[p] != '[') return std::string_view::npos;
  return ZelExtract::value_extent(text, p, text.size()) ? p : std::string_view::npos;
}

// The end of the value at `p` when it is a whole reference "N G R" (white
// space or comments between its parts); npos otherwise.
size_t reference_value_end(std::string_view text, size_t p) {
  size_t i = p;
  for (int part = 0; part < 2; ++part) {
    const size_t digits = i;
    while (i < text.size() && ZelExtract::is_decimal_digit(text[i])) ++i;
    if (i == digits) return std::string_view::npos;
    const size_t gap = i;
    i = ZelExtract::skip_text_space_and_comments(text, i, text.size());
    if (i == gap) return std::string_view::npos;
  }
  if (i >= text.size() || text[i] != 'R') return std::string_view::npos;
  ++i;
  if (i < text.size() && !ZelExtract::is_token_end(static_cast<uint8_t>(text[i]))) return std::string_view::npos;
  return i;
}

ZelExtract::ZelIndirectObject fetch(PageContentsEdit& edit, int number) {
  if (edit.read_lock == nullptr) return edit.doc.get_object(number);
  std::lock_guard<std::mutex> lock(*edit.read_lock);
  return edit.doc.get_object(number);
}

void store(PageContentsEdit& edit, int number, std::string text) {
  if (edit.output_lock == nullptr) {
    edit.replaced_objects[number] = std::move(text);
    return;
  }
  std::lock_guard<std::mutex> lock(*edit.output_lock);
  edit.replaced_objects[number] = std::move(text);
}

// The object number that page object `page_number`'s /Contents names, or -1
// when its value is not a single reference.
int contents_reference(PageContentsEdit& edit, int page_number) {
  const ZelExtract::ZelIndirectObject page = fetch(edit, page_number);
  const std::string t = object_dictionary_text(page);
  const DictKeyPlace value = find_dict_entry(t, "/Contents");
  if (value.key == kNotFound) return -1;
  const size_t end = reference_value_end(t, value.value);
  if (end == std::string::npos) return -1;
  int number = -1;
  const std::from_chars_result r = std::from_chars(t.data() + value.value, t.data() + end, number);
  return r.ec == std::errc() ? number : -1;
}

// True when more than one page of the document names array object
// `number` as its /Contents. The pages are read once per call, on the first
// array object met.
bool array_shared_by_pages(PageContentsEdit& edit, int number) {
  if (!edit.contents_uses) {
    edit.contents_uses.emplace();
    for (const int page_number : edit.doc.page_objects) {
      const int r = contents_reference(edit, page_number);
      if (r >= 0) ++(*edit.contents_uses)[r];
    }
  }
  const auto it = edit.contents_uses->find(number);
  return it != edit.contents_uses->end() && it->second > 1;
}

// Wraps the array held in object `number` in place. The page text is left
// as it is.
void edit_array_object(PageContentsEdit& edit, int number, const ZelExtract::ZelIndirectObject& object,
                       size_t open, size_t close, int content_number) {
  std::string body = object.body_text;
  body.insert(close, " " + ref(edit.big_q_number) + " " + ref(content_number) + " ");
  body.insert(open + 1, " " + ref(edit.q_number) + " ");
  store(edit, number, whole_object_text(number, object.generation, body));
}

// A byte that continues a keyword (not white space and no delimiter).
bool is_regular_byte(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return !ZelExtract::is_pdf_whitespace(byte) && !ZelExtract::is_token_delimiter(byte);
}

// The object number of a whole object text ("N G obj ..."), 0 for a bare
// dictionary text.
int page_object_number(std::string_view t) {
  int number = 0;
  const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), number);
  return r.ec == std::errc() ? number : 0;
}

// A /Contents value (starting at `p`) that the new content cannot be added
// to: no reference, an array that does not close, ... Leaving it as it is
// would return a page without the content asked for.
[[noreturn]] void refuse_contents_value(std::string_view t, size_t p) {
  std::string value(t.substr(std::min(p, t.size()), 40));
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = ' ';
  const int number = page_object_number(t);
  refuse_insertion("the /Contents value " + std::string(value.empty() ? "(none)" : "\"" + value + "\"") +
                   (number > 0 ? " of page object " + std::to_string(number) : std::string(" of a page")) +
                   " cannot take new content");
}

// The data of the wrappers every balanced page shares.
constexpr std::string_view kSharedOpening = "\nq\n";
constexpr std::string_view kSharedClosing = "\nQ\n";

std::vector<uint8_t> wrapper_bytes(std::string_view data) { return {data.begin(), data.end()}; }

// The object holding wrapper stream `data`, written the first time a page
// needs it.
int wrapper_number(ContentWrappers& wrappers, const std::string& data) {
  const auto known = wrappers.numbers.find(data);
  if (known != wrappers.numbers.end()) return known->second;
  ensure_object_numbers(wrappers.next_number, 1);
  const int number = static_cast<int>(wrappers.next_number++);
  wrappers.new_objects[number] = content_object_text(number, wrapper_bytes(data), false);
  wrappers.numbers.emplace(data, number);
  return number;
}

}  // namespace

ZelExtract::ZelContentBalance page_content_balance(ZelExtract::ZelPdfDocument& doc, int page) {
  const ZelExtract::ZelSharedBytes content = doc.get_page_content_shared(page);
  // An inline image ends where its colour space says: only content that
  // may hold one needs the page's colour spaces.
  bool may_hold_image = false;
  const uint8_t* const begin = content->data();
  const uint8_t* const end = begin + content->size();
  // "I" is the rarer byte in content: each is found with memchr, then
  // whether a "B" stands before it.
  for (const uint8_t* at = begin; !may_hold_image && at < end; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, 'I', static_cast<size_t>(end - at)));
    if (at == nullptr) break;
    may_hold_image = at > begin && at[-1] == 'B';
  }
  const ZelExtract::ZelColorSpaceMap spaces =
      may_hold_image ? doc.get_page_colorspaces(page) : ZelExtract::ZelColorSpaceMap{};
  return ZelExtract::content_balance(content->data(), content->size(), spaces);
}

PageBalances page_content_balances(ZelExtract::ZelPdfDocument& doc, const std::vector<int>& pages) {
  std::vector<ZelExtract::ZelContentBalance> found(pages.size());
  std::atomic<size_t> next{0};
  run_page_workers(insert_worker_count(0, static_cast<int>(pages.size())), [&](const std::atomic<bool>& failed) {
    while (!failed) {
      const size_t k = next.fetch_add(1);
      if (k >= pages.size()) return;
      found[k] = page_content_balance(doc, pages[k]);
    }
  });
  PageBalances balances;
  for (size_t k = 0; k < pages.size(); ++k) balances[pages[k]] = found[k];
  return balances;
}

void add_wrapper_objects(int q_number, ObjectTextMap& new_objects) {
  new_objects[q_number] = content_object_text(q_number, wrapper_bytes(kSharedOpening), false);
  new_objects[q_number + 1] = content_object_text(q_number + 1, wrapper_bytes(kSharedClosing), false);
}

ContentWrappers start_content_wrappers(int q_number, int64_t next_number, ObjectTextMap& new_objects) {
  add_wrapper_objects(q_number, new_objects);
  ContentWrappers wrappers{new_objects, next_number};
  wrappers.numbers.emplace(kSharedOpening, q_number);
  wrappers.numbers.emplace(kSharedClosing, q_number + 1);
  return wrappers;
}

std::pair<int, int> page_wrapper_numbers(ContentWrappers& wrappers, const ZelExtract::ZelContentBalance& balance) {
  // A stream's data: a line feed, then one operator a line.
  std::string opening = "\n", closing = "\n";
  for (size_t i = 0; i <= balance.unmatched_restores; ++i) opening += "q\n";
  if (balance.text_object_open) closing += "ET\n";
  // What is appended starts from no path: one left open would be painted
  // by its first painting operator.
  if (balance.path_open) closing += "n\n";
  for (size_t i = 0; i < balance.open_marked_content; ++i) closing += "EMC\n";
  for (size_t i = 0; i <= balance.open_saves; ++i) closing += "Q\n";
  return {wrapper_number(wrappers, opening), wrapper_number(wrappers, closing)};
}

std::string content_object_text(int number, const std::vector<uint8_t>& content, bool flate) {
  std::string out = std::to_string(number) + (flate ? " 0 obj\n<< /Filter /FlateDecode /Length " : " 0 obj\n<< /Length ") +
                    std::to_string(content.size()) + " >>\nstream\n";
  out.append(content.begin(), content.end());
  out += "\nendstream\nendobj\n";
  return out;
}

std::string wrap_page_contents(std::string_view page_text, int content_number, PageContentsEdit& edit) {
  std::string t(page_text);
  const DictKeyPlace value = find_dict_entry(t, "/Contents");
  if (value.key != kNotFound) {
    const size_t p = value.value;
    if (p >= t.size()) refuse_contents_value(t, p);
    if (t[p] == '[') {
      const size_t end = array_value_end(t, p);
      if (end == std::string::npos) refuse_contents_value(t, p);
      t.insert(end - 1, " " + ref(edit.big_q_number) + " " + ref(content_number) + " ");
      t.insert(p + 1, " " + ref(edit.q_number) + " ");
      return t;
    }
    // null is no content at all: the new content takes its place.
    if (t.compare(p, 4, "null") == 0 && (p + 4 == t.size() || !is_regular_byte(t[p + 4]))) {
      t.replace(p, 4, ref(content_number));
      return t;
    }
    const size_t end = reference_value_end(t, p);
    if (end == std::string::npos) refuse_contents_value(t, p);
    const std::string_view key = "/Contents";
    const int number = object_number_after_key(std::string_view(t).substr(p), key, page_object_number(t));
    const ZelExtract::ZelIndirectObject object = fetch(edit, number);
    const size_t open = skip_insert_space(object.body_text, 0);
    if (open < object.body_text.size() && object.body_text[open] == '[') {
      const size_t array_end = array_value_end(object.body_text, open);
      if (array_end == std::string::npos)
        refuse_insertion("the content array object " + std::to_string(number) + " does not close");
      const size_t close = array_end - 1;
      if (!array_shared_by_pages(edit, number)) {
        edit_array_object(edit, number, object, open, close, content_number);
        return t;
      }
      // Other pages draw the same array: editing it would put this page's
      // new content on them too. This page gets the wrapped items as an
      // array of its own instead, and the shared object stays as it is.
      const std::string items = object.body_text.substr(open + 1, close - open - 1);
      t.replace(p, end - p,
                "[ " + ref(edit.q_number) + " " + items + " " + ref(edit.big_q_number) + " " +
                    ref(content_number) + " ]");
      return t;
    }
    t.insert(end, " " + ref(edit.big_q_number) + " " + ref(content_number) + " ]");
    t.insert(p, "[ " + ref(edit.q_number) + " ");
    return t;
  }
  const size_t last = new_entry_place(t, 0, t.rfind(">>"));
  if (last == std::string::npos) refuse_insertion("a page object cannot be read, so /Contents cannot be added to it");
  t.insert(last, " /Contents " + ref(content_number) + " ");
  return t;
}

int64_t update_text_page_contents(ZelExtract::ZelPdfDocument& doc, const TextPageContents& page_contents,
                                  const PageBalances& balances, int first_number, ObjectTextMap& new_objects,
                                  ObjectTextMap& replaced_objects, std::mutex& read_lock, std::mutex& output_lock) {
  PageContentsEdit edit{doc, replaced_objects, first_number, first_number + 1, &read_lock, &output_lock, {}};
  const auto inside = [&doc](int page) { return page >= 0 && static_cast<size_t>(page) < doc.page_objects.size(); };
  int64_t edited = 0;
  for (const auto& entry : page_contents)
    if (inside(entry.first)) ++edited;
  // Counted in 64 bits: the last number handed out may be the largest int,
  // and the count then goes one past it.
  int64_t next_number = int64_t{first_number} + 2;
  ContentWrappers wrappers = start_content_wrappers(first_number, next_number + edited, new_objects);
  for (const auto& [page, content] : page_contents) {
    if (!inside(page)) continue;
    const auto balance = balances.find(page);
    std::tie(edit.q_number, edit.big_q_number) =
        page_wrapper_numbers(wrappers, balance == balances.end() ? ZelExtract::ZelContentBalance{} : balance->second);
    const int content_number = static_cast<int>(next_number++);
    new_objects[content_number] = content_object_text(content_number, content.data, content.flate);
    const int page_number = doc.page_objects[static_cast<size_t>(page)];
    std::string page_text;
    {
      std::lock_guard<std::mutex> lock(output_lock);
      const auto stored = replaced_objects.find(page_number);
      if (stored != replaced_objects.end()) page_text = stored->second;
    }
    std::string wrapped = wrap_page_contents(page_text, content_number, edit);
    std::lock_guard<std::mutex> lock(output_lock);
    replaced_objects[page_number] = std::move(wrapped);
  }
  return wrappers.next_number;
}

}  // namespace Zelvarn
