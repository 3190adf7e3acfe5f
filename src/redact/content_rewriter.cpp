#include "redact/content_rewriter.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "fonts/font_dict.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "redact/redact_marked_content.h"
#include "redact/redact_tokenizer.h"
#include "redact/redact_writers.h"

namespace ZelExtract {

namespace {

enum class Op {
  kOther, kBI, kBT, kET, kq, kQ, kcm, kTf, kTm, kTd, kTD, kTstar, kTL, kTc, kTw, kTz, kTs,
  kTj, kTJ, kQuote, kDoubleQuote, kDo, kBDC, kBMC, kEMC
};

Op classify(std::string_view w) {
  switch (w.size()) {
    case 1:
      if (w[0] == 'q') return Op::kq;
      if (w[0] == 'Q') return Op::kQ;
      if (w[0] == '\'') return Op::kQuote;
      if (w[0] == '"') return Op::kDoubleQuote;
      return Op::kOther;
    case 2:
      if (w[0] == 'T') {
        switch (w[1]) {
          case 'f': return Op::kTf;
          case 'm': return Op::kTm;
          case 'd': return Op::kTd;
          case 'D': return Op::kTD;
          case '*': return Op::kTstar;
          case 'L': return Op::kTL;
          case 'c': return Op::kTc;
          case 'w': return Op::kTw;
          case 'z': return Op::kTz;
          case 's': return Op::kTs;
          case 'j': return Op::kTj;
          case 'J': return Op::kTJ;
          default: return Op::kOther;
        }
      }
      if (w == "BI") return Op::kBI;
      if (w == "BT") return Op::kBT;
      if (w == "ET") return Op::kET;
      if (w == "cm") return Op::kcm;
      if (w == "Do") return Op::kDo;
      return Op::kOther;
    case 3:
      if (w == "BDC") return Op::kBDC;
      if (w == "BMC") return Op::kBMC;
      if (w == "EMC") return Op::kEMC;
      return Op::kOther;
    default:
      return Op::kOther;
  }
}

// A form's font tables seen by the rewriter.
RedactFontTables form_font_tables(const ZelFormTables& t, const RedactVerticalFontTable* vertical) {
  RedactFontTables f;
  f.widths = &t.widths;
  f.code_bytes = &t.code_bytes;
  f.codespaces = &t.codespaces;
  f.font_matrices = &t.font_matrices;
  f.vertical_metrics = &t.vertical_metrics;
  f.vertical_fonts = vertical;
  f.w2 = &t.w2;
  return f;
}

// The names of the resources' /XObject entries with their object numbers.
NameRefMap xobject_names(ZelPdfDocument& doc, std::string_view resources) {
  if (resources.empty()) return {};
  std::string xobjects;
  const int ref = get_ref_value(resources, "/XObject");
  if (ref >= 1) xobjects = doc.get_object(ref).dict_text;
  if (xobjects.empty()) extract_dict_after_key(resources, "/XObject", xobjects);
  return parse_name_ref_map(xobjects);
}

// True when the object is a form XObject with stream data, judged as the
// form loader judges it.
bool is_drawable_form(ZelPdfDocument& doc, int number) {
  const ZelIndirectObject object = doc.get_object(number);
  if (object.stream_data.empty()) return false;
  std::string dict = object.dict_text;
  if (dict.find("/Subtype") == std::string::npos || dict.find("/Resources") == std::string::npos) {
    std::string first = extract_first_dict(object.body_text);
    if (!first.empty()) dict = std::move(first);
  }
  return get_name_value(dict, "/Subtype") == "Form";
}

class StreamRewriter;

void draw_form(const ZelFormXObject& form, const RedactMatrix& form_ctm, int form_depth,
               const RedactFontTables& enclosing_fonts, const RedactFormsSource& enclosing_forms,
               const std::vector<RedactRect>& rects, RewrittenFormMap* rewritten, RedactWork& work, bool& removed);

// One marked-content sequence opened in this stream: where its property
// operand and operator were written, so that its replacement text can be
// dropped once a glyph inside is removed.
struct OpenMark {
  enum Kind { kPlain, kDict, kName } kind = kPlain;
  size_t prop_start = 0;
  size_t prop_end = 0;
  size_t op_end = 0;
};

struct OutputEdit {
  size_t start = 0;
  size_t length = 0;
  std::string text;
};

struct SavedState {
  RedactMatrix ctm;
  RedactTextState text;
  bool in_text = false;
};

class StreamRewriter {
 public:
  StreamRewriter(const uint8_t* data, size_t size, const RedactMatrix& ctm, const std::vector<RedactRect>& rects,
                 const RedactFontTables& fonts, const RedactFormsSource& forms, RewrittenFormMap* rewritten,
                 int depth, RedactWork& work)
      : data_(data), size_(size), rects_(rects), fonts_(fonts), forms_(forms), rewritten_(rewritten),
        depth_(depth), work_(work), ctm_(ctm) {}

