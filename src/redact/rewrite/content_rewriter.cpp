// The redaction rewriter's loop over one content stream, its operator table
// and the operators of text: what they change of the state, and how shows
// are written with the glyphs under the rectangles left out.
#include "redact/rewrite/stream_rewriter.h"

#include <cmath>
#include <iterator>

#include "content/font_ink.h"
#include "content/operator_table.h"
#include "pdf/pdf_text.h"
#include "redact/tokens/writers.h"

namespace ZelExtract {

namespace {

// A TJ number scaled by less than this moves nothing worth carrying.
constexpr float kMinTJScale = 0.001f;

}  // namespace

std::string rewrite_content_stream(const uint8_t* data, size_t size, const RedactMatrix& ctm,
                                   const std::vector<RedactRect>& rects, const RedactFontTables& fonts,
                                   const RedactFormsSource& forms, RewrittenFormMap* rewritten, int depth,
                                   RedactWork& work, bool* removed, const RedactTextState* text) {
  if (removed != nullptr) *removed = false;
  if (data == nullptr || size == 0) return {};
  if (depth == 0) redact_set_page_area(forms, work);
  StreamRewriter rewriter(data, size, ctm, rects, fonts, forms, rewritten, depth, work, text, nullptr);
  std::string out = rewriter.run(removed);
  if (depth == 0 && work.failure == RedactFailure::kNone && !work.patterns.order.empty()) {
    bool cells_removed = false;
    rewrite_pattern_cells(rects, fonts, forms, rewritten, work, cells_removed);
    if (cells_removed && removed != nullptr) *removed = true;
  }
  if (work.failure != RedactFailure::kNone) return {};
  return out;
}

// ---- the operators ----

// "BI": the image is copied as it stands, from where its operator began to
// be read (the white space before it included) through its end.
void StreamRewriter::op_inline_image(const std::string&) {
  bool end_depends_on_what_follows = false;
  const size_t image_end = find_inline_image_end(data_, data_ + size_, pos_, {&inline_image_components, this},
                                                 &end_depends_on_what_follows);
  // Written out again, the content after the image could end it
  // elsewhere and hide what it draws.
  if (end_depends_on_what_follows) {
    work_.failure = RedactFailure::kUnreadableContent;
    return;
  }
  out_.append(reinterpret_cast<const char*>(data_ + token_start_), image_end - token_start_);
  out_.push_back('\n');
  pos_ = image_end;
  paint_unit_square();
}

void StreamRewriter::op_begin_text(const std::string&) {
  in_text_ = true;
  text_.tm = kRedactIdentity;
  text_.tlm = kRedactIdentity;
  drop_pending_advance();
  write_content_line(out_, "BT");
  begin_clip_text();
}

void StreamRewriter::op_end_text(const std::string&) {
  in_text_ = false;
  write_content_line(out_, "ET");
  end_clip_text();
}

void StreamRewriter::op_save(const std::string& word) {
  // "Q" gives back the text matrix of this moment, which holds the
  // advance of glyphs removed before it.
  write_pending_advance();
  if (saved_.size() < kMaxRedactSavedStates) {
    saved_.push_back({ctm_, text_, in_text_, paint_});
  } else {
    ++saved_overflow_;
  }
  write_default(word);
}

void StreamRewriter::op_restore(const std::string& word) {
  if (saved_overflow_ > 0) {
    --saved_overflow_;
  } else if (!saved_.empty()) {
    ctm_ = saved_.back().ctm;
    text_ = std::move(saved_.back().text);
    in_text_ = saved_.back().in_text;
    paint_ = saved_.back().paint;
    saved_.pop_back();
    drop_pending_advance();
    write_default(word);
    // A clipping render mode given back here is written again
    // without its clip, should the text object lose its clip.
    if (clip_.open && text_.render_mode >= 4) {
      clip_.edits.push_back({out_.size(), 0, mode_text(text_.render_mode - 4)});
    }
    return;
  }
  write_default(word);
}

void StreamRewriter::op_concat_matrix(const std::string& word) {
  float v[6];
  if (last_numbers(6, v)) ctm_ = concat_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, ctm_);
  write_default(word);
}

