// Form copies: what the rewrite of a page asks of the update beyond the
// page's content. A form drawn at several places (on one page, on several
// pages, in other forms) is one object; when a placement loses glyphs, that
// placement draws a copy of the form holding its own rewrite, under a new
// resource name, and every other placement keeps drawing the original. The
// same holds for the group of a soft mask, drawn where "gs" sets it: that
// "gs" names a copy of the graphics state whose mask draws a copy of the
// group. A tiling pattern's cell is judged over everything a page paints
// with it, so a page whose verdict takes glyphs from a cell paints with a
// copy of the pattern of its own, wherever on the page the pattern's name
// is given to "scn" or "SCN". The streams also note the property lists and
// marked-content identifiers whose sequences lost a glyph, so the update can
// drop their replacement text.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;

// A graphics state named anew because its soft mask draws a copy of its
// group: the copy of the state is `state` (the original's dictionary text)
// with a mask whose /G is the group's copy.
struct RedactAddedGState {
  std::string name;   // the new /ExtGState name, as written
  std::string state;  // the original state's dictionary text
  size_t copy = 0;    // the group's copy, by index in RedactPageEdits::copies
};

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
  // /Pattern names resolved here that paint with the page's copy of the
  // pattern: name (as written) to the new name and the pattern's object
  // number; and those resolved here that paint with the pattern as it is.
  std::map<std::string, std::pair<std::string, int>> renamed_patterns;
  std::set<std::string> patterns_as_is;
  // /ExtGState names resolved here whose soft masks draw copies of their
  // groups, and those resolved here whose "gs" was left as it is.
  std::vector<RedactAddedGState> added_gstates;
  std::set<std::string> replaced_gstates;
  std::set<std::string> gstates_as_is;
  std::set<std::string> tainted_properties;  // /Properties names whose sequences lost a glyph
  std::set<int> tainted_mcids;               // marked-content identifiers whose sequences lost a glyph
  bool changed = false;   // the rewrite differs from the stream (a glyph or replacement text left out, a name changed)
  bool borrows = false;   // draws a copy under a name added to an enclosing stream's resources
  bool names_loaded = false;
  std::set<std::string> names_in_use;  // /XObject names of `resources` and those added (as written and decoded)
  // The same for the other categories that get new names, by category
  // (with slash), read on first use.
  std::map<std::string, std::set<std::string>> other_names_in_use;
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
  bool names_unresolved = false;  // a "Do" or "gs" was written back without following it
  std::map<int, int> form_resources_holders;  // form_resources_holder by form
  // Tiling patterns the page paints with copies of its own, by object
  // number. In: known from an earlier rewrite of the page (a name given to
  // "scn" is renamed only for these); out: the page's verdicts. When they
  // differ, `found_pattern_copies` asks for the page to be rewritten again.
  std::set<int> copied_patterns;
  // Tiling patterns painted with inside streams rewritten in place, whose
  // cells are then rewritten in place too (in: known before; out: with
  // those found meanwhile, which also ask for the page again).
  std::set<int> in_place_patterns;
  bool found_pattern_copies = false;
  std::map<int, size_t> pattern_copies;  // pattern object number to its copy's index in `copies`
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
// The same for a new entry of another resource category (with slash:
// "/Pattern", "/ExtGState").
std::string fresh_resource_name(ZelPdfDocument& doc, RedactStreamEdits& level, const std::string& category,
                                const std::string& base);

}  // namespace ZelExtract