  std::string run(bool* removed) {
    out_.reserve(size_ + size_ / 4 + 64);
    RedactToken token;
    size_t pos = 0;
    const uint8_t* end = data_ + size_;
    while (pos < size_) {
      const size_t token_start = pos;
      const size_t next = next_content_token(data_, end, pos, token);
      if (next <= pos) break;
      pos = next;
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
      const Op op = classify(token.op);
      if (op == Op::kBI) {
        const size_t image_end = find_inline_image_end(data_, end, pos);
        out_.append(reinterpret_cast<const char*>(data_ + token_start), image_end - token_start);
        out_.push_back('\n');
        pos = image_end;
      } else {
        handle(op, token.op);
      }
      operands_.clear();
      if (work_.failure != RedactFailure::kNone) return {};
    }
    while (!marks_.empty()) close_mark();
    if (removed != nullptr) *removed = removed_;
    return apply_edits();
  }

 private:
  // ---- operands ----
  bool last_is(int kind) const { return !operands_.empty() && operands_.back().kind == kind; }

  bool last_numbers(size_t n, float* values) const {
    if (operands_.size() < n) return false;
    const size_t first = operands_.size() - n;
    for (size_t i = 0; i < n; ++i)
      if (operands_[first + i].kind != kRedactTokenNumber) return false;
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<float>(operands_[first + i].number);
    return true;
  }

  void flush_older_operands() {
    const size_t half = operands_.size() / 2;
    for (size_t i = 0; i < half; ++i) write_content_operand(out_, operands_[i]);
    operands_.erase(operands_.begin(), operands_.begin() + static_cast<std::ptrdiff_t>(half));
  }

  void write_default(std::string_view word) {
    for (const RedactToken& t : operands_) write_content_operand(out_, t);
    write_content_operator(out_, word);
  }

  // ---- glyph removal ----
  void note_removal() {
    removed_ = true;
    tainted_below_ = marks_.size();
  }

  std::vector<TJElement> show(const std::vector<uint8_t>& bytes) {
    size_t removed = 0;
    std::vector<TJElement> elements = rewrite_text_show(bytes, text_, ctm_, rects_, fonts_, &removed);
    if (removed > 0) note_removal();
    return elements;
  }

