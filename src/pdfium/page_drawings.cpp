/*
 * Turns the path objects of a PDFium page into drawing records. extract_page_drawings walks the
 * page's objects in order and skips anything that is not a path or has no bounds. For each path it
 * reads the segments once through read_path_segments, then builds a fill record, a stroke record,
 * or both. Each record gets its own copy of those segments, plus the object's matrix and its
 * flipped bounding box. Points and bounds are both turned to y-down by subtracting them from the
 * page height. A painting is left out when PDFium gives no color for it or its alpha is 0.
 */
#include "pdfium/page_drawings.h"

#include <algorithm>
#include <tuple>

namespace Zelvarn {

// A close item has no point: only kind 4 is set and every coordinate keeps its default 0.
void add_close_item(std::vector<PathItem>& items) {
  PathItem close;
  close.kind = 4;
  items.push_back(close);
}

std::pair<std::vector<float>, float> color_from_rgba(unsigned r, unsigned g, unsigned b,
                                                     unsigned a) {
  // Each channel is divided by 255 in float, so 255 gives 1.0 and 128 gives about 0.502; alpha is
  // returned apart from the three components.
  return {{r / 255.0f, g / 255.0f, b / 255.0f}, a / 255.0f};
}

std::vector<PathItem> read_path_segments(const PdfiumApi& api, FPDF_PAGEOBJECT path,
                                         float page_height) {
  std::vector<PathItem> items;
  const int count = api.FPDFPath_CountSegments(path);
  // PDFium gives a curve as three BEZIERTO segments of one point each (two control points, then
  // the end point), so up to three points wait here until the curve is complete.
  float pending[3][2] = {};
  int pending_count = 0;
  for (int index = 0; index < count; ++index) {
    FPDF_PATHSEGMENT segment = api.FPDFPath_GetPathSegment(path, index);
    // Segments without a handle or a point are skipped without touching pending, so the points of
    // a curve can span a skipped segment.
    if (segment == nullptr) continue;
    float x = 0, y = 0;
    if (!api.FPDFPathSegment_GetPoint(segment, &x, &y)) continue;
    y = page_height - y;
    const int type = api.FPDFPathSegment_GetType(segment);
    switch (type) {
      case FPDF_SEGMENT_LINETO:
      case FPDF_SEGMENT_MOVETO: {
        PathItem point;
        point.kind = type == FPDF_SEGMENT_LINETO ? 1 : 0;
        point.x0 = x;
        point.y0 = y;
        items.push_back(point);
        // A move or line throws away the points of any curve still being collected.
        pending_count = 0;
        break;
      }
      case FPDF_SEGMENT_BEZIERTO:
        pending[pending_count][0] = x;
        pending[pending_count][1] = y;
        // Three BEZIERTO points in a row, for example (1,2), (3,4), (5,6), make one kind-3 item
        // with x0=1, y0=2, x1=3, y1=4, x2=5, y2=6. Because the count resets at 3, pending is never
        // indexed past 2.
        if (++pending_count == 3) {
          PathItem curve;
          curve.kind = 3;
          curve.x0 = pending[0][0];
          curve.y0 = pending[0][1];
          curve.x1 = pending[1][0];
          curve.y1 = pending[1][1];
          curve.x2 = pending[2][0];
          curve.y2 = pending[2][1];
          items.push_back(curve);
          pending_count = 0;
        }
        break;
      // Any other segment type adds no item and drops the pending curve points.
      default:
        pending_count = 0;
        break;
    }
    // The close item comes after the segment's own item. A close that arrives on a curve's first
    // or second point ends that curve unfinished.
    if (api.FPDFPathSegment_GetClose(segment)) {
      add_close_item(items);
      pending_count = 0;
    }
  }
  return items;
}

std::vector<DrawingRecord> extract_page_drawings(const PdfiumApi& api, FPDF_PAGE page) {
  std::vector<DrawingRecord> records;
  if (page == nullptr) return records;
  const float page_height = api.FPDF_GetPageHeightF(page);
  const int count = api.FPDFPage_CountObjects(page);
  // One record per object is only a first guess: an object can give 0, 1 or 2 records. A negative
  // count reserves nothing.
  records.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int index = 0; index < count; ++index) {
    FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, index);
    if (object == nullptr || api.FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_PATH) continue;

