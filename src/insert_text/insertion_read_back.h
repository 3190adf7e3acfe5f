// Reading an insertion's result back before it is returned: a damaged file
// can make an edit land where no reader looks (a page tree that cannot be
// read, an object that another revision hides) or make PDFium's re-save drop
// what it cannot parse. The result is returned only when it keeps every
// page's text as extraction read it and draws what was inserted; otherwise
// the call fails with "Cannot insert: ...". Text insertion's own checks are
// in text_insertion_read_back.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/text_page.h"
#include "insert_text/insert_requests.h"
#include "pdf/document.h"

namespace Zelvarn {

// The characters extraction reads on a page, as their code points, sorted:
// synthetic spaces and white space are left out, since where words are
// split can change when text is added beside them. Overprinted duplicates
// are kept: inserted text drawn over a page's own letters must not count
// as losing them (or itself).
using PageCodePoints = std::vector<int32_t>;

// The code points PageCodePoints leaves out: white space and controls.
bool is_left_out_of_reading(int32_t cp);

PageCodePoints page_code_points(ZelExtract::ZelPdfDocument& doc, int page_index);
PageCodePoints code_points_of(const ZelExtract::PageText& page);
// Every page's, on worker threads.
std::vector<PageCodePoints> all_page_code_points(ZelExtract::ZelPdfDocument& doc);
// True when every code point of `part` is in `whole` at least as often.
bool keeps_code_points(const PageCodePoints& whole, const PageCodePoints& part);

// Checks that `image`, read as a document, has the pages of `doc` and draws
// each new content stream last on its page (page index -> content object
// number); fails the call otherwise.
void check_image_draws_insertion(const ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                                 const std::map<int, int>& content_numbers);

// True when bytes appended to the document can change how one of its
// objects reads: a search for an object's end, or for a header near the end
// of the bytes, that finds nothing in them (a damaged file).
bool appended_bytes_can_change_objects(const ZelExtract::ZelPdfDocument& doc);

// True when the document was read by scanning, had an object found away
// from where its cross-reference entry says, or `appended_bytes_can_change_objects`.
bool read_back_needed(ZelExtract::ZelPdfDocument& doc);

// Checks that `image` has the document's page list and keeps the text of
// the `edited` pages as extraction reads it in `doc` (of every page when
// appended bytes can change how the document's objects read); fails the
// call otherwise.
void check_image_keeps_pages(ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                             const std::vector<int>& edited);

// Fails the call: the result would not keep the text of `page`.
[[noreturn]] void refuse_lost_page(int page);

// What a text insertion drew, for its read-back.
struct InsertionOutline {
  // Page index -> the code points of the requests drawn on it (as prepared
  // for layout), one request after another.
  std::map<int, std::vector<uint32_t>> drawn_text;
  // The /Font keys (names without the slash) the call's fonts took.
  std::unordered_set<std::string> font_names;
};

}  // namespace Zelvarn
