// Marked content: the sequences a stream opens, and the replacement text
// of those that lose a glyph.
#include "redact/rewrite/stream_rewriter.h"

#include <algorithm>

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "redact/structure_and_resources/replacement_text.h"
#include "redact/tokens/writers.h"
#include "redact/structure_and_resources/resource_edits.h"

namespace ZelExtract {

// ---- marked content ----
void StreamRewriter::open_mark_with_properties() {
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
int StreamRewriter::marked_content_id(const RedactToken& properties) {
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
void StreamRewriter::close_mark() {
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

}  // namespace ZelExtract
