// The rewriter of one content stream (redact/rewrite/content_rewriter.h), shared by
// the files it is made of: the loop, the operator table and text showing
// (content_rewriter.cpp), forms (rewrite_forms.cpp), the soft masks of
// graphics states (rewrite_soft_masks.cpp), tiling patterns
// (rewrite_patterns.cpp), text that clips (rewrite_clip_text.cpp) and
// marked content (rewrite_marked_content.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/colorspace.h"
#include "redact/rewrite/clip_outline.h"
#include "redact/rewrite/content_rewriter.h"
#include "redact/tokens/tokenizer.h"

namespace ZelExtract {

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

// A change to the output made once the stream is written: `length` bytes
// from `start` become `text`.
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

  std::string run(bool* removed);

  // ---- the operators, by the table in content_rewriter.cpp ----
  // Each writes the operator with its operands (or what stands for them)
  // and keeps the state it changes; `word` is the operator as written.
  void op_inline_image(const std::string& word);
  void op_begin_text(const std::string& word);
  void op_end_text(const std::string& word);
  void op_save(const std::string& word);
  void op_restore(const std::string& word);
  void op_concat_matrix(const std::string& word);
  void op_select_font(const std::string& word);
  void op_text_matrix(const std::string& word);
  void op_move_text(const std::string& word);
  void op_move_text_set_leading(const std::string& word);
  void op_next_line(const std::string& word);
  template <float RedactTextState::*Field, uint8_t FromDo>
  void op_text_number(const std::string& word);
  void op_horizontal_scaling(const std::string& word);
  void op_show_text(const std::string& word);
  void op_show_text_array(const std::string& word);
  void op_next_line_show_text(const std::string& word);
  void op_spacing_next_line_show_text(const std::string& word);
  void op_draw_xobject(const std::string& word);
  void op_graphics_state(const std::string& word);
  void op_render_mode(const std::string& word);
  void op_line_width(const std::string& word);
  void op_begin_marked_content_with_properties(const std::string& word);
  void op_begin_marked_content(const std::string& word);
  void op_end_marked_content(const std::string& word);
  // Any other operator: written back as it stands, its paints followed.
  void op_other(const std::string& word);

 private:
  // ---- inline images ----
  static int inline_image_components(const void* context, std::string_view name);

  // ---- operands ----
  bool last_is(int kind) const { return !operands_.empty() && operands_.back().kind == kind; }
  bool last_numbers(size_t n, float* values) const;
  void flush_older_operands();
  void write_default(std::string_view word);

  // ---- glyph removal ----
  void note_removal();
  std::vector<TJElement> show(const std::vector<uint8_t>& bytes);
  ZelFontInk* show_ink(const RedactFontTables& tables);
  void set_gstate_font();
  void set_gstate_line_width();
  void show_array(const std::vector<RedactToken>& items);

  // ---- text that clips (rewrite_clip_text.cpp) ----
  struct ClipFont {
    const RedactFontTables* tables = nullptr;
    std::string name;
  };
  struct ClipText {
    bool open = false;        // inside a text object
    bool lost_glyph = false;  // a clipping glyph was removed
    bool too_many = false;    // more clipping glyphs than are kept track of
    std::vector<RedactClipGlyph> glyphs;
    std::vector<ClipFont> fonts;
    std::vector<OutputEdit> edits;  // the render modes written without clip, in the order made
  };
  static std::string mode_text(int mode);
  void set_render_mode();
  void begin_clip_text();
  uint32_t clip_font(const RedactFontTables& tables, const std::string& name);
  int font_object_number(const RedactFontTables& tables, const std::string& name);
  void end_clip_text();
  void write_page_corners(const RedactMatrix& to_user);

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
  static constexpr size_t kNoTrailingNumbers = static_cast<size_t>(-1);
  void write_show(std::vector<TJElement> elements, size_t trailing_from = kNoTrailingNumbers);
  void write_pending_advance();
  void drop_pending_advance() { pending_ = PendingAdvance{}; }
  bool show_with_spacing();
  void write_spacing(const RedactToken& operand, std::string_view op);

  // ---- forms (rewrite_forms.cpp) ----
  std::string_view resources();
  const ZelFormXObject* find_form(const std::string& name, bool& recursive, const RedactFormsSource** found_in);
  const ZelFormXObject* resolve_form(const std::string& name, const RedactFormsSource** found_in);
  int listed_xobject(const ZelFormXObject& form, const std::string& name);
  void draw(const std::string& word);
  void draw_copy(const std::string& name, const std::string& word, RedactStreamEdits& level,
                 RedactFormCopy&& placement);
  void note_text_state_at_do(int number, const RedactTextState& text);
  bool worth_drawing(const ZelFormXObject& form);