  void handle(Op op, const std::string& word) {
    float v[6];
    switch (op) {
      case Op::kBT:
        in_text_ = true;
        text_.tm = kRedactIdentity;
        text_.tlm = kRedactIdentity;
        write_content_line(out_, "BT");
        return;
      case Op::kET:
        in_text_ = false;
        write_content_line(out_, "ET");
        return;
      case Op::kq:
        if (saved_.size() < kMaxRedactSavedStates) {
          saved_.push_back({ctm_, text_, in_text_});
        } else {
          ++saved_overflow_;
        }
        break;
      case Op::kQ:
        if (saved_overflow_ > 0) {
          --saved_overflow_;
        } else if (!saved_.empty()) {
          ctm_ = saved_.back().ctm;
          text_ = std::move(saved_.back().text);
          in_text_ = saved_.back().in_text;
          saved_.pop_back();
        }
        break;
      case Op::kcm:
        if (last_numbers(6, v)) ctm_ = concat_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, ctm_);
        break;
      case Op::kTf:
        if (operands_.size() >= 2) {
          const RedactToken& size = operands_.back();
          const RedactToken& font = operands_[operands_.size() - 2];
          if (size.kind == kRedactTokenNumber) text_.size = static_cast<float>(size.number);
          if (font.kind == kRedactTokenName) text_.font_name = font.name;
        }
        break;
      case Op::kTm:
        if (last_numbers(6, v)) {
          text_.tm = {v[0], v[1], v[2], v[3], v[4], v[5]};
          text_.tlm = text_.tm;
        }
        break;
      case Op::kTd:
        if (last_numbers(2, v)) move_text_line(text_, v[0], v[1]);
        break;
      case Op::kTD:
        if (last_numbers(2, v)) {
          text_.tl = -v[1];
          move_text_line(text_, v[0], v[1]);
        }
        break;
      case Op::kTstar:
        move_text_line(text_, 0.f, -text_.tl);
        write_content_line(out_, "T*");
        return;
      case Op::kTL:
      case Op::kTc:
      case Op::kTw:
      case Op::kTz:
      case Op::kTs:
        if (last_numbers(1, v)) {
          float& field = op == Op::kTL ? text_.tl
                         : op == Op::kTc ? text_.tc
                         : op == Op::kTw ? text_.tw
                         : op == Op::kTz ? text_.tz
                                         : text_.ts;
          field = v[0];
        }
        break;
      case Op::kTj:
        if (in_text_ && last_is(kRedactTokenString)) {
          write_text_show(out_, show(operands_.back().bytes));
          return;
        }
        break;
      case Op::kTJ:
        if (in_text_ && last_is(kRedactTokenArray)) {
          show_array(operands_.back().items);
          return;
        }
        break;
      case Op::kQuote:
        move_text_line(text_, 0.f, -text_.tl);
        if (in_text_ && last_is(kRedactTokenString)) {
          const std::vector<TJElement> elements = show(operands_.back().bytes);
          write_content_line(out_, "T*");
          // Numbers alone still carry the advance of removed glyphs to the
          // shows that follow on the same line.
          write_text_show(out_, elements);
          return;
        }
        break;
      case Op::kDoubleQuote:
        if (show_with_spacing()) return;
        break;
      case Op::kDo:
        draw(word);
        return;
      case Op::kBDC:
        open_mark_with_properties();
        return;
      case Op::kBMC:
        write_default(word);
        marks_.push_back({});
        return;
      case Op::kEMC:
        write_default(word);
        if (!marks_.empty()) close_mark();
        return;
      default:
        break;
    }
    write_default(word);
  }

  void show_array(const std::vector<RedactToken>& items) {
    const bool vertical = redact_font_is_vertical(fonts_, text_.font_name);
    std::vector<TJElement> elements;
    for (const RedactToken& item : items) {
      if (item.kind == kRedactTokenString) {
        std::vector<TJElement> part = show(item.bytes);
        std::move(part.begin(), part.end(), std::back_inserter(elements));
      } else if (item.kind == kRedactTokenNumber) {
        apply_tj_number(text_, item.number, vertical);
        TJElement e;
        e.kind = 1;
        e.number = static_cast<float>(item.number);
        elements.push_back(std::move(e));
      }
    }
    write_text_show(out_, elements);
  }

