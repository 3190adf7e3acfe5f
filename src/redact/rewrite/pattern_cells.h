// Tiling patterns whose cells show text. A cell is drawn once per tile,
// every XStep and YStep of pattern space, over every area painted with the
// pattern, so one glyph of the cell stands for every copy of it that is
// drawn. The rewrite of a page records where each such pattern is painted;
// once the page is done, each cell is rewritten once, and a glyph leaves it
// only when every copy that is drawn lies under a rectangle. A glyph with
// copies both under and outside the rectangles fails the page: no rewrite
// of the one cell can then be right.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/stroke_reach.h"
#include "content/form_xobject.h"
#include "pdf/resource_limits.h"  // pattern budgets
#include "redact/rewrite/geometry.h"
#include "redact/rewrite/resource_lookup.h"
#include "redact/rewrite/text_show.h"

namespace ZelExtract {

// One area painted with a pattern: `base` maps pattern space into the
// space of the rewrite (the pattern's /Matrix, then the starting space of
// the stream that named it); `area` bounds what was painted, in the space
// of the rewrite.
struct RedactPatternPaint {
  RedactMatrix base = kRedactIdentity;
  RedactRect area{0.f, 0.f, 0.f, 0.f};
};

struct RedactPatternJob;

// A pattern painted inside another pattern's cell, in that cell's space.
struct RedactInnerPaint {
  RedactPatternJob* pattern = nullptr;
  RedactPatternPaint paint;
};

// One tiling pattern with text that the page paints with.
struct RedactPatternJob {
  std::shared_ptr<const ZelFormXObject> cell;  // content, tables, /Matrix, nested forms
  RedactTilingGeometry tiling;
  std::vector<RedactPatternPaint> paints;  // in page space
  std::vector<RedactInnerPaint> inner;     // paints of patterns inside this cell
  bool painted_inside = false;             // another cell paints with it
  bool surveyed = false;
  // Painted with inside a stream rewritten in place for all its placements
  // (a form that draws itself, or a cell rewritten in place): the cell is
  // rewritten in place too. Otherwise a page whose verdict takes glyphs from
  // the cell paints with a copy of the pattern of its own.
  bool in_place = false;
};

// The patterns in force for filling and stroking, with the base of each.
struct RedactPaintState {
  RedactPatternJob* fill = nullptr;
  RedactPatternJob* stroke = nullptr;
  RedactMatrix fill_base = kRedactIdentity;
  RedactMatrix stroke_base = kRedactIdentity;
  ZelStrokeStyle stroke_style;  // w, j and M: how far strokes reach past their paths
  bool active() const { return fill != nullptr || stroke != nullptr; }
};

// What the rewrite of one page keeps of its tiling patterns and soft masks.
struct RedactPatternWork {
  // kPage: the page and what it draws, paints recorded in page space;
  // kSurvey: one cell (`frame`), paints of other patterns recorded in its
  // space and no glyph removed; kCells: the cells rewritten, each glyph
  // left to `judge`.
  enum class Mode { kPage, kSurvey, kCells };
  Mode mode = Mode::kPage;
  RedactPatternJob* frame = nullptr;
  const RedactGlyphJudge* judge = nullptr;
  std::map<int, std::unique_ptr<RedactPatternJob>> jobs;  // by object number; null: no tiling pattern with text
  std::vector<RedactPatternJob*> order;                  // the jobs, as met
  std::map<int, std::shared_ptr<const ZelFormXObject>> masks;  // soft-mask groups; null: none that shows text
  ZelFormTablesPtr page_tables;                // the page's own, loaded when first needed
  std::optional<std::string> page_resources;  // likewise
  RedactRect page_area{0.f, 0.f, 0.f, 0.f};   // the visible page, in page space
  bool has_page_area = false;
  size_t copies_left = kRedactPatternCopiesPerPage;
  size_t nested_left = kRedactNestedPatternPaintsPerPage;
};

// What a content operator means for painting.
enum class RedactPaintOp {
  kOther,
  kFillColor,    // cs, sc, scn, g, rg, k
  kStrokeColor,  // CS, SC, SCN, G, RG, K
  kLineWidth,    // w
  kMiterLimit,   // M
  kLineJoin,     // j
  kLineCap,      // J
  kMoveLine,     // m, l: one point
  kCurve,        // c: three points
  kShortCurve,   // v, y: two points
  kRectangle,    // re
  kFill,         // f, F, f*
  kStroke,       // S, s
  kFillStroke,   // B, B*, b, b*
  kEndPath,      // n
};
RedactPaintOp classify_paint_operator(std::string_view word);

// The verdict on one glyph of a cell.
enum class RedactCopyVerdict { kKeep, kRemove, kConflict, kTooMany };

// Weighs the copies of one glyph of a cell over the areas painted with the
// pattern. `box` is the glyph's box in pattern space as the rewriter's
// glyph test gives it (shrunk by a tenth of its size on every side): grown
// back, clipped by the cell's /BBox, it is laid on every tile. A copy is
// drawn when it overlaps a painted area by more than an edge; what shows of
// it is then tested as a glyph box is (shrunk by a tenth, touching a
// rectangle counts). kRemove when at least one copy is drawn and every copy
// drawn lies under a rectangle; kConflict when some do and some do not;
// kTooMany when weighing would take more than `copies_left` (which each
// tile and each area weighed uses up).
RedactCopyVerdict judge_cell_glyph(const RedactTilingGeometry& tiling, const std::vector<RedactPatternPaint>& paints,
                                   const RedactRect& box, const std::vector<RedactRect>& rects, size_t& copies_left);

// The areas where `inner`, painted inside the cell of a pattern of tiling
// `outer` painted at `outer_paints`, is drawn in the space of the rewrite:
// one paint for every tile of the outer cell whose copy of the inner area
// is drawn. False when that takes more than `left` paints (used up) or the
// inner area is unbounded.
bool place_inner_paint(const RedactTilingGeometry& outer, const std::vector<RedactPatternPaint>& outer_paints,
                       const RedactPatternPaint& inner, std::vector<RedactPatternPaint>& out, size_t& left);

// Adds to every job the paints that reach it through the cells of the
// others, each cell's own paints complete before it is followed. False when
// cells paint with one another round a loop, or past the bound.
bool place_nested_patterns(const std::vector<RedactPatternJob*>& jobs, size_t& left);

// The bounding box of two boxes, and their common part (x0 > x1 or
// y0 > y1 when they do not meet).
RedactRect union_rect(const RedactRect& a, const RedactRect& b);
RedactRect intersect_rect(const RedactRect& a, const RedactRect& b);
bool rect_is_empty(const RedactRect& r);
bool rect_is_finite(const RedactRect& r);

}  // namespace ZelExtract
