// The vector paths of a page as PDFium reads them: one record per painting
// (fill, stroke) of each path object, with y measured downward from the top
// of the page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdfium/pdfium_api.h"

namespace Zelvarn {

// One segment: kind 0 move, 1 line, 3 curve (two control points, then the
// end point), 4 close. Coordinates a kind does not use stay 0.
struct PathItem {
  int32_t kind = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct DrawingRecord {
  std::string type;  // "fill" or "stroke"
  std::vector<PathItem> items;
  std::array<float, 6> ctm{1, 0, 0, 1, 0, 0};
  std::vector<float> fill_components;
  float fill_alpha = 1.0f;
  std::vector<float> stroke_components;
  float stroke_alpha = 1.0f;
  float line_width = 1.0f;
  int32_t start_cap = 0;
  int32_t dash_cap = 0;
  int32_t end_cap = 0;
  int32_t line_join = 0;
  float miter_limit = 10.0f;
  float dash_phase = 0.0f;
  std::vector<float> dashes;
  std::array<float, 4> scissor_clip{0, 0, 0, 0};  // object bounds, y downward
};

// Records of every painted path object of the page, in object order, a
// fill before a stroke of the same path; empty for a null page.
std::vector<DrawingRecord> extract_page_drawings(const PdfiumApi& api, FPDF_PAGE page);

// The path's segments in its own coordinates, y turned into
// page_height - y; segments without a point are left out.
std::vector<PathItem> read_path_segments(const PdfiumApi& api, FPDF_PAGEOBJECT path,
                                         float page_height);

void add_close_item(std::vector<PathItem>& items);

// Components r/255, g/255, b/255 and alpha a/255, in single precision.
std::pair<std::vector<float>, float> color_from_rgba(unsigned r, unsigned g, unsigned b,
                                                     unsigned a);

}  // namespace Zelvarn
