// The content interpreter loop and its operators.
#include "content/content_interpreter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "content/color_convert.h"
#include "content/form_xobject.h"
#include "content/marked_content.h"
#include "content/text_showing.h"
#include "fonts/font_dict.h"

namespace ZelExtract {

namespace {

// Form invocations and bytes of form content left to one page.
struct ZelFormBudget {
  int remaining = kMaxFormInvocationsPerPage;
  size_t content_bytes_remaining = kMaxFormContentBytesPerPage;
};

// Where a run finds the forms that "Do" draws: the page's map, or, for a
// form's own run, the forms nested in that form.
struct ZelFormsSource {
  ZelFormXObjectMapPtr forms;
  const ZelFormXObject* owner = nullptr;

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
                       ZelFormBudget& budget);

std::array<float, 2> apply_ctm(const ZelMatrix& m, float x, float y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The last `n` operands, when there are that many and all are numbers.
bool last_numbers(const std::vector<ZelContentToken>& operands, size_t n, float* out) {
  if (operands.size() < n) return false;
  const size_t first = operands.size() - n;
  for (size_t i = 0; i < n; ++i) {
    if (operands[first + i].kind != kTokenNumber) return false;
  }
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(operands[first + i].number);
  return true;
}

const ZelContentToken* last_operand(const std::vector<ZelContentToken>& operands, int kind) {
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

// "Tf": the font's tables and values become current.
void select_font(ZelInterpreterState& state, const std::string& name, float size) {
  ZelGraphicsState& gs = state.gs;
  ZelTextState& text = gs.text;
  const ZelFontTables& tables = state.fonts;
  // The resource name stands in for a font without a base name; tables are
  // looked up by the name as written, the name shown is its decoded value.
  const std::string shown_name = decode_pdf_name(name);
  text.font_name = &*state.font_names.insert(shown_name).first;
  text.font_size = size;
  gs.font = ZelCurrentFont{};
  text.wmode = 0;
  ZelCurrentFont& font = gs.font;

  if (contains_any(ascii_lower(normalize_base_font_name(shown_name)), {"bold", "black", "heavy", "demi"})) {
    font.bold = 1;
  }
  if (tables.font_matrices != nullptr) {
    const auto it = tables.font_matrices->find(name);
    if (it != tables.font_matrices->end()) font.italic = std::fabs(it->second[2]) > 0.0001f ? 1 : 0;
  }
  if (tables.code_bytes != nullptr) {
    const auto it = tables.code_bytes->find(name);
    if (it != tables.code_bytes->end() && it->second >= 1) font.code_bytes = it->second;
  }
  if (tables.codespaces != nullptr) {
    const auto it = tables.codespaces->find(name);
    if (it != tables.codespaces->end() && it->second && !it->second->empty()) {
      font.codespaces = it->second.get();
      for (const ZelCodeSpaceRange& range : *it->second) {
        font.code_bytes = std::max(font.code_bytes, range.byte_count);
      }
    }
  }
  if (tables.tounicode != nullptr) {
    const auto it = tables.tounicode->find(name);
    if (it != tables.tounicode->end()) font.tounicode = it->second.get();
  }
  const std::string* base_name = nullptr;
  if (tables.vertical_metrics != nullptr) {
    const auto it = tables.vertical_metrics->find(name);
    if (it != tables.vertical_metrics->end()) {
      const ZelFontVerticalMetrics& m = it->second;
      font.ascent = m.ascent;
      font.descent = m.descent;
      font.bold = m.bold ? 1 : 0;
      font.italic = m.italic ? 1 : 0;
      font.serif = m.serif ? 1 : 0;
      font.mono = m.mono ? 1 : 0;
      text.wmode = m.wmode;
      if (!m.base_font.empty()) base_name = &m.base_font;
    }
  }
  if (tables.widths != nullptr) {
    const auto it = tables.widths->find(name);
    if (it != tables.widths->end() && it->second) {
      const GlyphWidthMap& widths = *it->second;
      font.widths = &widths;
      const auto fallback = widths.find(kDefaultWidthKey);
      if (fallback != widths.end()) font.default_width = fallback->second;
      const auto italic = widths.find(kItalicMarkKey);
      if (italic != widths.end() && italic->second > 0.f) font.italic = 1;
    }
  }
  if (tables.w2 != nullptr) {
    const auto it = tables.w2->find(name);
    if (it != tables.w2->end()) font.w2 = it->second.get();
  }
  if (base_name != nullptr) text.font_name = base_name;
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

void draw_form(ZelInterpreterState& state, const ZelFormsSource& forms, const std::string& name,
               const ZelInterpretOptions& options, ZelFormBudget& budget) {
  if (options.depth + 1 > kMaxInterpreterDepth || budget.remaining <= 0) return;
  const ZelFormXObject* found = forms.find(name);
  if (found == nullptr || !found->tables) return;
  const ZelFormXObject& form = *found;
  if (!form.content || form.content->empty()) return;
  if (form.content->size() > budget.content_bytes_remaining) return;
  --budget.remaining;
  budget.content_bytes_remaining -= form.content->size();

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

  const ZelFormTables& form_tables = *form.tables;
  const ZelFontTables tables = font_tables_view(form_tables);

  ZelFormsSource nested;
  nested.owner = &form;
  interpret_content(form.content->data(), form.content->size(), *state.page, tables,
                    form_tables.color_spaces, nested, inner, budget);
}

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

void show_if_string(ZelInterpreterState& state) {
  if (!state.in_text) return;
  if (const ZelContentToken* s = last_operand(state.operands, kTokenString)) {
    show_text_string(state, s->bytes);
  }
}

void run_operator(ZelInterpreterState& state, std::string_view op, const uint8_t* begin,
                  const uint8_t* end, int& pos, const ZelFormsSource& forms,
                  const ZelInterpretOptions& options, ZelFormBudget& budget) {
  ZelGraphicsState& gs = state.gs;
  ZelTextState& text = gs.text;
  ZelPathState& path = state.path;
  std::vector<ZelContentToken>& operands = state.operands;
  float v[6];

  if (op == "BI") {
    skip_inline_image(begin, end, pos);
  } else if (op == "BT") {
    text.tm = kIdentityMatrix;
    text.tlm = kIdentityMatrix;
    state.in_text = true;
    gs.direction = 0;
  } else if (op == "q") {
    if (state.stack.size() < kMaxSavedGraphicsStates) state.stack.push_back(gs);
    else ++state.unsaved_saves;
  } else if (op == "Q") {
    if (state.unsaved_saves > 0) {
      --state.unsaved_saves;
    } else if (!state.stack.empty()) {
      gs = std::move(state.stack.back());
      state.stack.pop_back();
    }
  } else if (op == "cm") {
    if (last_numbers(operands, 6, v)) gs.ctm = multiply_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, gs.ctm);
  } else if (op == "m" || op == "l") {
    if (last_numbers(operands, 2, v)) {
      const auto p = apply_ctm(gs.ctm, v[0], v[1]);
      if (op == "m") path.subpath_start = p;
      union_bbox(path, p[0], p[1]);
      path.point = p;
      path.point_valid = true;
    }
  } else if (op == "c") {
    if (last_numbers(operands, 6, v)) {
      for (int i = 0; i < 6; i += 2) {
        const auto p = apply_ctm(gs.ctm, v[i], v[i + 1]);
        union_bbox(path, p[0], p[1]);
        path.point = p;
      }
      path.point_valid = true;
    }
  } else if (op == "v" || op == "y") {
    if (last_numbers(operands, 4, v)) {
      for (int i = 0; i < 4; i += 2) {
        const auto p = apply_ctm(gs.ctm, v[i], v[i + 1]);
        union_bbox(path, p[0], p[1]);
        path.point = p;
      }
      path.point_valid = true;
    }
  } else if (op == "h") {
    if (path.point_valid) {
      union_bbox(path, path.subpath_start[0], path.subpath_start[1]);
      path.point = path.subpath_start;
    }
  } else if (op == "re") {
    if (last_numbers(operands, 4, v)) {
      const float x = v[0], y = v[1], w = v[2], h = v[3];
      const auto p0 = apply_ctm(gs.ctm, x, y);
      const auto p1 = apply_ctm(gs.ctm, x + w, y);
      const auto p2 = apply_ctm(gs.ctm, x + w, y + h);
      const auto p3 = apply_ctm(gs.ctm, x, y + h);
      for (const auto& p : {p0, p1, p2, p3}) union_bbox(path, p[0], p[1]);
      path.point = p0;
      path.subpath_start = p0;
      path.point_valid = true;
    }
  } else if (op == "W" || op == "W*") {
    path.clip_pending = true;
  } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
             op == "B*" || op == "b" || op == "b*" || op == "n") {
    end_path(state);
  } else if (op == "Do") {
    if (const ZelContentToken* name = last_operand(operands, kTokenName)) {
      draw_form(state, forms, name->text, options, budget);
    }
  } else if (op == "BDC" || op == "BMC" || op == "DP" || op == "MP" || op == "EMC") {
    handle_marked_content(state, op);
  } else if (op == "ET") {
    state.in_text = false;
  } else if (op == "Tf") {
    if (operands.size() >= 2 && operands[operands.size() - 2].kind == kTokenName &&
        operands.back().kind == kTokenNumber) {
      select_font(state, operands[operands.size() - 2].text,
                  static_cast<float>(operands.back().number));
    }
  } else if (op == "Tc" || op == "Tw" || op == "Tz" || op == "TL" || op == "Ts") {
    if (last_numbers(operands, 1, v)) {
      if (op == "Tc") text.char_spacing = v[0];
      else if (op == "Tw") text.word_spacing = v[0];
      else if (op == "Tz") text.horizontal_scaling = v[0];
      else if (op == "TL") text.leading = v[0];
      else text.rise = v[0];
    }
  } else if (op == "Tr") {
    if (last_numbers(operands, 1, v)) gs.render_mode = clamp_render_mode(v[0]);
  } else if (op == "cs" || op == "CS") {
    if (const ZelContentToken* name = last_operand(operands, kTokenName)) {
      ZelColorSpaceDef& space = op == "cs" ? gs.fill_space : gs.stroke_space;
      space = resolve_color_space_by_name(*state.color_spaces, name->text, space);
    }
  } else if (op == "sc" || op == "scn") {
    color_to_rgb(gs.fill_space, operands, gs.fill_color);
  } else if (op == "SC" || op == "SCN") {
    color_to_rgb(gs.stroke_space, operands, gs.stroke_color);
  } else if (op == "g" || op == "G") {
    if (last_numbers(operands, 1, v)) {
      set_fill_or_stroke(state, op == "G", gray_to_rgb(v[0]), init_colorspace_def(kColorSpaceGray, 1));
    }
  } else if (op == "rg" || op == "RG") {
    if (last_numbers(operands, 3, v)) {
      const uint32_t rgb = (static_cast<uint32_t>(unit_to_byte(v[0])) << 16) |
                           (static_cast<uint32_t>(unit_to_byte(v[1])) << 8) |
                           static_cast<uint32_t>(unit_to_byte(v[2]));
      set_fill_or_stroke(state, op == "RG", rgb, init_colorspace_def(kColorSpaceRGB, 3));
    }
  } else if (op == "k" || op == "K") {
    if (last_numbers(operands, 4, v)) {
      set_fill_or_stroke(state, op == "K", cmyk_to_rgb(v[0], v[1], v[2], v[3]),
                         init_colorspace_def(kColorSpaceCMYK, 4));
    }
  } else if (op == "Tm") {
    if (last_numbers(operands, 6, v)) {
      text.tm = {v[0], v[1], v[2], v[3], v[4], v[5]};
      text.tlm = text.tm;
    }
  } else if (op == "Td") {
    if (last_numbers(operands, 2, v)) translate_text_line(text, v[0], v[1]);
  } else if (op == "TD") {
    if (last_numbers(operands, 2, v)) {
      text.leading = -v[1];
      translate_text_line(text, v[0], v[1]);
    }
  } else if (op == "T*") {
    translate_text_line(text, 0.f, -text.leading);
  } else if (op == "Tj") {
    show_if_string(state);
  } else if (op == "TJ") {
    if (!state.in_text) return;
    const ZelContentToken* array = last_operand(operands, kTokenArray);
    if (array == nullptr) return;
    for (const ZelContentToken& item : array->items) {
      if (item.kind == kTokenString) {
        show_text_string(state, item.bytes);
      } else if (item.kind == kTokenNumber) {
        float t = static_cast<float>(-item.number * static_cast<double>(text.font_size) * 0.001);
        if (text.wmode != 1) {
          t *= text.horizontal_scaling / 100.f;
          text.tm[4] += t * text.tm[0];
          text.tm[5] += t * text.tm[1];
        } else {
          text.tm[4] += t * text.tm[2];
          text.tm[5] += t * text.tm[3];
        }
      }
    }
  } else if (op == "'") {
    translate_text_line(text, 0.f, -text.leading);
    show_if_string(state);
  } else if (op == "\"") {
    const size_t n = operands.size();
    if (n >= 3 && operands[n - 3].kind == kTokenNumber && operands[n - 2].kind == kTokenNumber) {
      text.word_spacing = static_cast<float>(operands[n - 3].number);
      text.char_spacing = static_cast<float>(operands[n - 2].number);
      translate_text_line(text, 0.f, -text.leading);
      show_if_string(state);
    }
  }
  // Every other operator is ignored.
}

void interpret_content(const uint8_t* content, size_t size, ZelTextPage& page,
                       const ZelFontTables& fonts, const ZelColorSpaceMap& color_spaces,
                       const ZelFormsSource& forms, const ZelInterpretOptions& options,
                       ZelFormBudget& budget) {
  if (options.depth > kMaxInterpreterDepth) return;
  if (content == nullptr) return;

  ZelInterpreterState state;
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

  // Positions are ints in the lexer; a stream beyond that range is read up
  // to it.
  const int length = static_cast<int>(std::min<size_t>(size, static_cast<size_t>(INT_MAX)));
  const uint8_t* begin = content;
  const uint8_t* end = content + length;
  int pos = 0;
  while (pos < length) {
    skip_content_space(begin, end, pos);
    if (pos >= length) break;
    // The operand is read in place at the end of the stack (a token is a
    // large record) and taken off again when nothing was read.
    state.operands.emplace_back();
    if (parse_operand(begin, end, pos, state.operands.back())) {
      if (state.operands.size() - 1 >= kMaxPendingOperands) {
        state.operands.erase(state.operands.begin(),
                             state.operands.begin() + static_cast<std::ptrdiff_t>(kMaxPendingOperands / 2));
      }
      continue;
    }
    state.operands.pop_back();
    if (pos >= length) break;
    if (is_token_delimiter(begin[pos])) {
      ++pos;
      continue;
    }
    const std::string op = read_regular_token(begin, end, pos);
    if (op.empty()) {
      ++pos;
    } else {
      run_operator(state, op, begin, end, pos, forms, options, budget);
    }
    state.operands.clear();
  }
  close_marked_content(state);
}

}  // namespace

void translate_text_line(ZelTextState& text, float tx, float ty) {
  ZelMatrix& tlm = text.tlm;
  tlm[4] = tlm[0] * tx + tlm[2] * ty + tlm[4];
  tlm[5] = tlm[1] * tx + tlm[3] * ty + tlm[5];
  text.tm = tlm;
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
  ZelFormBudget budget;
  ZelFormsSource source;
  source.forms = forms;
  interpret_content(content, size, page, fonts, color_spaces, source, options, budget);
}

}  // namespace ZelExtract
