// The road a fuzz input takes: open from bytes, count pages, and for the
// first few pages gather content, box, fonts, colour spaces and forms,
// extract the text page and turn it into JSON and plain text; then write
// small incremental updates, redact, insert text and rectangles, and open
// what they give. An insertion request (JSON) takes the request readers
// instead. Shared by the fuzz driver and the replay of committed findings
// in the tests.
#include "fuzz_road.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <zlib.h>
#include <unistd.h>

#include "page_results/page_extraction.h"
#include "page_results/page_json.h"
#include "page_results/page_text_results.h"
#include "content/font_ink.h"
#include "content/glyph_procedure_bounds.h"
#include "redact/revisions/earlier_revisions.h"
#include "redact/revisions/live_objects.h"
#include "redact/redact_pages.h"
#include "redact/rewrite/resource_lookup.h"
#include "redact/structure_and_resources/replacement_text.h"
#include "redact/structure_and_resources/resource_edits.h"
#include "redact/structure_and_resources/structure_elements.h"
#include "content/colorspace.h"
#include "content/form_xobject.h"
#include "pdf/document.h"
#include "insert_text/insert_requests_json.h"
#include "insert_text/dict_text_edit.h"
#include "insert_text/insert_timing.h"
#include "insert_text/page_contents_update.h"
#include "insert_text/page_font_resources.h"
#include "insert_text/rect_insertion.h"
#include "insert_text/text_insertion.h"
#include "insert_text/text_insertion_read_back.h"
#include "pdf/filter_data_extent.h"
#include "pdf/filters.h"
#include "pdf/inflate.h"
#include "pdf/incremental_writer.h"
#include "pdf/page_range.h"
#include "pdf/resolved_values.h"
#include "pdf/zlib_extent.h"
#include "redact/rewrite/content_rewriter.h"
#include "redact/rewrite/text_reach.h"
#include "redact/check/renderer_form_draws.h"

