#include "content/glyph_procedure_bounds.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/box_through_matrix.h"
#include "content/content_lexer.h"
#include "content/interpreter_state.h"
#include "content/operator_table.h"
#include "content/stroke_reach.h"
#include "fonts/font_dict.h"
#include "pdf/dict_text.h"
#include "pdf/resolved_values.h"

namespace ZelExtract {

namespace {

using Box = std::array<float, 4>;  // x0 y0 x1 y1

constexpr Box kUnitSquare{0.f, 0.f, 1.f, 1.f};

Box united(const Box& a, const Box& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

Box intersected(const Box& a, const Box& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

bool finite(const Box& b) {
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

// The graphics state the pass follows.
struct PaintState {
  ZelMatrix ctm = kIdentityMatrix;
  ZelStrokeStyle stroke;
  bool clipped = false;
  Box clip{};  // in the procedure's space
};

// Narrows the clip to `area` (in the procedure's space).
void clip_to(PaintState& state, const Box& area) {
  state.clip = state.clipped ? intersected(area, state.clip) : area;
  state.clipped = true;
}

// An XObject a name stands for, as the pass draws it.
struct DrawnXObject {
  enum class Kind { kNothing, kImage, kForm } kind = Kind::kNothing;
  int number = 0;
  ZelMatrix matrix = kIdentityMatrix;
  bool has_bbox = false;
  Box bbox{};                 // corners in order
  std::string resources;      // its own; empty: those it is drawn with
  std::shared_ptr<const Bytes> content;
};

// What one resources dictionary's names stand for, each looked up once.
struct ResourceNames {
  std::unordered_map<std::string, ParsedDict> categories;  // "/XObject", "/ExtGState"
  std::unordered_map<std::string, DrawnXObject> xobjects;
  std::unordered_map<std::string, std::string> graphics_states;  // the state's dictionary text
};

}  // namespace

// By the address of the resources text: the font's, which outlives its
// procedures' passes, and each form's own, kept in its DrawnXObject.
struct ZelProcedureLookups {
  std::unordered_map<const char*, ResourceNames> by_resources;
};

namespace {

// One stream being read: the procedure or a form it draws.
struct Stream {
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
  std::string_view resources;
  int depth = 0;
};

struct Pass {
  ZelPdfDocument& doc;
  ZelPaintBudget& budget;
  ZelPaintedBounds& result;
  std::vector<int> forms_drawing;  // object numbers of the forms being read, outermost first
};

// What one stream's reading keeps while it runs.
struct Reading {
  Reading(Pass& p, const Stream& s, const PaintState& start) : pass(p), stream(s), state(start) {}

  Pass& pass;
  const Stream& stream;
  PaintState state;
  std::vector<PaintState> saved;
  size_t saved_overflow = 0;  // "q"s past the saved states kept, each undone by a "Q" that restores nothing
  bool has_path = false;
  Box path{};  // the current path's points, in the space it was built in
  bool clip_pending = false;
  ZelOperandStack operands;
  bool first_operator = true;
};

void note_paint(Reading& r, const Box& in_procedure) {
  Box box = in_procedure;
  if (r.state.clipped) {
    box = intersected(box, r.state.clip);
    if (box[0] > box[2] || box[1] > box[3]) return;  // clipped away
  }
  if (!finite(box)) {
    r.pass.result.unmeasured = true;
    return;
  }
  ZelPaintedBounds& result = r.pass.result;
  result.box = result.painted ? united(result.box, box) : box;
  result.painted = true;
}

void add_point(Reading& r, float x, float y) {
  r.path = r.has_path ? Box{std::min(r.path[0], x), std::min(r.path[1], y), std::max(r.path[2], x),
                            std::max(r.path[3], y)}
                      : Box{x, y, x, y};
  r.has_path = true;
}

// Adds the last `pairs` pairs of numbers as points of the path.
void add_points(Reading& r, size_t pairs) {
  float v[6];
  if (!last_numbers(r.operands, pairs * 2, v)) return;
  for (size_t i = 0; i < pairs; ++i) add_point(r, v[2 * i], v[2 * i + 1]);
}

// A painting operator: the path filled and/or stroked (a stroke reaches
// past the path as content/stroke_reach.h says, in the space the path was
// built in), then made the clip where "W" or "W*" asked.
void paint_path(Reading& r, bool fill, bool stroke) {
  if (r.has_path && (fill || stroke)) {
    Box box = r.path;
    if (stroke) {
      const float reach = stroke_reach(r.state.stroke);
      box = {box[0] - reach, box[1] - reach, box[2] + reach, box[3] + reach};
    }
    note_paint(r, box_through_matrix(box, r.state.ctm));
  }
  if (r.clip_pending && r.has_path) clip_to(r.state, box_through_matrix(r.path, r.state.ctm));
  r.clip_pending = false;
  r.has_path = false;
}

// What the names of the stream's resources stand for, kept for the font.
ResourceNames& resource_names(Reading& r) {
  std::shared_ptr<ZelProcedureLookups>& lookups = r.pass.budget.lookups;
  if (!lookups) lookups = std::make_shared<ZelProcedureLookups>();
  return lookups->by_resources[r.stream.resources.data()];
}

// The value text of `name` in the resources' dictionary `category`, that
// dictionary read once.
const std::string* named_value(Reading& r, ResourceNames& names, const std::string& category,
                               const std::string& name) {
  auto parsed = names.categories.find(category);
  if (parsed == names.categories.end()) {
    parsed = names.categories.emplace(category, parse_dict_entries(own_dict_value(r.pass.doc, r.stream.resources,
                                                                                  category))).first;
  }
  const auto found = parsed->second.find(name);
  return found == parsed->second.end() ? nullptr : &found->second;
}

// The XObject `name` stands for, looked up once.
const DrawnXObject& named_xobject(Reading& r, const std::string& name) {
  ResourceNames& names = resource_names(r);
  const auto known = names.xobjects.find(name);
  if (known != names.xobjects.end()) return known->second;
  DrawnXObject drawn;
  int number = 0;
  const std::string* value = named_value(r, names, "/XObject", name);
  if (value != nullptr && parse_ref(*value, number) && number >= 1) {
    const ZelIndirectObject object = r.pass.doc.get_object(number);
    const std::string subtype = get_name_value(object.dict_text, "/Subtype");
    drawn.number = number;
    if (subtype == "Image") {
      drawn.kind = DrawnXObject::Kind::kImage;
    } else if (subtype == "Form") {
      drawn.kind = DrawnXObject::Kind::kForm;
      std::string text;
      if (own_array_value(r.pass.doc, object.dict_text, "/Matrix", text)) parse_matrix6(text, drawn.matrix);
      text.clear();
      Box bbox{};
      if (own_array_value(r.pass.doc, object.dict_text, "/BBox", text) && parse_rect4(text, bbox)) {
        drawn.has_bbox = true;
        drawn.bbox = {std::min(bbox[0], bbox[2]), std::min(bbox[1], bbox[3]), std::max(bbox[0], bbox[2]),
                      std::max(bbox[1], bbox[3])};
      }
      drawn.resources = own_dict_value(r.pass.doc, object.dict_text, "/Resources");
      drawn.content = shared_object_stream_bytes(r.pass.doc, number);
    }
  }
  return names.xobjects.emplace(name, std::move(drawn)).first->second;
}

void read_stream(Pass& pass, const Stream& stream, const PaintState& start);

// "Do": an image paints the unit square; a form paints what its content
// paints, under its matrix and within its box. A form drawn inside itself
// draws nothing more, as renderers stop there.
void draw_xobject(Reading& r) {
  if (r.operands.empty() || r.operands.back().kind != kTokenName) return;
  // Past the budget nothing more is read, not even the object drawn.
  if (r.pass.budget.bytes_left == 0) {
    r.pass.result.unmeasured = true;
    return;
  }
  const DrawnXObject& drawn = named_xobject(r, r.operands.back().text);
  if (drawn.kind == DrawnXObject::Kind::kImage) {
    note_paint(r, box_through_matrix(kUnitSquare, r.state.ctm));
    return;
  }
  if (drawn.kind != DrawnXObject::Kind::kForm || !drawn.content) return;
  const std::vector<int>& drawing = r.pass.forms_drawing;
  if (std::find(drawing.begin(), drawing.end(), drawn.number) != drawing.end()) return;
  if (r.stream.depth + 1 > kMaxGlyphProcedureFormDepth) {
    r.pass.result.unmeasured = true;
    return;
  }
  if (r.pass.budget.bytes_left < kGlyphProcedureFormDrawBytes) {
    r.pass.result.unmeasured = true;
    r.pass.budget.bytes_left = 0;
    return;
  }
  r.pass.budget.bytes_left -= kGlyphProcedureFormDrawBytes;
  PaintState inside = r.state;
  inside.ctm = multiply_matrix(drawn.matrix, r.state.ctm);
  if (drawn.has_bbox) clip_to(inside, box_through_matrix(drawn.bbox, inside.ctm));
  Stream form{drawn.content->data(), drawn.content->data() + drawn.content->size(),
              drawn.resources.empty() ? r.stream.resources : std::string_view(drawn.resources), r.stream.depth + 1};
  r.pass.forms_drawing.push_back(drawn.number);
  read_stream(r.pass, form, inside);
  r.pass.forms_drawing.pop_back();
}

// "gs": the line width, cap, join and miter limit the graphics state sets.
void set_graphics_state(Reading& r) {
  if (r.operands.empty() || r.operands.back().kind != kTokenName) return;
  ResourceNames& names = resource_names(r);
  const std::string& name = r.operands.back().text;
  auto known = names.graphics_states.find(name);
  if (known == names.graphics_states.end()) {
    const std::string* value = named_value(r, names, "/ExtGState", name);
    known = names.graphics_states.emplace(name, value != nullptr ? value_dictionary(r.pass.doc, *value) : "").first;
  }
  const std::string& state = known->second;
  if (state.empty()) return;
  set_graphics_state_stroke(r.state.stroke, state);
}

using Handler = void (*)(Reading&);

void op_save(Reading& r) {
  if (r.saved.size() < kMaxSavedGraphicsStates) {
    r.saved.push_back(r.state);
  } else {
    ++r.saved_overflow;
  }
}
void op_restore(Reading& r) {
  if (r.saved_overflow > 0) {
    --r.saved_overflow;
  } else if (!r.saved.empty()) {
    r.state = r.saved.back();
    r.saved.pop_back();
  }
}
void op_concat(Reading& r) {
  float v[6];
  if (last_numbers(r.operands, 6, v)) r.state.ctm = multiply_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, r.state.ctm);
}
void op_line_width(Reading& r) {
  float v[1];
  if (last_numbers(r.operands, 1, v)) r.state.stroke.line_width = v[0];
}
void op_miter_limit(Reading& r) {
  float v[1];
  if (last_numbers(r.operands, 1, v)) r.state.stroke.miter_limit = v[0];
}
void op_line_join(Reading& r) {
  float v[1];
  if (last_numbers(r.operands, 1, v)) set_line_join(r.state.stroke, v[0]);
}
void op_line_cap(Reading& r) {
  float v[1];
  if (last_numbers(r.operands, 1, v)) set_line_cap(r.state.stroke, v[0]);
}
void op_move_or_line(Reading& r) { add_points(r, 1); }
void op_curve(Reading& r) { add_points(r, 3); }
void op_short_curve(Reading& r) { add_points(r, 2); }
void op_rectangle(Reading& r) {
  float v[4];
  if (!last_numbers(r.operands, 4, v)) return;
  add_point(r, v[0], v[1]);
  add_point(r, v[0] + v[2], v[1] + v[3]);
}
void op_fill(Reading& r) { paint_path(r, true, false); }
void op_stroke(Reading& r) { paint_path(r, false, true); }
void op_fill_stroke(Reading& r) { paint_path(r, true, true); }
void op_end_path(Reading& r) { paint_path(r, false, false); }
void op_clip(Reading& r) { r.clip_pending = true; }
// A shading fills the clip; without one it fills what the pass cannot bound.
void op_shading(Reading& r) {
  if (r.state.clipped) {
    note_paint(r, r.state.clip);
  } else {
    r.pass.result.unmeasured = true;
  }
}
void op_inline_image(Reading& r) { note_paint(r, box_through_matrix(kUnitSquare, r.state.ctm)); }
// Text inside a glyph: painted by other fonts' glyphs, which are not measured.
void op_show_text(Reading& r) { r.pass.result.unmeasured = true; }
void op_draw(Reading& r) { draw_xobject(r); }
void op_gstate(Reading& r) { set_graphics_state(r); }
// "d1" as the procedure's first operator states the glyph's box.
void op_glyph_box(Reading& r) {
  float v[4];
  if (!r.first_operator || r.stream.depth != 0 || !last_numbers(r.operands, 4, v)) return;
  r.pass.result.states_box = true;
  r.pass.result.stated = {v[0], v[1], v[2], v[3]};
}

constexpr ContentOperator<Handler> kOperatorList[] = {
    {"q", op_save},           {"Q", op_restore},         {"cm", op_concat},       {"w", op_line_width},
    {"m", op_move_or_line},   {"l", op_move_or_line},    {"c", op_curve},         {"v", op_short_curve},
    {"y", op_short_curve},    {"re", op_rectangle},      {"f", op_fill},          {"F", op_fill},
    {"f*", op_fill},          {"S", op_stroke},          {"s", op_stroke},        {"B", op_fill_stroke},
    {"B*", op_fill_stroke},   {"b", op_fill_stroke},     {"b*", op_fill_stroke},  {"n", op_end_path},
    {"W", op_clip},           {"W*", op_clip},           {"sh", op_shading},      {"Tj", op_show_text},
    {"TJ", op_show_text},     {"'", op_show_text},       {"\"", op_show_text},    {"Do", op_draw},
    {"gs", op_gstate},        {"d1", op_glyph_box},      {"M", op_miter_limit},   {"j", op_line_join},
    {"J", op_line_cap},
};
constexpr ContentOperatorTable kOperators(kOperatorList);
static_assert(kOperators.keys_are_distinct(), "every operator has its own key");

void read_stream(Pass& pass, const Stream& stream, const PaintState& start) {
  const size_t size = static_cast<size_t>(stream.end - stream.begin);
  if (size > pass.budget.bytes_left) {
    pass.result.unmeasured = true;
    pass.budget.bytes_left = 0;
    return;
  }
  pass.budget.bytes_left -= size;
  Reading r(pass, stream, start);
  const uint8_t* begin = stream.begin;
  const uint8_t* end = begin + std::min<size_t>(size, static_cast<size_t>(INT_MAX));
  int pos = 0;
  read_content_operators(begin, end, pos, r.operands, [&](const std::string& op) {
    if (op == "BI") {
      skip_inline_image(begin, end, pos);
      op_inline_image(r);
    } else if (const Handler handler = kOperators.find(op, nullptr)) {
      handler(r);
    }
    r.first_operator = false;
  });
}

}  // namespace

ZelPaintedBounds glyph_procedure_bounds(ZelPdfDocument& doc, const uint8_t* procedure, size_t size,
                                        std::string_view resources, ZelPaintBudget& budget) {
  ZelPaintedBounds result;
  if (procedure == nullptr || size == 0) return result;
  Pass pass{doc, budget, result, {}};
  read_stream(pass, Stream{procedure, procedure + size, resources, 0}, PaintState{});
  return result;
}

}  // namespace ZelExtract
