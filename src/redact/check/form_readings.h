// What a reader other than this engine may take a damaged file's forms for.
// Readers part ways on damage: a dictionary that does not close, a key
// written twice, a stray "<" (PDFium reads it as a string and goes on with
// the keys after it), an object header run together with other text, a
// cross-reference whose offsets name other objects (a reader that rebuilds
// it may take another copy of an object). These give, for each such point,
// everything some reader may take: the bound on a renderer's form draws
// (renderer_form_draws.h) counts all of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document.h"

namespace ZelExtract {

// One copy of an object in the file.
struct ObjectCopy {
  int64_t header = -1;     // where its header's "obj" stands; -1 for none (a compressed object)
  bool read_here = false;  // the copy this engine reads (get_object)
  ZelIndirectObject object;
};

// The copies of object `number` a reader may take: the one this engine
// reads, and, where the cross-reference does not settle which (the file was
// read by scanning, or its entry does not name the object or names nothing
// readable), every other header of the number in the file.
std::vector<ObjectCopy> object_copies(ZelPdfDocument& doc, int number);

// An object's text from its header to its "stream" keyword (all of it for
// an object without one), as written, however it reads.
std::string written_dictionary(const ZelIndirectObject& object);

// Whether a reader may take a stream object for a form: its dictionary
// `dict` reads as a form's, or "/Subtype /Form" is written anywhere in
// `written` (its written_dictionary).
bool may_be_form(std::string_view dict, std::string_view written);

// A stream that draws forms by name: its dictionary as written and its
// resources as this engine reads them (its own, else the enclosing ones).
struct NameScope {
  std::string written;
  std::string resources;
};

// The objects a reader may draw for `name` (as written in content, without
// slash) in the content of `drawing`: what its resources give the name as
// read here, and every reference written after the name anywhere in its
// dictionary or resources, however they read; where its resources, as read
// here, do not list the name, the same from `page` as well (renderers look
// a name up in the page's resources then). Each object once, ascending.
std::vector<int> objects_a_name_may_draw(ZelPdfDocument& doc, const NameScope& drawing, const NameScope& page,
                                         const std::string& name);

}  // namespace ZelExtract
