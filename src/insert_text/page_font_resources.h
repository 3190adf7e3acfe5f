// Naming the fonts of a text insertion call in the /Font dictionary of the
// resources each page uses: inline in the page, in a resources object of its
// own, behind an indirect /Font, or inherited from an ancestor in the page
// tree. Every object other than the page that is edited is stored as a
// replaced object; the page's own text is returned. An entry whose name the
// /Font dictionary already has is never written again; page_font_keys gives
// those names beforehand, so the call can name its fonts clear of them.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "pdf/document.h"
#include "pdf/incremental_writer.h"

namespace Zelvarn {

// `page`: the page object as fetched. `entries`: the call's font resource
// entries ("/Name N 0 R " for every embedded font). Objects are fetched
// under `read_lock` and stored under `output_lock`, never both at once, so
// page workers may run it concurrently. Fetches see the document as it is,
// never another page's edit: pages sharing an object store the same text.
//
// Throws std::runtime_error("Cannot insert: ...") when the fonts cannot be
// added where the page's text would find them: an object number after
// /Resources, /Parent or /Font that does not fit in an int, a resources or
// /Font object that cannot be read, a /Resources or /Font value that is no
// dictionary, a dictionary that does not close, a page object that cannot
// be read.
std::string add_font_resources(const ZelExtract::ZelIndirectObject& page, std::string_view entries,
                               ZelExtract::ZelPdfDocument& doc, std::mutex& read_lock, std::mutex& output_lock,
                               ZelExtract::ObjectTextMap& replaced_objects);

// Font names as keys of a dictionary: without the slash, # escapes decoded.
using FontKeySet = std::unordered_set<std::string>;

// The keys of the /Font dictionary that add_font_resources extends for
// `page` (found the same way, nothing written); empty when it would make a
// new one. Objects are fetched under `read_lock`; throws as add_font_resources.
FontKeySet page_font_keys(const ZelExtract::ZelIndirectObject& page, ZelExtract::ZelPdfDocument& doc,
                          std::mutex& read_lock);

// A name as written ("/A#2BB") as the name it stands for ("A+B").
std::string decode_pdf_name(std::string_view name);

// The entries ("/Name N 0 R " each) whose names `keys` does not hold.
std::string entries_without_keys(std::string_view entries, const FontKeySet& keys);

}  // namespace Zelvarn
