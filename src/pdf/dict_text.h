// Reading values out of dictionary text by key search. The engine keeps no
// object tree: a key is found at the first occurrence of its bytes anywhere in
// the text (nested dictionaries and strings included) and only that first
// occurrence is read. None of these functions follows an indirect reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/byte_classes.h"  // is_token_delimiter and the other byte classes of the parsers
#include "pdf/resource_limits.h"  // value depth

namespace ZelExtract {

// Key (without slash) to value text, ordered by key bytes.
using ParsedDict = std::map<std::string, std::string, std::less<>>;
// Name (without slash) to object number.
using NameRefMap = std::map<std::string, int, std::less<>>;

// --- key accessors (keys are passed with their slash) ---
int get_int_value(std::string_view text, std::string_view key, int default_value);
int dict_int_value(std::string_view text, std::string_view key);
double dict_number_value(std::string_view text, std::string_view key, double default_value);
std::string get_name_value(std::string_view text, std::string_view key);
std::string get_string_value(std::string_view text, std::string_view key);
int get_ref_value(std::string_view text, std::string_view key);
std::vector<int> get_int_array_value(std::string_view text, std::string_view key);
bool extract_dict_after_key(std::string_view text, std::string_view key, std::string& out);
// The key search: where the value after the first occurrence of the key's
// bytes starts (C white space skipped); npos when the key is absent or only
// white space follows it.
size_t find_value_after_key(std::string_view text, std::string_view key);
// The first occurrence of `key` that stands as a whole key: followed by a
// name end (pdf/byte_classes.h) or by the end of the text, so "/Length1" is
// passed over when looking for "/Length". npos when there is none.
size_t find_whole_key(std::string_view text, std::string_view key);

// --- extractors and tokeniser ---
std::string extract_first_dict(std::string_view text);
bool extract_dict_at(std::string_view text, size_t start, std::string& out, size_t* end = nullptr);
bool extract_array_at(std::string_view text, size_t start, std::string& out);
size_t skip_text_space_and_comments(std::string_view text, size_t pos, size_t end);
bool read_name_token(std::string_view text, size_t& pos, size_t end, std::string& name);
bool read_bare_token(std::string_view text, size_t& pos, size_t end, std::string& token);
bool value_extent(std::string_view text, size_t& pos, size_t end);
std::string trim_space(std::string_view text);

// --- readers of value texts and parsed dictionaries ---
ParsedDict parse_dict_entries(std::string_view text);
std::vector<std::string> split_array_values(std::string_view text);
bool parse_number_value(std::string_view text, float& out);
std::vector<float> parse_number_array(std::string_view text);
std::vector<int> parse_int_array(std::string_view text);
std::vector<float> get_map_number_array(const ParsedDict& dict, std::string_view key);
int get_map_int(const ParsedDict& dict, std::string_view key, int default_value);
std::string parse_name_value(std::string_view text);
bool parse_ref(std::string_view text, int& out);
NameRefMap parse_name_ref_map(std::string_view text);
// Every name written in `text` and followed by a reference (white space
// between), wherever it stands, with the reference's object number, in
// order: the name as written (without slash, not #-decoded).
void for_each_name_ref(std::string_view text, const std::function<void(std::string_view, int)>& found);
// The object numbers of every reference written after the name `name`
// (without slash, #-decoded) anywhere in `text`, in order, repeats kept:
// what every reading of a damaged dictionary could take the name for.
std::vector<int> refs_after_name(std::string_view text, std::string_view name);
bool parse_rect4(std::string_view text, std::array<float, 4>& out);
bool parse_matrix6(std::string_view text, std::array<float, 6>& out);
std::vector<int> parse_ref_array(std::string_view text);

}  // namespace ZelExtract