namespace zelfuzz {

namespace {

using ZelExtract::ZelPdfDocument;

constexpr int kMaxPages = 4;

[[noreturn]] void fail(const std::string& what) { throw FuzzFinding(what); }

// Small edits through both incremental writers, then the result is opened
// and its first page extracted again (the writers' output is a new input).
void exercise_writers(const std::shared_ptr<ZelPdfDocument>& doc, int pages) {
  ZelExtract::PageContentMap contents;
  contents[0] = {'B', 'T', ' ', '/', 'F', '1', ' ', '9', ' ', 'T', 'f', ' ', '(', 'z', ')', ' ', 'T', 'j', ' ', 'E', 'T'};
  if (pages > 1) contents[pages - 1] = {'q', ' ', 'Q'};
  ZelExtract::RewrittenFormMap forms;
  if (pages > 0) {
    ZelExtract::ZelFormXObjectMapPtr page_forms = doc->get_page_form_xobjects(0);
    if (page_forms)
      for (const auto& [name, form] : *page_forms)
        if (form.object_number > 0) {
          forms[form.object_number] = {'0', ' ', 'g'};
          break;
        }
  }
  std::vector<std::vector<uint8_t>> outputs;
  outputs.push_back(ZelExtract::save_multiple_pages_content_incremental_to_bytes(*doc, contents, forms));

  const int next = static_cast<int>(std::clamp<int64_t>(int64_t{doc->max_object_number()} + 1, 1, 2147483647));
  ZelExtract::ObjectTextMap replaced;
  if (doc->root_object > 0)
    replaced[doc->root_object] = std::to_string(doc->root_object) + " 0 obj\n" +
                                 doc->get_object(doc->root_object).body_text + "\nendobj\n";
  ZelExtract::ObjectTextMap added;
  added[next] = std::to_string(next) + " 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
  outputs.push_back(ZelExtract::build_incremental_update_with_objects(*doc, replaced, added));

  // An update of a file read by scanning lists every object found: what it
  // gives reads through its own section, without another scan.
  const bool reads_alone = doc->xref_rebuilt && ZelExtract::pdf_header_offset(doc->text()) == 0;
  for (const auto& bytes : outputs) {
    if (bytes.empty()) continue;
    auto again = ZelExtract::open_document_bytes(bytes);
    if (reads_alone && again->xref_rebuilt) fail("the update of a file read by scanning does not read alone");
    if (again->get_page_count() > 0) {
      ZelExtract::PageText page = Zelvarn::extract_page(again, 0);
      (void)Zelvarn::page_plain_text_of(page, false);
    }
  }
}

// The dictionary readers over the whole input taken as a dictionary text, and
// the edits made on it: a dictionary that reads to its end still does after
// an edit, with the edited key's value as written.
void exercise_dictionary_readers(ZelPdfDocument& doc, const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1 << 16));
  const ZelExtract::DictEntries read = ZelExtract::read_dict_entries(text);
  for (const ZelExtract::DictEntrySpan& e : read.entries) {
    if (!(e.key_start < e.value_start && e.value_start <= e.value_end && e.value_end <= text.size()))
      fail("a dictionary entry lies outside its text");
  }
  for (const char* key : {"/Contents", "/Resources", "/Font", "/XObject", "/Matrix", "/BBox"}) {
    const ZelExtract::OwnValue v = ZelExtract::own_value_span(text, key);
    if (v.found && (v.start > v.end || v.end > text.size())) fail(std::string("the value of ") + key + " lies outside");
    std::string array;
    if (ZelExtract::own_array_value(doc, text, key, array)) (void)ZelExtract::with_number_refs_resolved(doc, array);
    (void)ZelExtract::own_dict_value(doc, text, key);
    (void)ZelExtract::own_ref_array(doc, text, key);
  }
  (void)ZelExtract::with_number_refs_resolved(doc, text);
  const auto reads_as = [&](const std::string& edited, const char* key, std::string_view value) {
    const ZelExtract::DictEntries again = ZelExtract::read_dict_entries(edited);
    if (!again.complete()) fail(std::string("an edit of ") + key + " left a dictionary that does not close");
    const ZelExtract::DictEntrySpan* e = ZelExtract::find_entry(again.entries, key);
    if (value.empty() ? e != nullptr
                      : (e == nullptr || edited.compare(e->value_start, e->value_end - e->value_start, value) != 0))
      fail(std::string("an edit of ") + key + " does not read back");
  };
  (void)ZelExtract::replace_contents_value(text, "9 0 R");
  (void)ZelExtract::remove_dict_key(text, "/Length");
  if (!read.complete()) return;
  reads_as(ZelExtract::replace_contents_value(text, "9 0 R"), "Contents", "9 0 R");
  reads_as(ZelExtract::set_dict_entry(text, "Resources", "<< /Font << >> >>"), "Resources", "<< /Font << >> >>");
  reads_as(ZelExtract::remove_dict_key(text, "/Length"), "Length", "");
}

// Where zlib's inflater stops in `data` (its output thrown away), or none
// when it waits for more input.
std::optional<size_t> where_zlib_stops(const uint8_t* data, size_t size) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out(1 << 16);
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(size);
  std::optional<size_t> stop;
  for (;;) {
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&s, Z_NO_FLUSH);
    if (result == Z_STREAM_END || result == Z_DATA_ERROR || result == Z_NEED_DICT) {
      stop = static_cast<size_t>(s.total_in);
      break;
    }
    if (result != Z_OK || s.avail_out != 0) break;
  }
  inflateEnd(&s);
  return stop;
}

