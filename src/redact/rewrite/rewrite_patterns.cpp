// Tiling patterns with text: the areas a stream paints with them, followed
// while it is rewritten, and their cells rewritten once the page is done.
#include "redact/rewrite/stream_rewriter.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "content/stroke_reach.h"
#include "pdf/document.h"
#include "redact/rewrite/resource_lookup.h"
#include "redact/structure_and_resources/resource_edits.h"

namespace ZelExtract {

namespace {

// The glyphs of a cell weighed over every copy drawn (pattern_cells.h).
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

}  // namespace

// The visible page (media box and crop box in common), in page space: a
// pattern's copies outside it are drawn nowhere.
void redact_set_page_area(const RedactFormsSource& page, RedactWork& work) {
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

namespace {

// Each painted cell read for the patterns it paints with in turn (removing
// nothing), until every pattern's paints are complete.
void survey_pattern_cells(const std::vector<RedactRect>& rects, const RedactFontTables& page_fonts,
                          const RedactFormsSource& page_forms, RedactWork& work) {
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
      redact_draw_form(*job.cell, kRedactIdentity, 1, RedactTextState{}, page_fonts, page_forms, rects, nullptr,
                       work, ignored, nullptr);
    }
  }
  patterns.mode = RedactPatternWork::Mode::kCells;
  patterns.frame = nullptr;
  patterns.judge = nullptr;
}

// Rewrites one cell whose paints meet a rectangle, or whose copy the page's
// names were given (`known`): in place, or as the page's copy; `changed`
// gains it when the copy differs from the cell.
void rewrite_pattern_cell(RedactPatternJob& job, bool known, const std::vector<RedactRect>& rects,
                          const RedactFontTables& page_fonts, const RedactFormsSource& page_forms,
                          RewrittenFormMap* rewritten, RedactWork& work, bool& removed,
                          std::vector<const RedactPatternJob*>& changed) {
  RedactPatternWork& patterns = work.patterns;
  RedactPageEdits* copies = work.copies;
  const int number = job.cell->object_number;
  CellJudge context{&job, &rects, &work};
  const RedactGlyphJudge judge{&CellJudge::remove, &context};
  patterns.judge = &judge;
  bool cell_removed = false;
  if (copies == nullptr || job.in_place) {
    const bool stored_before = rewritten != nullptr && rewritten->count(number) > 0;
    // A pattern's cell starts from the page's initial state, whatever the
    // state where it paints.
    redact_draw_form(*job.cell, kRedactIdentity, 1, RedactTextState{}, page_fonts, page_forms, rects, rewritten,
                     work, cell_removed, nullptr);
    patterns.judge = nullptr;
    if (work.failure != RedactFailure::kNone) return;
    if (cell_removed) {
      removed = true;
    } else if (rewritten != nullptr && !stored_before) {
      rewritten->erase(number);  // a cell that lost nothing stays as it is
    }
    return;
  }
  RedactFormCopy placement;
  redact_draw_form(*job.cell, kRedactIdentity, 1, RedactTextState{}, page_fonts, page_forms, rects, rewritten, work,
                   cell_removed, nullptr, &placement);
  patterns.judge = nullptr;
  if (work.failure != RedactFailure::kNone) return;
  if (cell_removed) removed = true;
  if (placement.form_number > 0) changed.push_back(&job);
  // A copy that nothing names is left out: the page is rewritten again.
  if (!known) return;
  if (placement.form_number <= 0) {
    // The names were given the copy: it draws the cell as it is.
    placement.form_number = number;
    placement.content.assign(job.cell->content->begin(), job.cell->content->end());
  }
  copies->pattern_copies[number] = copies->copies.size();
  copies->copies.push_back(std::move(placement));
}

// Notes which patterns the page paints with copies of and which are
// rewritten in place; when that differs from what the page was rewritten
// knowing, the page asks to be rewritten again.
void note_copied_patterns(RedactPageEdits& copies, const std::vector<RedactPatternJob*>& order,
                          const std::vector<const RedactPatternJob*>& changed) {
  std::set<int> in_place = copies.in_place_patterns;
  for (const RedactPatternJob* job : order) {
    if (job->in_place) in_place.insert(job->cell->object_number);
  }
  std::set<int> to_copy = patterns_to_copy(order, changed);
  if (to_copy != copies.copied_patterns || in_place != copies.in_place_patterns) {
    copies.copied_patterns = std::move(to_copy);
    copies.in_place_patterns = std::move(in_place);
    copies.found_pattern_copies = true;
  }
}

}  // namespace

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
  survey_pattern_cells(rects, page_fonts, page_forms, work);
  RedactPatternWork& patterns = work.patterns;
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
    rewrite_pattern_cell(*job, known, rects, page_fonts, page_forms, rewritten, work, removed, changed);
    if (work.failure != RedactFailure::kNone) return;
  }
  if (copies != nullptr) note_copied_patterns(*copies, patterns.order, changed);
}

bool StreamRewriter::recording() const {
  return work_.doc != nullptr && work_.patterns.mode != RedactPatternWork::Mode::kCells;
}