// Only a name and then a number select a font, as text extraction reads
// "Tf": "/F1 1-2 Tf" (read as /F1, 1, -2) changes nothing.
void StreamRewriter::op_select_font(const std::string& word) {
  write_pending_advance();
  if (operands_.size() >= 2) {
    const RedactToken& size = operands_.back();
    const RedactToken& font = operands_[operands_.size() - 2];
    if (size.kind == kRedactTokenNumber && font.kind == kRedactTokenName) {
      text_.size = static_cast<float>(size.number);
      text_.font_name = decode_pdf_name(font.name);
      text_.font_tables = nullptr;
      text_.from_do &= static_cast<uint8_t>(~kRedactFontFromDo);
    }
  }
  write_default(word);
}

void StreamRewriter::op_text_matrix(const std::string& word) {
  float v[6];
  if (last_numbers(6, v)) {
    text_.tm = {v[0], v[1], v[2], v[3], v[4], v[5]};
    text_.tlm = text_.tm;
    drop_pending_advance();
  }
  write_default(word);
}

void StreamRewriter::op_move_text(const std::string& word) {
  float v[2];
  if (last_numbers(2, v)) {
    move_text_line(text_, v[0], v[1]);
    drop_pending_advance();
  }
  write_default(word);
}

void StreamRewriter::op_move_text_set_leading(const std::string& word) {
  float v[2];
  if (last_numbers(2, v)) {
    text_.tl = -v[1];
    move_text_line(text_, v[0], v[1]);
    drop_pending_advance();
  }
  write_default(word);
}

void StreamRewriter::op_next_line(const std::string&) {
  move_text_line(text_, 0.f, -text_.tl);
  drop_pending_advance();
  write_content_line(out_, "T*");
}

// TL, Tc, Tw, Ts: the last operand, a number, is stored; Tc and Tw then no
// longer hold the value a form's "Do" handed on (`FromDo`).
template <float RedactTextState::*Field, uint8_t FromDo>
void StreamRewriter::op_text_number(const std::string& word) {
  float v[1];
  if (last_numbers(1, v)) {
    text_.*Field = v[0];
    text_.from_do &= static_cast<uint8_t>(~FromDo);
  }
  write_default(word);
}

void StreamRewriter::op_horizontal_scaling(const std::string& word) {
  write_pending_advance();
  op_text_number<&RedactTextState::tz, 0>(word);
}

// Text shown outside BT/ET is drawn by renderers at the text matrix in
// force (the one the last text object left, the identity before any), so
// it is rewritten like any other show.
void StreamRewriter::op_show_text(const std::string& word) {
  if (last_is(kRedactTokenString)) {
    write_show(show(operands_.back().bytes));
  } else {
    write_default(word);
  }
}

void StreamRewriter::op_show_text_array(const std::string& word) {
  if (last_is(kRedactTokenArray)) {
    show_array(operands_.back().items);
  } else {
    write_default(word);
  }
}

void StreamRewriter::op_next_line_show_text(const std::string& word) {
  move_text_line(text_, 0.f, -text_.tl);
  drop_pending_advance();
  if (!last_is(kRedactTokenString)) {
    write_default(word);
    return;
  }
  std::vector<TJElement> elements = show(operands_.back().bytes);
  write_content_line(out_, "T*");
  write_show(std::move(elements));
}

void StreamRewriter::op_spacing_next_line_show_text(const std::string& word) {
  if (!show_with_spacing()) write_default(word);
}

void StreamRewriter::op_draw_xobject(const std::string& word) { draw(word); }

void StreamRewriter::op_graphics_state(const std::string& word) {
  write_pending_advance();
  set_gstate_font();
  set_gstate_line_width();
  write_default(word);
  draw_soft_mask(word);
}

void StreamRewriter::op_render_mode(const std::string&) { set_render_mode(); }

