// Graphics states set by "gs": the mask's group is drawn where the state
// sets a soft mask and rewritten like a form drawn there; the line width,
// cap, join and miter limit it sets are kept.
#include "redact/rewrite/stream_rewriter.h"

#include <algorithm>
#include <cmath>

#include "content/stroke_reach.h"
#include "pdf/document.h"
#include "redact/rewrite/resource_lookup.h"
#include "redact/structure_and_resources/resource_edits.h"

namespace ZelExtract {

// ---- soft masks ----
// "gs" with a soft mask: its group is drawn once, under the CTM in force
// here, and rewritten like a form drawn here: when it loses glyphs (and
// placements get copies), this "gs" names a copy of the graphics state
// whose mask draws a copy of the group. `word` was just written.
void StreamRewriter::draw_soft_mask(const std::string& word) {
  if (work_.doc == nullptr || !last_is(kRedactTokenName)) return;
  const std::string& name = operands_.back().name;
  if (depth_ + 1 > kMaxRedactFormDepth) {
    if (work_.copies != nullptr) work_.copies->names_unresolved = true;
    return;
  }
  const ResolvedGState& mask = graphics_state_named(name);
  const ZelFormXObject* group = mask.group;
  if (group == nullptr || !group->content || group->content->empty() || !group->tables) return;
  RedactStreamEdits* level = mask.source != nullptr ? mask.source->edits : nullptr;
  const RedactMatrix group_ctm = concat_matrix(group->matrix, ctm_);
  for (const ZelFormXObject* on_path : work_.path) {
    if (on_path->object_number == group->object_number) {
      work_.deferred[group->object_number].push_back(
          {group, group_ctm, depth_ + 1, RedactTextState{}, RedactPaintState{}});
      if (level != nullptr) level->gstates_as_is.insert(name);
      return;
    }
  }
  bool group_removed = false;
  RedactFormCopy placement;
  // A soft mask's group starts from a text state of its own.
  redact_draw_form(*group, group_ctm, depth_ + 1, RedactTextState{}, fonts_, forms_, rects_, rewritten_, work_,
                   group_removed, nullptr, work_.copies != nullptr ? &placement : nullptr);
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

const StreamRewriter::ResolvedGState& StreamRewriter::graphics_state_named(const std::string& name) {
  const auto cached = resolved_gstates_.find(name);
  if (cached != resolved_gstates_.end()) return cached->second;
  ResolvedGState mask;
  for (const RedactFormsSource* source = &forms_; source != nullptr; source = source->parent) {
    const RedactResourceEntry entry =
        named_resource(*work_.doc, redact_source_resources(*source, work_), "/ExtGState", name);
    if (entry.listed) {
      mask.source = source;
      mask.state = resource_dictionary(*work_.doc, entry);
      const int number = soft_mask_group(*work_.doc, mask.state);
      if (number >= 1) mask.group = drawn_stream(work_.patterns.masks, number, *source);
      break;
    }
    if (source->owner == nullptr) break;
  }
  return resolved_gstates_.emplace(name, std::move(mask)).first->second;
}

// "gs": the line width the graphics state sets, which strokes (of paths and
// of text in a render mode that strokes) reach half of past their outlines.
void StreamRewriter::set_gstate_line_width() {
  if (work_.doc == nullptr || !last_is(kRedactTokenName)) return;
  const std::string& state = graphics_state_named(operands_.back().name).state;
  if (state.empty()) return;
  set_graphics_state_stroke(paint_.stroke_style, state);
}

// The record of a soft mask's group, drawn like a form, kept by object
// number for the page; null when it cannot show text.
const ZelFormXObject* StreamRewriter::drawn_stream(std::map<int, std::shared_ptr<const ZelFormXObject>>& records,
                                                   int number, const RedactFormsSource& source) {
  const auto known = records.find(number);
  if (known != records.end()) return known->second.get();
  std::shared_ptr<const ZelFormXObject> record;
  if (stream_can_show_text(*work_.doc, number, work_.text_reach)) {
    record = load_drawn_stream(*work_.doc, number, std::string(redact_source_resources(source, work_)),
                               redact_source_tables(source, work_), {}, 1);
  }
  return records.emplace(number, std::move(record)).first->second.get();
}

}  // namespace ZelExtract
