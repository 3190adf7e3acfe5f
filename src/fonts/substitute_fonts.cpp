/*
 * Builds the ordered list of font files to try for a font that carries no usable program.
 * substitute_font_paths lower-cases and normalises the name, reads bold and italic from style
 * words, and picks at most one URW family file, which pick_urw_style_file and
 * standard_font_search_paths expand into six relative search paths. Windows fonts-folder files
 * follow: one matched by family word, then "arial.ttf" and "times.ttf". No state is kept between
 * calls, and the list's order is the order in which paths were appended.
 */
#include "fonts/substitute_fonts.h"

#include <cstdlib>
#include <initializer_list>

#include "fonts/font_dict.h"

namespace ZelExtract {

namespace {

// This is a plain substring test, so "times" also matches "timesnewroman". An empty word list
// gives false.
bool contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (name.find(word) != std::string_view::npos) return true;
  return false;
}

// The Windows fonts folder with its trailing backslash.
std::string windows_fonts_folder() {
  const char* windir = std::getenv("WINDIR");
  // Without WINDIR the default Windows location is assumed, so these paths are built even where no
  // such folder exists.
  if (!windir) return "C:\\Windows\\Fonts\\";
  return std::string(windir) + "\\Fonts\\";
}

// The system TrueType file for a family word, or empty when no word matches.
std::string_view system_font_file(std::string_view name, bool bold, bool italic) {
  struct Family {
    std::string_view word;
    std::string_view bold_italic, bold_only, italic_only, neither;
  };
  // The first family whose word occurs in the name wins, so a name containing both "helvetica" and
  // "times" gets Arial files. Symbol uses one file for all four styles.
  static constexpr Family kFamilies[] = {
      {"helvetica", "arialbi.ttf", "arialbd.ttf", "ariali.ttf", "arial.ttf"},
      {"times", "timesbi.ttf", "timesbd.ttf", "timesi.ttf", "times.ttf"},
      {"courier", "courbi.ttf", "courbd.ttf", "couri.ttf", "cour.ttf"},
      {"symbol", "symbol.ttf", "symbol.ttf", "symbol.ttf", "symbol.ttf"},
  };
  for (const Family& family : kFamilies) {
    if (name.find(family.word) == std::string_view::npos) continue;
    if (bold && italic) return family.bold_italic;
    if (bold) return family.bold_only;
    if (italic) return family.italic_only;
    return family.neither;
  }
  return {};
}

}  // namespace

void standard_font_search_paths(std::string_view file_name, std::vector<std::string>& paths) {
  static constexpr std::string_view kPrefixes[] = {"",          "../",          "../../",
                                                   "../../../", "../../../../", "../../../../../"};
  // Each prefix climbs one more parent folder. "Dingbats.cff" yields
  // "resources/fonts/urw/Dingbats.cff", then "../resources/fonts/urw/Dingbats.cff", and so on, six
  // paths in all.
  for (std::string_view prefix : kPrefixes) {
    std::string path(prefix);
    path += "resources/fonts/urw/";
    path += file_name;
    paths.push_back(std::move(path));
  }
}

void pick_urw_style_file(bool bold, bool italic, std::string_view regular_file,
                         std::string_view italic_file, std::string_view bold_file,
                         std::string_view bold_italic_file, std::vector<std::string>& paths) {
  std::string_view file = regular_file;
  // Bold and italic together take precedence over either flag alone.
  if (bold && italic) file = bold_italic_file;
  else if (bold) file = bold_file;
  else if (italic) file = italic_file;
  standard_font_search_paths(file, paths);
}

void append_windows_font_path(std::string_view fonts_folder, std::string_view file_name,
                              std::vector<std::string>& paths) {
  std::string path(fonts_folder);
  path += file_name;
  paths.push_back(std::move(path));
}

std::vector<std::string> substitute_font_paths(std::string_view base_font_name) {
  const std::string name = ascii_lower(normalize_base_font_name(base_font_name));
  // Both flags are read from the lower-cased name, so the matching does not depend on case.
  const bool bold = contains_any(name, {"bold", "black", "heavy", "demi", "semibold", "-bd", "bdmt"});
  const bool italic = contains_any(name, {"italic", "oblique"});

  std::vector<std::string> paths;
  // Symbol and dingbat names are tested before the Latin families, so a name containing both
  // "symbol" and "times" gets the symbol file. A name matching no family adds no URW paths, and
  // only the Windows files follow.
  if (contains_any(name, {"symbol", "standardsymbols"})) {
    standard_font_search_paths("StandardSymbolsPS.cff", paths);
  } else if (contains_any(name, {"zapfdingbats", "dingbats"})) {
    standard_font_search_paths("Dingbats.cff", paths);
  } else if (contains_any(name, {"courier", "nimbusmono"})) {
    pick_urw_style_file(bold, italic, "NimbusMonoPS-Regular.cff", "NimbusMonoPS-Italic.cff",
                        "NimbusMonoPS-Bold.cff", "NimbusMonoPS-BoldItalic.cff", paths);
  } else if (contains_any(name, {"times", "nimbusroman"})) {
    pick_urw_style_file(bold, italic, "NimbusRoman-Regular.cff", "NimbusRoman-Italic.cff",
                        "NimbusRoman-Bold.cff", "NimbusRoman-BoldItalic.cff", paths);
  } else if (contains_any(name, {"helvetica", "arial", "nimbussans"})) {
    pick_urw_style_file(bold, italic, "NimbusSans-Regular.cff", "NimbusSans-Italic.cff",
                        "NimbusSans-Bold.cff", "NimbusSans-BoldItalic.cff", paths);
  }

  // Windows candidates always come after any URW paths. When system_font_file returns "arial.ttf"
  // or "times.ttf", that path occurs twice in the list.
  const std::string folder = windows_fonts_folder();
  const std::string_view system_file = system_font_file(name, bold, italic);
  if (!system_file.empty()) append_windows_font_path(folder, system_file, paths);
  // These two fallbacks are appended for every name, so the returned list is never empty.
  append_windows_font_path(folder, "arial.ttf", paths);
  append_windows_font_path(folder, "times.ttf", paths);
  return paths;
}

}  // namespace ZelExtract