// The line width, which with the join and the miter limit tells how far
// strokes reach past their paths, text in a render mode that strokes
// included.
void StreamRewriter::op_line_width(const std::string& word) {
  float v[1];
  if (last_numbers(1, v)) paint_.stroke_style.line_width = v[0];
  write_default(word);
}

void StreamRewriter::op_begin_marked_content_with_properties(const std::string&) { open_mark_with_properties(); }

void StreamRewriter::op_begin_marked_content(const std::string& word) {
  write_default(word);
  marks_.push_back({});
}

void StreamRewriter::op_end_marked_content(const std::string& word) {
  write_default(word);
  if (!marks_.empty()) close_mark();
}

void StreamRewriter::op_other(const std::string& word) {
  if (work_.doc != nullptr) track_paint(word);
  write_default(word);
  if (work_.doc != nullptr && named_pattern_ != nullptr) note_pattern_name(word);
}

namespace {

using RedactOperatorHandler = void (StreamRewriter::*)(const std::string&);

// Every operator the rewriter follows; any other goes to op_other.
constexpr ContentOperator<RedactOperatorHandler> kOperatorList[] = {
    {"BI", &StreamRewriter::op_inline_image},
    {"BT", &StreamRewriter::op_begin_text}, {"ET", &StreamRewriter::op_end_text},
    {"q", &StreamRewriter::op_save}, {"Q", &StreamRewriter::op_restore},
    {"cm", &StreamRewriter::op_concat_matrix},
    {"Tf", &StreamRewriter::op_select_font}, {"Tm", &StreamRewriter::op_text_matrix},
    {"Td", &StreamRewriter::op_move_text}, {"TD", &StreamRewriter::op_move_text_set_leading},
    {"T*", &StreamRewriter::op_next_line},
    {"TL", &StreamRewriter::op_text_number<&RedactTextState::tl, 0>},
    {"Tc", &StreamRewriter::op_text_number<&RedactTextState::tc, kRedactTcFromDo>},
    {"Tw", &StreamRewriter::op_text_number<&RedactTextState::tw, kRedactTwFromDo>},
    {"Ts", &StreamRewriter::op_text_number<&RedactTextState::ts, 0>},
    {"Tz", &StreamRewriter::op_horizontal_scaling},
    {"Tj", &StreamRewriter::op_show_text}, {"TJ", &StreamRewriter::op_show_text_array},
    {"'", &StreamRewriter::op_next_line_show_text}, {"\"", &StreamRewriter::op_spacing_next_line_show_text},
    {"Do", &StreamRewriter::op_draw_xobject}, {"gs", &StreamRewriter::op_graphics_state},
    {"Tr", &StreamRewriter::op_render_mode}, {"w", &StreamRewriter::op_line_width},
    {"BDC", &StreamRewriter::op_begin_marked_content_with_properties},
    {"BMC", &StreamRewriter::op_begin_marked_content}, {"EMC", &StreamRewriter::op_end_marked_content},
};

constexpr ContentOperatorTable kOperators(kOperatorList);
static_assert(kOperators.keys_are_distinct(), "every operator has its own key");

}  // namespace



std::string StreamRewriter::run(bool* removed) {
  out_.reserve(size_ + size_ / 4 + 64);
  RedactToken token;
  const uint8_t* end = data_ + size_;
  while (pos_ < size_) {
    token_start_ = pos_;
    const size_t next = next_content_token(data_, end, pos_, token);
    if (next <= pos_) break;
    pos_ = next;
    // Written out, the stream would end at the dictionary: what follows
    // it cannot be read, and leaving it out could lose what it draws.
    if (token.unclosed_dictionary) {
      work_.failure = RedactFailure::kUnreadableContent;
      return {};
    }
    if (token.kind == kRedactTokenNone) continue;
    if (token.kind != kRedactTokenOperator) {
      // Writing the array back without its dropped elements would
      // corrupt the content: the page cannot be redacted.
      if (token.elements_dropped) {
        work_.failure = RedactFailure::kArrayTooLarge;
        return {};
      }
      if (operands_.size() >= kMaxRedactPendingOperands) flush_older_operands();
      operands_.push_back(std::move(token));
      continue;
    }
    op_glued_ = token.glued;
    (this->*kOperators.find(token.op, &StreamRewriter::op_other))(token.op);
    if (text_paint_valid_) flush_text_paint();
    operands_.clear();
    if (work_.failure != RedactFailure::kNone) return {};
  }
  while (!marks_.empty()) close_mark();
  if (removed != nullptr) *removed = removed_;
  if (forms_.edits != nullptr && (removed_here_ || !edits_.empty())) forms_.edits->changed = true;
  return apply_edits();
}

