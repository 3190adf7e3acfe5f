// The /Contents update that ends text and rectangle insertion: each edited
// page's existing content runs between two shared wrapper streams (q before
// it, Q after it) and the page's new content stream follows on a clean
// graphics state. Works on object texts; edited objects go to the call's
// replaced-object map for the incremental writer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "insert_text/stream_compression.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"

namespace Zelvarn {

using ZelExtract::ObjectTextMap;

// Page index -> the page's new content stream bytes (rectangle insertion:
// plain content).
using InsertPageContents = std::map<int, std::vector<uint8_t>>;
// Page index -> the page's new text content as deflate_bytes gave it; the
// flag travels with the bytes so a body zlib could not compress is written
// without /FlateDecode.
using TextPageContents = std::map<int, DeflatedBytes>;

// The q wrapper (number q_number) and the Q wrapper (q_number + 1), added to
// the new-object map.
void add_wrapper_objects(int q_number, ObjectTextMap& new_objects);

// A new content stream object: with `flate` the bytes are already
// compressed and labelled /FlateDecode (text insertion), else plain
// (rectangle insertion).
std::string content_object_text(int number, const std::vector<uint8_t>& content, bool flate);

// One call's /Contents edits. A content array held in an object of its own
// is wrapped in place when only one page names it; a page whose array
// object other pages name too gets a wrapped copy as an inline array, so
// no page shows content inserted on another.
struct PageContentsEdit {
  ZelExtract::ZelPdfDocument& doc;
  ObjectTextMap& replaced_objects;
  int q_number = 0;
  int big_q_number = 0;
  // Held around the fetch and the store of a referenced array object when
  // set (text insertion); rectangle insertion runs alone and passes none.
  std::mutex* read_lock = nullptr;
  std::mutex* output_lock = nullptr;
  // Object number -> how many pages name it as their /Contents; filled
  // when the first array object is met.
  std::optional<std::map<int, int>> contents_uses;
};

// The page text `page_text` (a dictionary text or a whole object text) with
// its /Contents wrapped and content object `content_number` appended; a
// page without /Contents gets content_number alone. May store an edited
// content array object in edit.replaced_objects.
//
// A /Contents value of null is replaced by the new content. Throws
// std::runtime_error("Cannot insert: ...") for every other value the new
// content cannot be added to (no whole reference nor array, an array that
// does not close, an object number past the int range) and when a page
// without /Contents has no dictionary to add it to (the page object could
// not be read): leaving the page as it is would lose the new content.
std::string wrap_page_contents(std::string_view page_text, int content_number, PageContentsEdit& edit);

// Text insertion's /Contents phase: the wrappers take `first_number` and
// first_number + 1, then each page of `page_contents` (ascending) gets a
// content object (labelled /FlateDecode when its body is compressed)
// numbered upward from first_number + 2, and its
// whole object text, already in `replaced_objects` under the page object's
// number, is wrapped in place. Pages outside the page list are passed over.
// Returns the next free object number, which is past the int range when
// the last page took the largest int. The caller has made sure the numbers
// handed out fit (ensure_object_numbers).
int64_t update_text_page_contents(ZelExtract::ZelPdfDocument& doc, const TextPageContents& page_contents,
                                  int first_number, ObjectTextMap& new_objects, ObjectTextMap& replaced_objects,
                                  std::mutex& read_lock, std::mutex& output_lock);

}  // namespace Zelvarn