  // The double-quote operator: word and character spacing, next line, show.
  bool show_with_spacing() {
    if (operands_.size() < 3) return false;
    const RedactToken& aw = operands_[operands_.size() - 3];
    const RedactToken& ac = operands_[operands_.size() - 2];
    const RedactToken& str = operands_.back();
    if (aw.kind == kRedactTokenNumber) text_.tw = static_cast<float>(aw.number);
    if (ac.kind == kRedactTokenNumber) text_.tc = static_cast<float>(ac.number);
    move_text_line(text_, 0.f, -text_.tl);
    if (!in_text_ || str.kind != kRedactTokenString) return false;
    const std::vector<TJElement> elements = show(str.bytes);
    write_content_number(out_, aw.number);
    out_ += " Tw\n";
    write_content_number(out_, ac.number);
    out_ += " Tc\n";
    write_content_line(out_, "T*");
    write_text_show(out_, elements);
    return true;
  }

  // ---- forms ----
  std::string_view resources() {
    if (!resources_) {
      resources_.emplace();
      if (work_.doc != nullptr) {
        if (forms_.owner != nullptr) {
          if (forms_.owner->nested) *resources_ = forms_.owner->nested->resources;
        } else if (forms_.page_index >= 0) {
          *resources_ = work_.doc->page_resources_text(forms_.page_index);
        }
      }
    }
    return *resources_;
  }

  // The form a name draws: looked up in the resources of the stream that
  // runs, then, as renderers do, in those of the streams around it out to
  // the page's. `recursive` is set for a form already being rewritten (one
  // that draws itself, directly or through others).
  const ZelFormXObject* find_form(const std::string& name, bool& recursive) {
    recursive = false;
    const auto cached = resolved_names_.find(name);
    const ZelFormXObject* found =
        cached != resolved_names_.end() ? cached->second : resolve_form(name);
    if (cached == resolved_names_.end() && work_.failure == RedactFailure::kNone) resolved_names_.emplace(name, found);
    if (found != nullptr) {
      for (const ZelFormXObject* on_path : work_.path) {
        if (on_path->object_number == found->object_number) recursive = true;
      }
    }
    return found;
  }

  const ZelFormXObject* resolve_form(const std::string& name) {
    const ZelFormXObject* found = nullptr;
    for (const RedactFormsSource* source = &forms_; source != nullptr && found == nullptr; source = source->parent) {
      if (source->owner == nullptr) {
        if (source->page_forms != nullptr) {
          const auto it = source->page_forms->find(name);
          if (it != source->page_forms->end()) found = &it->second;
        }
        break;
      }
      found = form_nested_xobject(*source->owner, name);
      if (found != nullptr || work_.doc == nullptr) continue;
      // Listed here but given no record: a form already on the path, one
      // past the loader's depth, or no form at all. The first is drawn again
      // at its new place; the second cannot be rewritten, and leaving its
      // text in place would report a redaction that did not happen.
      const int number = listed_xobject(*source->owner, name);
      if (number < 1) continue;
      for (const ZelFormXObject* on_path : work_.path) {
        if (on_path->object_number == number) found = on_path;
      }
      if (found == nullptr) {
        auto known = work_.drawable_forms.find(number);
        if (known == work_.drawable_forms.end()) {
          known = work_.drawable_forms.emplace(number, is_drawable_form(*work_.doc, number)).first;
        }
        if (known->second) work_.failure = RedactFailure::kFormsTooDeep;
        return nullptr;
      }
    }
    return found;
  }

  // The object number that a form's own resources list under `name`; 0 when
  // they list none.
  int listed_xobject(const ZelFormXObject& form, const std::string& name) {
    auto cached = work_.form_xobject_names.find(&form);
    if (cached == work_.form_xobject_names.end()) {
      NameRefMap names;
      if (form.nested) names = xobject_names(*work_.doc, form.nested->resources);
      cached = work_.form_xobject_names.emplace(&form, std::move(names)).first;
    }
    const auto it = cached->second.find(name);
    return it == cached->second.end() ? 0 : it->second;
  }

