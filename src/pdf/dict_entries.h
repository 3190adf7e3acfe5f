// A dictionary read at its own level, as viewers read it: its keys are the
// whole names that stand where a key stands, and a value is measured whole
// (strings, comments, nested dictionaries and arrays included), so a key
// inside a string, a comment or a nested dictionary is no key of it, and
// "/ContentsX" is no "/Contents". Of a key written twice the last value
// counts. The keys that find and place a page's content are read this way;
// the rest of the engine keeps the key search of pdf/dict_text.h.
//
// Edits made here write a valid dictionary whatever spacing or comments
// stand around the value they replace.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZelExtract {

struct ZelIndirectObject;

// One top-level entry: its key as written (without the slash, not
// #-decoded) and where the key and the value lie in the text.
struct DictEntrySpan {
  std::string key;
  size_t key_start = 0;
  size_t value_start = 0;
  size_t value_end = 0;
};

// The top-level entries of the dictionary that opens at the first "<<" at or
// after `from`. `close` is the position of its closing ">>"; npos when the
// dictionary could not be read to its end (no "<<", a value that does not
// end, nesting beyond the value depth), and `entries` then holds those read
// before `stopped`, where reading gave up. A stray closing delimiter where
// a key or a value should stand is passed over.
struct DictEntries {
  std::vector<DictEntrySpan> entries;
  size_t close = std::string_view::npos;
  size_t stopped = 0;
  bool complete() const { return close != std::string_view::npos; }
};
DictEntries read_dict_entries(std::string_view text, size_t from = 0);

// Whether an entry's key is `key` (without slash), as written or #-decoded.
bool entry_key_is(const DictEntrySpan& entry, std::string_view key);

// The entries of a dictionary read to its end (nothing otherwise); `close`
// (may be null) gets the position of its closing ">>" or npos.
std::vector<DictEntrySpan> dict_entry_spans(std::string_view dict_text, size_t* close = nullptr);

// The last entry of `key` (without slash); null when absent.
const DictEntrySpan* find_entry(const std::vector<DictEntrySpan>& entries, std::string_view key);

// Where the value of `key` (with its slash) lies: the last top-level entry's
// value. In a dictionary that could not be read to its end, a key not met
// before reading stopped is searched for from there on as the key search
// does (its first occurrence, the value running to the end of the text).
// `found` is false when the key is absent.
struct OwnValue {
  bool found = false;
  bool exact = false;  // [start, end) is the value measured whole (not the rest of the text)
  size_t start = 0;
  size_t end = 0;
};
OwnValue own_value_span(std::string_view dict_text, std::string_view key);
// The same over entries already read from the text; without `search_rest`
// only those entries count.
OwnValue own_value_span(std::string_view dict_text, const DictEntries& read, std::string_view key,
                        bool search_rest = true);
// The same as a view into the text; empty when absent.
std::string_view own_value(std::string_view dict_text, std::string_view key);

// The object number of the key's value when it is a reference (N > 0); -1
// otherwise.
int own_ref_value(std::string_view dict_text, std::string_view key);
// The key's value when it is a name: the name up to a name end, without the
// slash; empty otherwise.
std::string own_name_value(std::string_view dict_text, std::string_view key);
// The key's value when it is an inline dictionary; false (out unchanged)
// otherwise.
bool own_inline_dict(std::string_view dict_text, std::string_view key, std::string& out);

// The text with `replacement` in place of [start, end), a space added on
// either side where the replacement would otherwise run into the token next
// to it.
std::string replace_span(std::string_view text, size_t start, size_t end, std::string_view replacement);

// Where an entry added to a dictionary read to its end goes: before its
// closing ">>", or before a last key that has no value, which would
// otherwise take the added key for its value.
size_t new_entry_position(const DictEntries& read);

// The dictionary text with every top-level `key` (without slash) set to
// `value`, or the entry added before the closing ">>" when there is none.
// The text unchanged when it is no dictionary that reads to its end.
std::string set_dict_entry(std::string_view dict_text, std::string_view key, std::string_view value);

// The dictionary text without its top-level entries whose keys (#-decoded)
// are in `keys` (given decoded, without slash); each is replaced by a space.
std::string remove_dict_entries(std::string_view dict_text, const std::set<std::string>& keys);

// Past the literal string opened at `open` ("("), nested parentheses counted
// and escapes skipped; the end of the text when it does not close.
size_t past_literal_string(std::string_view text, size_t open);

// End (just past ">>") of the dictionary starting at `start` ("<<"), skipping
// literal strings, hexadecimal strings and comments; npos when not closed.
size_t string_aware_dict_end(std::string_view text, size_t start);

// The object's dictionary as written, delimited with strings in mind (its
// parsed dictionary text when the body holds none that closes).
std::string full_dictionary_text(const ZelIndirectObject& object);
// The same from an object's body and parsed dictionary texts.
std::string full_dictionary_text(std::string_view body_text, std::string_view dict_text);

}  // namespace ZelExtract
