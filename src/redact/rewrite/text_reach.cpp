#include "redact/rewrite/text_reach.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "content/form_xobject.h"
#include "pdf/document.h"
#include "pdf/resource_limits.h"
#include "redact/rewrite/resource_lookup.h"
#include "redact/tokens/tokenizer.h"

namespace ZelExtract {

namespace {

bool shows_text(std::string_view w) {
  return w == "Tj" || w == "TJ" || w == "'" || w == "\"";
}

void add_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// The children of one stream, or false when a name cannot be resolved.
bool resolve_children(ZelPdfDocument& doc, const RedactContentUses& uses, std::string_view resources,
                      std::vector<int>& children) {
  for (const std::string& name : uses.xobjects) {
    const RedactResourceEntry entry = named_resource(doc, resources, "/XObject", name);
    if (!entry.listed) return false;
    if (entry.ref < 1) continue;  // an inline value is no stream
    const ZelIndirectObject object = doc.get_object(entry.ref);
    if (!object.stream_data.empty() && is_form_dictionary(stream_object_dictionary(object))) {
      children.push_back(entry.ref);
    }
  }
  for (const std::string& name : uses.patterns) {
    const RedactResourceEntry entry = named_resource(doc, resources, "/Pattern", name);
    if (!entry.listed) return false;
    if (entry.ref < 1) continue;  // a tiling pattern is a stream, never inline
    if (is_tiling_pattern(doc.get_object(entry.ref).dict_text)) children.push_back(entry.ref);
  }
  for (const std::string& name : uses.graphics_states) {
    const RedactResourceEntry entry = named_resource(doc, resources, "/ExtGState", name);
    if (!entry.listed) return false;
    const int group = soft_mask_group(doc, resource_dictionary(doc, entry));
    if (group >= 1) children.push_back(group);
  }
  return true;
}

RedactTextReach::Stream read_stream(ZelPdfDocument& doc, int number) {
  RedactTextReach::Stream stream;
  const ZelIndirectObject object = doc.get_object(number);
  const ZelFormContentPtr content = form_stream_content(doc, object);
  if (!content) return stream;
  const RedactContentUses uses = scan_content_uses(content->data(), content->size());
  if (uses.shows_text) {
    stream.text = true;
    return stream;
  }
  if (uses.xobjects.empty() && uses.patterns.empty() && uses.graphics_states.empty()) return stream;
  const std::string dict = stream_object_dictionary(object);
  const std::string resources = xobject_resources(doc, dict, "");
  // Without resources of its own, its names mean what they mean where it is
  // drawn.
  if (resources.empty() || !resolve_children(doc, uses, resources, stream.children)) {
    stream.text = true;
    stream.children.clear();
  }
  return stream;
}

int note_named_space(const void* context, std::string_view) {
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  return 0;
}

}  // namespace

RedactContentUses scan_content_uses(const uint8_t* data, size_t size) {
  RedactContentUses uses;
  if (data == nullptr) return uses;
  const uint8_t* end = data + size;
  RedactToken token;
  std::string last_name;  // the last operand, when it is a name
  size_t pos = 0;
  while (pos < size) {
    const size_t next = next_content_token(data, end, pos, token);
    if (next <= pos) break;
    pos = next;
    if (token.kind == kRedactTokenNone) continue;
    if (token.kind != kRedactTokenOperator) {
      if (token.kind == kRedactTokenName) {
        last_name = std::move(token.name);
      } else {
        last_name.clear();
      }
      continue;
    }
    const std::string_view w = token.op;
    if (shows_text(w)) {
      uses.shows_text = true;
      return uses;
    }
    if (w == "BI") {
      // An image whose colour space the resources name has a length this
      // scan cannot tell, so where it ends, and what follows, may be misread:
      // such a stream counts as one that shows text.
      bool named_space = false;
      const InlineImageSpaces ask{&note_named_space, &named_space};
      pos = find_inline_image_end(data, end, pos, ask);
      if (named_space) {
        uses.shows_text = true;
        return uses;
      }
    } else if (!last_name.empty()) {
      if (w == "Do") {
        add_once(uses.xobjects, last_name);
      } else if (w == "scn" || w == "SCN") {
        add_once(uses.patterns, last_name);
      } else if (w == "gs") {
        add_once(uses.graphics_states, last_name);
      }
    }
    last_name.clear();
  }
  return uses;
}

bool stream_can_show_text(ZelPdfDocument& doc, int number, RedactTextReach& reach) {
  if (const auto known = reach.answers.find(number); known != reach.answers.end()) return known->second;
  // Depth first from `number`. A stream that shows text answers for every
  // stream on the way to it; a search that finds none answers for every
  // stream it met, as all they reach was searched.
  struct Step {
    int number;
    size_t next_child;
  };
  std::vector<Step> way{{number, 0}};
  std::unordered_set<int> met{number};
  const auto answer_way = [&](bool text) {
    for (const Step& s : way) reach.answers[s.number] = text;
    return text;
  };
  while (!way.empty()) {
    Step& step = way.back();
    auto stream = reach.streams.find(step.number);
    if (stream == reach.streams.end()) {
      if (reach.streams.size() >= kRedactTextReachStreams) return answer_way(true);
      stream = reach.streams.emplace(step.number, read_stream(doc, step.number)).first;
    }
    if (stream->second.text) return answer_way(true);
    if (step.next_child >= stream->second.children.size()) {
      way.pop_back();
      continue;
    }
    const int child = stream->second.children[step.next_child++];
    if (const auto known = reach.answers.find(child); known != reach.answers.end()) {
      if (known->second) return answer_way(true);
      continue;
    }
    if (met.insert(child).second) way.push_back({child, 0});
  }
  for (const int n : met) reach.answers[n] = false;
  return false;
}

}  // namespace ZelExtract
