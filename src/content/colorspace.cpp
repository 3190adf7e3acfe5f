/*
 * Turns PDF colour-space values into `ZelColorSpaceDef` records: a name, an indirect reference or
 * an array. `parse_color_space` dispatches on the first character: a leading slash is a device
 * family or another entry of the same /ColorSpace dictionary, a reference goes through
 * `color_space_from_object`, and an array goes through `parse_color_space_array` by family. Each
 * nested step passes a larger depth, and the entry points return an unknown record beyond
 * `kMaxColorSpaceDepth`, so entries that refer to each other in a loop end.
 * `load_resource_color_spaces` builds the map that `resolve_color_space_by_name` reads for
 * `cs`/`CS`.
 */
#include "content/colorspace.h"

#include <utility>
#include <vector>

#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

// True for the kinds whose record `parse_icc_based` keeps unchanged from the referenced object,
// such as an ICC record carrying a profile matrix and curves.
bool is_device_or_icc_kind(int kind) {
  return kind == kColorSpaceGray || kind == kColorSpaceRGB || kind == kColorSpaceCMYK ||
         kind == kColorSpaceICCBased;
}

// The record an ICC component count stands for when no profile is read.
ZelColorSpaceDef icc_space_for_count(int n) {
  // A count of 2 gives ICCBased with 2 components; a count of 0 or less gives ICCBased with 3.
  if (n == 1) return init_colorspace_def(kColorSpaceGray, 1);
  if (n == 3) return init_colorspace_def(kColorSpaceRGB, 3);
  if (n == 4) return init_colorspace_def(kColorSpaceCMYK, 4);
  return init_colorspace_def(kColorSpaceICCBased, n > 0 ? n : 3);
}

// Element 1 is the profile stream: a reference is read as an object, an inline dictionary yields
// only its /N, and anything else falls back to a three-component ICCBased record.
ZelColorSpaceDef parse_icc_based(const std::vector<std::string>& elements, ZelPdfDocument* doc,
                                 const ParsedDict* siblings, int depth) {
  if (elements.size() < 2) return init_colorspace_def(kColorSpaceICCBased, 3);
  const std::string& stream_value = elements[1];
  int number = 0;
  if (parse_ref(stream_value, number)) {
    ZelColorSpaceDef object_space = color_space_from_object(number, doc, siblings, depth + 1);
    if (is_device_or_icc_kind(object_space.kind)) return object_space;
    // The object resolved to another kind, for example Lab, so only its component count is kept.
    return init_colorspace_def(kColorSpaceICCBased,
                               object_space.components > 0 ? object_space.components : 3);
  }
  if (stream_value.size() >= 2 && stream_value[0] == '<' && stream_value[1] == '<') {
    // An inline dictionary carries no profile bytes here, so the kind comes from /N alone.
    return icc_space_for_count(get_int_value(stream_value, "/N", 0));
  }
  return init_colorspace_def(kColorSpaceICCBased, 3);
}

// Separation and DeviceN: alternate space and tint transform.
void add_alternate_and_tint(const std::vector<std::string>& elements, ZelPdfDocument* doc,
                            const ParsedDict* siblings, int depth, ZelColorSpaceDef& space) {
  // Element 2 is the alternate space and element 3 the tint transform; shorter arrays leave the
  // alternate unknown and the function null.
  if (elements.size() >= 3) {
    const ZelColorSpaceDef alternate = parse_color_space(elements[2], doc, siblings, depth + 1);
    space.alternate_kind = alternate.kind;
    space.alternate_components = alternate.components;
  }
  if (elements.size() >= 4) {
    // Output count of the tint function: for a DeviceCMYK alternate both routes give 4, while a
    // Pattern alternate without a base gives 0.
    const int outputs = space.alternate_components > 0
                            ? space.alternate_components
                            : colorspace_component_count(space.alternate_kind);
    // The function takes `space.components` inputs: 1 for Separation, or the colourant count for
    // DeviceN.
    load_function(elements[3], doc, space.components, outputs, space, depth + 1);
  }
}

// Sets the base (Indexed) or underlying (Pattern) space from element 1.
void add_base_space(const std::vector<std::string>& elements, ZelPdfDocument* doc,
                    const ParsedDict* siblings, int depth, ZelColorSpaceDef& space) {
  if (elements.size() < 2) return;
  const ZelColorSpaceDef base = parse_color_space(elements[1], doc, siblings, depth + 1);
  space.alternate_kind = base.kind;
  space.alternate_components = base.components;
}

