// Text that clips: a text object's clip is the union of the outlines of its
// glyphs shown in a clipping render mode (Tr 4 to 7), taken at ET. When one
// of them is removed, the text object is written with the render modes that
// paint the same without clipping (4 to 0, 5 to 1, 6 to 2, 7 to 3), and its
// clip follows its ET as a path (redact/rewrite/clip_outline.h: the outline of
// every clipping glyph but the removed ones wholly inside the rectangles,
// and the part of each rectangle over removed glyphs) and "W n": later
// drawing then shows outside the rectangles what it showed before.
#include "redact/rewrite/stream_rewriter.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "fonts/font_dict.h"
#include "fonts/glyph_outlines.h"
#include "pdf/document.h"
#include "redact/structure_and_resources/resource_edits.h"
#include "redact/tokens/writers.h"

namespace ZelExtract {

namespace {

// The outline of each code of each font of a text object's clipping
// glyphs, read once, with the signed area of each (its winding).
struct ClipOutlines {
  std::vector<std::vector<ZelGlyphOutline>> outlines;
  std::vector<std::unordered_map<uint32_t, size_t>> outline_of;
  std::vector<std::vector<double>> areas;

  const ZelGlyphOutline& of(const RedactClipGlyph& g) const { return outlines[g.font][outline_of[g.font].at(g.code)]; }
  // A glyph's winding is its outline's, turned by a mirroring matrix.
  double area(const RedactClipGlyph& g) const {
    const double turn = static_cast<double>(g.trm[0]) * g.trm[3] - static_cast<double>(g.trm[1]) * g.trm[2];
    return areas[g.font][outline_of[g.font].at(g.code)] * turn;
  }
};

// `font_numbers`: the object number of each font the glyphs name.
bool read_clip_outlines(ZelPdfDocument& doc, const std::vector<RedactClipGlyph>& glyphs,
                        const std::vector<int>& font_numbers, ClipOutlines& out) {
  const size_t fonts = font_numbers.size();
  out.outlines.assign(fonts, {});
  out.outline_of.assign(fonts, {});
  out.areas.assign(fonts, {});
  for (size_t f = 0; f < fonts; ++f) {
    std::vector<uint32_t> codes;
    for (const RedactClipGlyph& g : glyphs) {
      if (g.font == f && out.outline_of[f].emplace(g.code, codes.size()).second) codes.push_back(g.code);
    }
    if (!read_glyph_outlines(doc, font_numbers[f], codes, out.outlines[f])) return false;
    for (const ZelGlyphOutline& outline : out.outlines[f]) {
      ClipPath em;
      append_outline(em, outline, kRedactIdentity);
      out.areas[f].push_back(signed_area(em));
    }
  }
  return true;
}

// Each rectangle, as far as the removed glyphs that meet it reach, wound
// `counterclockwise` or the other way.
void append_rect_parts(ClipPath& path, const std::vector<RedactRect>& rects,
                       const std::vector<RedactRect>& removed_boxes, bool counterclockwise) {
  for (const RedactRect& r : rects) {
    bool meets = false;
    RedactRect reach{};
    for (const RedactRect& box : removed_boxes) {
      if (!rects_meet(box, r)) continue;
      reach = meets ? RedactRect{std::min(reach[0], box[0]), std::min(reach[1], box[1]), std::max(reach[2], box[2]),
                                 std::max(reach[3], box[3])}
                    : box;
      meets = true;
    }
    const RedactRect part{std::max(r[0], reach[0]), std::max(r[1], reach[1]), std::min(r[2], reach[2]),
                          std::min(r[3], reach[3])};
    if (meets && part[2] > part[0] && part[3] > part[1]) append_rect(path, part, counterclockwise);
  }
}

// The clip that stays once removed glyphs go, in the space of the
// rectangles: each glyph's outline uncut, made to wind one way (their outer
// contours all run alike), so that the parts of the rectangles over removed
// glyphs, wound that way too, add to the clip wherever they lie (a glyph
// wound the other way than most, by a mirrored text matrix or another
// font's habit, is turned round); then those parts.
RedactFailure clip_path(const std::vector<RedactClipGlyph>& glyphs, const ClipOutlines& outlines,
                        const std::vector<RedactRect>& rects, ClipPath& path) {
  double area = 0.0;
  size_t points = 0;
  for (const RedactClipGlyph& g : glyphs) {
    area += outlines.area(g);
    points += outlines.of(g).points.size() / 2;
  }
  if (points > kMaxRedactClipPathPoints) return RedactFailure::kClipTooLarge;
  const bool counterclockwise = area >= 0.0;
  ClipPath glyph;
  std::vector<RedactRect> removed_boxes;
  for (const RedactClipGlyph& g : glyphs) {
    glyph.ops.clear();
    glyph.xy.clear();
    append_outline(glyph, outlines.of(g), g.trm);
    const double own = outlines.area(g);
    if (own != 0.0 && (own > 0.0) != counterclockwise) reverse_path(glyph);
    RedactRect box;
    if (g.removed && path_box(glyph, box)) removed_boxes.push_back(box);
    // A removed glyph wholly inside the rectangles is left out: the part
    // of the rectangles over it (below) covers it, so the clip is the
    // same, and its outline would draw the removed letter for anyone
    // reading the path. One that reaches outside keeps its whole outline:
    // outside the rectangles it still shapes what later drawing shows,
    // and cut at a rectangle's edge its curves would be flattened
    // otherwise by renderers.
    if (g.removed) {
      const RectsCover cover = rects_cover_path(glyph, rects);
      if (cover == RectsCover::kTooManyRects) return RedactFailure::kClipCoverLimit;
      if (cover == RectsCover::kWhole) continue;
    }
    append_path(path, glyph);
  }
  append_rect_parts(path, rects, removed_boxes, counterclockwise);
  return RedactFailure::kNone;
}

}  // namespace

std::string StreamRewriter::mode_text(int mode) {
  std::string text;
  write_content_number(text, mode);
  text += " Tr\n";
  return text;
}

void StreamRewriter::set_render_mode() {
  float v[1];
  if (!last_numbers(1, v)) {
    write_default("Tr");
    return;
  }
  text_.render_mode = !(v[0] > 0.f) ? 0 : v[0] >= 7.f ? 7 : static_cast<int>(std::lround(v[0]));
  for (size_t i = 0; i + 1 < operands_.size(); ++i) write_content_operand(out_, operands_[i]);
  const size_t start = out_.size();
  write_content_operand(out_, operands_.back());
  write_content_operator(out_, "Tr", op_glued_);
  if (clip_.open && text_.render_mode >= 4) {
    clip_.edits.push_back({start, out_.size() - start, mode_text(text_.render_mode - 4)});
  }
}

void StreamRewriter::begin_clip_text() {
  clip_ = ClipText{};
  clip_.open = true;
  if (text_.render_mode >= 4) clip_.edits.push_back({out_.size(), 0, mode_text(text_.render_mode - 4)});
}

uint32_t StreamRewriter::clip_font(const RedactFontTables& tables, const std::string& name) {
  for (size_t i = 0; i < clip_.fonts.size(); ++i) {
    if (clip_.fonts[i].tables == &tables && clip_.fonts[i].name == name) return static_cast<uint32_t>(i);
  }
  clip_.fonts.push_back({&tables, name});
  return static_cast<uint32_t>(clip_.fonts.size() - 1);
}

// The object number of the font `name` stands for in `tables`; 0 when
// none is known.
int StreamRewriter::font_object_number(const RedactFontTables& tables, const std::string& name) {
  if (tables.gs_fonts != nullptr) {
    for (const auto& entry : *tables.gs_fonts) {
      if (entry.second.font_key == name) return entry.second.font_number;
    }
  }
  for (const RedactFontTables* at = &tables; at != nullptr; at = at->enclosing) {
    NameRefMap refs;
    if (at->owner != nullptr) {
      if (at->owner->nested) refs = parse_name_ref_map(resources_font_text(*work_.doc, at->owner->nested->resources));
    } else if (at->page_index >= 0) {
      refs = work_.doc->get_page_font_refs(at->page_index);
    }
    const auto found = refs.find(name);
    if (found != refs.end()) return found->second;
  }
  return 0;
}

void StreamRewriter::end_clip_text() {
  ClipText clip = std::move(clip_);
  clip_ = ClipText{};
  if (!clip.open || !clip.lost_glyph) return;
  if (clip.too_many) {
    work_.failure = RedactFailure::kClipTooLarge;
    return;
  }
  if (work_.doc == nullptr) {
    work_.failure = RedactFailure::kClipOutlines;
    return;
  }
  std::vector<int> font_numbers;
  for (const ClipFont& font : clip.fonts) font_numbers.push_back(font_object_number(*font.tables, font.name));
  ClipOutlines outlines;
  if (!read_clip_outlines(*work_.doc, clip.glyphs, font_numbers, outlines)) {
    work_.failure = RedactFailure::kClipOutlines;
    return;
  }
  // The path is written in the user space in force at ET.
  const RedactMatrix& m = ctm_;
  const double det = static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2];
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
    work_.failure = RedactFailure::kClipOutlines;
    return;
  }
  const RedactMatrix inverse{static_cast<float>(m[3] / det), static_cast<float>(-m[1] / det),
                             static_cast<float>(-m[2] / det), static_cast<float>(m[0] / det),
                             static_cast<float>((m[2] * m[5] - m[3] * m[4]) / det),
                             static_cast<float>((m[1] * m[4] - m[0] * m[5]) / det)};
  ClipPath path;
  const RedactFailure failed = clip_path(clip.glyphs, outlines, rects_, path);
  if (failed != RedactFailure::kNone) {
    work_.failure = failed;
    return;
  }
  transform_path(path, inverse);
  for (OutputEdit& e : clip.edits) edits_.push_back(std::move(e));
  write_path(out_, path);
  // Nothing of the clip left: a path without area clips everything away,
  // where no path at all would clip nothing.
  if (path.ops.empty()) write_content_line(out_, " 0 0 0 0 re");
  // Readers that take a clip as its path's box (this engine's extraction
  // does) took none from the text object: contours without area at the
  // corners of the page, grown by a point, keep the path's box from
  // clipping anything for them, and clip nothing for a renderer.
  if (work_.has_page_box) write_page_corners(inverse);
  write_content_line(out_, "W n");
  // The text objects after this one clip again as they did.
  if (text_.render_mode >= 4) out_ += mode_text(text_.render_mode);
}

void StreamRewriter::write_page_corners(const RedactMatrix& to_user) {
  const RedactRect& box = work_.page_box;
  const float corners[4][2] = {{box[0] - 1.f, box[1] - 1.f},
                                {box[2] + 1.f, box[1] - 1.f},
                                {box[2] + 1.f, box[3] + 1.f},
                                {box[0] - 1.f, box[3] + 1.f}};
  for (const auto& c : corners) {
    const double x = static_cast<double>(to_user[0]) * c[0] + static_cast<double>(to_user[2]) * c[1] + to_user[4];
    const double y = static_cast<double>(to_user[1]) * c[0] + static_cast<double>(to_user[3]) * c[1] + to_user[5];
    write_content_number(out_, x);
    write_content_number(out_, y);
    write_content_operator(out_, "m");
    write_content_number(out_, x);
    write_content_number(out_, y);
    write_content_operator(out_, "l");
  }
}

}  // namespace ZelExtract