// ---- inline images ----
// Components of a colour space an inline image names from the resources:
// a form's own (with those around it), or the page's, loaded only when an
// image asks.
int StreamRewriter::inline_image_components(const void* context, std::string_view name) {
  const StreamRewriter& self = *static_cast<const StreamRewriter*>(context);
  const ZelColorSpaceMap* spaces = nullptr;
  if (self.forms_.owner != nullptr) {
    if (self.forms_.owner->tables) spaces = &self.forms_.owner->tables->color_spaces;
  } else if (self.work_.doc != nullptr && self.forms_.page_index >= 0) {
    if (!self.page_spaces_) self.page_spaces_ = self.work_.doc->get_page_colorspaces(self.forms_.page_index);
    spaces = &*self.page_spaces_;
  }
  if (spaces == nullptr) return 0;
  const auto it = spaces->find(std::string(name));
  return it == spaces->end() ? 0 : it->second.components;
}

bool StreamRewriter::last_numbers(size_t n, float* values) const {
  if (operands_.size() < n) return false;
  const size_t first = operands_.size() - n;
  for (size_t i = 0; i < n; ++i)
    if (operands_[first + i].kind != kRedactTokenNumber) return false;
  for (size_t i = 0; i < n; ++i) values[i] = static_cast<float>(operands_[first + i].number);
  return true;
}

void StreamRewriter::flush_older_operands() {
  const size_t half = operands_.size() / 2;
  for (size_t i = 0; i < half; ++i) write_content_operand(out_, operands_[i]);
  operands_.erase(operands_.begin(), operands_.begin() + static_cast<std::ptrdiff_t>(half));
}

void StreamRewriter::write_default(std::string_view word) {
  for (const RedactToken& t : operands_) write_content_operand(out_, t);
  write_content_operator(out_, word, op_glued_);
}

// ---- glyph removal ----
void StreamRewriter::note_removal() {
  removed_ = true;
  tainted_below_ = marks_.size();
}

std::vector<TJElement> StreamRewriter::show(const std::vector<uint8_t>& bytes) {
  const bool painting = recording() && paint_.active();
  if (painting) note_text_paint();
  size_t removed = 0;
  const RedactFontTables& fonts = redact_state_fonts(text_, fonts_);
  // Glyphs in a clipping render mode are kept track of: should one go,
  // the text object's clip is written out as a path.
  const bool clips = clip_.open && text_.render_mode >= 4 && !clip_.too_many;
  const size_t clip_first = clip_.glyphs.size();
  ZelFontInk* ink = rects_.empty() && work_.patterns.judge == nullptr ? nullptr : show_ink(fonts);
  std::vector<TJElement> elements =
      rewrite_text_show(bytes, text_, ctm_, rects_, fonts, &removed, clips ? &clip_.glyphs : nullptr,
                        work_.patterns.judge, ink, paint_.stroke_style);
  if (clips) {
    const uint32_t font = clip_font(fonts, text_.font_name);
    for (size_t i = clip_first; i < clip_.glyphs.size(); ++i) clip_.glyphs[i].font = font;
    if (clip_.glyphs.size() > kMaxRedactClipGlyphs) {
      clip_.too_many = true;
      clip_.glyphs = {};
    }
  }
  if (clip_.open && text_.render_mode >= 4 && removed > 0) clip_.lost_glyph = true;
  if (removed > 0) {
    removed_here_ = true;
    note_removal();
    // The displacement that replaced the glyphs holds for the values the
    // "Do" handed on only.
    if (text_.from_do != 0 && forms_.owner != nullptr) {
      work_.forms_using_do_text_state[forms_.owner->object_number] |= text_.from_do;
    }
  }
  if (painting) note_text_paint();
  return elements;
}

