// Colour spaces of page and form resources as `ZelColorSpaceDef` records,
// keyed by resource name, and the answer to the `cs`/`CS` operators.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "content/icc_profile.h"
#include "content/pdf_function.h"
#include "pdf/dict_text.h"
#include "pdf/resource_limits.h"  // colour-space depth

namespace ZelExtract {

class ZelPdfDocument;

inline constexpr int kColorSpaceUnknown = 0;
inline constexpr int kColorSpaceGray = 1;
inline constexpr int kColorSpaceRGB = 2;
inline constexpr int kColorSpaceCMYK = 3;
inline constexpr int kColorSpaceLab = 4;
inline constexpr int kColorSpaceICCBased = 5;
inline constexpr int kColorSpaceSeparation = 6;
inline constexpr int kColorSpaceDeviceN = 7;
inline constexpr int kColorSpaceIndexed = 8;
inline constexpr int kColorSpacePattern = 9;


// A parsed colour space. Copied freely: the function and the tone curves are
// shared and never change once built; a null curve is the identity.
struct ZelColorSpaceDef {
  int kind = kColorSpaceUnknown;
  int alternate_kind = kColorSpaceUnknown;  // Separation/DeviceN alternate; Indexed/Pattern base
  int alternate_components = 0;
  int components = 0;
  std::shared_ptr<const ZelPdfFunction> tint_function;  // null: no valid function
  std::array<float, 3> white_point{0.9642f, 1.0f, 0.8249f};
  uint8_t has_icc_matrix = 0;
  std::array<float, 9> icc_matrix{1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};  // rows X, Y, Z
  std::array<std::shared_ptr<const ZelToneCurve>, 3> tone_curves;          // red, green, blue
};

// Resource name (without slash) to colour space.
using ZelColorSpaceMap = std::unordered_map<std::string, ZelColorSpaceDef>;

int colorspace_component_count(int kind);
ZelColorSpaceDef init_colorspace_def(int kind, int count);
ZelColorSpaceDef device_color_space(std::string_view name);

ZelColorSpaceDef parse_color_space(std::string_view value, ZelPdfDocument* doc,
                                   const ParsedDict* siblings, int depth);
ZelColorSpaceDef color_space_from_object(int number, ZelPdfDocument* doc,
                                         const ParsedDict* siblings, int depth);
// /WhitePoint of an inline Lab dictionary; false unless three numbers are read.
bool get_white_point(std::string_view value, std::array<float, 3>& white_point);

// Adds or replaces an entry for every /ColorSpace entry of a resources dictionary.
void load_resource_color_spaces(ZelPdfDocument& doc, std::string_view resources,
                                ZelColorSpaceMap& spaces);

// The space for a `cs`/`CS` operand: a device family, else the map's entry,
// else a copy of the current space.
ZelColorSpaceDef resolve_color_space_by_name(const ZelColorSpaceMap& spaces, std::string_view name,
                                             const ZelColorSpaceDef& current);

}  // namespace ZelExtract