ZelColorSpaceDef parse_color_space_array(std::string_view value, ZelPdfDocument* doc,
                                         const ParsedDict* siblings, int depth) {
  const std::vector<std::string> elements = split_array_values(value);
  // An empty array yields the default record, whose kind is unknown.
  if (elements.empty()) return ZelColorSpaceDef{};
  const std::string family = parse_name_value(elements[0]);

  if (family == "ICCBased") return parse_icc_based(elements, doc, siblings, depth);
  if (family == "Lab") {
    ZelColorSpaceDef space = init_colorspace_def(kColorSpaceLab, 3);
    std::array<float, 3> white{};
    // The parsed white point replaces the record's default only when all three values are
    // positive; [0 1 1] keeps the default.
    if (elements.size() >= 2 && get_white_point(elements[1], white) && white[0] > 0.0f &&
        white[1] > 0.0f && white[2] > 0.0f) {
      space.white_point = white;
    }
    return space;
  }
  if (family == "Separation") {
    ZelColorSpaceDef space = init_colorspace_def(kColorSpaceSeparation, 1);
    add_alternate_and_tint(elements, doc, siblings, depth, space);
    return space;
  }
  if (family == "DeviceN") {
    ZelColorSpaceDef space = init_colorspace_def(kColorSpaceDeviceN, 1);
    // Only name items are counted, so [/Cyan 5 /Black] gives 2; a names array with no names keeps
    // one component.
    if (elements.size() >= 2 && !elements[1].empty() && elements[1][0] == '[') {
      int names = 0;
      for (const std::string& item : split_array_values(elements[1])) {
        if (!parse_name_value(item).empty()) ++names;
      }
      if (names >= 1) space.components = names;
    }
    add_alternate_and_tint(elements, doc, siblings, depth, space);
    return space;
  }
  if (family == "Indexed" || family == "I") {
    ZelColorSpaceDef space = init_colorspace_def(kColorSpaceIndexed, 1);
    add_base_space(elements, doc, siblings, depth, space);
    return space;
  }
  if (family == "Pattern") {
    ZelColorSpaceDef space = init_colorspace_def(kColorSpacePattern, 0);
    add_base_space(elements, doc, siblings, depth, space);
    // With a base, a Pattern takes the base's component count; a bare [/Pattern] keeps 0.
    if (elements.size() >= 2) space.components = space.alternate_components;
    return space;
  }
  // Remaining families such as [/CalRGB <<...>>] are mapped by family name alone, and any
  // dictionary they carry is ignored.
  return device_color_space(family);
}

}  // namespace

// Only the device kinds and Lab have a fixed count; every other kind gives 0.
int colorspace_component_count(int kind) {
  switch (kind) {
    case kColorSpaceGray: return 1;
    case kColorSpaceRGB: return 3;
    case kColorSpaceLab: return 3;
    case kColorSpaceCMYK: return 4;
    default: return 0;
  }
}

ZelColorSpaceDef init_colorspace_def(int kind, int count) {
  ZelColorSpaceDef space;
  space.kind = kind;
  // A negative count asks for the kind's fixed count.
  space.components = count < 0 ? colorspace_component_count(kind) : count;
  return space;
}

ZelColorSpaceDef device_color_space(std::string_view name) {
  // Short names and the calibrated spaces map to the device kinds; an unrecognised name gives an
  // unknown record.
  if (name == "DeviceGray" || name == "G" || name == "CalGray") {
    return init_colorspace_def(kColorSpaceGray, 1);
  }
  if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") {
    return init_colorspace_def(kColorSpaceRGB, 3);
  }
  if (name == "Lab") return init_colorspace_def(kColorSpaceLab, 3);
  if (name == "DeviceCMYK" || name == "CMYK") return init_colorspace_def(kColorSpaceCMYK, 4);
  if (name == "Pattern") return init_colorspace_def(kColorSpacePattern, 0);
  return ZelColorSpaceDef{};
}

bool get_white_point(std::string_view value, std::array<float, 3>& white_point) {
  const std::string text = trim_space(value);
  // Only an inline dictionary is read; a reference or a name returns false.
  if (text.size() < 2 || text[0] != '<' || text[1] != '<') return false;
  const std::vector<float> numbers = get_map_number_array(parse_dict_entries(text), "WhitePoint");
  if (numbers.size() < 3) return false;
  white_point = {numbers[0], numbers[1], numbers[2]};
  return true;
}

