// Form copies: what the rewrite of a page asks of the update beyond the
// page's content. A form drawn at several places (on one page, on several
// pages, in other forms) is one object; when a placement loses glyphs, that
// placement draws a copy of the form holding its own rewrite, under a new
// resource name, and every other placement keeps drawing the original. The
// streams also note the property lists and marked-content identifiers whose
// sequences lost a glyph, so the update can drop their replacement text.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;

// What the rewrite of one stream (a page's content, or one placement of a
// form) asks of the resources it is drawn with.
struct RedactStreamEdits {
  std::string resources;    // the resources dictionary text its names resolve in
  int resources_holder = 0;  // the object whose text holds that dictionary (0 when unknown)
  // Forms drawn under new names: name (as written) to the index of the copy
  // in RedactPageEdits::copies.
  std::vector<std::pair<std::string, size_t>> added_forms;
  std::set<std::string> drawn_as_is;  // /XObject names resolved here and drawn as they are
  std::set<std::string> replaced;     // /XObject names resolved here whose placements draw copies
  std::set<std::string> tainted_properties;  // /Properties names whose sequences lost a glyph
  std::set<int> tainted_mcids;               // marked-content identifiers whose sequences lost a glyph
  bool changed = false;   // the rewrite differs from the stream (a glyph or replacement text left out, a name changed)
  bool borrows = false;   // draws a copy under a name added to an enclosing stream's resources
  bool names_loaded = false;
  std::set<std::string> names_in_use;  // /XObject names of `resources` and those added (as written and decoded)
};

// One placement's copy of a form.
struct RedactFormCopy {
  int form_number = 0;
  std::string content;  // the placement's rewrite
  RedactStreamEdits edits;
};

// What the rewrite of one page asks of the update.
struct RedactPageEdits {
  RedactStreamEdits page;
  // In the order their rewrites ended, so a copy comes after the copies it draws.
  std::vector<RedactFormCopy> copies;
  // Forms that draw themselves (directly or through others) are rewritten
  // in place, their removals accumulated, and so is everything drawn inside
  // them: there is no one placement to give a copy to. Their streams'
  // property lists and identifiers, by form.
  std::map<int, RedactStreamEdits> in_place;
  std::set<int> recursive_forms;  // in: forms known to draw themselves; out: with those found meanwhile
  // A form not in the set was found drawing itself inside a placement being
  // copied: the page is rewritten again with it in the set.
  bool found_recursive = false;
  int in_place_depth = 0;         // forms rewritten in place on the path being rewritten
  std::multiset<int> copying;     // forms on the path whose placements are being copied
  bool names_unresolved = false;  // a "Do" was written back without following it
  std::map<int, int> form_resources_holders;  // form_resources_holder by form
};

// The object whose text holds a form's resources dictionary: the object
// its /Resources names, or the form itself when they are inline; 0 when the
// form has none of its own.
int form_resources_holder(ZelPdfDocument& doc, int form_number);
// The same for a page: the object holding the resources the page uses (its
// own or the nearest ancestor's); 0 when it has none.
int page_resources_holder(ZelPdfDocument& doc, int page_index);

// A name for a new /XObject entry beside `base`: `base` with a suffix, not
// among the level's names in use (read from its resources on first use);
// the name is then in use.
std::string fresh_form_name(ZelPdfDocument& doc, RedactStreamEdits& level, const std::string& base);

}  // namespace ZelExtract