  void draw(const std::string& word) {
    const std::string* name = last_is(kRedactTokenName) ? &operands_.back().name : nullptr;
    write_default(word);
    if (name == nullptr || depth_ + 1 > kMaxRedactFormDepth) return;
    bool recursive = false;
    const ZelFormXObject* form = find_form(*name, recursive);
    if (form == nullptr || !form->content || form->content->empty() || !form->tables) return;
    const RedactMatrix form_ctm = concat_matrix(form->matrix, ctm_);
    if (recursive) {
      work_.deferred[form->object_number].push_back({form, form_ctm, depth_ + 1});
      return;
    }
    bool form_removed = false;
    draw_form(*form, form_ctm, depth_ + 1, fonts_, forms_, rects_, rewritten_, work_, form_removed);
    if (form_removed) note_removal();
  }

  // ---- marked content ----
  void open_mark_with_properties() {
    OpenMark mark;
    if (operands_.size() >= 2 && (last_is(kRedactTokenDictionary) || last_is(kRedactTokenName))) {
      for (size_t i = 0; i + 1 < operands_.size(); ++i) write_content_operand(out_, operands_[i]);
      mark.kind = last_is(kRedactTokenDictionary) ? OpenMark::kDict : OpenMark::kName;
      mark.prop_start = out_.size();
      write_content_operand(out_, operands_.back());
      mark.prop_end = out_.size();
      write_content_operator(out_, "BDC");
      mark.op_end = out_.size();
    } else {
      write_default("BDC");
    }
    marks_.push_back(mark);
  }

  // Closes the innermost sequence; when a glyph inside it was removed, its
  // replacement text goes (the entries of an inline property list, or the
  // whole property list given by name, the sequence then kept as BMC).
  void close_mark() {
    const size_t index = marks_.size() - 1;
    const OpenMark mark = marks_.back();
    marks_.pop_back();
    const bool tainted = index < tainted_below_;
    tainted_below_ = std::min(tainted_below_, marks_.size());
    if (!tainted) return;
    if (mark.kind == OpenMark::kDict) {
      const std::string_view dict(out_.data() + mark.prop_start + 1, mark.prop_end - mark.prop_start - 1);
      if (holds_replacement_text(dict)) {
        edits_.push_back({mark.prop_start, mark.prop_end - mark.prop_start, " " + drop_replacement_text(dict)});
      }
    } else if (mark.kind == OpenMark::kName && work_.doc != nullptr) {
      const std::string name(out_.data() + mark.prop_start + 2, mark.prop_end - mark.prop_start - 2);
      if (named_property_holds_replacement_text(*work_.doc, resources(), name)) {
        edits_.push_back({mark.prop_start, mark.op_end - mark.prop_start, " BMC\n"});
      }
    }
  }

