// Appending one incremental update (new and replaced objects, a classic
// cross-reference section and a trailer with /Prev) to a document's bytes.
// A document read by scanning (no usable chain) gets a section that lists
// every object found and a trailer without /Prev: it reads alone. Every
// offset written counts from where the file's own offsets count.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/dict_entries.h"  // the dictionary edits the writers make
#include "pdf/document.h"

namespace ZelExtract {

// Page index to the page's new (uncompressed) content stream bytes.
using PageContentMap = std::map<int, std::vector<uint8_t>>;
// Object number to the new stream bytes of an existing stream object.
using RewrittenFormMap = std::map<int, std::vector<uint8_t>>;
// Object number to the complete text of an object ("N G obj ... endobj").
using ObjectTextMap = std::map<int, std::string>;

// Serialised replaced and new objects; empty on failure.
std::vector<uint8_t> build_incremental_update_with_objects(ZelPdfDocument& doc,
                                                           const ObjectTextMap& replaced_objects,
                                                           const ObjectTextMap& new_objects);
// New page contents and rewritten streams; empty on failure. Both writers'
// trailers carry the document's /ID and /Info over (trailer_carry_over).
std::vector<uint8_t> save_multiple_pages_content_incremental_to_bytes(
    ZelPdfDocument& doc, const PageContentMap& page_contents, const RewrittenFormMap& rewritten_forms);
// The same image written to `output_path`; false on failure.
bool save_multiple_pages_content_incremental(ZelPdfDocument& doc, const PageContentMap& page_contents,
                                             const std::string& output_path,
                                             const RewrittenFormMap& rewritten_forms);
// Writes a file image built from the document (its bytes and an update) as
// the regular file at `output_path` (replace_output_file: atomic, a link's
// target replaced, permission bits kept); false when the image is empty,
// the path is refused (a node that is no regular file, a broken link, the
// document's own file: why in `refusal` when given) or writing fails
// (`refusal` empty).
bool write_file_image(ZelPdfDocument& doc, const std::vector<uint8_t>& image, const std::string& output_path,
                      std::string* refusal = nullptr);

std::string replace_contents_value(std::string_view page_dict, std::string_view reference);
std::string append_contents_entry(std::string_view dict, std::string_view reference);
std::string remove_dict_key(std::string_view dict, std::string_view key);
// What the update's trailer carries over from the trailer of the section at
// `previous_xref_offset` (counted from `base`, as the file counts its
// offsets): its /ID and /Info (its own keys only, as written), and /XRefStm
// naming that section when it is a cross-reference stream.
std::string trailer_carry_over(std::string_view bytes, int previous_xref_offset, int base = 0);

// The /Root an update of the document names; 0 when it has none that an
// update may name (no catalog found; for a file read by scanning, one that
// is not among the objects found). No update is written then.
int update_root(ZelPdfDocument& doc);
// The entries every update of the document carries over into its trailer
// (/ID, /Info and, after a cross-reference stream, /XRefStm); for a file
// read by scanning, the /ID and /Info of the newest trailer left in it.
std::string update_trailer_entries(ZelPdfDocument& doc);

}  // namespace ZelExtract
