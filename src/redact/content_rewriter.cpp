#include "redact/content_rewriter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "content/colorspace.h"
#include "fonts/font_dict.h"
#include "fonts/glyph_outlines.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/resolved_values.h"
#include "redact/clip_outline.h"
#include "redact/redact_marked_content.h"
#include "redact/resource_edits.h"
#include "redact/redact_resources.h"
#include "redact/redact_tokenizer.h"
#include "redact/redact_writers.h"

namespace ZelExtract {

namespace {

// A TJ number scaled by less than this moves nothing worth carrying.
constexpr float kMinTJScale = 0.001f;

enum class Op {
  kOther, kBI, kBT, kET, kq, kQ, kcm, kTf, kTm, kTd, kTD, kTstar, kTL, kTc, kTw, kTz, kTs, kTr,
  kTj, kTJ, kQuote, kDoubleQuote, kDo, kBDC, kBMC, kEMC, kgs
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
          case 'r': return Op::kTr;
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
      if (w == "gs") return Op::kgs;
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
RedactFontTables form_font_tables(const ZelFormTables& t, const RedactVerticalFontTable* vertical,
                                  const ZelFormXObject& form, const RedactFontTables& enclosing) {
  RedactFontTables f;
  f.owner = &form;
  f.enclosing = &enclosing;
  f.widths = &t.widths;
  f.code_bytes = &t.code_bytes;
  f.codespaces = &t.codespaces;
  f.font_matrices = &t.font_matrices;
  f.vertical_metrics = &t.vertical_metrics;
  f.vertical_fonts = vertical;
  f.gs_fonts = &t.gs_fonts;
  f.w2 = &t.w2;
  return f;
}

// The names of the resources' /XObject entries with their object numbers.
NameRefMap xobject_names(ZelPdfDocument& doc, std::string_view resources) {
  if (resources.empty()) return {};
  return parse_name_ref_map(own_dict_value(doc, resources, "/XObject"));
}

// True when the object is a form XObject with stream data, judged as the
// form loader judges it.
bool is_drawable_form(ZelPdfDocument& doc, int number) {
  const ZelIndirectObject object = doc.get_object(number);
  return !object.stream_data.empty() && is_form_dictionary(stream_object_dictionary(object));
}

class StreamRewriter;

void draw_form(const ZelFormXObject& form, const RedactMatrix& form_ctm, int form_depth, const RedactTextState& text,
               const RedactFontTables& enclosing_fonts, const RedactFormsSource& enclosing_forms,
               const std::vector<RedactRect>& rects, RewrittenFormMap* rewritten, RedactWork& work, bool& removed,
               const RedactPaintState* paint, RedactFormCopy* placement = nullptr);

// The text state a form starts with, as renderers start it: the font, size,
// character and word spacing in force at its "Do" (the font looked up where
// the "Do" runs); a fresh text matrix, and the horizontal scaling, leading
// and rise of a text state of its own.
RedactTextState form_text_state(const RedactTextState& at_do, const RedactFontTables& running) {
  RedactTextState text = at_do;
  const RedactTextState fresh;
  text.tm = fresh.tm;
  text.tlm = fresh.tlm;
  text.tz = fresh.tz;
  text.tl = fresh.tl;
  text.ts = fresh.ts;
  text.font_tables = &redact_state_fonts(at_do, running);
  text.from_do = kRedactFontFromDo | kRedactTcFromDo | kRedactTwFromDo;
  return text;
}

// The resources dictionary text of the stream a source stands for.
std::string_view source_resources(const RedactFormsSource& source, RedactWork& work) {
  if (source.owner != nullptr) {
    return source.owner->nested ? std::string_view(source.owner->nested->resources) : std::string_view();
  }
  if (work.doc == nullptr || source.page_index < 0) return {};
  if (!work.patterns.page_resources) work.patterns.page_resources = work.doc->page_resources_text(source.page_index);
  return *work.patterns.page_resources;
}

// The tables in force in the stream a source stands for.
ZelFormTablesPtr source_tables(const RedactFormsSource& source, RedactWork& work) {
  if (source.owner != nullptr) return source.owner->tables;
  if (!work.patterns.page_tables && work.doc != nullptr && source.page_index >= 0) {
    work.patterns.page_tables = std::make_shared<const ZelFormTables>(load_page_tables(*work.doc, source.page_index));
  }
  return work.patterns.page_tables;
}

// One marked-content sequence opened in this stream: where its property
// operand and operator were written, so that its replacement text can be
// dropped once a glyph inside is removed.
struct OpenMark {
  enum Kind { kPlain, kDict, kName } kind = kPlain;
  size_t prop_start = 0;
  size_t prop_end = 0;
  size_t op_end = 0;
  int mcid = -1;  // the sequence's marked-content identifier, when its property list gives one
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
  RedactPaintState paint;
};

class StreamRewriter {
 public:
  StreamRewriter(const uint8_t* data, size_t size, const RedactMatrix& ctm, const std::vector<RedactRect>& rects,
                 const RedactFontTables& fonts, const RedactFormsSource& forms, RewrittenFormMap* rewritten,
                 int depth, RedactWork& work, const RedactTextState* text, const RedactPaintState* paint)
      : data_(data), size_(size), rects_(rects), fonts_(fonts), forms_(forms), rewritten_(rewritten),
        depth_(depth), work_(work), base_ctm_(ctm), ctm_(ctm) {
    if (text != nullptr) text_ = *text;
    if (paint != nullptr) paint_ = *paint;
  }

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
      const Op op = classify(token.op);
      if (op == Op::kBI) {
        bool end_depends_on_what_follows = false;
        const size_t image_end =
            find_inline_image_end(data_, end, pos, {&inline_image_components, this}, &end_depends_on_what_follows);
        // Written out again, the content after the image could end it
        // elsewhere and hide what it draws.
        if (end_depends_on_what_follows) {
          work_.failure = RedactFailure::kUnreadableContent;
          return {};
        }
        out_.append(reinterpret_cast<const char*>(data_ + token_start), image_end - token_start);
        out_.push_back('\n');
        pos = image_end;
        paint_unit_square();
      } else {
        handle(op, token.op);
        if (text_paint_valid_) flush_text_paint();
      }
      operands_.clear();
      if (work_.failure != RedactFailure::kNone) return {};
    }
    while (!marks_.empty()) close_mark();
    if (removed != nullptr) *removed = removed_;
    if (forms_.edits != nullptr && (removed_here_ || !edits_.empty())) forms_.edits->changed = true;
    return apply_edits();
  }

