// Values that follow references to other objects: a dictionary or an array
// given inline or by reference, the references a /Contents value names, and
// number elements of an array given by reference. The own_* readers find
// their key at the dictionary's own level (pdf/dict_entries.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;
struct ZelIndirectObject;

// The dictionary a value text stands for: itself when it is an inline
// dictionary, the referenced object's dictionary (read with strings in
// mind) when it is a reference (`ref` gets its number, else 0); empty when
// neither.
std::string value_dictionary(ZelPdfDocument& doc, std::string_view value, int* ref = nullptr);
// The same for the value of `key` at the dictionary's own level.
std::string own_dict_value(ZelPdfDocument& doc, std::string_view dict, std::string_view key, int* ref = nullptr);

// The array text a value stands for: an inline array from "[" to its
// matching "]", or the first array of the referenced object; its number
// elements given by reference are the referenced numbers. False (out
// unchanged) when there is none.
bool value_array(ZelPdfDocument& doc, std::string_view value, std::string& out);
// The same for the value of `key` at the dictionary's own level.
bool own_array_value(ZelPdfDocument& doc, std::string_view dict, std::string_view key, std::string& out);

// The object numbers a value names as a page's /Contents does: the
// references of an inline array, of an array held by the referenced object,
// or the one referenced object (moved into `referenced` when given).
std::vector<int> value_ref_array(ZelPdfDocument& doc, std::string_view value,
                                 std::optional<ZelIndirectObject>* referenced = nullptr);
// The same for the value of `key` at the dictionary's own level.
std::vector<int> own_ref_array(ZelPdfDocument& doc, std::string_view dict, std::string_view key,
                               std::optional<ZelIndirectObject>* referenced = nullptr);

// The array text with every element "N G R" whose object is a number
// replaced by that number as written: a viewer reads such an element as
// one number, the readers of array text would read two.
std::string with_number_refs_resolved(ZelPdfDocument& doc, std::string_view array_text);

}  // namespace ZelExtract