    float left = 0, bottom = 0, right = 0, top = 0;
    // A path whose bounds PDFium cannot give is left out, even if it is painted.
    if (!api.FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) continue;
    const float flipped_top = page_height - top;
    const float flipped_bottom = page_height - bottom;
    // Flipping swaps top and bottom, so min and max keep y0 <= y1. For example, page height 792,
    // bottom 100 and top 200 give {left, 592, right, 692}.
    const std::array<float, 4> bounds{left, std::min(flipped_top, flipped_bottom), right,
                                      std::max(flipped_top, flipped_bottom)};

    const std::vector<PathItem> items = read_path_segments(api, object, page_height);

    // Identity when PDFium reports no matrix.
    std::array<float, 6> ctm{1, 0, 0, 1, 0, 0};
    FS_MATRIX matrix{};
    if (api.FPDFPageObj_GetMatrix(object, &matrix)) {
      ctm = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
    }

    int fill_mode = 0;
    FPDF_BOOL stroked = 0;
    // The result is not checked; fill_mode and stroked start at 0, so neither painting is recorded
    // unless PDFium fills them in.
    api.FPDFPath_GetDrawMode(object, &fill_mode, &stroked);
    unsigned fr = 0, fg = 0, fb = 0, fa = 0;
    unsigned sr = 0, sg = 0, sb = 0, sa = 0;
    const bool fill_ok = api.FPDFPageObj_GetFillColor(object, &fr, &fg, &fb, &fa) != 0;
    const bool stroke_ok = api.FPDFPageObj_GetStrokeColor(object, &sr, &sg, &sb, &sa) != 0;

    // The path, matrix and box every record of this object shares.
    auto record_of = [&](const char* type) {
      DrawingRecord record;
      record.type = type;
      record.items = items;
      record.ctm = ctm;
      record.scissor_clip = bounds;
      return record;
    };
    // A fill is recorded only for a nonzero fill mode, a color PDFium could read, and a nonzero
    // alpha; pushing it first puts it before the stroke.
    if (fill_mode != 0 && fill_ok && fa != 0) {
      DrawingRecord fill = record_of("fill");
      std::tie(fill.fill_components, fill.fill_alpha) = color_from_rgba(fr, fg, fb, fa);
      records.push_back(std::move(fill));
    }
    if (stroked && stroke_ok && sa != 0) {
      DrawingRecord stroke = record_of("stroke");
      std::tie(stroke.stroke_components, stroke.stroke_alpha) = color_from_rgba(sr, sg, sb, sa);
      float width = 0;
      // The width keeps the record's default of 1.0 unless PDFium reports one.
      if (api.FPDFPageObj_GetStrokeWidth(object, &width)) stroke.line_width = width;
      int cap = api.FPDFPageObj_GetLineCap(object);
      // Out-of-range values, such as an error result, fall back to 0, and the one cap is copied to
      // all three cap fields.
      if (cap < 0 || cap > 2) cap = 0;
      stroke.start_cap = stroke.dash_cap = stroke.end_cap = cap;
      int join = api.FPDFPageObj_GetLineJoin(object);
      // Joins outside 0..2 fall back to 0 in the same way.
      stroke.line_join = (join < 0 || join > 2) ? 0 : join;
      float phase = 0;
      if (api.FPDFPageObj_GetDashPhase(object, &phase)) stroke.dash_phase = phase;
      const int dash_count = api.FPDFPageObj_GetDashCount(object);
      if (dash_count > 0) {
        stroke.dashes.resize(static_cast<size_t>(dash_count));
        // If the array cannot be read, the dash list is emptied rather than left as zeros, which
        // leaves a solid line.
        if (!api.FPDFPageObj_GetDashArray(object, stroke.dashes.data(), stroke.dashes.size())) {
          stroke.dashes.clear();
        }
      }
      records.push_back(std::move(stroke));
    }
  }
  return records;
}

}  // namespace Zelvarn