ZelColorSpaceDef parse_color_space(std::string_view value, ZelPdfDocument* doc,
                                   const ParsedDict* siblings, int depth) {
  if (depth > kMaxColorSpaceDepth) return ZelColorSpaceDef{};
  const std::string text = trim_space(value);
  if (text.empty()) return ZelColorSpaceDef{};

  // Device families are checked before the sibling entries, so a resource entry named DeviceRGB
  // can never replace the device space.
  if (text[0] == '/') {
    const std::string name = parse_name_value(text);
    ZelColorSpaceDef space = device_color_space(name);
    if (space.kind != kColorSpaceUnknown) return space;
    if (siblings) {
      auto entry = siblings->find(name);
      // An entry may name another entry; an entry naming itself recurses until the depth limit and
      // then yields unknown.
      if (entry != siblings->end()) return parse_color_space(entry->second, doc, siblings, depth + 1);
    }
    return ZelColorSpaceDef{};
  }
  int number = 0;
  // A reference is checked before arrays, since its text does not start with '['.
  if (parse_ref(text, number)) return color_space_from_object(number, doc, siblings, depth + 1);
  if (text[0] == '[') return parse_color_space_array(text, doc, siblings, depth);
  return ZelColorSpaceDef{};
}

ZelColorSpaceDef color_space_from_object(int number, ZelPdfDocument* doc,
                                         const ParsedDict* siblings, int depth) {
  // Object numbers below 1 yield unknown.
  if (!doc || number < 1 || depth > kMaxColorSpaceDepth) return ZelColorSpaceDef{};
  const ZelIndirectObject object = doc->get_object(number);

  // A stream object is taken as an ICC profile, and its /N decides the kind.
  if (object.has_stream && !object.dict_text.empty()) {
    const int n = get_int_value(object.dict_text, "/N", 0);
    // Counts 1 and 4 become device records without reading the profile; only three-component
    // profiles are parsed for matrix and curves.
    if (n == 1) return init_colorspace_def(kColorSpaceGray, 1);
    if (n == 4) return init_colorspace_def(kColorSpaceCMYK, 4);
    if (n == 3) {
      ZelColorSpaceDef space = init_colorspace_def(kColorSpaceICCBased, 3);
      if (!object.stream_data.empty()) {
        std::vector<uint8_t> profile = decode_stream(object.stream_data, object.dict_text, doc);
        // When decoding returns nothing, the raw stream bytes are handed to the profile parser.
        if (profile.empty()) profile = object.stream_data;
        parse_icc_rgb_profile(profile, space);
      }
      return space;
    }
    if (n > 0) return init_colorspace_def(kColorSpaceICCBased, n);
  }
  // Objects without a usable /N are reread as an ordinary colour-space value, first from the body
  // and then from the dictionary text.
  const std::string body = trim_space(object.body_text);
  if (!body.empty()) return parse_color_space(body, doc, siblings, depth + 1);
  if (!object.dict_text.empty()) return parse_color_space(object.dict_text, doc, siblings, depth + 1);
  return ZelColorSpaceDef{};
}

void load_resource_color_spaces(ZelPdfDocument& doc, std::string_view resources,
                                ZelColorSpaceMap& spaces) {
  const std::string dict = own_dict_value(doc, resources, "/ColorSpace");
  if (dict.empty()) return;

  const ParsedDict entries = parse_dict_entries(dict);
  for (const auto& [name, value] : entries) {
    if (name.empty() || value.empty()) continue;
    // The parsed dictionary is passed as the sibling table so entries can name each other; an
    // existing map entry with the same name is replaced.
    spaces[name] = parse_color_space(value, &doc, &entries, 0);
  }
}

ZelColorSpaceDef resolve_color_space_by_name(const ZelColorSpaceMap& spaces, std::string_view name,
                                             const ZelColorSpaceDef& current) {
  // A name is its value: /Device#52GB is /DeviceRGB.
  const std::string value = decode_pdf_name(name);
  // Lookup order: device family, then map entry, then the current space unchanged, so an unknown
  // name leaves the colour space as it was.
  ZelColorSpaceDef space = device_color_space(value);
  if (space.kind != kColorSpaceUnknown) return space;
  auto entry = spaces.find(value);
  if (entry != spaces.end()) return entry->second;
  return current;
}

}  // namespace ZelExtract