// The tiling pattern with text that "scn" or "SCN" sets, with its base
// (pattern space into the space of the rewrite); null for any other colour.
RedactPatternJob* StreamRewriter::colour_pattern(const std::string& word, RedactMatrix& base) {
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

RedactPatternJob* StreamRewriter::pattern_named(const std::string& name, const RedactFormsSource** found_in) {
  for (const RedactFormsSource* source = &forms_; source != nullptr; source = source->parent) {
    const RedactResourceEntry entry =
        named_resource(*work_.doc, redact_source_resources(*source, work_), "/Pattern", name);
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
void StreamRewriter::note_pattern_name(const std::string& word) {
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

RedactPatternJob* StreamRewriter::pattern_job(int number, const RedactFormsSource& source) {
  RedactPatternWork& patterns = work_.patterns;
  const auto known = patterns.jobs.find(number);
  if (known != patterns.jobs.end()) return known->second.get();
  std::unique_ptr<RedactPatternJob> job;
  const ZelIndirectObject object = work_.doc->get_object(number);
  const std::string dict = stream_object_dictionary(object);
  if (!object.stream_data.empty() && is_tiling_pattern(dict) &&
      stream_can_show_text(*work_.doc, number, work_.text_reach)) {
    std::shared_ptr<const ZelFormXObject> cell =
        load_drawn_stream(*work_.doc, number, std::string(redact_source_resources(source, work_)),
                          redact_source_tables(source, work_), {}, 1);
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
void StreamRewriter::track_paint(const std::string& word) {
  float v[6];
  switch (classify_paint_operator(word)) {
    case RedactPaintOp::kFillColor:
      paint_.fill = colour_pattern(word, paint_.fill_base);
      break;
    case RedactPaintOp::kStrokeColor:
      paint_.stroke = colour_pattern(word, paint_.stroke_base);
      break;
    case RedactPaintOp::kMiterLimit:
      if (last_numbers(1, v)) paint_.stroke_style.miter_limit = v[0];
      break;
    case RedactPaintOp::kLineCap:
      if (last_numbers(1, v)) set_line_cap(paint_.stroke_style, v[0]);
      break;
    case RedactPaintOp::kLineJoin:
      if (last_numbers(1, v)) set_line_join(paint_.stroke_style, v[0]);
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
    case RedactPaintOp::kLineWidth:  // followed by op_line_width
    case RedactPaintOp::kOther:
      break;
  }
}

void StreamRewriter::add_path_point(float x, float y) {
  const float px = ctm_[0] * x + ctm_[2] * y + ctm_[4];
  const float py = ctm_[1] * x + ctm_[3] * y + ctm_[5];
  const RedactRect point{px, py, px, py};
  path_box_ = path_valid_ ? union_rect(path_box_, point) : point;
  path_valid_ = true;
}

void StreamRewriter::paint_path(bool fill, bool stroke) {
  if (path_valid_ && recording()) {
    if (fill && paint_.fill != nullptr) record_paint(paint_.fill, paint_.fill_base, path_box_);
    if (stroke && paint_.stroke != nullptr) {
      // As far as the stroke reaches past the path (content/stroke_reach.h),
      // a line thinner than a unit counted as one.
      ZelStrokeStyle style = paint_.stroke_style;
      if (std::isfinite(style.line_width) && std::fabs(style.line_width) < 1.f) style.line_width = 1.f;
      const float scale = std::max(std::fabs(ctm_[0]) + std::fabs(ctm_[2]), std::fabs(ctm_[1]) + std::fabs(ctm_[3]));
      const float reach = stroke_reach(style) * scale;
      const RedactRect grown{path_box_[0] - reach, path_box_[1] - reach, path_box_[2] + reach, path_box_[3] + reach};
      record_paint(paint_.stroke, paint_.stroke_base, grown);
    }
  }
  path_valid_ = false;
}

// Inline images and image XObjects: a stencil mask paints the unit square
// with the fill colour.
void StreamRewriter::paint_unit_square() {
  if (paint_.fill == nullptr || !recording()) return;
  record_paint(paint_.fill, paint_.fill_base, transform_rect_bbox({0.f, 0.f, 1.f, 1.f}, ctm_));
}

// Text shown with a pattern: around each origin, two font sizes every way
// (glyph boxes, rise and spacing included, stay within that).
void StreamRewriter::note_text_paint() {
  const float m = 2.f * std::fabs(text_.size);
  const float th = std::fabs(text_.tz) / 100.f;
  const RedactRect around{-m * th, text_.ts - m, m * th, text_.ts + m};
  const RedactRect box = transform_rect_bbox(around, concat_matrix(text_.tm, ctm_));
  text_paint_ = text_paint_valid_ ? union_rect(text_paint_, box) : box;
  text_paint_valid_ = true;
}

void StreamRewriter::flush_text_paint() {
  if (paint_.fill != nullptr) record_paint(paint_.fill, paint_.fill_base, text_paint_);
  if (paint_.stroke != nullptr) record_paint(paint_.stroke, paint_.stroke_base, text_paint_);
  text_paint_valid_ = false;
}

void StreamRewriter::record_paint(RedactPatternJob* job, const RedactMatrix& base, RedactRect area) {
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

}  // namespace ZelExtract