// The ends of filtered inline image data, the input taken as the data of
// each filter and as its parameters: an end lies within what the decoder
// read, and that within the input; a zlib stream (the input, and the input
// behind a zlib header) ends where zlib stops.
void exercise_filter_extents(const uint8_t* data, size_t size) {
  using namespace ZelExtract;
  if (size <= (1u << 20)) {
    std::vector<uint8_t> behind_header{0x78, 0x9C};
    behind_header.insert(behind_header.end(), data, data + size);
    for (const std::vector<uint8_t>& stream : {std::vector<uint8_t>(data, data + size), behind_header}) {
      if (zlib_stream_extent(stream.data(), stream.size()) != where_zlib_stops(stream.data(), stream.size())) {
        fail("zlib stream end differs from zlib's");
      }
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const FilterExtentParams from_input = read_filter_extent_params(text);
  FilterExtentParams early_change_0;
  early_change_0.early_change = 0;
  for (const char* filter : {"FlateDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode", "LZWDecode"}) {
    for (const FilterExtentParams& params : {FilterExtentParams{}, early_change_0, from_input}) {
      const FilterDataExtent extent = filter_data_extent(filter, params, data, size);
      if (extent.read > size || (extent.length && *extent.length > extent.read)) fail("filter data end out of range");
    }
  }
}

// The input through each decoder as redaction reads content, checked
// against the reading of extraction: where the checked chain decodes, the
// same bytes (or nothing, for data of nothing); where it does not, nothing.
// The inflater's outcome agrees with flate_decode's fallback.
void exercise_checked_decoding(const uint8_t* data, size_t size) {
  using namespace ZelExtract;
  if (size > (1u << 20)) return;
  const std::vector<uint8_t> raw(data, data + size);
  std::vector<uint8_t> inflated;
  inflate_stream(raw, inflated);
  if (flate_decode(raw) != (inflated.empty() ? raw : inflated)) fail("inflate_stream differs from flate_decode");
  for (const char* filter : {"FlateDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode", "LZWDecode", "Foo"}) {
    const std::vector<ZelFilterSpec> filters{ZelFilterSpec{filter, {}}};
    ZelDecodeOutcome outcome = ZelDecodeOutcome::kDecoded;
    const std::vector<uint8_t> checked = decode_with_filters_checked(raw, filters, outcome);
    if (outcome != ZelDecodeOutcome::kDecoded && !checked.empty()) fail("undecodable data gave bytes");
    if (!checked.empty() && checked != decode_with_filters(raw, filters)) fail("checked decoding differs");
  }
}

// The rewriter over the input taken as one content stream, with a font of
// each kind (one byte per code, two bytes per code, vertical writing), then
// the first pages redacted under a small and a page-wide rectangle and the
// result opened again. The only error redaction may raise is its own work
// limit on forms.
void exercise_redaction(const std::shared_ptr<ZelPdfDocument>& doc, int pages, const uint8_t* data, size_t size) {
  using namespace ZelExtract;
  auto half = std::make_shared<const ZelGlyphWidths>(ZelGlyphWidths{{{kDefaultWidthKey, 0.5f}}, nullptr, {}});
  auto two = std::make_shared<const CodeSpaceRanges>(CodeSpaceRanges{{1, 0x00, 0x7F}, {2, 0x8000, 0xFFFF}});
  FontWidthTable widths{{"F1", half}, {"W", half}, {"V", half}};
  FontCodeBytesTable code_bytes{{"F1", 1}, {"W", 2}, {"V", 2}};
  FontCodeSpaceTable codespaces{{"W", two}, {"V", two}};
  FontMatrixTable matrices;
  ZelFontVerticalMetrics vertical;
  vertical.wmode = 1;
  FontVerticalMetricsTable metrics{{"V", vertical}};
  RedactVerticalFontTable vertical_fonts{{"V", RedactVerticalFont{}}};
  RedactFontTables fonts{&widths, &code_bytes, &codespaces, &matrices, &metrics, &vertical_fonts};
  RedactWork work;
  RewrittenFormMap forms;
  (void)rewrite_content_stream(data, size, kRedactIdentity, {{0.f, 0.f, 300.f, 400.f}, {100.f, 600.f, 120.f, 620.f}},
                               fonts, RedactFormsSource{}, &forms, 0, work);
  (void)scan_content_uses(data, size);
  // The input taken as a Type 3 glyph's procedure, its names looked up in
  // the first page's resources: where it paints.
  ZelPaintBudget paint_budget{kGlyphProcedureBytesPerFont};
  (void)glyph_procedure_bounds(*doc, data, size, pages > 0 ? doc->page_resources_text(0) : std::string(),
                               paint_budget);

  Zelvarn::PageRectsMap map;
  constexpr float inf = std::numeric_limits<float>::infinity();
  for (int i = 0; i < pages; ++i) {
    map[i] = {{60.f, 60.f, 200.f, 90.f}};
    if (i % 2 == 1) map[i].push_back({0.f, 0.f, 5000.f, 5000.f});
    if (i == 2) map[i].push_back({-inf, 400.f, inf, inf});  // reaching to infinity: the largest floats
  }
  if (pages > 0) map[pages + 3] = {{0.f, 0.f, 1.f, 1.f}};  // outside the document: skipped
  try {
    const Zelvarn::RedactedPages redacted = Zelvarn::redact_pages_content(doc, map, 2);
    const std::vector<uint8_t> bytes = Zelvarn::redacted_document_bytes(*doc, redacted);
    if (!bytes.empty()) {
      if (bytes.size() <= static_cast<size_t>(doc->size)) fail("redaction wrote no update");
      auto again = ZelExtract::open_document_bytes(bytes);
      if (again->get_page_count() > 0) (void)Zelvarn::page_plain_text_of(Zelvarn::extract_page(again, 0), false);
    }
  } catch (const std::runtime_error& e) {
    if (std::string_view(e.what()).rfind("redact_page_content failed: ", 0) != 0) throw;
  }
  // The form draws of a renderer, weighed before redaction's last check,
  // and every object header of the file as the weighing finds them where
  // the cross-reference does not settle which copy a reader takes.
  for (int i = 0; i < pages; ++i) (void)renderer_form_draws_within_bounds(*doc, i);
  (void)doc->object_header_copies(doc->root_object);
  // The ink of the first page's fonts (their programs, the standard fonts
  // drawn in place of those without one, what Type 3 procedures paint) for
  // every one-byte code, which redaction measures only near its rectangles.
  if (pages > 0) {
    for (const auto& [name, number] : doc->get_page_font_refs(0)) {
      const std::shared_ptr<ZelFontInk> ink = font_ink(*doc, number);
      if (!ink) continue;
      ZelInkBox box;
      for (uint32_t code = 0; code < 256; ++code) (void)glyph_ink_box(*ink, code, box);
    }
  }
}

// What redaction reads of a file beyond its pages, run on every input (a
// redaction only reaches them when it removes something): the revisions of
// the cross-reference chain and what the first pages drew in each, the copies
// the revisions keep of the catalog and the first page, the structure
// elements of the first page's first marked-content identifiers, and what
// the newest revision reaches from its catalog.
void exercise_history(const std::shared_ptr<ZelPdfDocument>& doc, int pages) {
  using namespace ZelExtract;
  const RevisionHistory history = read_history(*doc);
  std::set<int> page_indices;
  for (int i = 0; i < pages; ++i) page_indices.insert(i);
  (void)streams_drawn_in_revisions(*doc, history, page_indices);
  std::set<int> numbers{doc->root_object};
  if (!doc->page_objects.empty()) numbers.insert(doc->page_objects[0]);
  ZelRevisionReader reader;
  reader.doc = doc.get();
  for (const ObjectCopyPlace& copy : copies_in_revisions(history, numbers)) {
    if (!copy.place.at_offset()) (void)revision_object_stream(reader, copy.place.stream, copy.stream_offset);
  }
  TaintedMarkedContent by_key;
  TaintedContentByStream by_stream;
  if (!doc->page_objects.empty()) {
    const int key = get_int_value(doc->get_object(doc->page_objects[0]).dict_text, "/StructParents", 0);
    by_key[key] = {0, 1, 2};
    by_stream[{doc->page_objects[0], 0}] = {0, 1, 2};
  }
  (void)elements_with_replacement_text(*doc, by_key, by_stream);
  (void)reachable_objects(*doc, {}, {document_info_number(*doc)});
  // The edits of the update on the first page's resources and the blanking
  // of replacement texts on its text.
  if (!doc->page_objects.empty()) {
    const std::string resources = doc->page_resources_text(0);
    ResourcesEdit edit;
    edit.added_forms = {{"Fm_r1", 1}};
    for (const std::string& name : xobject_names_in_use(*doc, resources)) edit.dropped_forms.insert(name);
    std::string properties;
    extract_dict_after_key(resources, "/Properties", properties);
    for (const DictEntrySpan& e : dict_entry_spans(properties)) edit.cleaned_properties.insert(e.key);
    // Patterns and graphics states named anew, each state copied with a
    // mask of its group's copy.
    edit.added_patterns = {{"P_r1", 1}};
    for (const std::string& name : resource_names_in_use(*doc, resources, "/Pattern")) edit.dropped_patterns.insert(name);
    for (const std::string& name : resource_names_in_use(*doc, resources, "/ExtGState")) {
      edit.dropped_gstates.insert(name);
      const std::string state = resource_dictionary(*doc, named_resource(*doc, resources, "/ExtGState", name));
      edit.added_gstates.emplace_back(name + "_r1", soft_mask_state_copy(*doc, state, 1));
    }
    (void)edit_resources(*doc, resources, edit);
    (void)replacement_text_ranges(doc->get_object(doc->page_objects[0]).body_text);
  }
}

// The documented failures of the insertion edits on a damaged page tree
// (a value the edit cannot extend, an object number past the int range, a
// page without a dictionary or without a page object, a result that would
// not keep the text), an encrypted document, no object numbers left: each a
// std::runtime_error saying "Cannot insert...". Any other exception is a
// finding.
bool is_documented_insertion_error(const std::exception& e) {
  const std::string what = e.what();
  if (dynamic_cast<const std::runtime_error*>(&e) == nullptr) return false;
  return what == "Cannot insert into an encrypted document" || what.rfind("Cannot insert: ", 0) == 0;
}

void open_and_extract_first_page(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  auto again = ZelExtract::open_document_bytes(bytes);
  if (again->get_page_count() > 0) {
    ZelExtract::PageText page = Zelvarn::extract_page(again, 0);
    (void)Zelvarn::page_plain_text_of(page, false);
  }
}

// Text insertion with the small committed fonts, one font cache for the
// whole run as in the module. Nothing for the early returns; the timing
// report is not printed.
std::vector<uint8_t> insert_text(ZelPdfDocument& doc, const Zelvarn::TextRequestMap& requests, int threads,
                                 Zelvarn::InsertionOutline* outline = nullptr) {
  static Zelvarn::FontCache* const cache = new Zelvarn::FontCache();
  std::lock_guard<std::mutex> lock(cache->font_cache_mutex);
  Zelvarn::PhaseClock clock;
  std::optional<std::vector<uint8_t>> image = Zelvarn::build_text_insertion(
      *cache, {}, doc, requests, ZELVARN_FONT_FIXTURES, {}, threads, threads > 1, clock, outline);
  return image ? std::move(*image) : std::vector<uint8_t>();
}

// The new content of page 0 of a text insertion's image: what requests
// write reaches it only as numbers, operators, resource names and glyph ids
// in hexadecimal strings, and never as "inf" or "nan".
void check_inserted_text_content(const std::vector<uint8_t>& image, const ZelPdfDocument& before) {
  if (image.empty()) return;
  auto again = ZelExtract::open_document_bytes(image);
  if (again->get_page_count() < 1 || before.page_objects.empty()) return;
  const std::vector<uint8_t> content = again->get_page_content(0);
  const std::string text(content.begin(), content.end());
  const size_t head = text.rfind("q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\n");
  if (head == std::string::npos) return;
  const std::string added = text.substr(head);
  if (added.find("inf") != std::string::npos || added.find("nan") != std::string::npos ||
      added.find('(') != std::string::npos) {
    fail("text insertion wrote a number that is not finite or a string");
  }
}

// The font resources update and the /Contents update of text insertion on
// the first pages, and rectangle insertion on the first and last page; what
// they write is opened again.
void exercise_insertion(const std::shared_ptr<ZelPdfDocument>& doc, int pages) {
  const int listed = static_cast<int>(std::min<size_t>(doc->page_objects.size(), kMaxPages));
  try {
    std::mutex read_lock, output_lock;
    ZelExtract::ObjectTextMap replaced, added;
    Zelvarn::TextPageContents contents;
    for (int i = 0; i < listed; ++i) {
      const ZelExtract::ZelIndirectObject page = doc->get_object(doc->page_objects[static_cast<size_t>(i)]);
      const std::string text = Zelvarn::add_font_resources(page, "/AAAAAA+Fuzz 900 0 R ", *doc, read_lock,
                                                           output_lock, replaced);
      replaced[doc->page_objects[static_cast<size_t>(i)]] =
          Zelvarn::whole_object_text(doc->page_objects[static_cast<size_t>(i)], page.generation, text);
      contents[i] = Zelvarn::deflate_bytes(std::string_view("0 g"));
    }
    if (!contents.empty() && doc->max_object_number() < 2000000000) {
      Zelvarn::PageBalances balances;
      for (const auto& entry : contents) balances[entry.first] = Zelvarn::page_content_balance(*doc, entry.first);
      Zelvarn::update_text_page_contents(*doc, contents, balances, doc->max_object_number() + 1, added, replaced,
                                         read_lock, output_lock);
      open_and_extract_first_page(ZelExtract::build_incremental_update_with_objects(*doc, replaced, added));
    }
  } catch (const std::exception& e) {
    if (!is_documented_insertion_error(e)) throw;
  }
  try {
    Zelvarn::TextRequestMap requests;
    Zelvarn::TextInsertRequest request;
    request.text = "AVTWaoy \xe4\xb8\x96\n.-";
    request.x0 = 10;
    request.y0 = 10;
    request.x1 = 200;
    request.y1 = 40;
    requests[0] = {request};
    if (pages > 1) requests[pages - 1] = {request, request};
    Zelvarn::InsertionOutline outline;
    const std::vector<uint8_t> image = insert_text(*doc, requests, 2, &outline);
    check_inserted_text_content(image, *doc);
    open_and_extract_first_page(image);
    // The read-back the module runs before returning (without PDFium's
    // re-save): the object comparison and the content state scan.
    if (!image.empty()) (void)Zelvarn::checked_text_insertion_result(doc, requests, outline, image, std::nullopt);
  } catch (const std::exception& e) {
    if (!is_documented_insertion_error(e)) throw;
  }
  try {
    Zelvarn::RectRequestMap requests;
    requests[0] = {Zelvarn::RectInsertRequest{10, 10, 50, 30, 255, 0, 0}};
    if (pages > 1) requests[pages - 1] = {Zelvarn::RectInsertRequest{0, 0, 14000, 5, 0, 0, 0}};
    Zelvarn::PhaseClock clock;
    open_and_extract_first_page(Zelvarn::build_rect_insertion(*doc, requests, {}, clock));
  } catch (const std::exception& e) {
    if (!is_documented_insertion_error(e)) throw;
  }
}

// A JSON input: both request readers, and the rectangles it asks for drawn on
// a small document. Reading fails only with "JSON parse error: ...", and no
// request ever writes "inf" or "nan".
void run_json(std::string_view text) {
  // One page turned by a quarter, its content an empty array.
  static const std::string page = [] {
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 /Contents [] >>"};
    std::string out = "%PDF-1.4\n";
    std::string rows = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
      char row[32];
      std::snprintf(row, sizeof(row), "%010zu 00000 n \n", out.size());
      rows += row;
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    return out + rows + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }();
  auto expect_parse_error = [](const std::runtime_error& e) {
    if (std::string(e.what()).rfind("JSON parse error: ", 0) != 0) fail(std::string("JSON reader: ") + e.what());
  };
  Zelvarn::TextRequestMap text_requests;
  try {
    text_requests = Zelvarn::parse_text_requests_json(text);
  } catch (const std::runtime_error& e) {
    expect_parse_error(e);
  }
  if (!text_requests.empty()) {
    std::vector<uint8_t> bytes(page.begin(), page.end());
    auto doc = ZelExtract::open_document_bytes(bytes);
    std::vector<uint8_t> image;
    try {
      image = insert_text(*doc, text_requests, 1);
    } catch (const std::runtime_error& e) {
      // A box beyond a page, or text too small to be drawn, is refused.
      const std::string what = e.what();
      if (what.rfind("Cannot insert: the rectangle of page ", 0) != 0 &&
          what.find("below the smallest size that can be drawn") == std::string::npos)
        throw;
    }
    check_inserted_text_content(image, *doc);
    open_and_extract_first_page(image);
  }
  Zelvarn::RectRequestMap requests;
  try {
    requests = Zelvarn::parse_rect_requests_json(text);
  } catch (const std::runtime_error& e) {
    expect_parse_error(e);
    return;
  }
  std::vector<uint8_t> bytes(page.begin(), page.end());
  auto doc = ZelExtract::open_document_bytes(bytes);
  Zelvarn::PhaseClock clock;
  const std::vector<uint8_t> image = Zelvarn::build_rect_insertion(*doc, requests, {}, clock);
  const std::string added(image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), page.size())), image.end());
  if (added.find("inf") != std::string::npos || added.find("nan") != std::string::npos) {
    fail("a rectangle wrote a number that is not finite");
  }
  open_and_extract_first_page(image);
}