// The ink of the state's font, looked up once per page for each tables and
// name.
ZelFontInk* StreamRewriter::show_ink(const RedactFontTables& tables) {
  if (work_.doc == nullptr) return nullptr;
  auto key = std::make_pair(&tables, text_.font_name);
  auto found = work_.font_inks.find(key);
  if (found == work_.font_inks.end()) {
    const int number = font_object_number(tables, text_.font_name);
    found = work_.font_inks.emplace(std::move(key), font_ink(*work_.doc, number)).first;
  }
  return found->second.get();
}

// An ExtGState with a /Font entry sets the font and size, as "Tf" does.
void StreamRewriter::set_gstate_font() {
  if (fonts_.gs_fonts == nullptr || !last_is(kRedactTokenName)) return;
  const auto found = fonts_.gs_fonts->find(decode_pdf_name(operands_.back().name));
  if (found == fonts_.gs_fonts->end()) return;
  text_.font_name = found->second.font_key;
  text_.size = found->second.size;
  text_.font_tables = nullptr;
  text_.from_do &= static_cast<uint8_t>(~kRedactFontFromDo);
}

void StreamRewriter::show_array(const std::vector<RedactToken>& items) {
  const bool vertical = redact_font_is_vertical(redact_state_fonts(text_, fonts_), text_.font_name);
  std::vector<TJElement> elements;
  bool empty_string = false;
  size_t after_last_string = kNoTrailingNumbers;  // in `elements`: just past the last non-empty string's
  for (const RedactToken& item : items) {
    if (item.kind == kRedactTokenString) {
      if (item.bytes.empty()) {
        // Kept: it decides how PDFium reads the numbers at the end.
        empty_string = true;
        elements.emplace_back();
        continue;
      }
      std::vector<TJElement> part = show(item.bytes);
      std::move(part.begin(), part.end(), std::back_inserter(elements));
      after_last_string = elements.size();
    } else if (item.kind == kRedactTokenNumber) {
      apply_tj_number(text_, item.number, vertical);
      TJElement e;
      e.kind = 1;
      e.number = static_cast<float>(item.number);
      e.text = item.text;
      e.glued = item.glued;
      elements.push_back(std::move(e));
    }
  }
  write_show(std::move(elements), empty_string ? after_last_string : kNoTrailingNumbers);
}

// PDFium passes over the numbers after an array's last non-empty string
// when the array also holds an empty string; other readers apply them. With
// `trailing_from` (where those numbers begin in `elements`) the show keeps
// that difference as it was: those numbers stay behind the last kept
// string, and the advance of what was removed between that string and
// them, which every reader applied, is carried past the show.
void StreamRewriter::write_show(std::vector<TJElement> elements, size_t trailing_from) {
  const bool vertical = redact_font_is_vertical(redact_state_fonts(text_, fonts_), text_.font_name);
  const float scale = tj_scale(vertical);
  const bool carries = std::isfinite(scale) && std::fabs(scale) > kMinTJScale;
  if (pending_.active) {
    TJElement carried;
    carried.kind = 1;
    carried.removal = true;
    carried.number = static_cast<float>(pending_.number);
    // Nothing between the shows changed the scale; the conversion keeps
    // the advance should that ever not hold.
    if (pending_.vertical == vertical && scale != pending_.scale && carries) {
      carried.number = static_cast<float>(pending_.number * pending_.scale / scale);
    }
    elements.insert(elements.begin(), std::move(carried));
    pending_ = PendingAdvance{};
    if (trailing_from != kNoTrailingNumbers) ++trailing_from;
  }
  size_t last_kept = kNoTrailingNumbers;
  for (size_t k = trailing_from == kNoTrailingNumbers ? 0 : trailing_from; k-- > 0;) {
    if (elements[k].kind == 0 && !elements[k].bytes.empty()) {
      last_kept = k;
      break;
    }
  }
  // Without a kept string every reader applies every number, which no
  // show can change; the last check weighs what that moves.
  if (last_kept != kNoTrailingNumbers && last_kept + 1 < trailing_from) {
    double removed_advance = 0.0;
    std::vector<TJElement> rest;
    for (size_t k = last_kept + 1; k < elements.size(); ++k) {
      if (k < trailing_from && elements[k].kind == 1) {
        removed_advance += static_cast<double>(elements[k].number);
      } else {
        rest.push_back(std::move(elements[k]));
      }
    }
    elements.resize(last_kept + 1);
    merge_removal_runs(elements);
    std::move(rest.begin(), rest.end(), std::back_inserter(elements));
    write_text_show(out_, elements);
    if (removed_advance != 0.0) {
      if (carries) {
        pending_ = PendingAdvance{true, removed_advance, scale, vertical};
      } else {
        TJElement e;
        e.kind = 1;
        e.number = static_cast<float>(removed_advance);
        write_text_show(out_, {e});
      }
    }
    return;
  }
  merge_removal_runs(elements);
  if (!elements.empty() && elements.back().kind == 1 && elements.back().removal && carries) {
    pending_ = PendingAdvance{true, elements.back().number, scale, vertical};
    elements.pop_back();
  }
  write_text_show(out_, elements);
}