  std::string apply_edits() {
    if (edits_.empty()) return std::move(out_);
    std::sort(edits_.begin(), edits_.end(), [](const OutputEdit& a, const OutputEdit& b) { return a.start < b.start; });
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

  const uint8_t* data_;
  size_t size_;
  const std::vector<RedactRect>& rects_;
  const RedactFontTables& fonts_;
  const RedactFormsSource& forms_;
  RewrittenFormMap* rewritten_;
  int depth_;
  RedactWork& work_;

  std::string out_;
  RedactMatrix ctm_;
  RedactTextState text_;
  bool in_text_ = false;
  std::vector<SavedState> saved_;
  size_t saved_overflow_ = 0;
  std::vector<RedactToken> operands_;
  std::vector<OpenMark> marks_;
  size_t tainted_below_ = 0;  // open sequences below this index hold a removed glyph
  std::vector<OutputEdit> edits_;
  bool removed_ = false;
  std::optional<std::string> resources_;
  // Names this stream's "Do" resolved: a form (or null for none). Which of
  // them lie on the path is asked anew at each "Do".
  std::unordered_map<std::string, const ZelFormXObject*> resolved_names_;
};

// The vertical-font table inside a form: the enclosing fonts' entries with
// the form's own fonts on top; null when no font there writes vertically.
const RedactVerticalFontTable* form_vertical_fonts(const ZelFormXObject& form, const RedactFontTables& enclosing,
                                                   RedactWork& work) {
  if (work.doc == nullptr || !has_vertical_font(form.tables->vertical_metrics)) return enclosing.vertical_fonts;
  auto cached = work.form_vertical_fonts.find(&form);
  if (cached == work.form_vertical_fonts.end()) {
    NameRefMap refs;
    if (form.nested) refs = parse_name_ref_map(resources_font_text(*work.doc, form.nested->resources));
    auto table = std::make_shared<const RedactVerticalFontTable>(vertical_font_table(
        *work.doc, form.tables->vertical_metrics, refs, enclosing.vertical_fonts, work.vertical_font_cache));
    cached = work.form_vertical_fonts.emplace(&form, std::move(table)).first;
  }
  return cached->second.get();
}

void draw_form(const ZelFormXObject& form, const RedactMatrix& form_ctm, int form_depth,
               const RedactFontTables& enclosing_fonts, const RedactFormsSource& enclosing_forms,
               const std::vector<RedactRect>& rects, RewrittenFormMap* rewritten, RedactWork& work, bool& removed) {
  const int number = form.object_number;
  const std::vector<uint8_t>* input = form.content.get();
  if (rewritten != nullptr && number > 0) {
    const auto it = rewritten->find(number);
    if (it != rewritten->end()) input = &it->second;
  }
  if (input->size() > work.form_bytes_left || work.form_draws_left <= 0) {
    work.failure = RedactFailure::kWorkLimit;
    return;
  }
  work.form_bytes_left -= input->size();
  --work.form_draws_left;

  const RedactFontTables fonts = form_font_tables(*form.tables, form_vertical_fonts(form, enclosing_fonts, work));
  RedactFormsSource nested;
  nested.owner = &form;
  nested.parent = &enclosing_forms;
  bool form_removed = false;
  work.path.push_back(&form);
  std::string result = rewrite_content_stream(input->data(), input->size(), form_ctm, rects, fonts, nested,
                                              rewritten, form_depth, work, &form_removed);
  work.path.pop_back();
  if (work.failure != RedactFailure::kNone) return;
  if (rewritten != nullptr && number > 0) (*rewritten)[number] = std::vector<uint8_t>(result.begin(), result.end());
  if (form_removed) {
    removed = true;
    if (number > 0) work.forms_with_removals.insert(number);
  }

  // The places where the form drew itself, now that this rewrite is stored:
  // each starts from the content the one before left. Only the outermost
  // rewrite of the form works through them, one after the other (those
  // drawn meanwhile join the queue), so the stack does not grow with them.
  const auto on_path = [number](const ZelFormXObject* f) { return f->object_number == number; };
  if (std::find_if(work.path.begin(), work.path.end(), on_path) != work.path.end() ||
      !work.draining.insert(number).second) {
    return;
  }
  for (size_t i = 0; work.failure == RedactFailure::kNone; ++i) {
    auto pending = work.deferred.find(number);
    if (pending == work.deferred.end() || i >= pending->second.size()) break;
    const RedactDeferredDraw next = pending->second[i];
    bool ignored = false;
    draw_form(*next.form, next.ctm, next.depth, fonts, nested, rects, rewritten, work, ignored);
  }
  work.deferred.erase(number);
  work.draining.erase(number);
}

}  // namespace

std::string rewrite_content_stream(const uint8_t* data, size_t size, const RedactMatrix& ctm,
                                   const std::vector<RedactRect>& rects, const RedactFontTables& fonts,
                                   const RedactFormsSource& forms, RewrittenFormMap* rewritten, int depth,
                                   RedactWork& work, bool* removed) {
  if (removed != nullptr) *removed = false;
  if (data == nullptr || size == 0) return {};
  StreamRewriter rewriter(data, size, ctm, rects, fonts, forms, rewritten, depth, work);
  return rewriter.run(removed);
}

}  // namespace ZelExtract
