// The /Contents update that ends text and rectangle insertion: each edited
// page's existing content runs between two wrapper streams (q before it, Q
// after it, shared by every page whose content is balanced) and the page's
// new content stream follows on a clean graphics state. Works on object
// texts; edited objects go to the call's replaced-object map for the
// incremental writer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_state_scan.h"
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

// Page index -> what the page's own content leaves unbalanced; a page not
// in it counts as balanced.
using PageBalances = std::map<int, ZelExtract::ZelContentBalance>;

// What the content of page `page` (its streams joined as readers join them)
// leaves unbalanced.
ZelExtract::ZelContentBalance page_content_balance(ZelExtract::ZelPdfDocument& doc, int page);

// The balances of `pages` (each in the page list), found on worker threads:
// every page's content is decoded and lexed whole.
PageBalances page_content_balances(ZelExtract::ZelPdfDocument& doc, const std::vector<int>& pages);

// The q wrapper (number q_number) and the Q wrapper (q_number + 1), added to
// the new-object map.
void add_wrapper_objects(int q_number, ObjectTextMap& new_objects);

// The wrapper streams of one call. A page whose content is balanced lists
// the shared pair. A page whose content restores states saved before it
// (a stray "Q" would pop the wrapper's "q" and leave its own matrix and
// clip in force), or leaves states, a text object, marked content or a
// path open, would have its new content drawn in what the page left
// behind, or not at all (a rectangle's "f" would fill the open path too):
// it lists a pair that makes up for it, one "q" more before its content for
// each such "Q", and after it "ET", "n", "EMC" and a "Q" for each state left
// open. Each such stream is written once per call, numbered upward from
// next_number.
struct ContentWrappers {
  ObjectTextMap& new_objects;
  int64_t next_number = 0;
  std::map<std::string, int> numbers = {};  // stream data -> object number
};

// The wrappers of a call whose shared pair takes q_number and q_number + 1
// (added to `new_objects`), other wrapper streams numbered from
// `next_number`.
ContentWrappers start_content_wrappers(int q_number, int64_t next_number, ObjectTextMap& new_objects);

// The numbers of the streams to list before and after the content of a
// page of this balance; a stream not written yet is added to the
// new-object map. Throws std::runtime_error when no object number is left.
std::pair<int, int> page_wrapper_numbers(ContentWrappers& wrappers, const ZelExtract::ZelContentBalance& balance);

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

// Text insertion's /Contents phase: the shared wrappers take `first_number`
// and first_number + 1, then each page of `page_contents` (ascending) gets a
// content object (labelled /FlateDecode when its body is compressed)
// numbered upward from first_number + 2, and its
// whole object text, already in `replaced_objects` under the page object's
// number, is wrapped in place, with the wrappers its entry in `balances`
// needs (those not shared numbered after the content objects). Pages
// outside the page list are passed over. Returns the next free object
// number, which is past the int range when the last object took the
// largest int. The caller has made sure the numbers of the shared wrappers
// and the content objects fit (ensure_object_numbers).
int64_t update_text_page_contents(ZelExtract::ZelPdfDocument& doc, const TextPageContents& page_contents,
                                  const PageBalances& balances, int first_number, ObjectTextMap& new_objects,
                                  ObjectTextMap& replaced_objects, std::mutex& read_lock, std::mutex& output_lock);

}  // namespace Zelvarn