void StreamRewriter::write_pending_advance() {
  if (!pending_.active) return;
  TJElement e;
  e.kind = 1;
  e.number = static_cast<float>(pending_.number);
  pending_ = PendingAdvance{};
  write_text_show(out_, {e});
}

// A spacing operand of the double-quote operator, then `op`: the number's
// own bytes, 0 for an operand of another kind.
void StreamRewriter::write_spacing(const RedactToken& operand, std::string_view op) {
  if (operand.kind == kRedactTokenNumber) {
    write_content_operand(out_, operand);
  } else {
    write_content_number(out_, 0.0);
  }
  out_ += op;
}

// The double-quote operator: word and character spacing, next line, show.
bool StreamRewriter::show_with_spacing() {
  if (operands_.size() < 3) return false;
  const RedactToken& aw = operands_[operands_.size() - 3];
  const RedactToken& ac = operands_[operands_.size() - 2];
  const RedactToken& str = operands_.back();
  if (aw.kind == kRedactTokenNumber) {
    text_.tw = static_cast<float>(aw.number);
    text_.from_do &= static_cast<uint8_t>(~kRedactTwFromDo);
  }
  if (ac.kind == kRedactTokenNumber) {
    text_.tc = static_cast<float>(ac.number);
    text_.from_do &= static_cast<uint8_t>(~kRedactTcFromDo);
  }
  move_text_line(text_, 0.f, -text_.tl);
  drop_pending_advance();
  if (str.kind != kRedactTokenString) return false;
  // Written apart from the operands before them, the spacings would read
  // otherwise to a reader that takes the run they stand in as one number:
  // the show stays as it is (and the last check refuses what it leaves).
  if (aw.glued || ac.glued) {
    rewrite_text_show(str.bytes, text_, ctm_, {}, redact_state_fonts(text_, fonts_));
    return false;
  }
  std::vector<TJElement> elements = show(str.bytes);
  write_spacing(aw, " Tw\n");
  write_spacing(ac, " Tc\n");
  write_content_line(out_, "T*");
  write_show(std::move(elements));
  return true;
}

std::string StreamRewriter::apply_edits() {
  if (edits_.empty()) return std::move(out_);
  // An insertion and an edit that start at one place keep the order in
  // which they were made.
  std::stable_sort(edits_.begin(), edits_.end(),
                   [](const OutputEdit& a, const OutputEdit& b) { return a.start < b.start; });
  std::string result;
  result.reserve(out_.size());
  size_t from = 0;
  for (const OutputEdit& e : edits_) {
    result.append(out_, from, e.start - from);
    result += e.text;
    from = e.start + e.length;
  }
  result.append(out_, from, std::string::npos);
  return result;
}

}  // namespace ZelExtract
