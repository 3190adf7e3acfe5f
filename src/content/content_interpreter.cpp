// The content interpreter: its loop, and the operators that matter for text
// as a table from operator to handler, one small handler per family.
#include "content/content_interpreter.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "content/color_convert.h"
#include "content/form_xobject.h"
#include "content/marked_content.h"
#include "content/operator_table.h"
#include "content/text_showing.h"
#include "fonts/font_dict.h"

namespace ZelExtract {

namespace {

// What the runs of one page share: the form invocations and bytes of form
// content left to it, and the saved-state stack of each form depth, kept
// from run to run. Runs at one depth never overlap, and a form drawn
// thousands of times, each run saving hundreds of states, then fills the
// same storage again instead of growing a new stack every time.
struct ZelPageRuns {
  int remaining = kMaxFormInvocationsPerPage;
  size_t content_bytes_remaining = kMaxFormContentBytesPerPage;
  std::array<std::vector<ZelGraphicsState>, kMaxInterpreterDepth + 1> saved_states;
};

// Lends a run the saved-state storage of its depth for as long as it lasts.
class ZelBorrowedSavedStates {
 public:
  ZelBorrowedSavedStates(std::vector<ZelGraphicsState>& stack, std::vector<ZelGraphicsState>& storage)
      : stack_(stack), storage_(storage) {
    stack_.swap(storage_);
    stack_.clear();
  }
  ~ZelBorrowedSavedStates() {
    stack_.clear();
    stack_.swap(storage_);
  }
  ZelBorrowedSavedStates(const ZelBorrowedSavedStates&) = delete;
  ZelBorrowedSavedStates& operator=(const ZelBorrowedSavedStates&) = delete;

 private:
  std::vector<ZelGraphicsState>& stack_;
  std::vector<ZelGraphicsState>& storage_;
};

// Where a run finds the forms that "Do" draws: the page's map, or, for a
// form's own run, the forms nested in that form.
struct ZelFormsSource {
  ZelFormXObjectMapPtr forms;
  const ZelFormXObject* owner = nullptr;

