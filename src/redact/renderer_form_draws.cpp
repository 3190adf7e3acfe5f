#include "redact/renderer_form_draws.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/form_xobject.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/resource_limits.h"
#include "redact/redact_resources.h"
#include "redact/redact_tokenizer.h"

namespace ZelExtract {

namespace {

// One form as drawn from one resources dictionary (a form without
// resources of its own names what the stream drawing it names).
struct DrawnForm {
  std::string resources;
  ZelSharedBytes content;
  bool children_read = false;
  std::vector<DrawnForm*> children;  // the forms its content draws, each as often as drawn
};

struct FormDraws {
  ZelPdfDocument& doc;
  std::string page_resources;
  std::map<std::pair<int, std::string>, std::unique_ptr<DrawnForm>> forms;
  int draws = 0;
  size_t bytes = 0;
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

// The form the stream object `number` is when drawn from `enclosing`; null
// when it is no form.
DrawnForm* form_drawn(FormDraws& walk, int number, const std::string& enclosing) {
  const ZelIndirectObject object = walk.doc.get_object(number);
  if (object.stream_data.empty()) return nullptr;
  const std::string dict = stream_object_dictionary(object);
  if (!is_form_dictionary(dict)) return nullptr;
  std::pair<int, std::string> key(number, xobject_resources(walk.doc, dict, enclosing));
  std::unique_ptr<DrawnForm>& form = walk.forms[key];
  if (!form) {
    form = std::make_unique<DrawnForm>();
    form->resources = std::move(key.second);
    form->content = form_stream_content(walk.doc, object);
  }
  return form.get();
}

// The forms `form`'s content draws, read once.
void read_children(FormDraws& walk, DrawnForm& form) {
  form.children_read = true;
  if (!form.content) return;
  std::unordered_map<std::string, DrawnForm*> by_name;
  for (const std::string& name : drawn_names(*form.content)) {
    auto known = by_name.find(name);
    if (known == by_name.end()) {
      RedactResourceEntry entry = named_resource(walk.doc, form.resources, "/XObject", name);
      if (!entry.listed) entry = named_resource(walk.doc, walk.page_resources, "/XObject", name);
      known = by_name.emplace(name, entry.ref >= 1 ? form_drawn(walk, entry.ref, form.resources) : nullptr).first;
    }
    if (known->second != nullptr) form.children.push_back(known->second);
  }
}

// Draws the children of `form`, whose content lies `depth` levels below the
// page; false once the draws leave the bounds.
bool draw_children(FormDraws& walk, DrawnForm& form, int depth) {
  if (depth >= kRendererFormDepth) return true;
  if (!form.children_read) read_children(walk, form);
  for (DrawnForm* child : form.children) {
    if (++walk.draws > kRendererFormDrawsPerPage) return false;
    walk.bytes += child->content ? child->content->size() : 0;
    if (walk.bytes > kMaxFormContentBytesPerPage) return false;
    if (!draw_children(walk, *child, depth + 1)) return false;
  }
  return true;
}

}  // namespace

bool renderer_form_draws_within_bounds(ZelPdfDocument& doc, int page_index) {
  FormDraws walk{doc, doc.page_resources_text(page_index), {}, 0, 0};
  DrawnForm page;
  page.resources = walk.page_resources;
  page.content = doc.get_page_content_shared(page_index);
  return draw_children(walk, page, 0);
}

}  // namespace ZelExtract
