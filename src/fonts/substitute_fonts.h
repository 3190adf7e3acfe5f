// Substitute font files for fonts that carry no usable font program: the URW
// resource fonts looked up relative to the current directory, and TrueType
// files of the Windows fonts folder. They serve vertical metrics only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ZelExtract {

// Ordered candidate paths for a base font name (raw or normalised): the six
// search paths of the chosen URW file, when a family word picks one, then one
// system file chosen by family and style, then the fonts folder's "arial.ttf"
// and "times.ttf". A path may occur twice. Reads WINDIR on every call.
std::vector<std::string> substitute_font_paths(std::string_view base_font_name);

// Appends prefix + "resources/fonts/urw/" + file for the prefixes "", "../",
// ... up to five parent folders, in that order.
void standard_font_search_paths(std::string_view file_name, std::vector<std::string>& paths);

// Appends the search paths of the file that the style flags choose.
void pick_urw_style_file(bool bold, bool italic, std::string_view regular_file,
                         std::string_view italic_file, std::string_view bold_file,
                         std::string_view bold_italic_file, std::vector<std::string>& paths);

// Appends the folder followed by the file name.
void append_windows_font_path(std::string_view fonts_folder, std::string_view file_name,
                              std::vector<std::string>& paths);

}  // namespace ZelExtract