// The input's first line as a page range text of the page import: what is
// accepted is written with digits, commas and hyphens only, reads again as
// itself, and names no page outside the document.
void exercise_page_range(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256));
  text = text.substr(0, text.find('\n'));
  for (const int pages : {1, 3, 2147483647}) {
    const std::optional<std::string> written = ZelExtract::checked_page_range(text, pages);
    if (!written) continue;
    if (written->find_first_not_of("0123456789,-") != std::string::npos ||
        ZelExtract::checked_page_range(*written, pages) != written)
      fail("page range '" + std::string(text) + "' written as '" + *written + "'");
    for (size_t at = 0; at < written->size();) {
      const size_t end = std::min(written->find_first_of(",-", at), written->size());
      const std::string number = written->substr(at, end - at);
      if (number.empty() || number.size() > 10 || std::stoll(number) < 1 || std::stoll(number) > pages)
        fail("page range '" + std::string(text) + "' names page " + number + " of " + std::to_string(pages));
      at = end + 1;
    }
  }
}

bool looks_like_json(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  return i < size && (data[i] == '{' || data[i] == '[' || data[i] == 'n');
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
    uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (size_t k = 1; k <= n; ++k) {
      const uint8_t d = static_cast<uint8_t>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t min_of[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_of[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool has_invalid_font_name(const ZelExtract::PageText& page) {
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines)
      for (const auto& ch : line.chars)
        if (!valid_utf8(*ch.font)) return true;
  return false;
}

}  // namespace

void run_road(const uint8_t* data, size_t size) {
  exercise_page_range(data, size);
  if (looks_like_json(data, size)) {
    run_json(std::string_view(reinterpret_cast<const char*>(data), size));
    return;
  }
  std::vector<uint8_t> bytes(data, data + size);
  std::shared_ptr<ZelPdfDocument> doc = ZelExtract::open_document_bytes(bytes);
  if (!doc) fail("open_document_bytes gave null");
  const int count = doc->get_page_count();
  if (count < 0) fail("negative page count");
  const int pages = std::min(count, kMaxPages);
  for (int i = 0; i < pages; ++i) {
    (void)doc->get_page_content(i);
    (void)doc->get_page_box(i);
    (void)doc->get_page_font_vertical_metrics(i);
    (void)doc->get_page_colorspaces(i);
    (void)doc->get_page_form_xobjects(i);
    ZelExtract::PageText page = Zelvarn::extract_page(doc, i);
    nlohmann::json tree = Zelvarn::page_to_json(page, i, true, true);
    try {
      (void)Zelvarn::serialize_page_json(tree);
    } catch (const nlohmann::json::type_error& e) {
      // A font name as written in the file may be any bytes, and then the
      // serialiser refuses it (the documented error); the text of the
      // characters is always valid UTF-8, so any other refusal is a finding.
      if (!has_invalid_font_name(page)) fail("page " + std::to_string(i) + " JSON: " + e.what());
    }
    (void)Zelvarn::page_to_json(page, i, false, false);
    (void)Zelvarn::page_plain_text_of(page, true);
    (void)Zelvarn::page_plain_text_of(page, false);
  }
  // Out-of-range pages give the documented error, nothing else.
  for (int outside : {-1, count}) {
    try {
      (void)Zelvarn::extract_page(doc, outside);
      fail("extract_page accepted a page outside the document");
    } catch (const std::runtime_error&) {
    }
  }
  (void)doc->get_page_content(count);
  (void)doc->get_page_box(-1);
  exercise_writers(doc, pages);
  exercise_dictionary_readers(*doc, data, size);
  exercise_filter_extents(data, size);
  exercise_checked_decoding(data, size);
  exercise_redaction(doc, pages, data, size);
  exercise_history(doc, pages);
  exercise_insertion(doc, pages);
}

}  // namespace zelfuzz
