#include "fonts/extgstate_fonts.h"

#include <vector>

#include "pdf/document.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

// The text of a dictionary given inline, or by reference to an object.
std::string dictionary_value(ZelPdfDocument& doc, std::string_view value) {
  int number = 0;
  if (parse_ref(value, number)) return number >= 1 ? doc.get_object(number).dict_text : std::string();
  std::string text;
  extract_dict_at(value, 0, text);
  return text;
}

// The /Font entry of one ExtGState dictionary: a font reference and a size.
bool gstate_font(ZelPdfDocument& doc, std::string_view gstate, int& number, float& size) {
  // Most graphics states set transparency or line styles only.
  if (find_whole_key(gstate, "/Font") == std::string_view::npos) return false;
  const ParsedDict entries = parse_dict_entries(gstate);
  const auto font = entries.find("Font");
  if (font == entries.end()) return false;
  std::string array = font->second;
  int array_number = 0;
  // The array itself may stand in an object of its own.
  if (parse_ref(array, array_number)) array = array_number >= 1 ? doc.get_object(array_number).body_text : "";
  const std::vector<std::string> values = split_array_values(array);
  return values.size() == 2 && parse_ref(values[0], number) && number >= 1 && parse_number_value(values[1], size);
}

}  // namespace

std::string gstate_font_key(int number) { return std::to_string(number) + " 0 R"; }

void read_extgstate_fonts(ZelPdfDocument& doc, std::string_view resources_text, GStateFontTable& gs_fonts,
                          NameRefMap& fonts) {
  if (resources_text.empty() || find_whole_key(resources_text, "/ExtGState") == std::string_view::npos) return;
  const std::string states = own_dict_value(doc, resources_text, "/ExtGState");
  for (const auto& [name, value] : parse_dict_entries(states)) {
    int number = 0;
    float size = 0.f;
    if (!gstate_font(doc, dictionary_value(doc, value), number, size)) {
      gs_fonts.erase(name);
      continue;
    }
    const std::string key = gstate_font_key(number);
    gs_fonts[name] = ZelGStateFont{key, number, size};
    fonts[key] = number;
  }
}

}  // namespace ZelExtract