  // ---- soft masks (rewrite_soft_masks.cpp) ----
  // The graphics state `name`, looked up as forms are: the stream level
  // whose resources list it, its dictionary text, and the group of the soft
  // mask it sets (null when it sets none or its group cannot show text).
  struct ResolvedGState {
    const ZelFormXObject* group = nullptr;
    const RedactFormsSource* source = nullptr;
    std::string state;
  };
  void draw_soft_mask(const std::string& word);
  const ResolvedGState& graphics_state_named(const std::string& name);
  const ZelFormXObject* drawn_stream(std::map<int, std::shared_ptr<const ZelFormXObject>>& records, int number,
                                     const RedactFormsSource& source);

  // ---- tiling patterns (rewrite_patterns.cpp) ----
  // A pattern name as this stream resolved it: the tiling pattern with text
  // it stands for (null for any other), and the stream level whose
  // resources list it.
  struct ResolvedPattern {
    RedactPatternJob* job = nullptr;
    const RedactFormsSource* source = nullptr;
  };
  bool recording() const;
  RedactPatternJob* colour_pattern(const std::string& word, RedactMatrix& base);
  RedactPatternJob* pattern_named(const std::string& name, const RedactFormsSource** found_in);
  void note_pattern_name(const std::string& word);
  RedactPatternJob* pattern_job(int number, const RedactFormsSource& source);
  void track_paint(const std::string& word);
  void add_path_point(float x, float y);
  void paint_path(bool fill, bool stroke);
  void paint_unit_square();
  void note_text_paint();
  void flush_text_paint();
  void record_paint(RedactPatternJob* job, const RedactMatrix& base, RedactRect area);

  // ---- marked content (rewrite_marked_content.cpp) ----
  void open_mark_with_properties();
  int marked_content_id(const RedactToken& properties);
  void close_mark();

  std::string apply_edits();

  const uint8_t* data_;
  size_t size_;
  const std::vector<RedactRect>& rects_;
  const RedactFontTables& fonts_;
  const RedactFormsSource& forms_;
  RewrittenFormMap* rewritten_;
  int depth_;
  RedactWork& work_;

  size_t pos_ = 0;          // where the next token is read
  size_t token_start_ = 0;  // where the operator being handled began to be read
  bool op_glued_ = false;   // the operator being handled continues its last operand's bytes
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
  std::unordered_map<std::string, ResolvedGState> resolved_gstates_;
};

// ---- what the files share besides the class ----

// Rewrites a form drawn at `form_ctm`, `form_depth` levels down, starting
// from `text` (rewrite_forms.cpp): in place into `rewritten`, or, where
// placements get copies and `placement` is given, as that placement's copy.
// `removed` is set when a glyph of it went.
void redact_draw_form(const ZelFormXObject& form, const RedactMatrix& form_ctm, int form_depth,
                      const RedactTextState& text, const RedactFontTables& enclosing_fonts,
                      const RedactFormsSource& enclosing_forms, const std::vector<RedactRect>& rects,
                      RewrittenFormMap* rewritten, RedactWork& work, bool& removed, const RedactPaintState* paint,
                      RedactFormCopy* placement = nullptr);

// The text state a form starts with at a "Do" (rewrite_forms.cpp).
RedactTextState redact_form_text_state(const RedactTextState& at_do, const RedactFontTables& running);

// The resources dictionary text, and the tables in force, of the stream a
// source stands for (rewrite_forms.cpp).
std::string_view redact_source_resources(const RedactFormsSource& source, RedactWork& work);
ZelFormTablesPtr redact_source_tables(const RedactFormsSource& source, RedactWork& work);

// The visible page in page space, which a pattern's copies are cut to
// (rewrite_patterns.cpp).
void redact_set_page_area(const RedactFormsSource& page, RedactWork& work);

// Once the page is done: the cells of the tiling patterns with text that it
// paints with (rewrite_patterns.cpp).
void rewrite_pattern_cells(const std::vector<RedactRect>& rects, const RedactFontTables& page_fonts,
                           const RedactFormsSource& page_forms, RewrittenFormMap* rewritten, RedactWork& work,
                           bool& removed);

}  // namespace ZelExtract
