// Where a Type 3 glyph's procedure paints: a pass over its content that
// follows the matrix, the line width and the clip of the graphics state and
// takes the bounds of every path it fills or strokes, every image and every
// form it draws (and what those forms paint). Renderers draw the procedure,
// whatever box its "d1" states, so this is where the glyph's ink lies.
//
// The pass keeps only boxes, never a path's points, and reads at most the
// bytes its budget gives across a font's procedures and the forms they
// draw, each form drawn costing a fixed share of it besides its content: a
// hostile procedure (huge paths, tiny forms that draw each other) costs
// bounded work. What a name stands for in a resources dictionary is looked
// up once for a font's procedures, however often they draw or set it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "pdf/document.h"

namespace ZelExtract {

// What the pass found of one procedure, in its own space (glyph space).
struct ZelPaintedBounds {
  bool painted = false;             // `box` holds the bounds of what it paints
  std::array<float, 4> box{};       // x0 y0 x1 y1
  // It also paints what the pass does not bound: text, a shading outside
  // any clip, forms nested too deep or content past the budget.
  bool unmeasured = false;
  bool states_box = false;          // it starts with "d1"
  std::array<float, 4> stated{};    // the box "d1" states (as written, in any corner order)
};

// What the procedures of one font have looked up in the resources they
// name (glyph_procedure_bounds.cpp).
struct ZelProcedureLookups;

// The bytes of content the procedures of one font may have read, the forms
// they draw included, and what they have looked up so far (made when first
// needed).
struct ZelPaintBudget {
  explicit ZelPaintBudget(size_t bytes = 0) : bytes_left(bytes) {}
  size_t bytes_left = 0;
  std::shared_ptr<ZelProcedureLookups> lookups;
};

// The bounds of what `procedure` paints; `resources` is the dictionary text
// its names are looked up in (the font's /Resources). What the names stand
// for is kept in `budget` by the text's address: the text must stay where
// it is, unchanged, for as long as `budget` is used.
ZelPaintedBounds glyph_procedure_bounds(ZelPdfDocument& doc, const uint8_t* procedure, size_t size,
                                        std::string_view resources, ZelPaintBudget& budget);

}  // namespace ZelExtract
