// Editing object texts for insertion: whole object texts, dictionary texts
// delimited with strings in mind, and the search for a dictionary's own key.
//
// Keys are matched as whole names among the keys of one dictionary, as
// pdf/dict_entries.h reads them: "/Font" never matches "/FontFile" or a
// "/Font" inside a string, a comment, a nested dictionary, an array or a
// value position (such as "/Type /Font").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document.h"

namespace Zelvarn {

inline constexpr size_t kNotFound = std::string_view::npos;

// "N G obj\n" + body + "\nendobj\n": the form in which replaced and new
// objects reach the incremental writer.
std::string whole_object_text(int number, int generation, std::string_view body);

// The object's dictionary from its first "<<" to the matching ">>", skipping
// strings and comments (a ">>" inside a string does not end it); the
// object's dict_text when that scan finds no end.
std::string object_dictionary_text(const ZelExtract::ZelIndirectObject& object);

// Position of the ">>" that closes the dictionary opened by the "<<" at
// `pos`; literal strings (nested parentheses counted, escapes skipped),
// hexadecimal strings and comments are passed over. kNotFound when the
// dictionary does not close or `pos` does not hold "<<".
size_t find_dict_end(std::string_view text, size_t pos);

// Where `key` (with its slash) stands as a key of the first dictionary
// opened at or after `from`, searching before `limit`: the last such key
// when it is written twice (the one readers take). In a dictionary that
// cannot be read to its end, a key past where reading stopped is found as a
// whole name, and the end of its value is not known (kNotFound).
struct DictKeyPlace {
  size_t key = kNotFound;
  size_t value = kNotFound;      // past white space and comments after the key
  size_t value_end = kNotFound;  // equal to value when the key has none
};
DictKeyPlace find_dict_entry(std::string_view text, std::string_view key, size_t from = 0, size_t limit = kNotFound);
// Its key position; kNotFound when absent.
size_t find_dict_key(std::string_view text, std::string_view key, size_t from = 0, size_t limit = kNotFound);
// Position of the value of that key (past white space and comments);
// kNotFound when the key is absent or has no value.
size_t find_dict_value(std::string_view text, std::string_view key, size_t from = 0, size_t limit = kNotFound);

// Where an entry added to the first dictionary opened at or after `from`
// goes: before that dictionary's own closing ">>" (a ">>" in a comment or a
// string after it is none), or before a last key that has no value, which
// would otherwise take the added key for its value. `fallback` when the
// dictionary cannot be read to its end.
size_t new_entry_place(std::string_view text, size_t from, size_t fallback);

// Every key (with its slash, as written) of the first dictionary opened at or
// after `from`, searching before `limit`, in order.
std::vector<std::string> dict_keys(std::string_view text, size_t from = 0, size_t limit = kNotFound);

// First position at or after `pos` that is not a space, tab, CR or LF.
size_t skip_insert_space(std::string_view text, size_t pos);

}  // namespace Zelvarn