 private:
  // ---- inline images ----
  // Components of a colour space an inline image names from the resources:
  // a form's own (with those around it), or the page's, loaded only when an
  // image asks.
  static int inline_image_components(const void* context, std::string_view name) {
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
    const bool painting = recording() && paint_.active();
    if (painting) note_text_paint();
    size_t removed = 0;
    const RedactFontTables& fonts = redact_state_fonts(text_, fonts_);
    // Glyphs in a clipping render mode are kept track of: should one go,
    // the text object's clip is written out as a path.
    const bool clips = clip_.open && text_.render_mode >= 4 && !clip_.too_many;
    const size_t clip_first = clip_.glyphs.size();
    std::vector<TJElement> elements =
        rewrite_text_show(bytes, text_, ctm_, rects_, fonts, &removed, clips ? &clip_.glyphs : nullptr,
                          work_.patterns.judge);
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

  void handle(Op op, const std::string& word) {
    float v[6];
    switch (op) {
      case Op::kBT:
        in_text_ = true;
        text_.tm = kRedactIdentity;
        text_.tlm = kRedactIdentity;
        drop_pending_advance();
        write_content_line(out_, "BT");
        begin_clip_text();
        return;
      case Op::kET:
        in_text_ = false;
        write_content_line(out_, "ET");
        end_clip_text();
        return;
      case Op::kq:
        // "Q" gives back the text matrix of this moment, which holds the
        // advance of glyphs removed before it.
        write_pending_advance();
        if (saved_.size() < kMaxRedactSavedStates) {
          saved_.push_back({ctm_, text_, in_text_, paint_});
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
        break;
      case Op::kcm:
        if (last_numbers(6, v)) ctm_ = concat_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, ctm_);
        break;
      case Op::kTf:
        write_pending_advance();
        if (operands_.size() >= 2) {
          const RedactToken& size = operands_.back();
          const RedactToken& font = operands_[operands_.size() - 2];
          if (size.kind == kRedactTokenNumber) text_.size = static_cast<float>(size.number);
          if (font.kind == kRedactTokenName) {
            text_.font_name = font.name;
            text_.font_tables = nullptr;
            text_.from_do &= static_cast<uint8_t>(~kRedactFontFromDo);
          }
        }
        break;
      case Op::kTm:
        if (last_numbers(6, v)) {
          text_.tm = {v[0], v[1], v[2], v[3], v[4], v[5]};
          text_.tlm = text_.tm;
          drop_pending_advance();
        }
        break;
      case Op::kTd:
        if (last_numbers(2, v)) {
          move_text_line(text_, v[0], v[1]);
          drop_pending_advance();
        }
        break;
      case Op::kTD:
        if (last_numbers(2, v)) {
          text_.tl = -v[1];
          move_text_line(text_, v[0], v[1]);
          drop_pending_advance();
        }
        break;
      case Op::kTstar:
        move_text_line(text_, 0.f, -text_.tl);
        drop_pending_advance();
        write_content_line(out_, "T*");
        return;
      case Op::kTL:
      case Op::kTc:
      case Op::kTw:
      case Op::kTz:
      case Op::kTs:
        if (op == Op::kTz) write_pending_advance();
        if (last_numbers(1, v)) {
          float& field = op == Op::kTL ? text_.tl
                         : op == Op::kTc ? text_.tc
                         : op == Op::kTw ? text_.tw
                         : op == Op::kTz ? text_.tz
                                         : text_.ts;
          field = v[0];
          if (op == Op::kTc) text_.from_do &= static_cast<uint8_t>(~kRedactTcFromDo);
          if (op == Op::kTw) text_.from_do &= static_cast<uint8_t>(~kRedactTwFromDo);
        }
        break;
      // Text shown outside BT/ET is drawn by renderers at the text matrix
      // in force (the one the last text object left, the identity before
      // any), so it is rewritten like any other show.
      case Op::kTj:
        if (last_is(kRedactTokenString)) {
          write_show(show(operands_.back().bytes));
          return;
        }
        break;
      case Op::kTJ:
        if (last_is(kRedactTokenArray)) {
          show_array(operands_.back().items);
          return;
        }
        break;
      case Op::kQuote:
        move_text_line(text_, 0.f, -text_.tl);
        drop_pending_advance();
        if (last_is(kRedactTokenString)) {
          std::vector<TJElement> elements = show(operands_.back().bytes);
          write_content_line(out_, "T*");
          write_show(std::move(elements));
          return;
        }
        break;
      case Op::kDoubleQuote:
        if (show_with_spacing()) return;
        break;
      case Op::kDo:
        draw(word);
        return;
      case Op::kgs:
        write_pending_advance();
        set_gstate_font();
        write_default(word);
        draw_soft_mask(word);
        return;
      case Op::kTr:
        set_render_mode();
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
        if (work_.doc != nullptr) {
          track_paint(word);
          write_default(word);
          if (named_pattern_ != nullptr) note_pattern_name(word);
          return;
        }
        break;
    }
    write_default(word);
  }

  // An ExtGState with a /Font entry sets the font and size, as "Tf" does.
  void set_gstate_font() {
    if (fonts_.gs_fonts == nullptr || !last_is(kRedactTokenName)) return;
    const auto found = fonts_.gs_fonts->find(operands_.back().name);
    if (found == fonts_.gs_fonts->end()) return;
    text_.font_name = found->second.font_key;
    text_.size = found->second.size;
    text_.font_tables = nullptr;
    text_.from_do &= static_cast<uint8_t>(~kRedactFontFromDo);
  }

  void show_array(const std::vector<RedactToken>& items) {
    const bool vertical = redact_font_is_vertical(redact_state_fonts(text_, fonts_), text_.font_name);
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
    write_show(std::move(elements));
  }

  // ---- text that clips ----
  // A text object's clip is the union of the outlines of its glyphs shown in
  // a clipping render mode (Tr 4 to 7), taken at ET. When one of them is
  // removed, the text object is written with the render modes that paint
  // the same without clipping (4 to 0, 5 to 1, 6 to 2, 7 to 3), and its
  // clip follows its ET as a path (redact/clip_outline.h: the outline of
  // every clipping glyph but the removed ones wholly inside the rectangles,
  // and the part of each rectangle over removed glyphs)
  // and "W n": later drawing then shows outside the rectangles what it
  // showed before.
  struct ClipFont {
    const RedactFontTables* tables = nullptr;
    std::string name;
  };
  struct ClipText {
    bool open = false;       // inside a text object
    bool lost_glyph = false;  // a clipping glyph was removed
    bool too_many = false;    // more clipping glyphs than are kept track of
    std::vector<RedactClipGlyph> glyphs;
    std::vector<ClipFont> fonts;
    std::vector<OutputEdit> edits;  // the render modes written without clip, in the order made
  };

  static std::string mode_text(int mode) {
    std::string text;
    write_content_number(text, mode);
    text += " Tr\n";
    return text;
  }

  void set_render_mode() {
    float v[1];
    if (!last_numbers(1, v)) {
      write_default("Tr");
      return;
    }
    text_.render_mode = !(v[0] > 0.f) ? 0 : v[0] >= 7.f ? 7 : static_cast<int>(std::lround(v[0]));
    for (size_t i = 0; i + 1 < operands_.size(); ++i) write_content_operand(out_, operands_[i]);
    const size_t start = out_.size();
    write_content_operand(out_, operands_.back());
    write_content_operator(out_, "Tr");
    if (clip_.open && text_.render_mode >= 4) {
      clip_.edits.push_back({start, out_.size() - start, mode_text(text_.render_mode - 4)});
    }
  }

  void begin_clip_text() {
    clip_ = ClipText{};
    clip_.open = true;
    if (text_.render_mode >= 4) clip_.edits.push_back({out_.size(), 0, mode_text(text_.render_mode - 4)});
  }

  uint32_t clip_font(const RedactFontTables& tables, const std::string& name) {
    for (size_t i = 0; i < clip_.fonts.size(); ++i) {
      if (clip_.fonts[i].tables == &tables && clip_.fonts[i].name == name) return static_cast<uint32_t>(i);
    }
    clip_.fonts.push_back({&tables, name});
    return static_cast<uint32_t>(clip_.fonts.size() - 1);
  }

  // The object number of the font `name` stands for in `tables`; 0 when
  // none is known.
  int font_object_number(const RedactFontTables& tables, const std::string& name) {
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

  void end_clip_text() {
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
    // The outline of each code of each font, read once.
    std::vector<std::vector<ZelGlyphOutline>> outlines(clip.fonts.size());
    std::vector<std::unordered_map<uint32_t, size_t>> outline_of(clip.fonts.size());
    for (size_t f = 0; f < clip.fonts.size(); ++f) {
      std::vector<uint32_t> codes;
      for (const RedactClipGlyph& g : clip.glyphs) {
        if (g.font == f && outline_of[f].emplace(g.code, codes.size()).second) codes.push_back(g.code);
      }
      const int number = font_object_number(*clip.fonts[f].tables, clip.fonts[f].name);
      if (!read_glyph_outlines(*work_.doc, number, codes, outlines[f])) {
        work_.failure = RedactFailure::kClipOutlines;
        return;
      }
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
    // Each glyph's outline in the space of the rectangles, uncut. The glyphs
    // are made to wind one way (their outer contours all run alike), so that
    // the parts of the rectangles over removed glyphs, wound that way too,
    // add to the clip wherever they lie: a glyph wound the other way than
    // most (a mirrored text matrix, another font's habit) is turned round.
    // A glyph's winding is its outline's, turned by a mirroring matrix.
    std::vector<std::vector<double>> areas(clip.fonts.size());
    for (size_t f = 0; f < clip.fonts.size(); ++f) {
      for (const ZelGlyphOutline& outline : outlines[f]) {
        ClipPath em;
        append_outline(em, outline, kRedactIdentity);
        areas[f].push_back(signed_area(em));
      }
    }
    const auto glyph_area = [&](const RedactClipGlyph& g) {
      const double turn = static_cast<double>(g.trm[0]) * g.trm[3] - static_cast<double>(g.trm[1]) * g.trm[2];
      return areas[g.font][outline_of[g.font].at(g.code)] * turn;
    };
    double area = 0.0;
    size_t points = 0;
    for (const RedactClipGlyph& g : clip.glyphs) {
      area += glyph_area(g);
      points += outlines[g.font][outline_of[g.font].at(g.code)].points.size() / 2;
    }
    if (points > kMaxRedactClipPathPoints) {
      work_.failure = RedactFailure::kClipTooLarge;
      return;
    }
    const bool counterclockwise = area >= 0.0;
    ClipPath path;
    ClipPath glyph;
    std::vector<RedactRect> removed_boxes;
    for (const RedactClipGlyph& g : clip.glyphs) {
      glyph.ops.clear();
      glyph.xy.clear();
      append_outline(glyph, outlines[g.font][outline_of[g.font].at(g.code)], g.trm);
      const double own = glyph_area(g);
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
        const RectsCover cover = rects_cover_path(glyph, rects_);
        if (cover == RectsCover::kTooManyRects) {
          work_.failure = RedactFailure::kClipCoverLimit;
          return;
        }
        if (cover == RectsCover::kWhole) continue;
      }
      append_path(path, glyph);
    }
    // Each rectangle, as far as the removed glyphs that meet it reach.
    for (const RedactRect& r : rects_) {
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

  void write_page_corners(const RedactMatrix& to_user) {
    const RedactRect& box = work_.page_box;
    const float corners[4][2] = {
        {box[0] - 1.f, box[1] - 1.f}, {box[2] + 1.f, box[1] - 1.f}, {box[2] + 1.f, box[3] + 1.f}, {box[0] - 1.f, box[3] + 1.f}};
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

  // ---- the advance of removed glyphs ----
  // Removed glyphs at the end of a show leave their advance pending rather
  // than written: when the next show of the same line starts with removed
  // glyphs too, one number stands for them all instead of one per show
  // (each would give away the width of the glyphs it replaced). Whatever
  // sets the text matrix anew makes the pending advance moot; what changes
  // the meaning of a TJ number (the font, its size, the horizontal scaling)
  // or saves the text matrix for a later "Q" writes it out first.
  struct PendingAdvance {
    bool active = false;
    double number = 0.0;  // thousandths, as a TJ number
    float scale = 0.f;    // what a TJ number is multiplied by when it was taken
    bool vertical = false;
  };

  // The scale of a TJ number in the current state: the font size, times the
  // horizontal scaling in horizontal writing.
  float tj_scale(bool vertical) const { return vertical ? text_.size : text_.size * text_.tz / 100.f; }

  void write_show(std::vector<TJElement> elements) {
    const bool vertical = redact_font_is_vertical(redact_state_fonts(text_, fonts_), text_.font_name);
    const float scale = tj_scale(vertical);
    if (pending_.active) {
      TJElement carried;
      carried.kind = 1;
      carried.removal = true;
      carried.number = static_cast<float>(pending_.number);
      // Nothing between the shows changed the scale; the conversion keeps
      // the advance should that ever not hold.
      if (pending_.vertical == vertical && scale != pending_.scale && std::isfinite(scale) &&
          std::fabs(scale) > kMinTJScale) {
        carried.number = static_cast<float>(pending_.number * pending_.scale / scale);
      }
      elements.insert(elements.begin(), std::move(carried));
      pending_ = PendingAdvance{};
    }
    merge_removal_runs(elements);
    if (!elements.empty() && elements.back().kind == 1 && elements.back().removal && std::isfinite(scale) &&
        std::fabs(scale) > kMinTJScale) {
      pending_ = PendingAdvance{true, elements.back().number, scale, vertical};
      elements.pop_back();
    }
    write_text_show(out_, elements);
  }

  void write_pending_advance() {
    if (!pending_.active) return;
    TJElement e;
    e.kind = 1;
    e.number = static_cast<float>(pending_.number);
    pending_ = PendingAdvance{};
    write_text_show(out_, {e});
  }

  void drop_pending_advance() { pending_ = PendingAdvance{}; }

  // The double-quote operator: word and character spacing, next line, show.
  bool show_with_spacing() {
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
    std::vector<TJElement> elements = show(str.bytes);
    write_content_number(out_, aw.number);
    out_ += " Tw\n";
    write_content_number(out_, ac.number);
    out_ += " Tc\n";
    write_content_line(out_, "T*");
    write_show(std::move(elements));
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
  const ZelFormXObject* find_form(const std::string& name, bool& recursive, const RedactFormsSource** found_in) {
    recursive = false;
    const auto cached = resolved_names_.find(name);
    const RedactFormsSource* source = nullptr;
    const ZelFormXObject* found =
        cached != resolved_names_.end() ? cached->second.first : resolve_form(name, &source);
    if (cached != resolved_names_.end()) source = cached->second.second;
    if (cached == resolved_names_.end() && work_.failure == RedactFailure::kNone) {
      resolved_names_.emplace(name, std::make_pair(found, source));
    }
    *found_in = source;
    if (found != nullptr) {
      for (const ZelFormXObject* on_path : work_.path) {
        if (on_path->object_number == found->object_number) recursive = true;
      }
    }
    return found;
  }

  // `found_in` gets the stream level whose resources list the name.
  const ZelFormXObject* resolve_form(const std::string& name, const RedactFormsSource** found_in) {
    const ZelFormXObject* found = nullptr;
    for (const RedactFormsSource* source = &forms_; source != nullptr && found == nullptr; source = source->parent) {
      *found_in = source;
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
        if (known->second && (stream_can_show_text(*work_.doc, number, work_.text_reach) ||
                              (recording() && paint_.active()))) {
          work_.failure = RedactFailure::kFormsTooDeep;
        }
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
    if (name == nullptr) return;
    if (depth_ + 1 > kMaxRedactFormDepth) {
      if (work_.copies != nullptr) work_.copies->names_unresolved = true;
      return;
    }
    bool recursive = false;
    const RedactFormsSource* found_in = nullptr;
    const ZelFormXObject* form = find_form(*name, recursive, &found_in);
    RedactStreamEdits* level = found_in != nullptr ? found_in->edits : nullptr;
    if (form == nullptr || !form->content || form->content->empty() || !form->tables) {
      if (form != nullptr && level != nullptr) level->drawn_as_is.insert(*name);
      paint_unit_square();  // an image mask paints with the fill colour
      return;
    }
    if (!worth_drawing(*form)) {
      if (level != nullptr) level->drawn_as_is.insert(*name);
      return;
    }
    const RedactMatrix form_ctm = concat_matrix(form->matrix, ctm_);
    const RedactTextState form_text = form_text_state(text_, fonts_);
    note_text_state_at_do(form->object_number, form_text);
    if (recursive) {
      // Only a form whose outer placement was being copied needs the page
      // rewritten; inside a form rewritten in place everything already is.
      if (work_.copies != nullptr && work_.copies->recursive_forms.insert(form->object_number).second &&
          work_.copies->copying.count(form->object_number) != 0) {
        work_.copies->found_recursive = true;
      }
      if (level != nullptr) level->drawn_as_is.insert(*name);
      work_.deferred[form->object_number].push_back({form, form_ctm, depth_ + 1, form_text, paint_});
      return;
    }
    bool form_removed = false;
    RedactFormCopy placement;
    draw_form(*form, form_ctm, depth_ + 1, form_text, fonts_, forms_, rects_, rewritten_, work_, form_removed,
              &paint_, work_.copies != nullptr ? &placement : nullptr);
    if (form_removed) note_removal();
    if (level == nullptr || work_.failure != RedactFailure::kNone) return;
    if (placement.form_number <= 0) {
      level->drawn_as_is.insert(*name);
      return;
    }
    draw_copy(*name, word, *level, std::move(placement));
  }

  // This placement draws its own copy of the form, under a new name in the
  // resources of the level that listed the form: the name just written
  // before the operator (" /Name", then " Do" and a line end) changes.
  void draw_copy(const std::string& name, const std::string& word, RedactStreamEdits& level,
                 RedactFormCopy&& placement) {
    const size_t name_end = out_.size() - word.size() - 2;
    const size_t name_start = name_end - name.size() - 2;
    const size_t index = work_.copies->copies.size();
    const std::string new_name = fresh_form_name(*work_.doc, level, name);
    level.added_forms.emplace_back(new_name, index);
    level.replaced.insert(name);
    if (&level != forms_.edits && forms_.edits != nullptr) forms_.edits->borrows = true;
    work_.copies->copies.push_back(std::move(placement));
    edits_.push_back({name_start, name_end - name_start, " /" + new_name});
  }

  void note_text_state_at_do(int number, const RedactTextState& text) {
    std::vector<RedactTextStateKey>& keys = work_.form_text_states[number];
    const RedactTextStateKey key = redact_text_state_key(text, fonts_);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }

  // A form is rewritten when it can show text, or when it is drawn with a
  // pattern with text whose paints it may make. Others are left as they are
  // and cost no work.
  bool worth_drawing(const ZelFormXObject& form) {
    if (work_.doc == nullptr || form.object_number < 1) return true;
    return stream_can_show_text(*work_.doc, form.object_number, work_.text_reach) ||
           (recording() && paint_.active());
  }

  // ---- soft masks ----
  // "gs" with a soft mask: its group is drawn once, under the CTM in force
  // here, and rewritten like a form drawn here: when it loses glyphs (and
  // placements get copies), this "gs" names a copy of the graphics state
  // whose mask draws a copy of the group. `word` was just written.
  void draw_soft_mask(const std::string& word) {
    if (work_.doc == nullptr || !last_is(kRedactTokenName)) return;
    const std::string& name = operands_.back().name;
    if (depth_ + 1 > kMaxRedactFormDepth) {
      if (work_.copies != nullptr) work_.copies->names_unresolved = true;
      return;
    }
    const ResolvedMask& mask = soft_mask_named(name);
    const ZelFormXObject* group = mask.group;
    if (group == nullptr || !group->content || group->content->empty() || !group->tables) return;
    RedactStreamEdits* level = mask.source != nullptr ? mask.source->edits : nullptr;
    const RedactMatrix group_ctm = concat_matrix(group->matrix, ctm_);
    for (const ZelFormXObject* on_path : work_.path) {
      if (on_path->object_number == group->object_number) {
        work_.deferred[group->object_number].push_back({group, group_ctm, depth_ + 1, RedactTextState{}, RedactPaintState{}});
        if (level != nullptr) level->gstates_as_is.insert(name);
        return;
      }
    }
    bool group_removed = false;
    RedactFormCopy placement;
    // A soft mask's group starts from a text state of its own.
    draw_form(*group, group_ctm, depth_ + 1, RedactTextState{}, fonts_, forms_, rects_, rewritten_, work_, group_removed,
              nullptr, work_.copies != nullptr ? &placement : nullptr);
    if (group_removed) note_removal();
    if (level == nullptr || work_.failure != RedactFailure::kNone) return;
    if (placement.form_number <= 0) {
      level->gstates_as_is.insert(name);
      return;
    }
    // The name just written before the operator (" /Name", then " gs" and a
    // line end) changes.
    const size_t name_end = out_.size() - word.size() - 2;
    const size_t name_start = name_end - name.size() - 2;
    const std::string new_name = fresh_resource_name(*work_.doc, *level, "/ExtGState", name);
    level->added_gstates.push_back({new_name, mask.state, work_.copies->copies.size()});
    level->replaced_gstates.insert(name);
    if (level != forms_.edits && forms_.edits != nullptr) forms_.edits->borrows = true;
    work_.copies->copies.push_back(std::move(placement));
    edits_.push_back({name_start, name_end - name_start, " /" + new_name});
  }

  // The group of the soft mask that the graphics state `name` sets, looked
  // up as forms are (its group null when it sets none or its group cannot
  // show text), with the stream level whose resources list the state and
  // the state's dictionary text.
  struct ResolvedMask {
    const ZelFormXObject* group = nullptr;
    const RedactFormsSource* source = nullptr;
    std::string state;
  };

  const ResolvedMask& soft_mask_named(const std::string& name) {
    const auto cached = resolved_masks_.find(name);
    if (cached != resolved_masks_.end()) return cached->second;
    ResolvedMask mask;
    for (const RedactFormsSource* source = &forms_; source != nullptr; source = source->parent) {
      const RedactResourceEntry entry =
          named_resource(*work_.doc, source_resources(*source, work_), "/ExtGState", name);
      if (entry.listed) {
        mask.source = source;
        mask.state = resource_dictionary(*work_.doc, entry);
        const int number = soft_mask_group(*work_.doc, mask.state);
        if (number >= 1) mask.group = drawn_stream(work_.patterns.masks, number, *source);
        break;
      }
      if (source->owner == nullptr) break;
    }
    return resolved_masks_.emplace(name, std::move(mask)).first->second;
  }

  // The record of a soft mask's group, drawn like a form, kept by object
  // number for the page; null when it cannot show text.
  const ZelFormXObject* drawn_stream(std::map<int, std::shared_ptr<const ZelFormXObject>>& records, int number,
                                     const RedactFormsSource& source) {
    const auto known = records.find(number);
    if (known != records.end()) return known->second.get();
    std::shared_ptr<const ZelFormXObject> record;
    if (stream_can_show_text(*work_.doc, number, work_.text_reach)) {
      record = load_drawn_stream(*work_.doc, number, std::string(source_resources(source, work_)),
                                 source_tables(source, work_), {}, 1);
    }
    return records.emplace(number, std::move(record)).first->second.get();
  }

  // ---- tiling patterns ----
  bool recording() const {
    return work_.doc != nullptr && work_.patterns.mode != RedactPatternWork::Mode::kCells;
  }

  // A pattern name as this stream resolved it: the tiling pattern with text
  // it stands for (null for any other), and the stream level whose
  // resources list it.
  struct ResolvedPattern {
    RedactPatternJob* job = nullptr;
    const RedactFormsSource* source = nullptr;
  };

  // The tiling pattern with text that "scn" or "SCN" sets, with its base
  // (pattern space into the space of the rewrite); null for any other colour.
  RedactPatternJob* colour_pattern(const std::string& word, RedactMatrix& base) {
    if (word.size() != 3 || !last_is(kRedactTokenName)) return nullptr;
    const std::string& name = operands_.back().name;
    auto cached = resolved_patterns_.find(name);
    if (cached == resolved_patterns_.end()) {
      ResolvedPattern resolved;
      resolved.job = pattern_named(name, &resolved.source);
      cached = resolved_patterns_.emplace(name, resolved).first;
    }
    RedactPatternJob* job = cached->second.job;
    if (job != nullptr) {
      base = concat_matrix(job->cell->matrix, base_ctm_);
      named_pattern_ = &*cached;
    }
    return job;
  }

  RedactPatternJob* pattern_named(const std::string& name, const RedactFormsSource** found_in) {
    for (const RedactFormsSource* source = &forms_; source != nullptr; source = source->parent) {
      const RedactResourceEntry entry = named_resource(*work_.doc, source_resources(*source, work_), "/Pattern", name);
      if (entry.listed) {
        *found_in = source;
        return entry.ref >= 1 ? pattern_job(entry.ref, *source) : nullptr;
      }
      if (source->owner == nullptr) break;
    }
    return nullptr;
  }

  // After "scn" or "SCN" named a tiling pattern with text (`word` just
  // written): a pattern the page paints with a copy of is named anew, the
  // same new name for every use of the name at the level that lists it.
  // Inside a stream rewritten in place for all its placements nothing is
  // renamed, and the pattern's cell is rewritten in place as well.
  void note_pattern_name(const std::string& word) {
    const auto* named = named_pattern_;
    named_pattern_ = nullptr;
    RedactPageEdits* copies = work_.copies;
    if (copies == nullptr || work_.patterns.mode == RedactPatternWork::Mode::kSurvey) return;
    RedactPatternJob& job = *named->second.job;
    RedactStreamEdits* level = named->second.source != nullptr ? named->second.source->edits : nullptr;
    const std::string& name = named->first;
    if (copies->in_place_depth > 0) job.in_place = true;
    if (level == nullptr) return;
    const int number = job.cell->object_number;
    if (job.in_place || copies->copied_patterns.count(number) == 0) {
      level->patterns_as_is.insert(name);
      return;
    }
    auto renamed = level->renamed_patterns.find(name);
    if (renamed == level->renamed_patterns.end()) {
      renamed = level->renamed_patterns
                    .emplace(name, std::make_pair(fresh_resource_name(*work_.doc, *level, "/Pattern", name), number))
                    .first;
    }
    // The name just written before the operator (" /Name", then the
    // operator and a line end) changes.
    const size_t name_end = out_.size() - word.size() - 2;
    const size_t name_start = name_end - name.size() - 2;
    edits_.push_back({name_start, name_end - name_start, " /" + renamed->second.first});
    if (level != forms_.edits && forms_.edits != nullptr) forms_.edits->borrows = true;
  }

  RedactPatternJob* pattern_job(int number, const RedactFormsSource& source) {
    RedactPatternWork& patterns = work_.patterns;
    const auto known = patterns.jobs.find(number);
    if (known != patterns.jobs.end()) return known->second.get();
    std::unique_ptr<RedactPatternJob> job;
    const ZelIndirectObject object = work_.doc->get_object(number);
    const std::string dict = stream_object_dictionary(object);
    if (!object.stream_data.empty() && is_tiling_pattern(dict) &&
        stream_can_show_text(*work_.doc, number, work_.text_reach)) {
      std::shared_ptr<const ZelFormXObject> cell = load_drawn_stream(
          *work_.doc, number, std::string(source_resources(source, work_)), source_tables(source, work_), {}, 1);
      if (cell && cell->content && !cell->content->empty()) {
        job = std::make_unique<RedactPatternJob>();
        job->cell = std::move(cell);
        job->tiling = tiling_geometry(*work_.doc, dict);
      }
    }
    RedactPatternJob* result = job.get();
    if (result != nullptr && work_.copies != nullptr && work_.copies->in_place_patterns.count(number) != 0) {
      result->in_place = true;
    }
    patterns.jobs.emplace(number, std::move(job));
    if (result != nullptr) patterns.order.push_back(result);
    return result;
  }

  // Colours, line width and paths, followed for the areas painted with a
  // pattern with text.
  void track_paint(const std::string& word) {
    float v[6];
    switch (classify_paint_operator(word)) {
      case RedactPaintOp::kFillColor:
        paint_.fill = colour_pattern(word, paint_.fill_base);
        break;
      case RedactPaintOp::kStrokeColor:
        paint_.stroke = colour_pattern(word, paint_.stroke_base);
        break;
      case RedactPaintOp::kLineWidth:
        if (last_numbers(1, v)) paint_.line_width = v[0];
        break;
      case RedactPaintOp::kMiterLimit:
        if (last_numbers(1, v)) paint_.miter_limit = v[0];
        break;
      case RedactPaintOp::kLineJoin:
        if (last_numbers(1, v) && std::isfinite(v[0])) paint_.line_join = static_cast<int>(std::clamp(v[0], -1.f, 3.f));
        break;
      case RedactPaintOp::kMoveLine:
        if (last_numbers(2, v)) add_path_point(v[0], v[1]);
        break;
      case RedactPaintOp::kCurve:
        if (last_numbers(6, v)) {
          for (int i = 0; i < 6; i += 2) add_path_point(v[i], v[i + 1]);
        }
        break;
      case RedactPaintOp::kShortCurve:
        if (last_numbers(4, v)) {
          add_path_point(v[0], v[1]);
          add_path_point(v[2], v[3]);
        }
        break;
      case RedactPaintOp::kRectangle:
        if (last_numbers(4, v)) {
          add_path_point(v[0], v[1]);
          add_path_point(v[0] + v[2], v[1] + v[3]);
          add_path_point(v[0] + v[2], v[1]);
          add_path_point(v[0], v[1] + v[3]);
        }
        break;
      case RedactPaintOp::kFill:
        paint_path(true, false);
        break;
      case RedactPaintOp::kStroke:
        paint_path(false, true);
        break;
      case RedactPaintOp::kFillStroke:
        paint_path(true, true);
        break;
      case RedactPaintOp::kEndPath:
        path_valid_ = false;
        break;
      case RedactPaintOp::kOther:
        break;
    }
  }

  void add_path_point(float x, float y) {
    const float px = ctm_[0] * x + ctm_[2] * y + ctm_[4];
    const float py = ctm_[1] * x + ctm_[3] * y + ctm_[5];
    const RedactRect point{px, py, px, py};
    path_box_ = path_valid_ ? union_rect(path_box_, point) : point;
    path_valid_ = true;
  }

  void paint_path(bool fill, bool stroke) {
    if (path_valid_ && recording()) {
      if (fill && paint_.fill != nullptr) record_paint(paint_.fill, paint_.fill_base, path_box_);
      if (stroke && paint_.stroke != nullptr) {
        // Half the line width, stretched as far as a join or a square cap
        // may reach (a miter join: half the miter limit times the width).
        const float stretch = paint_.line_join == 1 || paint_.line_join == 2
                                  ? 1.5f
                                  : std::max(std::isfinite(paint_.miter_limit) ? paint_.miter_limit : 1e6f, 1.5f);
        const float half = std::max(std::fabs(paint_.line_width), 1.f) / 2.f * stretch;
        const float scale = std::max(std::fabs(ctm_[0]) + std::fabs(ctm_[2]), std::fabs(ctm_[1]) + std::fabs(ctm_[3]));
        const float reach = half * scale;
        const RedactRect grown{path_box_[0] - reach, path_box_[1] - reach, path_box_[2] + reach, path_box_[3] + reach};
        record_paint(paint_.stroke, paint_.stroke_base, grown);
      }
    }
    path_valid_ = false;
  }

  // Inline images and image XObjects: a stencil mask paints the unit square
  // with the fill colour.
  void paint_unit_square() {
    if (paint_.fill == nullptr || !recording()) return;
    record_paint(paint_.fill, paint_.fill_base, transform_rect_bbox({0.f, 0.f, 1.f, 1.f}, ctm_));
  }

  // Text shown with a pattern: around each origin, two font sizes every way
  // (glyph boxes, rise and spacing included, stay within that).
  void note_text_paint() {
    const float m = 2.f * std::fabs(text_.size);
    const float th = std::fabs(text_.tz) / 100.f;
    const RedactRect around{-m * th, text_.ts - m, m * th, text_.ts + m};
    const RedactRect box = transform_rect_bbox(around, concat_matrix(text_.tm, ctm_));
    text_paint_ = text_paint_valid_ ? union_rect(text_paint_, box) : box;
    text_paint_valid_ = true;
  }

  void flush_text_paint() {
    if (paint_.fill != nullptr) record_paint(paint_.fill, paint_.fill_base, text_paint_);
    if (paint_.stroke != nullptr) record_paint(paint_.stroke, paint_.stroke_base, text_paint_);
    text_paint_valid_ = false;
  }

  void record_paint(RedactPatternJob* job, const RedactMatrix& base, RedactRect area) {
    RedactPatternWork& patterns = work_.patterns;
    if (patterns.mode == RedactPatternWork::Mode::kSurvey) {
      if (patterns.frame == nullptr) return;
      RedactInnerPaint inner;
      inner.pattern = job;
      inner.paint = {base, area};
      patterns.frame->inner.push_back(inner);
      job->painted_inside = true;
      return;
    }
    if (patterns.has_page_area) {
      // What cannot be bounded is taken as the whole page.
      area = rect_is_finite(area) ? intersect_rect(area, patterns.page_area) : patterns.page_area;
    }
    if (rect_is_empty(area) || !rect_is_finite(area)) return;
    job->paints.push_back({base, area});
  }

  // ---- marked content ----
  void open_mark_with_properties() {
    OpenMark mark;
    if (operands_.size() >= 2 && (last_is(kRedactTokenDictionary) || last_is(kRedactTokenName))) {
      for (size_t i = 0; i + 1 < operands_.size(); ++i) write_content_operand(out_, operands_[i]);
      mark.kind = last_is(kRedactTokenDictionary) ? OpenMark::kDict : OpenMark::kName;
      mark.mcid = marked_content_id(operands_.back());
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

  // The /MCID of a BDC's property list (inline, or named when the update
  // will want it); -1 when it gives none.
  int marked_content_id(const RedactToken& properties) {
    if (properties.kind == kRedactTokenDictionary) return get_int_value(properties.dict_text, "/MCID", -1);
    if (properties.kind != kRedactTokenName || work_.copies == nullptr || work_.doc == nullptr) return -1;
    const auto known = named_mcids_.find(properties.name);
    if (known != named_mcids_.end()) return known->second;
    int ref = 0;
    const int mcid = get_int_value(named_property_list(*work_.doc, resources(), properties.name, &ref), "/MCID", -1);
    named_mcids_.emplace(properties.name, mcid);
    return mcid;
  }

  // Closes the innermost sequence; when a glyph inside it was removed, its
  // replacement text goes (the entries of an inline property list; a
  // property list given by name is written again without them by the
  // update, or, when nobody writes one, the sequence is kept as BMC).
  void close_mark() {
    const size_t index = marks_.size() - 1;
    const OpenMark mark = marks_.back();
    marks_.pop_back();
    const bool tainted = index < tainted_below_;
    tainted_below_ = std::min(tainted_below_, marks_.size());
    if (!tainted) return;
    if (forms_.edits != nullptr && mark.mcid >= 0) forms_.edits->tainted_mcids.insert(mark.mcid);
    if (mark.kind == OpenMark::kDict) {
      const std::string_view dict(out_.data() + mark.prop_start + 1, mark.prop_end - mark.prop_start - 1);
      if (holds_replacement_text(dict)) {
        edits_.push_back({mark.prop_start, mark.prop_end - mark.prop_start, " " + drop_replacement_text(dict)});
      }
    } else if (mark.kind == OpenMark::kName && work_.doc != nullptr) {
      const std::string name(out_.data() + mark.prop_start + 2, mark.prop_end - mark.prop_start - 2);
      if (named_property_holds_replacement_text(*work_.doc, resources(), name)) {
        if (work_.copies == nullptr) {
          edits_.push_back({mark.prop_start, mark.op_end - mark.prop_start, " BMC\n"});
        } else if (forms_.edits != nullptr) {
          forms_.edits->tainted_properties.insert(name);
          forms_.edits->changed = true;
        }
      }
    }
  }

  std::string apply_edits() {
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

  const uint8_t* data_;
  size_t size_;
  const std::vector<RedactRect>& rects_;
  const RedactFontTables& fonts_;
  const RedactFormsSource& forms_;
  RewrittenFormMap* rewritten_;
  int depth_;
  RedactWork& work_;

  std::string out_;
  RedactMatrix base_ctm_;  // the space the stream starts in, which its patterns are placed in
  RedactMatrix ctm_;
  RedactPaintState paint_;
  RedactRect path_box_{0.f, 0.f, 0.f, 0.f};  // the current path's points, in the space of the rewrite
  bool path_valid_ = false;
  RedactRect text_paint_{0.f, 0.f, 0.f, 0.f};  // where the operator's text painted with a pattern
  bool text_paint_valid_ = false;
  RedactTextState text_;
  bool in_text_ = false;
  std::vector<SavedState> saved_;
  size_t saved_overflow_ = 0;
  std::vector<RedactToken> operands_;
  std::vector<OpenMark> marks_;
  size_t tainted_below_ = 0;  // open sequences below this index hold a removed glyph
  PendingAdvance pending_;
  ClipText clip_;
  std::vector<OutputEdit> edits_;
  bool removed_ = false;
  std::optional<std::string> resources_;
  mutable std::optional<ZelColorSpaceMap> page_spaces_;  // for inline images of the page
  // Names this stream's "Do" resolved: a form (or null for none). Which of
  // them lie on the path is asked anew at each "Do".
  std::unordered_map<std::string, std::pair<const ZelFormXObject*, const RedactFormsSource*>> resolved_names_;
  bool removed_here_ = false;  // a glyph of this stream itself was left out
  std::unordered_map<std::string, int> named_mcids_;  // property list name to its /MCID
  std::unordered_map<std::string, ResolvedPattern> resolved_patterns_;
  const std::pair<const std::string, ResolvedPattern>* named_pattern_ = nullptr;  // by the operator being handled
  std::unordered_map<std::string, ResolvedMask> resolved_masks_;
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
    for (const auto& entry : form.tables->gs_fonts) refs.emplace(entry.second.font_key, entry.second.font_number);
    auto table = std::make_shared<const RedactVerticalFontTable>(vertical_font_table(
        *work.doc, form.tables->vertical_metrics, refs, enclosing.vertical_fonts, work.vertical_font_cache));
    cached = work.form_vertical_fonts.emplace(&form, std::move(table)).first;
  }
  return cached->second.get();
}

// The level of a form's stream: the resources its names resolve in and the
// object that holds them (a form without resources of its own uses the
// enclosing stream's).
void start_form_level(ZelPdfDocument& doc, const ZelFormXObject& form, const RedactFormsSource& enclosing,
                      RedactPageEdits& copies, RedactStreamEdits& level) {
  if (level.resources.empty() && form.nested) level.resources = form.nested->resources;
  auto known = copies.form_resources_holders.find(form.object_number);
  if (known == copies.form_resources_holders.end()) {
    known = copies.form_resources_holders.emplace(form.object_number, form_resources_holder(doc, form.object_number)).first;
  }
  level.resources_holder = known->second > 0 ? known->second
                           : enclosing.edits != nullptr ? enclosing.edits->resources_holder
                                                        : 0;
}

void draw_form(const ZelFormXObject& form, const RedactMatrix& form_ctm, int form_depth, const RedactTextState& text,
               const RedactFontTables& enclosing_fonts, const RedactFormsSource& enclosing_forms,
               const std::vector<RedactRect>& rects, RewrittenFormMap* rewritten, RedactWork& work, bool& removed,
               const RedactPaintState* paint, RedactFormCopy* placement) {
  const int number = form.object_number;
  RedactPageEdits* copies = work.copies;
  const bool in_place = copies == nullptr || placement == nullptr || number <= 0 || copies->in_place_depth > 0 ||
                        copies->recursive_forms.count(number) != 0;
  const std::vector<uint8_t>* input = form.content.get();
  if (in_place && rewritten != nullptr && number > 0) {
    const auto it = rewritten->find(number);
    if (it != rewritten->end()) input = &it->second;
  }
  if (input->size() > work.form_bytes_left || work.form_draws_left <= 0) {
    work.failure = RedactFailure::kWorkLimit;
    return;
  }
  work.form_bytes_left -= input->size();
  --work.form_draws_left;

  auto kept_fonts = work.form_fonts.find(&form);
  if (kept_fonts == work.form_fonts.end()) {
    kept_fonts = work.form_fonts
                     .emplace(&form, form_font_tables(*form.tables, form_vertical_fonts(form, enclosing_fonts, work),
                                                      form, enclosing_fonts))
                     .first;
  }
  const RedactFontTables& fonts = kept_fonts->second;
  RedactFormsSource nested;
  nested.owner = &form;
  nested.parent = &enclosing_forms;
  RedactStreamEdits own;
  if (copies != nullptr) {
    nested.edits = in_place ? &copies->in_place[number] : &own;
    start_form_level(*work.doc, form, enclosing_forms, *copies, *nested.edits);
  }
  bool form_removed = false;
  // A copied placement holds for its own "Do" only: the text state it took
  // from there binds no other placement.
  const auto do_marks = work.forms_using_do_text_state.find(number);
  const uint8_t do_marks_before = do_marks == work.forms_using_do_text_state.end() ? 0 : do_marks->second;
  work.path.push_back(&form);
  if (copies != nullptr) {
    if (in_place) {
      ++copies->in_place_depth;
    } else {
      copies->copying.insert(number);
    }
  }
  std::string result;
  if (!input->empty()) {
    StreamRewriter rewriter(input->data(), input->size(), form_ctm, rects, fonts, nested, rewritten, form_depth, work,
                            &text, paint);
    result = rewriter.run(&form_removed);
  }
  if (copies != nullptr) {
    if (in_place) {
      --copies->in_place_depth;
    } else {
      copies->copying.erase(copies->copying.find(number));
    }
  }
  work.path.pop_back();
  if (work.failure != RedactFailure::kNone) return;
  if (!in_place) {
    if (do_marks_before == 0) {
      work.forms_using_do_text_state.erase(number);
    } else {
      work.forms_using_do_text_state[number] = do_marks_before;
    }
    if (own.changed) {
      placement->form_number = number;
      placement->content = std::move(result);
      placement->edits = std::move(own);
    }
  } else if (rewritten != nullptr && number > 0) {
    (*rewritten)[number] = std::vector<uint8_t>(result.begin(), result.end());
  }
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
    draw_form(*next.form, next.ctm, next.depth, next.text, fonts, nested, rects, rewritten, work, ignored, &next.paint);
  }
  work.deferred.erase(number);
  work.draining.erase(number);
}

// The visible page (media box and crop box in common), in page space: a
// pattern's copies outside it are drawn nowhere.
void set_page_area(const RedactFormsSource& page, RedactWork& work) {
  if (work.doc == nullptr || page.page_index < 0 || page.owner != nullptr) return;
  const ZelPageBox box = work.doc->get_page_box(page.page_index);
  const auto ordered = [](const std::array<float, 4>& b) {
    return RedactRect{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
  };
  const RedactRect area = intersect_rect(ordered(box.media_box), ordered(box.crop_box));
  if (!rect_is_finite(area)) return;
  work.patterns.page_area = area;
  work.patterns.has_page_area = true;
}

// The glyphs of a cell weighed over every copy drawn (redact_patterns.h).
struct CellJudge {
  const RedactPatternJob* job;
  const std::vector<RedactRect>* rects;
  RedactWork* work;

  static bool remove(void* context, const RedactRect& box) {
    CellJudge& self = *static_cast<CellJudge*>(context);
    RedactWork& work = *self.work;
    if (work.failure != RedactFailure::kNone) return false;
    switch (judge_cell_glyph(self.job->tiling, self.job->paints, box, *self.rects, work.patterns.copies_left)) {
      case RedactCopyVerdict::kRemove:
        return true;
      case RedactCopyVerdict::kConflict:
        work.failure = RedactFailure::kPatternNotExact;
        return false;
      case RedactCopyVerdict::kTooMany:
        work.failure = RedactFailure::kPatternLimit;
        return false;
      case RedactCopyVerdict::kKeep:
        return false;
    }
    return false;
  }
};

bool keep_every_glyph(void*, const RedactRect&) { return false; }

bool paints_meet_rects(const RedactPatternJob& job, const std::vector<RedactRect>& rects) {
  for (const RedactPatternPaint& paint : job.paints) {
    for (const RedactRect& r : rects) {
      if (rects_meet(paint.area, r)) return true;
    }
  }
  return false;
}

// Cells painted with inside a cell rewritten in place are rewritten in
// place too: the outer cell's one rewrite paints with them for every user.
void spread_in_place(const std::vector<RedactPatternJob*>& jobs) {
  std::vector<RedactPatternJob*> pending;
  for (RedactPatternJob* job : jobs) {
    if (job->in_place) pending.push_back(job);
  }
  while (!pending.empty()) {
    RedactPatternJob* job = pending.back();
    pending.pop_back();
    for (const RedactInnerPaint& inner : job->inner) {
      if (!inner.pattern->in_place) {
        inner.pattern->in_place = true;
        pending.push_back(inner.pattern);
      }
    }
  }
}

// The patterns the page paints with copies of: those whose cells changed,
// and those whose cells paint with one of them (their copies name its copy).
std::set<int> patterns_to_copy(const std::vector<RedactPatternJob*>& jobs,
                               const std::vector<const RedactPatternJob*>& changed) {
  std::unordered_map<const RedactPatternJob*, std::vector<const RedactPatternJob*>> painted_by;
  for (const RedactPatternJob* job : jobs) {
    for (const RedactInnerPaint& inner : job->inner) painted_by[inner.pattern].push_back(job);
  }
  std::set<int> numbers;
  std::vector<const RedactPatternJob*> pending = changed;
  while (!pending.empty()) {
    const RedactPatternJob* job = pending.back();
    pending.pop_back();
    if (!numbers.insert(job->cell->object_number).second) continue;
    const auto painters = painted_by.find(job);
    if (painters != painted_by.end()) pending.insert(pending.end(), painters->second.begin(), painters->second.end());
  }
  return numbers;
}

// Once the page is done: the cells of the tiling patterns with text that it
// paints with. First each painted cell is read for the patterns it paints
// with in turn (removing nothing), so that every pattern's paints are
// complete; then each cell whose paints meet a rectangle is rewritten once,
// in pattern space, its glyphs weighed over every copy drawn. Where
// placements get copies, a cell that changes becomes the page's copy of the
// pattern, which the names of the pattern on the page were given (when the
// page's copies were known before; otherwise the page asks to be rewritten
// again knowing them). Without copies, and for cells painted with in
// streams rewritten in place, the cell itself is rewritten, into
// `rewritten`.
void rewrite_pattern_cells(const std::vector<RedactRect>& rects, const RedactFontTables& page_fonts,
                           const RedactFormsSource& page_forms, RewrittenFormMap* rewritten, RedactWork& work,
                           bool& removed) {
  RedactPatternWork& patterns = work.patterns;
  const RedactGlyphJudge keep_all{&keep_every_glyph, nullptr};
  for (bool more = true; more && work.failure == RedactFailure::kNone;) {
    more = false;
    for (size_t i = 0; i < patterns.order.size() && work.failure == RedactFailure::kNone; ++i) {
      RedactPatternJob& job = *patterns.order[i];
      if (job.surveyed || (job.paints.empty() && !job.painted_inside)) continue;
      job.surveyed = true;
      more = true;
      patterns.mode = RedactPatternWork::Mode::kSurvey;
      patterns.frame = &job;
      patterns.judge = &keep_all;
      bool ignored = false;
      draw_form(*job.cell, kRedactIdentity, 1, RedactTextState{}, page_fonts, page_forms, rects, nullptr, work, ignored,
                nullptr);
    }
  }
  patterns.mode = RedactPatternWork::Mode::kCells;
  patterns.frame = nullptr;
  patterns.judge = nullptr;
  if (work.failure != RedactFailure::kNone) return;
  if (!place_nested_patterns(patterns.order, patterns.nested_left)) {
    work.failure = RedactFailure::kPatternLimit;
    return;
  }
  RedactPageEdits* copies = work.copies;
  spread_in_place(patterns.order);
  std::vector<const RedactPatternJob*> changed;
  for (RedactPatternJob* job : patterns.order) {
    const int number = job->cell->object_number;
    const bool known = copies != nullptr && !job->in_place && copies->copied_patterns.count(number) != 0;
    if (!known && !paints_meet_rects(*job, rects)) continue;
    CellJudge context{job, &rects, &work};
    const RedactGlyphJudge judge{&CellJudge::remove, &context};
    patterns.judge = &judge;
    bool cell_removed = false;
    if (copies == nullptr || job->in_place) {
      const bool stored_before = rewritten != nullptr && rewritten->count(number) > 0;
      // A pattern's cell starts from the page's initial state, whatever the
      // state where it paints.
      draw_form(*job->cell, kRedactIdentity, 1, RedactTextState{}, page_fonts, page_forms, rects, rewritten, work,
                cell_removed, nullptr);
      patterns.judge = nullptr;
      if (work.failure != RedactFailure::kNone) return;
      if (cell_removed) {
        removed = true;
      } else if (rewritten != nullptr && !stored_before) {
        rewritten->erase(number);  // a cell that lost nothing stays as it is
      }
      continue;
    }
    RedactFormCopy placement;
    draw_form(*job->cell, kRedactIdentity, 1, RedactTextState{}, page_fonts, page_forms, rects, rewritten, work,
              cell_removed, nullptr, &placement);
    patterns.judge = nullptr;
    if (work.failure != RedactFailure::kNone) return;
    if (cell_removed) removed = true;
    if (placement.form_number > 0) changed.push_back(job);
    // A copy that nothing names is left out: the page is rewritten again.
    if (!known) continue;
    if (placement.form_number <= 0) {
      // The names were given the copy: it draws the cell as it is.
      placement.form_number = number;
      placement.content.assign(job->cell->content->begin(), job->cell->content->end());
    }
    copies->pattern_copies[number] = copies->copies.size();
    copies->copies.push_back(std::move(placement));
  }
  if (copies == nullptr) return;
  std::set<int> in_place = copies->in_place_patterns;
  for (const RedactPatternJob* job : patterns.order) {
    if (job->in_place) in_place.insert(job->cell->object_number);
  }
  std::set<int> to_copy = patterns_to_copy(patterns.order, changed);
  if (to_copy != copies->copied_patterns || in_place != copies->in_place_patterns) {
    copies->copied_patterns = std::move(to_copy);
    copies->in_place_patterns = std::move(in_place);
    copies->found_pattern_copies = true;
  }
}

}  // namespace

std::string rewrite_content_stream(const uint8_t* data, size_t size, const RedactMatrix& ctm,
                                   const std::vector<RedactRect>& rects, const RedactFontTables& fonts,
                                   const RedactFormsSource& forms, RewrittenFormMap* rewritten, int depth,
                                   RedactWork& work, bool* removed, const RedactTextState* text) {
  if (removed != nullptr) *removed = false;
  if (data == nullptr || size == 0) return {};
  if (depth == 0) set_page_area(forms, work);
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

}  // namespace ZelExtract
