// A font's matrix: its own /FontMatrix, else (Type0) that of its first
// descendant, else the identity.
#pragma once

#include <string_view>

#include "fonts/font_types.h"
#include "pdf/document.h"

namespace ZelExtract {

// The matrix of the font whose dictionary text is `font_text`. `found` tells
// whether six numbers were read (from the font or its first descendant).
FontMatrix read_font_matrix(ZelPdfDocument& doc, std::string_view font_text, bool& found);

}  // namespace ZelExtract
