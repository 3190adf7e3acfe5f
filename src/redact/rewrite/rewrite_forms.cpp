// Forms drawn with "Do": found by name as renderers find them, rewritten
// where they are drawn, in place or as a copy of their own per placement.
#include "redact/rewrite/stream_rewriter.h"

#include <algorithm>
#include <utility>

#include "fonts/font_dict.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"
#include "pdf/resolved_values.h"
#include "redact/rewrite/resource_lookup.h"
#include "redact/structure_and_resources/resource_edits.h"

namespace ZelExtract {

namespace {

// A form's font tables seen by the rewriter.
RedactFontTables form_font_tables(const ZelFormTables& t, const RedactVerticalFontTable* vertical,
                                  const ZelFormXObject& form, const RedactFontTables& enclosing) {
  RedactFontTables f = redact_font_tables_of(t);
  f.owner = &form;
  f.enclosing = &enclosing;
  f.vertical_fonts = vertical;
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
    known = copies.form_resources_holders
                .emplace(form.object_number, form_resources_holder(doc, form.object_number))
                .first;
  }
  level.resources_holder = known->second > 0 ? known->second
                           : enclosing.edits != nullptr ? enclosing.edits->resources_holder
                                                        : 0;
}

}  // namespace

// The text state a form starts with, as renderers start it: the font, size,
// character and word spacing in force at its "Do" (the font looked up where
// the "Do" runs); a fresh text matrix, and the horizontal scaling, leading
// and rise of a text state of its own.
RedactTextState redact_form_text_state(const RedactTextState& at_do, const RedactFontTables& running) {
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
std::string_view redact_source_resources(const RedactFormsSource& source, RedactWork& work) {
  if (source.owner != nullptr) {
    return source.owner->nested ? std::string_view(source.owner->nested->resources) : std::string_view();
  }
  if (work.doc == nullptr || source.page_index < 0) return {};
  if (!work.patterns.page_resources) work.patterns.page_resources = work.doc->page_resources_text(source.page_index);
  return *work.patterns.page_resources;
}

// The tables in force in the stream a source stands for.
ZelFormTablesPtr redact_source_tables(const RedactFormsSource& source, RedactWork& work) {
  if (source.owner != nullptr) return source.owner->tables;
  if (!work.patterns.page_tables && work.doc != nullptr && source.page_index >= 0) {
    work.patterns.page_tables = std::make_shared<const ZelFormTables>(load_page_tables(*work.doc, source.page_index));
  }
  return work.patterns.page_tables;
}

namespace {

// The font tables in force inside a form, kept for the page.
const RedactFontTables& kept_form_fonts(const ZelFormXObject& form, const RedactFontTables& enclosing_fonts,
                                        RedactWork& work) {
  auto kept = work.form_fonts.find(&form);
  if (kept == work.form_fonts.end()) {
    kept = work.form_fonts
               .emplace(&form, form_font_tables(*form.tables, form_vertical_fonts(form, enclosing_fonts, work), form,
                                                enclosing_fonts))
               .first;
  }
  return kept->second;
}

// Runs the rewriter on a form's input with the form on the path (and, where
// placements get copies, noted as rewritten in place or as being copied).
std::string run_form_rewrite(const std::vector<uint8_t>& input, const ZelFormXObject& form, bool in_place,
                             const RedactMatrix& form_ctm, int form_depth, const RedactTextState& text,
                             const RedactFontTables& fonts, const RedactFormsSource& nested,
                             const std::vector<RedactRect>& rects, RewrittenFormMap* rewritten, RedactWork& work,
                             const RedactPaintState* paint, bool& form_removed) {
  const int number = form.object_number;
  RedactPageEdits* copies = work.copies;
  work.path.push_back(&form);
  if (copies != nullptr) {
    if (in_place) {
      ++copies->in_place_depth;
    } else {
      copies->copying.insert(number);
    }
  }
  std::string result;
  if (!input.empty()) {
    StreamRewriter rewriter(input.data(), input.size(), form_ctm, rects, fonts, nested, rewritten, form_depth, work,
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
  return result;
}

// The places where the form drew itself, now that its rewrite is stored:
// each starts from the content the one before left. Only the outermost
// rewrite of the form works through them, one after the other (those drawn
// meanwhile join the queue), so the stack does not grow with them.
void draw_deferred_placements(int number, const RedactFontTables& fonts, const RedactFormsSource& nested,
                              const std::vector<RedactRect>& rects, RewrittenFormMap* rewritten, RedactWork& work) {
  const auto on_path = [number](const ZelFormXObject* f) { return f->object_number == number; };
  if (std::find_if(work.path.begin(), work.path.end(), on_path) != work.path.end() ||
      !work.draining.insert(number).second) {
    return;
  }
  for (size_t i = 0; work.failure == RedactFailure::kNone; ++i) {
    auto pending = work.deferred.find(number);
    if (pending == work.deferred.end() || i >= pending->second.size()) break;
    const RedactDeferredDraw next = pending->second[i];
    --work.deferred_pending;
    bool ignored = false;
    redact_draw_form(*next.form, next.ctm, next.depth, next.text, fonts, nested, rects, rewritten, work, ignored,
                     &next.paint);
  }
  work.deferred.erase(number);
  work.draining.erase(number);
}

}  // namespace

void redact_draw_form(const ZelFormXObject& form, const RedactMatrix& form_ctm, int form_depth,
                      const RedactTextState& text, const RedactFontTables& enclosing_fonts,
                      const RedactFormsSource& enclosing_forms, const std::vector<RedactRect>& rects,
                      RewrittenFormMap* rewritten, RedactWork& work, bool& removed, const RedactPaintState* paint,
                      RedactFormCopy* placement) {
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

  const RedactFontTables& fonts = kept_form_fonts(form, enclosing_fonts, work);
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
  std::string result = run_form_rewrite(*input, form, in_place, form_ctm, form_depth, text, fonts, nested, rects,
                                        rewritten, work, paint, form_removed);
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
  draw_deferred_placements(number, fonts, nested, rects, rewritten, work);
}

std::string_view StreamRewriter::resources() {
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
const ZelFormXObject* StreamRewriter::find_form(const std::string& name, bool& recursive,
                                                const RedactFormsSource** found_in) {
  recursive = false;
  const auto cached = resolved_names_.find(name);
  const RedactFormsSource* source = nullptr;
  // Resources list a name by its value (#-escapes decoded).
  const ZelFormXObject* found =
      cached != resolved_names_.end() ? cached->second.first : resolve_form(decode_pdf_name(name), &source);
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

// `name`: the resource name's value. `found_in` gets the stream level whose
// resources list the name.
const ZelFormXObject* StreamRewriter::resolve_form(const std::string& name, const RedactFormsSource** found_in) {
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
int StreamRewriter::listed_xobject(const ZelFormXObject& form, const std::string& name) {
  auto cached = work_.form_xobject_names.find(&form);
  if (cached == work_.form_xobject_names.end()) {
    NameRefMap names;
    if (form.nested) names = xobject_names(*work_.doc, form.nested->resources);
    cached = work_.form_xobject_names.emplace(&form, std::move(names)).first;
  }
  const auto it = cached->second.find(name);
  return it == cached->second.end() ? 0 : it->second;
}

void StreamRewriter::draw(const std::string& word) {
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
  const RedactTextState form_text = redact_form_text_state(text_, fonts_);
  note_text_state_at_do(form->object_number, form_text);
  if (recursive) {
    // Only a form whose outer placement was being copied needs the page
    // rewritten; inside a form rewritten in place everything already is.
    if (work_.copies != nullptr && work_.copies->recursive_forms.insert(form->object_number).second &&
        work_.copies->copying.count(form->object_number) != 0) {
      work_.copies->found_recursive = true;
    }
    if (level != nullptr) level->drawn_as_is.insert(*name);
    if (work_.deferred_pending >= static_cast<size_t>(std::max(work_.form_draws_left, 0))) {
      work_.failure = RedactFailure::kWorkLimit;
      return;
    }
    work_.deferred[form->object_number].push_back({form, form_ctm, depth_ + 1, form_text, paint_});
    ++work_.deferred_pending;
    return;
  }
  bool form_removed = false;
  RedactFormCopy placement;
  redact_draw_form(*form, form_ctm, depth_ + 1, form_text, fonts_, forms_, rects_, rewritten_, work_, form_removed,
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
void StreamRewriter::draw_copy(const std::string& name, const std::string& word, RedactStreamEdits& level,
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

void StreamRewriter::note_text_state_at_do(int number, const RedactTextState& text) {
  std::vector<RedactTextStateKey>& keys = work_.form_text_states[number];
  const RedactTextStateKey key = redact_text_state_key(text, fonts_);
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

// A form is rewritten when it can show text, or when it is drawn with a
// pattern with text whose paints it may make. Others are left as they are
// and cost no work.
bool StreamRewriter::worth_drawing(const ZelFormXObject& form) {
  if (work_.doc == nullptr || form.object_number < 1) return true;
  return stream_can_show_text(*work_.doc, form.object_number, work_.text_reach) ||
         (recording() && paint_.active());
}

}  // namespace ZelExtract