  // `name`: the resource name's value (#-escapes decoded), as the maps
  // hold it.
  const ZelFormXObject* find(const std::string& name) const {
    if (owner != nullptr) return form_nested_xobject(*owner, name);
    if (!forms) return nullptr;
    const auto it = forms->find(name);
    return it == forms->end() ? nullptr : &it->second;
  }
};

void interpret_content(const uint8_t* content, size_t size, ZelTextPage& page,
                       const ZelFontTables& fonts, const ZelColorSpaceMap& color_spaces,
                       const ZelFormsSource& forms, const ZelInterpretOptions& options,
                       ZelPageRuns& runs);

std::array<float, 2> apply_ctm(const ZelMatrix& m, float x, float y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The last operand, when it is of `kind`; null otherwise.
const ZelContentToken* last_operand(const ZelOperandStack& operands, int kind) {
  if (operands.empty() || operands.back().kind != kind) return nullptr;
  return &operands.back();
}

int clamp_render_mode(float value) {
  if (!(value > 0.f)) return 0;  // NaN included
  if (value >= 7.f) return 7;
  return static_cast<int>(std::round(value));
}

int clamp_render_mode(int value) { return std::clamp(value, 0, 7); }

bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// What "Tf" makes current for one font resource name: the font's tables and
// values, its writing mode and the name its characters carry.
ZelSelectedFont resolve_font(ZelInterpreterState& state, const std::string& name) {
  const ZelFontTables& tables = state.fonts;
  ZelSelectedFont selected;
  ZelCurrentFont& font = selected.font;
  // Tables are keyed by a resource name's value (#-escapes decoded), as
  // renderers look names up; that value also stands in for a font without
  // a base name.
  const std::string shown_name = decode_pdf_name(name);
  const std::string& key = shown_name;

  if (contains_any(ascii_lower(normalize_base_font_name(shown_name)), {"bold", "black", "heavy", "demi"})) {
    font.bold = 1;
  }
  if (tables.font_matrices != nullptr) {
    const auto it = tables.font_matrices->find(key);
    if (it != tables.font_matrices->end()) font.italic = std::fabs(it->second[2]) > 0.0001f ? 1 : 0;
  }
  if (tables.code_bytes != nullptr) {
    const auto it = tables.code_bytes->find(key);
    if (it != tables.code_bytes->end() && it->second >= 1) font.code_bytes = it->second;
  }
  if (tables.codespaces != nullptr) {
    const auto it = tables.codespaces->find(key);
    if (it != tables.codespaces->end() && it->second && !it->second->empty()) {
      font.codespaces = it->second.get();
      for (const ZelCodeSpaceRange& range : *it->second) {
        font.code_bytes = std::max(font.code_bytes, range.byte_count);
      }
    }
  }
  if (tables.tounicode != nullptr) {
    const auto it = tables.tounicode->find(key);
    if (it != tables.tounicode->end()) font.tounicode = it->second.get();
  }
  const std::string* base_name = nullptr;
  if (tables.vertical_metrics != nullptr) {
    const auto it = tables.vertical_metrics->find(key);
    if (it != tables.vertical_metrics->end()) {
      const ZelFontVerticalMetrics& m = it->second;
      font.ascent = m.ascent;
      font.descent = m.descent;
      font.bold = m.bold ? 1 : 0;
      font.italic = m.italic ? 1 : 0;
      font.serif = m.serif ? 1 : 0;
      font.mono = m.mono ? 1 : 0;
      selected.wmode = m.wmode;
      if (!m.base_font.empty()) base_name = &m.base_font;
    }
  }
  if (tables.widths != nullptr) {
    const auto it = tables.widths->find(key);
    if (it != tables.widths->end() && it->second) {
      const ZelGlyphWidths& widths = *it->second;
      font.widths = &widths;
      const auto fallback = widths.stated.find(kDefaultWidthKey);
      if (fallback != widths.stated.end()) font.default_width = fallback->second;
      const auto italic = widths.stated.find(kItalicMarkKey);
      if (italic != widths.stated.end() && italic->second > 0.f) font.italic = 1;
    }
  }
  if (tables.w2 != nullptr) {
    const auto it = tables.w2->find(key);
    if (it != tables.w2->end()) font.w2 = it->second.get();
  }
  selected.font_name = intern_font_name(*state.page, base_name != nullptr ? *base_name : shown_name);
  return selected;
}

// "Tf": the font's tables and values become current. The tables do not
// change during a run, so each name is resolved once per run.
void select_font(ZelInterpreterState& state, const std::string& name, float size) {
  auto found = state.selected_fonts.find(name);
  if (found == state.selected_fonts.end()) found = state.selected_fonts.emplace(name, resolve_font(state, name)).first;
  const ZelSelectedFont& selected = found->second;
  ZelGraphicsState& gs = state.gs;
  gs.text.font_name = selected.font_name;
  gs.text.font_size = size;
  gs.text.wmode = selected.wmode;
  gs.font = selected.font;
}

// The end of a path: a pending clip takes the path box.
void end_path(ZelInterpreterState& state) {
  ZelPathState& path = state.path;
  ZelGraphicsState& gs = state.gs;
  if (path.clip_pending && path.box_valid) {
    if (gs.clip_valid) {
      gs.clip[0] = std::max(gs.clip[0], path.box[0]);
      gs.clip[1] = std::max(gs.clip[1], path.box[1]);
      gs.clip[2] = std::min(gs.clip[2], path.box[2]);
      gs.clip[3] = std::min(gs.clip[3], path.box[3]);
    } else {
      gs.clip = path.box;
      gs.clip_valid = 1;
    }
  }
  path = ZelPathState{};
}

// The text state a form starts with, as renderers start it: the font,
// size, character and word spacing in force at its "Do"; a fresh text
// matrix, and the horizontal scaling, leading and rise of a text state of
// its own.
ZelTextState form_text_state(const ZelTextState& at_do) {
  ZelTextState text = at_do;
  const ZelTextState fresh;
  text.tm = fresh.tm;
  text.tlm = fresh.tlm;
  text.spacing_before_next = 0.f;
  text.horizontal_scaling = fresh.horizontal_scaling;
  text.leading = fresh.leading;
  text.rise = fresh.rise;
  return text;
}

void draw_form(ZelInterpreterState& state, const ZelFormsSource& forms, const std::string& name,
               const ZelInterpretOptions& options, ZelPageRuns& runs) {
  if (options.depth + 1 > kMaxInterpreterDepth || runs.remaining <= 0) return;
  const ZelFormXObject* found = forms.find(decode_pdf_name(name));
  if (found == nullptr || !found->tables) return;
  const ZelFormXObject& form = *found;
  if (!form.content || form.content->empty()) return;
  if (form.content->size() > runs.content_bytes_remaining) return;
  --runs.remaining;
  runs.content_bytes_remaining -= form.content->size();

  const ZelGraphicsState& gs = state.gs;
  ZelInterpretOptions inner;
  inner.ctm = multiply_matrix(form.matrix, gs.ctm);
  inner.depth = options.depth + 1;
  inner.initial_clip = options.initial_clip;
  if (gs.clip_valid) inner.clip_to_intersect = gs.clip;
  inner.fill_color = gs.fill_color;
  inner.stroke_color = gs.stroke_color;
  inner.fill_space = gs.fill_space;
  inner.stroke_space = gs.stroke_space;
  inner.render_mode = gs.render_mode;
  inner.text = form_text_state(gs.text);
  inner.font = gs.font;

  const ZelFormTables& form_tables = *form.tables;
  const ZelFontTables tables = font_tables_view(form_tables);

  ZelFormsSource nested;
  nested.owner = &form;
  interpret_content(form.content->data(), form.content->size(), *state.page, tables,
                    form_tables.color_spaces, nested, inner, runs);
}

// What an operator's handler works on: the run's state and operands, the
// operator's name (for handlers shared by a family), the content position
// (for "BI"), and the forms, options and what the page's runs share (for "Do").
struct ZelOperatorCall {
  ZelInterpreterState& state;
  const uint8_t* begin;
  const uint8_t* end;
  int& pos;
  const ZelFormsSource& forms;
  const ZelInterpretOptions& options;
  ZelPageRuns& runs;
  std::string_view op;
};

using ZelOperatorHandler = void (*)(ZelOperatorCall&);

// ---- Graphics state: q Q cm ----

void op_save(ZelOperatorCall& call) {
  ZelInterpreterState& state = call.state;
  if (state.stack.size() < kMaxSavedGraphicsStates) state.stack.push_back(state.gs);
  else ++state.unsaved_saves;
}

void op_restore(ZelOperatorCall& call) {
  ZelInterpreterState& state = call.state;
  if (state.unsaved_saves > 0) {
    --state.unsaved_saves;
  } else if (!state.stack.empty()) {
    state.gs = std::move(state.stack.back());
    state.stack.pop_back();
  }
}

void op_concat_matrix(ZelOperatorCall& call) {
  float v[6];
  ZelGraphicsState& gs = call.state.gs;
  if (last_numbers(call.state.operands, 6, v)) gs.ctm = multiply_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, gs.ctm);
}

// ---- Path construction: m l c v y h re; each point widens the path box ----

// "m" and "l": one point; "m" also starts a subpath.
template <bool StartsSubpath>
void op_path_point(ZelOperatorCall& call) {
  float v[2];
  if (!last_numbers(call.state.operands, 2, v)) return;
  ZelPathState& path = call.state.path;
  const auto p = apply_ctm(call.state.gs.ctm, v[0], v[1]);
  if (StartsSubpath) path.subpath_start = p;
  union_bbox(path, p[0], p[1]);
  path.point = p;
  path.point_valid = true;
}

// "c" (three points) and "v", "y" (two): control points widen the box too.
template <size_t Points>
void op_path_curve(ZelOperatorCall& call) {
  float v[2 * Points];
  if (!last_numbers(call.state.operands, 2 * Points, v)) return;
  ZelPathState& path = call.state.path;
  for (size_t i = 0; i < 2 * Points; i += 2) {
    const auto p = apply_ctm(call.state.gs.ctm, v[i], v[i + 1]);
    union_bbox(path, p[0], p[1]);
    path.point = p;
  }
  path.point_valid = true;
}

void op_close_subpath(ZelOperatorCall& call) {
  ZelPathState& path = call.state.path;
  if (!path.point_valid) return;
  union_bbox(path, path.subpath_start[0], path.subpath_start[1]);
  path.point = path.subpath_start;
}

void op_rectangle(ZelOperatorCall& call) {
  float v[4];
  if (!last_numbers(call.state.operands, 4, v)) return;
  const ZelMatrix& ctm = call.state.gs.ctm;
  ZelPathState& path = call.state.path;
  const float x = v[0], y = v[1], w = v[2], h = v[3];
  const auto p0 = apply_ctm(ctm, x, y);
  const auto p1 = apply_ctm(ctm, x + w, y);
  const auto p2 = apply_ctm(ctm, x + w, y + h);
  const auto p3 = apply_ctm(ctm, x, y + h);
  for (const auto& p : {p0, p1, p2, p3}) union_bbox(path, p[0], p[1]);
  path.point = p0;
  path.subpath_start = p0;
  path.point_valid = true;
}

// ---- Clipping and path painting: W W* and S s f F f* B B* b b* n ----

void op_clip(ZelOperatorCall& call) { call.state.path.clip_pending = true; }

void op_paint_path(ZelOperatorCall& call) { end_path(call.state); }

// ---- XObjects, inline images, marked content: Do BI BDC BMC DP MP EMC ----

void op_draw_xobject(ZelOperatorCall& call) {
  if (const ZelContentToken* name = last_operand(call.state.operands, kTokenName)) {
    draw_form(call.state, call.forms, name->text, call.options, call.runs);
  }
}

// The image's data length may depend on a colour space of the resources.
void op_inline_image(ZelOperatorCall& call) {
  skip_inline_image(call.begin, call.end, call.pos, call.state.color_spaces);
}

void op_marked_content(ZelOperatorCall& call) { handle_marked_content(call.state, call.op); }

// ---- Text objects: BT ET ----

void op_begin_text(ZelOperatorCall& call) {
  ZelGraphicsState& gs = call.state.gs;
  gs.text.tm = kIdentityMatrix;
  gs.text.tlm = kIdentityMatrix;
  gs.text.spacing_before_next = 0.f;
  call.state.in_text = true;
  gs.direction = 0;
}

void op_end_text(ZelOperatorCall& call) { call.state.in_text = false; }

// ---- Text state: Tf Tc Tw Tz TL Ts Tr ----

void op_select_font(ZelOperatorCall& call) {
  const ZelOperandStack& operands = call.state.operands;
  if (operands.size() >= 2 && operands[operands.size() - 2].kind == kTokenName &&
      operands.back().kind == kTokenNumber) {
    select_font(call.state, operands[operands.size() - 2].text, static_cast<float>(operands.back().number));
  }
}

// "gs" with an ExtGState that has a /Font entry selects that font and size.
void op_graphics_state(ZelOperatorCall& call) {
  const ZelInterpreterState& state = call.state;
  const GStateFontTable* gs_fonts = state.fonts.gs_fonts;
  const ZelContentToken* name = last_operand(state.operands, kTokenName);
  if (gs_fonts == nullptr || name == nullptr) return;
  const auto found = gs_fonts->find(decode_pdf_name(name->text));
  if (found != gs_fonts->end()) select_font(call.state, found->second.font_key, found->second.size);
}

// Tc, Tw, Tz, TL and Ts: the last operand, a number, is stored.
template <float ZelTextState::*Field>
void op_text_number(ZelOperatorCall& call) {
  float v[1];
  if (last_numbers(call.state.operands, 1, v)) call.state.gs.text.*Field = v[0];
}

void op_render_mode(ZelOperatorCall& call) {
  float v[1];
  if (last_numbers(call.state.operands, 1, v)) call.state.gs.render_mode = clamp_render_mode(v[0]);
}

// ---- Text positioning: Td TD Tm T* ----

void op_move_text(ZelOperatorCall& call) {
  float v[2];
  if (last_numbers(call.state.operands, 2, v)) translate_text_line(call.state.gs.text, v[0], v[1]);
}

void op_move_text_set_leading(ZelOperatorCall& call) {
  float v[2];
  if (!last_numbers(call.state.operands, 2, v)) return;
  ZelTextState& text = call.state.gs.text;
  text.leading = -v[1];
  translate_text_line(text, v[0], v[1]);
}

void op_text_matrix(ZelOperatorCall& call) {
  float v[6];
  if (!last_numbers(call.state.operands, 6, v)) return;
  ZelTextState& text = call.state.gs.text;
  text.tm = {v[0], v[1], v[2], v[3], v[4], v[5]};
  text.tlm = text.tm;
  text.spacing_before_next = 0.f;
}

void op_next_line(ZelOperatorCall& call) {
  ZelTextState& text = call.state.gs.text;
  translate_text_line(text, 0.f, -text.leading);
}

// ---- Text showing: Tj TJ ' " ----

// Text shown outside BT/ET is shown too, at the text matrix in force (the
// one the last text object left, the identity before any), as renderers
// and other text extractors show it.
void show_if_string(ZelInterpreterState& state) {
  if (const ZelContentToken* s = last_operand(state.operands, kTokenString)) {
    begin_text_operator(state, nullptr);
    show_text_string(state, s->bytes);
  }
}

void op_show_text(ZelOperatorCall& call) { show_if_string(call.state); }

// A number of a "TJ" array moves the text matrix back by thousandths of the
// font size (along the line in horizontal writing, down it in vertical).
void adjust_text_position(ZelTextState& text, double number) {
  float t = static_cast<float>(-number * static_cast<double>(text.font_size) * 0.001);
  if (text.wmode != 1) {
    t *= text.horizontal_scaling / 100.f;
    text.tm[4] += t * text.tm[0];
    text.tm[5] += t * text.tm[1];
  } else {
    text.tm[4] += t * text.tm[2];
    text.tm[5] += t * text.tm[3];
  }
}

void op_show_text_array(ZelOperatorCall& call) {
  ZelInterpreterState& state = call.state;
  const ZelContentToken* array = last_operand(state.operands, kTokenArray);
  if (array == nullptr) return;
  begin_text_operator(state, &array->items);
  for (const ZelContentToken& item : array->items) {
    if (item.kind == kTokenString) {
      show_text_string(state, item.bytes);
    } else if (item.kind == kTokenNumber) {
      adjust_text_position(state.gs.text, item.number);
    }
  }
}

void op_next_line_show_text(ZelOperatorCall& call) {
  op_next_line(call);
  show_if_string(call.state);
}

void op_spacing_next_line_show_text(ZelOperatorCall& call) {
  const ZelOperandStack& operands = call.state.operands;
  const size_t n = operands.size();
  if (n < 3 || operands[n - 3].kind != kTokenNumber || operands[n - 2].kind != kTokenNumber) return;
  ZelTextState& text = call.state.gs.text;
  text.word_spacing = static_cast<float>(operands[n - 3].number);
  text.char_spacing = static_cast<float>(operands[n - 2].number);
  op_next_line_show_text(call);
}

// ---- Colour: cs CS sc scn SC SCN g G rg RG k K ----

void set_fill_or_stroke(ZelInterpreterState& state, bool stroke, uint32_t color,
                        const ZelColorSpaceDef& space) {
  if (stroke) {
    state.gs.stroke_color = color;
    state.gs.stroke_space = space;
  } else {
    state.gs.fill_color = color;
    state.gs.fill_space = space;
  }
}

template <bool Stroke>
void op_color_space(ZelOperatorCall& call) {
  ZelInterpreterState& state = call.state;
  if (const ZelContentToken* name = last_operand(state.operands, kTokenName)) {
    ZelColorSpaceDef& space = Stroke ? state.gs.stroke_space : state.gs.fill_space;
    space = resolve_color_space_by_name(*state.color_spaces, name->text, space);
  }
}

template <bool Stroke>
void op_color(ZelOperatorCall& call) {
  ZelGraphicsState& gs = call.state.gs;
  if (Stroke) color_to_rgb(gs.stroke_space, call.state.operands, gs.stroke_color);
  else color_to_rgb(gs.fill_space, call.state.operands, gs.fill_color);
}

template <bool Stroke>
void op_gray(ZelOperatorCall& call) {
  float v[1];
  if (last_numbers(call.state.operands, 1, v)) {
    set_fill_or_stroke(call.state, Stroke, gray_to_rgb(v[0]), init_colorspace_def(kColorSpaceGray, 1));
  }
}

template <bool Stroke>
void op_rgb(ZelOperatorCall& call) {
  float v[3];
  if (!last_numbers(call.state.operands, 3, v)) return;
  const uint32_t rgb = (static_cast<uint32_t>(unit_to_byte(v[0])) << 16) |
                       (static_cast<uint32_t>(unit_to_byte(v[1])) << 8) |
                       static_cast<uint32_t>(unit_to_byte(v[2]));
  set_fill_or_stroke(call.state, Stroke, rgb, init_colorspace_def(kColorSpaceRGB, 3));
}

template <bool Stroke>
void op_cmyk(ZelOperatorCall& call) {
  float v[4];
  if (last_numbers(call.state.operands, 4, v)) {
    set_fill_or_stroke(call.state, Stroke, cmyk_to_rgb(v[0], v[1], v[2], v[3]),
                       init_colorspace_def(kColorSpaceCMYK, 4));
  }
}

// ---- The operator table ----

// Every operator that matters for text; all others are ignored.
constexpr ContentOperator<ZelOperatorHandler> kOperators[] = {
    {"q", op_save}, {"Q", op_restore}, {"cm", op_concat_matrix},
    {"m", op_path_point<true>}, {"l", op_path_point<false>},
    {"c", op_path_curve<3>}, {"v", op_path_curve<2>}, {"y", op_path_curve<2>},
    {"h", op_close_subpath}, {"re", op_rectangle},
    {"W", op_clip}, {"W*", op_clip},
    {"S", op_paint_path}, {"s", op_paint_path}, {"f", op_paint_path}, {"F", op_paint_path},
    {"f*", op_paint_path}, {"B", op_paint_path}, {"B*", op_paint_path}, {"b", op_paint_path},
    {"b*", op_paint_path}, {"n", op_paint_path},
    {"Do", op_draw_xobject}, {"BI", op_inline_image},
    {"BDC", op_marked_content}, {"BMC", op_marked_content}, {"DP", op_marked_content},
    {"MP", op_marked_content}, {"EMC", op_marked_content},
    {"BT", op_begin_text}, {"ET", op_end_text},
    {"Tf", op_select_font}, {"Tc", op_text_number<&ZelTextState::char_spacing>},
    {"Tw", op_text_number<&ZelTextState::word_spacing>},
    {"Tz", op_text_number<&ZelTextState::horizontal_scaling>},
    {"TL", op_text_number<&ZelTextState::leading>}, {"Ts", op_text_number<&ZelTextState::rise>},
    {"Tr", op_render_mode}, {"gs", op_graphics_state},
    {"Td", op_move_text}, {"TD", op_move_text_set_leading}, {"Tm", op_text_matrix}, {"T*", op_next_line},
    {"Tj", op_show_text}, {"TJ", op_show_text_array}, {"'", op_next_line_show_text},
    {"\"", op_spacing_next_line_show_text},
    {"cs", op_color_space<false>}, {"CS", op_color_space<true>},
    {"sc", op_color<false>}, {"scn", op_color<false>}, {"SC", op_color<true>}, {"SCN", op_color<true>},
    {"g", op_gray<false>}, {"G", op_gray<true>}, {"rg", op_rgb<false>}, {"RG", op_rgb<true>},
    {"k", op_cmyk<false>}, {"K", op_cmyk<true>},
};
constexpr ContentOperatorTable kOperatorTable(kOperators);
static_assert(kOperatorTable.keys_are_distinct(), "every operator has its own key");

// The handler of `op`, or null for an operator that does not matter for text.
ZelOperatorHandler find_operator(std::string_view op) { return kOperatorTable.find(op, nullptr); }

void interpret_content(const uint8_t* content, size_t size, ZelTextPage& page,
                       const ZelFontTables& fonts, const ZelColorSpaceMap& color_spaces,
                       const ZelFormsSource& forms, const ZelInterpretOptions& options,
                       ZelPageRuns& runs) {
  if (options.depth > kMaxInterpreterDepth) return;
  if (content == nullptr) return;

  ZelInterpreterState state;
  const ZelBorrowedSavedStates saved_states(state.stack, runs.saved_states[static_cast<size_t>(std::max(options.depth, 0))]);
  state.page = &page;
  state.fonts = fonts;
  state.color_spaces = &color_spaces;
  ZelGraphicsState& gs = state.gs;
  if (options.ctm) gs.ctm = *options.ctm;
  if (options.initial_clip) {
    gs.clip = *options.initial_clip;
    gs.clip_valid = 1;
  }
  if (options.clip_to_intersect) {
    const ZelRect& other = *options.clip_to_intersect;
    if (gs.clip_valid) {
      gs.clip[0] = std::max(gs.clip[0], other[0]);
      gs.clip[1] = std::max(gs.clip[1], other[1]);
      gs.clip[2] = std::min(gs.clip[2], other[2]);
      gs.clip[3] = std::min(gs.clip[3], other[3]);
    } else {
      gs.clip = other;
      gs.clip_valid = 1;
    }
  }
  gs.fill_space = init_colorspace_def(kColorSpaceGray, 1);
  gs.stroke_space = gs.fill_space;
  if (options.fill_color) gs.fill_color = *options.fill_color;
  if (options.stroke_color) gs.stroke_color = *options.stroke_color;
  if (options.fill_space) gs.fill_space = *options.fill_space;
  if (options.stroke_space) gs.stroke_space = *options.stroke_space;
  if (options.render_mode) gs.render_mode = clamp_render_mode(*options.render_mode);
  if (options.text) gs.text = *options.text;
  if (options.font) gs.font = *options.font;

  // Positions are ints in the lexer; a stream beyond that range is read up
  // to it.
  const int length = static_cast<int>(std::min<size_t>(size, static_cast<size_t>(INT_MAX)));
  const uint8_t* begin = content;
  const uint8_t* end = content + length;
  int pos = 0;
  ZelOperatorCall call{state, begin, end, pos, forms, options, runs, {}};
  read_content_operators(begin, end, pos, state.operands, [&call](const std::string& op) {
    if (const ZelOperatorHandler handler = find_operator(op)) {
      call.op = op;
      handler(call);
    }
  });
  close_marked_content(state);
}

}  // namespace

void translate_text_line(ZelTextState& text, float tx, float ty) {
  ZelMatrix& tlm = text.tlm;
  tlm[4] = tlm[0] * tx + tlm[2] * ty + tlm[4];
  tlm[5] = tlm[1] * tx + tlm[3] * ty + tlm[5];
  text.tm = tlm;
  text.spacing_before_next = 0.f;
}

void union_bbox(ZelPathState& path, float x, float y) {
  if (!path.box_valid) {
    path.box = {x, y, x, y};
    path.box_valid = true;
    return;
  }
  path.box[0] = std::min(path.box[0], x);
  path.box[1] = std::min(path.box[1], y);
  path.box[2] = std::max(path.box[2], x);
  path.box[3] = std::max(path.box[3], y);
}

void interpret_page_text(const uint8_t* content, size_t size, ZelTextPage& page,
                         const ZelFontTables& fonts, const ZelColorSpaceMap& color_spaces,
                         const ZelFormXObjectMapPtr& forms, const ZelInterpretOptions& options) {
  ZelPageRuns runs;
  ZelFormsSource source;
  source.forms = forms;
  interpret_content(content, size, page, fonts, color_spaces, source, options, runs);
}

}  // namespace ZelExtract
