#include "redact/check/renderer_form_draws.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/form_xobject.h"
#include "pdf/document.h"
#include "pdf/dict_text.h"
#include "pdf/filters.h"
#include "pdf/resolved_values.h"
#include "pdf/resource_limits.h"
#include "redact/check/form_readings.h"
#include "redact/tokens/tokenizer.h"

namespace ZelExtract {

namespace {

// One form as drawn from one resources dictionary (a form without
// resources of its own names what the stream drawing it names).
struct DrawnForm {
  NameScope names;  // its dictionary as written, its resources as read
  ZelSharedBytes content;
  bool children_read = false;
  std::vector<DrawnForm*> children;  // the forms its content draws, each as often as drawn
};

// A form by object number, where its copy's header stands and the
// resources it is drawn with.
using FormKey = std::tuple<int, int64_t, std::string>;

struct FormDraws {
  ZelPdfDocument& doc;
  NameScope page;
  std::map<FormKey, std::unique_ptr<DrawnForm>> forms;
  std::set<int> type3_fonts;                            // Type 3 fonts whose procedures are drawn
  std::vector<std::unique_ptr<DrawnForm>> procedures;  // their glyph procedures
  int draws = 0;
  size_t bytes = 0;    // form content drawn
  size_t decoded = 0;  // form content read, each form once
};

// The names that "Do" draws in `content`, each as often as it is drawn.
std::vector<std::string> drawn_names(const std::vector<uint8_t>& content) {
  std::vector<std::string> names;
  const uint8_t* data = content.data();
  const uint8_t* end = data + content.size();
  RedactToken token;
  std::string last_name;  // the last operand, when it is a name
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t next = next_content_token(data, end, pos, token);
    if (next <= pos) break;
    pos = next;
    if (token.kind == kRedactTokenNone) continue;
    if (token.kind != kRedactTokenOperator) {
      last_name = token.kind == kRedactTokenName ? std::move(token.name) : std::string();
      continue;
    }
    if (token.op == "BI") {
      pos = find_inline_image_end(data, end, pos);
    } else if (token.op == "Do" && !last_name.empty()) {
      names.push_back(last_name);
    }
    last_name.clear();
  }
  return names;
}

// The form a copy of stream object `number` is when drawn from
// `enclosing`; null when no reader takes it for a form.
DrawnForm* form_drawn(FormDraws& walk, int number, const ObjectCopy& copy, const std::string& enclosing) {
  if (copy.object.stream_data.empty()) return nullptr;
  const std::string dict = stream_object_dictionary(copy.object);
  std::string written = written_dictionary(copy.object);
  if (!may_be_form(dict, written)) return nullptr;
  FormKey key{number, copy.header, xobject_resources(walk.doc, dict, enclosing)};
  std::unique_ptr<DrawnForm>& form = walk.forms[key];
  if (!form) {
    form = std::make_unique<DrawnForm>();
    form->names = {std::move(written), std::get<2>(key)};
    // The copy this engine reads is decoded once for all its readers of the
    // document; another copy is decoded here.
    if (copy.read_here) {
      form->content = form_stream_content(walk.doc, copy.object);
    } else {
      std::vector<uint8_t> decoded = decode_stream(copy.object.stream_data, dict, &walk.doc);
      form->content = std::make_shared<const std::vector<uint8_t>>(decoded.empty() ? copy.object.stream_data
                                                                                     : std::move(decoded));
    }
    walk.decoded += form->content->size();
  }
  return form.get();
}

// The forms `form`'s content draws, read once: for each name it draws,
// every copy of every object a reader may take the name for
// (form_readings.h). False once the forms found are more, or hold more
// content, than a page may draw (each of them is drawn at least once), or
// a form has more copies than are weighed.
bool read_children(FormDraws& walk, DrawnForm& form) {
  form.children_read = true;
  if (!form.content) return true;
  std::unordered_map<std::string, std::vector<DrawnForm*>> by_name;
  for (const std::string& name : drawn_names(*form.content)) {
    auto known = by_name.find(name);
    if (known == by_name.end()) {
      std::vector<DrawnForm*> drawn;
      for (const int ref : objects_a_name_may_draw(walk.doc, form.names, walk.page, name)) {
        if (ref < 1) continue;
        size_t form_copies = 0;
        for (const ObjectCopy& copy : object_copies(walk.doc, ref)) {
          DrawnForm* child = form_drawn(walk, ref, copy, form.names.resources);
          if (child == nullptr) continue;
          drawn.push_back(child);
          if (++form_copies > kRendererFormCopies || walk.decoded > kMaxFormContentBytesPerPage ||
              drawn.size() > static_cast<size_t>(kRendererFormDrawsPerPage)) {
            return false;
          }
        }
      }
      known = by_name.emplace(name, std::move(drawn)).first;
    }
    form.children.insert(form.children.end(), known->second.begin(), known->second.end());
  }
  return true;
}

bool draw_children(FormDraws& walk, DrawnForm& form, int depth);

// Counts one draw of `drawn` and draws its children; false once the draws
// leave the bounds.
bool draw_form(FormDraws& walk, DrawnForm& drawn, int depth) {
  if (++walk.draws > kRendererFormDrawsPerPage) return false;
  walk.bytes += drawn.content ? drawn.content->size() : 0;
  if (walk.bytes > kMaxFormContentBytesPerPage) return false;
  return draw_children(walk, drawn, depth + 1);
}

// A renderer draws a Type 3 glyph by running its procedure as a form, with
// the font's resources (else those the font is used from), once for each
// glyph of the font it shows: the procedures of every Type 3 font that
// `form`'s resources list count as drawn once each, the forms they draw as
// drawn from them. False once the draws leave the bounds.
bool draw_type3_procedures(FormDraws& walk, const DrawnForm& form, int depth) {
  const std::string fonts = own_dict_value(walk.doc, form.names.resources, "/Font");
  std::vector<int> refs;
  for_each_name_ref(fonts, [&refs](std::string_view, int ref) { refs.push_back(ref); });
  for (const int ref : refs) {
    if (ref < 1 || !walk.type3_fonts.insert(ref).second) continue;
    const ZelIndirectObject font = walk.doc.get_object(ref);
    const std::string font_dict = extract_first_dict(font.body_text);
    if (get_name_value(font_dict, "/Subtype") != "Type3") continue;
    std::string resources = own_dict_value(walk.doc, font_dict, "/Resources");
    if (resources.empty()) resources = form.names.resources;
    const std::string procedures = own_dict_value(walk.doc, font_dict, "/CharProcs");
    std::vector<int> procedure_refs;
    for_each_name_ref(procedures, [&procedure_refs](std::string_view, int number) { procedure_refs.push_back(number); });
    for (const int number : procedure_refs) {
      if (number < 1) continue;
      const ZelIndirectObject object = walk.doc.get_object(number);
      if (object.stream_data.empty()) continue;
      auto procedure = std::make_unique<DrawnForm>();
      procedure->names = {written_dictionary(font), resources};
      procedure->content = form_stream_content(walk.doc, object);
      walk.decoded += procedure->content->size();
      if (walk.decoded > kMaxFormContentBytesPerPage) return false;
      DrawnForm& drawn = *procedure;
      walk.procedures.push_back(std::move(procedure));
      if (!draw_form(walk, drawn, depth)) return false;
    }
  }
  return true;
}

// Draws the children of `form`, whose content lies `depth` levels below the
// page (and the procedures of the Type 3 fonts it may show text in, the
// first time it is drawn); false once the draws leave the bounds.
bool draw_children(FormDraws& walk, DrawnForm& form, int depth) {
  if (depth >= kRendererFormDepth) return true;
  if (!form.children_read) {
    if (!read_children(walk, form)) return false;
    if (!draw_type3_procedures(walk, form, depth)) return false;
  }
  for (DrawnForm* child : form.children) {
    if (!draw_form(walk, *child, depth)) return false;
  }
  return true;
}

}  // namespace

bool renderer_form_draws_within_bounds(ZelPdfDocument& doc, int page_index) {
  const bool listed = page_index >= 0 && static_cast<size_t>(page_index) < doc.page_objects.size();
  const std::string page_written =
      listed ? written_dictionary(doc.get_object(doc.page_objects[static_cast<size_t>(page_index)])) : std::string();
  FormDraws walk{doc, {page_written, doc.page_resources_text(page_index)}, {}, {}, {}, 0, 0, 0};
  DrawnForm page;
  page.names = walk.page;
  page.content = doc.get_page_content_shared(page_index);
  return draw_children(walk, page, 0);
}

}  // namespace ZelExtract
