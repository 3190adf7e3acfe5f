// Looking up the resources that redaction follows beyond forms: the tiling
// patterns that "scn" names, and the soft masks of the graphics states that
// "gs" names. Values may stand inline or behind references at every step.
#pragma once

#include <string>
#include <string_view>

#include "pdf/dict_text.h"
#include "redact/rewrite/geometry.h"

namespace ZelExtract {

class ZelPdfDocument;

// One entry of a resource category (/Pattern, /ExtGState, ...).
struct RedactResourceEntry {
  bool listed = false;  // the category holds the name
  int ref = 0;          // its object number when the value is a reference (>= 1)
  std::string value;    // the value text as written, when it is not a reference
};

// The entry `name` (without slash, as written in content: it is looked up
// by its value, #-escapes decoded) of the category `category` (with slash)
// of a resources dictionary.
RedactResourceEntry named_resource(ZelPdfDocument& doc, std::string_view resources, std::string_view category,
                                   std::string_view name);

// The dictionary text of a value: the referenced object's dictionary, or the
// value itself when it is an inline dictionary; empty otherwise.
std::string resource_dictionary(ZelPdfDocument& doc, const RedactResourceEntry& entry);

// The group of a graphics state's soft mask: the object number of /G of
// its /SMask dictionary; 0 when the state sets no soft mask (none, /None,
// or a mask without a group reference).
int soft_mask_group(ZelPdfDocument& doc, std::string_view graphics_state_dict);

// A tiling pattern's placement, read from the pattern's dictionary.
struct RedactTilingGeometry {
  float xstep = 0.f;
  float ystep = 0.f;
  RedactRect bbox{0.f, 0.f, 0.f, 0.f};  // x0 y0 x1 y1, ordered
  bool has_bbox = false;
};

// True when the dictionary is a tiling pattern's (/PatternType 1).
bool is_tiling_pattern(std::string_view dict);

// XStep, YStep (numbers or references to numbers; a step that is missing,
// zero or not finite reads as 0) and BBox (ordered; absent when it is not
// four finite numbers).
RedactTilingGeometry tiling_geometry(ZelPdfDocument& doc, std::string_view dict);

}  // namespace ZelExtract
