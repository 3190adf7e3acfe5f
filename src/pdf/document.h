// The opened PDF document: its bytes, the maps the cross-reference chain
// yields, the page list, the object cache and the locks that guard what grows
// after opening. Per-page loaders of the higher layers are member functions.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory_resource>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The document holds the caches its font and form loaders fill, so it names
// their types; both headers declare types only and include no engine header.
#include "content/form_cache_types.h"
#include "fonts/font_types.h"
#include "pdf/decoded_content.h"
#include "pdf/dict_text.h"
#include "pdf/keyed_work.h"
#include "pdf/source_file.h"

namespace ZelExtract {

// One fetched object, by value.
struct ZelIndirectObject {
  int number = 0;
  int generation = 0;
  std::string dict_text;           // "<<" .. matching ">>", or empty
  std::string body_text;           // text between the header and "endobj"
  std::vector<uint8_t> stream_data;  // raw (undecoded) stream bytes
  bool has_stream = false;         // true exactly when stream_data is not empty
};

// A decoded object stream.
struct ZelObjectStream {
  int first_offset = 0;
  std::vector<std::pair<int, int>> pairs;  // (object number, offset)
  std::vector<uint8_t> decoded_data;
};

// A page's boxes, with inheritance through /Parent applied: of a key written
// twice in one dictionary the last value, each box with its corners in
// order (x0 <= x1, y0 <= y1) however the file wrote them, and /Rotate as
// written (not reduced to a quarter turn).
struct ZelPageBox {
  std::array<float, 4> media_box{0.f, 0.f, 595.f, 842.f};
  std::array<float, 4> crop_box{0.f, 0.f, 595.f, 842.f};
  int rotate = 0;
};

// What one page tree node gives itself (nothing inherited): its boxes, its
// /Rotate, and the node above it (0 for none).
struct ZelPageNodeBoxes {
  std::optional<std::array<float, 4>> crop, media;
  std::optional<int> rotate;
  int parent = 0;
};

// The content streams of a page (its /Contents) in drawing order: a stream
// listed twice is drawn twice, as renderers draw it, where the page's
// decoded content reads it once. Empty for a page outside the page list.
struct ZelPageContentStreams {
  std::vector<int> listing;                  // stream object numbers, in order, repeats included
  std::map<int, ZelIndirectObject> objects;  // each stream of the listing once
};

bool is_object_present(const ZelIndirectObject& object);
// Whether a page tree node's dictionary is a page: its /Type is /Page, not
// /Pages (the rule the page list is built with).
bool is_page_node(const std::string& dict);

// An object's header is read only when its "obj" begins within this many
// bytes of the offset that points at it.
inline constexpr size_t kObjectHeaderReach = 128;

// Where the parts of an object lie in the file's bytes, as the object reader
// finds them (positions into the bytes).
struct ZelObjectLayout {
  size_t header_keyword = 0;  // the header's "obj"
  size_t body_start = 0;      // past "obj" and the white space after it
  size_t end_keyword = 0;     // the first "endobj" after the body start, or the end of the bytes
  size_t stream_keyword = 0;  // "stream" at or before end_keyword; npos when there is none
  size_t data_start = 0;      // the first data byte (past CR LF); npos without a stream
};

// The "obj" of the header that starts at `offset`: the first one that
// begins within kObjectHeaderReach bytes; npos when there is none.
size_t find_header_keyword(std::string_view bytes, size_t offset);
// The layout of the object whose header starts at `offset`; false when no
// header keyword is within reach.
bool locate_object(std::string_view bytes, size_t offset, ZelObjectLayout& layout);

// The fields come in three groups: what opening the document fixes (never
// written afterwards, so any thread reads it without a lock), the object
// layer's caches, and the caches of the font and form loaders. Each cache
// says which lock guards it; the cache lock is always taken before the
// object-stream lock.
// Object number to the fetched object, held by pointer so that a fetch
// copies the object out after letting go of the lock. Every fetch looks here
// first, from every worker thread at once, so the map is split by object
// number into shards, each behind a reader-writer lock of its own: storing
// one object blocks the readers of its shard alone. The shards' locks are
// taken with no other lock taken under them.
class ZelObjectCache {
 public:
  std::shared_ptr<const ZelIndirectObject> find(int number) const {
    const Shard& shard = shard_of(number);
    std::shared_lock<std::shared_mutex> lock(shard.mutex);
    const auto it = shard.objects.find(number);
    return it == shard.objects.end() ? nullptr : it->second;
  }
  void store(int number, std::shared_ptr<const ZelIndirectObject> object) {
    Shard& shard = shard_of(number);
    std::unique_lock<std::shared_mutex> lock(shard.mutex);
    shard.objects[number] = std::move(object);
  }
  size_t count(int number) const { return find(number) ? 1 : 0; }
  void clear() {
    for (Shard& shard : shards_) {
      std::unique_lock<std::shared_mutex> lock(shard.mutex);
      shard.objects.clear();
    }
  }

 private:
  static constexpr size_t kShards = 16;
  struct Shard {
    mutable std::shared_mutex mutex;
    std::map<int, std::shared_ptr<const ZelIndirectObject>> objects;
  };
  const Shard& shard_of(int number) const { return shards_[static_cast<unsigned>(number) % kShards]; }
  Shard& shard_of(int number) { return shards_[static_cast<unsigned>(number) % kShards]; }
  std::array<Shard, kShards> shards_;
};

class ZelPdfDocument {
 public:
  // ---- Fixed once opened (open_document.cpp, xref.cpp) ----
  ZelSourceFile file;  // the file read, for a document opened from a path
  const uint8_t* data = nullptr;  // the document's bytes: owned_bytes
  int size = 0;
  std::vector<uint8_t> owned_bytes;
  // The cross-reference maps below hold a node per object (over a hundred
  // thousand in a large manual) and only grow while the document lives: their
  // nodes are carved from blocks that go back all at once when it closes.
  std::pmr::monotonic_buffer_resource xref_offsets_nodes;
  std::pmr::map<int, int> xref_offsets{&xref_offsets_nodes};  // object number to the offset the cross-reference gives
  int root_object = 0;
  bool encrypted = false;
  // What the cross-reference chain's offsets count from: 0, the file's
  // first byte, or the position of "%PDF-" when bytes precede the header
  // and the chain stands where offsets counted from there put it (a file
  // that had bytes put in front of it afterwards). xref_offsets holds
  // positions in the bytes either way.
  int xref_offset_base = 0;
  // No usable cross-reference chain: xref_offsets came from scanning the
  // bytes for object headers, and no section of the file lists them.
  bool xref_rebuilt = false;
  std::vector<int> page_objects;
  std::vector<int> fallback_content_objects;  // content streams found by scanning, for a file without pages
  // Numbers whose compressed_objects entry came from a cross-reference
  // stream: an object stream's own header may not repoint them elsewhere.
  std::pmr::monotonic_buffer_resource xref_compressed_numbers_nodes;
  std::pmr::set<int> xref_compressed_numbers{&xref_compressed_numbers_nodes};

  // ---- The locks ----
  // Guards scanned_offsets, the object-stream maps below and every font and
  // form cache that names no lock of its own. It is held for look-ups and
  // stores only:
  // fonts, forms and colour spaces are worked out without it, and the keyed
  // mutexes below make a font or form worked out once whichever thread
  // meets it first. Recursive: a loader fetches objects, which take it again.
  std::recursive_mutex document_cache_mutex;
  // Held while an object stream is loaded, and taken only by a thread that
  // already holds document_cache_mutex (so it never waits for that lock):
  // guards object_streams and the compressed_objects entries a stream's
  // header adds. Recursive: the stream's /Length may lie in another stream.
  std::recursive_mutex object_stream_mutex;

  // ---- Object-layer caches ----
  // Objects without a stream (objects.cpp says why).
  ZelObjectCache object_cache;
  // Decoded object streams, and object number to (stream, index in the
  // stream), filled by the cross-reference at opening and by each stream's
  // header when the stream is loaded. object_stream_mutex when written,
  // document_cache_mutex when read.
  std::map<int, ZelObjectStream> object_streams;
  std::pmr::monotonic_buffer_resource compressed_objects_nodes;
  std::pmr::map<int, std::pair<int, int>> compressed_objects{&compressed_objects_nodes};
  // Where a scan of the whole file finds each object's header (the newest
  // header of a number wins). Made once, on first need: when the header at
  // a cross-reference offset does not name the object asked for. Guarded
  // by document_cache_mutex; never changes once made.
  std::map<int, int64_t> scanned_offsets;
  bool offsets_scanned = false;
  // Where every header of each object stands ("N G obj", also after other
  // text on its line), in file order: the copies a reader that reads a
  // damaged file otherwise may take. Made once, on first need
  // (object_header_copies). Guarded by document_cache_mutex; never changes
  // once made.
  std::map<int, std::vector<int64_t>> header_copies;
  bool header_copies_scanned = false;
  // Decoded page content, shared across pages and threads. Its locks are its
  // own (decoded_content.h): under them nothing but the store's mutex is
  // taken, so a thread holding document_cache_mutex may wait for them.
  ZelDecodedContentStore decoded_content;
  // What each page tree node gives itself, by object number: a node above
  // thousands of pages (a flat tree) is read once, not once for each page.
  // Guarded by page_node_boxes_mutex, under which nothing else is taken.
  std::mutex page_node_boxes_mutex;
  std::unordered_map<int, ZelPageNodeBoxes> page_node_boxes;

  // ---- Font-loader caches (fonts/), guarded by document_cache_mutex unless
  // they name a lock of their own ----
  // One record per font object number, filled part by part by font_record
  // (for the loaders below and for load_form_fonts alike); a stored record
  // never changes, a record with more parts replaces it, no record is
  // evicted. The analysis of a font runs without the lock. Looked up by
  // every page and form of a page, so behind a lock of its own that readers
  // share; nothing else is taken while it is held.
  std::shared_mutex font_records_mutex;
  std::unordered_map<int, ZelFontRecordPtr> font_records;
  ZelKeyedMutexes font_analysis;  // by font object number: one analysis at a time
  // The records' code, width and /W2 maps, each distinct map held once
  // (fonts/font_map_pool.h; its own lock, taken once per map a font
  // analysis makes).
  ZelFontMapPool font_maps;
  // Widths each embedded font program gave, by the inputs that decide them
  // (fonts/program_widths.h; its own lock).
  ZelProgramWidthsMemo program_widths;
  // The ink boxes of fonts' glyphs, for redaction (fonts/glyph_ink.h; its own
  // lock).
  ZelGlyphInkMemo glyph_ink;
  // ToUnicode CMaps parsed, by content (fonts/parsed_cmaps.h; its own lock).
  ZelParsedCMaps parsed_cmaps;
  // Decoded streams read by the font loaders (font programs, CMaps,
  // CIDToGIDMaps) by object number: the width and the vertical-metrics
  // loaders open the same font program, and the code-space and ToUnicode
  // loaders read the same CMap. Held up to kFontStreamCacheBytes, oldest
  // dropped first. Behind a lock of its own (font_stream_mutex), under which
  // nothing else is taken and nothing is freed.
  std::mutex font_stream_mutex;
  std::unordered_map<int, std::shared_ptr<const std::vector<uint8_t>>> font_stream_cache;
  std::deque<int> font_stream_order;  // insertion order, for dropping the oldest
  size_t font_stream_cache_bytes = 0;
  // get_page_font_refs by page index: every font loader of a page starts
  // with it. By pointer, so that a hit is copied after letting go of the lock.
  std::unordered_map<int, std::shared_ptr<const NameRefMap>> page_font_refs_cache;

  // ---- Form caches (content/form_xobject.cpp), guarded by document_cache_mutex ----
  // What they hold never changes once stored.
  std::unordered_map<int, ZelFormContentPtr> form_content_cache;        // form object number
  ZelKeyedMutexes form_content_decoding;  // by form object number: one decode at a time
  std::unordered_map<int, ZelFormXObjectMapPtr> page_forms_cache;       // page index
  std::unordered_map<std::string, ZelFormXObjectMapPtr> resources_forms_cache;  // resources text

  ZelPdfDocument() = default;
  ZelPdfDocument(const ZelPdfDocument&) = delete;
  ZelPdfDocument& operator=(const ZelPdfDocument&) = delete;

  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  }

  // Cross-reference chain (fills xref_offsets, compressed_objects,
  // root_object, encrypted; rebuilds by scanning when the chain gives nothing).
  void load_xref();

  // Page list and fallback pages.
  void load_page_list();
  void collect_pages(int number, std::set<int>& visited);
  void scan_orphan_content_streams();
  int get_page_count() const;
  int max_object_number();

  // Page content (decoded, all streams joined) and page box. The shared form
  // is decoded once for every page and thread that asks while it is in use
  // (decoded_content.h); never null. get_page_content gives a copy of it.
  std::vector<uint8_t> get_page_content(int page_index);
  ZelSharedBytes get_page_content_shared(int page_index);
  // The content streams a page's content joins, in order, each with its
  // object as fetched; empty for a page outside the page list.
  std::vector<std::pair<int, ZelIndirectObject>> page_content_streams(int page_index);
  // The content streams of a page as renderers draw them, not decoded.
  ZelPageContentStreams get_page_content_streams(int page_index);
  ZelPageBox get_page_box(int page_index);
  std::unordered_map<std::string, struct ZelColorSpaceDef> get_page_colorspaces(int page_index);  // content/colorspace.h

  // Objects and object streams.
  ZelIndirectObject get_object(int number);
  ZelIndirectObject parse_object_at(int number, int64_t offset);
  ZelIndirectObject get_compressed_object(int number);
  // Offset of object `number` for parsing: its cross-reference offset when
  // the header there names it, else where the scan of the file found its
  // header; -1 when neither gives one.
  int64_t checked_object_offset(int number);
  // Where every header of object `number` stands in the file, in file order
  // (header_copies).
  std::vector<int64_t> object_header_copies(int number);
  void load_object_stream(int stream_number);
  // load_object_stream in two steps: reading and decoding a stream and its
  // header (no lock needed), then storing it and its entries (under both
  // locks). False when the stream cannot be read.
  bool read_object_stream(int stream_number, ZelObjectStream& stream);
  void store_object_stream(int stream_number, ZelObjectStream&& stream);
  // Decodes, on worker threads, the object streams that hold these objects
  // and are not loaded yet, when there are enough of them to be worth it;
  // otherwise does nothing and they load when first needed.
  void prefetch_object_streams(const std::vector<int>& object_numbers);
  // The references of the array that `key` gives in `text`, directly or
  // through a referenced array object; a referenced object that holds no
  // array stands for itself; given `referenced`, that object is moved there
  // (then the one reference returned is its number), so that a caller that
  // goes on to read it (a page's one content stream) does not parse it again.
  std::vector<int> get_ref_array(std::string_view text, std::string_view key,
                                 std::optional<ZelIndirectObject>* referenced = nullptr);

  // ---- Per-page font loaders (fonts layer) ----
  // The record of font object `number` with at least the ZelFontPart bits
  // `parts` filled (fonts/font_record.cpp); an object absent from the file is
  // analysed from empty texts.
  ZelFontRecordPtr font_record(int number, unsigned parts = kFontAllParts);
  // The complete records of the fonts `refs` names, in its order. Fonts that
  // another thread is analysing are waited for after the rest are done, so
  // threads that meet the same fonts analyse different ones at once instead
  // of queueing behind one; fonts already analysed are looked up under one
  // taking of the lock.
  std::vector<ZelFontRecordPtr> font_records_busy_last(const NameRefMap& refs);
  // Resources of a page: the nearest node of the page tree, starting with the
  // page, whose /Resources gives a dictionary text. Empty for a page index
  // outside the page list or when the walk finds none (a /Parent loop ends it).
  std::string page_resources_text(int page_index);
  // The page's fonts: resource name to font object number.
  NameRefMap get_page_font_refs(int page_index);
  FontToUnicodeTable get_page_font_tounicode(int page_index);
  FontCodeSpaceTable get_page_font_codespaces(int page_index);
  FontCodeBytesTable get_page_font_code_bytes(int page_index);
  FontMatrixTable get_page_font_matrices(int page_index);
  // All seven tables at once (those above and the three below), the page's
  // font list read once and each font's record taken once: what extraction
  // reads for every page.
  ZelPageFontTables get_page_font_tables(int page_index);
  // Glyph widths, /W2 metrics and vertical metrics (font programs). The
  // per-font computations they cache are free functions
  // (compute_font_widths, compute_font_vertical_metrics).
  FontWidthTable get_page_font_widths(int page_index);
  FontW2Table get_page_font_w2_metrics(int page_index);
  FontVerticalMetricsTable get_page_font_vertical_metrics(int page_index);

  // ---- Form XObject loader (content layer, content/form_xobject.cpp) ----
  ZelFormXObjectMapPtr get_page_form_xobjects(int page_index);
};

// An object stream's header and data read from its decoded bytes and its
// dictionary (/N, /First); false when they give no object.
bool read_object_stream_data(std::vector<uint8_t> decoded, std::string_view dict_text, ZelObjectStream& stream);
// The text of the object at `position` of the stream's pairs, trimmed; empty
// when the pairs do not place it inside the data.
std::string object_stream_member_text(const ZelObjectStream& stream, size_t position);
// The same text untrimmed, as a view into the stream's data.
std::string_view object_stream_member_view(const ZelObjectStream& stream, size_t position);

// Offset of the newest cross-reference section: the number after the last
// usable "startxref"; -1 when there is none.
int find_startxref(std::string_view text);
// Whether a stream dictionary says it is a cross-reference stream.
bool is_xref_stream_dict(std::string_view dict);
// Position of "%PDF-" when it begins within the first 1024 bytes, where
// readers look for the header; 0 when it is not there.
int pdf_header_offset(std::string_view bytes);
// What the offsets of the chain whose newest section `first_section` names
// count from: the header's position when bytes precede it and a section
// (a table, or a cross-reference stream's header) begins exactly there
// counted from the header and not counted from the file's start; else 0.
int chain_offset_base(std::string_view bytes, int64_t first_section);

// Opening. The file is read whole (never mapped); a path that names no
// readable regular file, or a file larger than kMaxDocumentBytes, gives null
// and `status` says why. Bytes give a document holding a copy of them (or
// the vector itself, when it is handed over); more than kMaxDocumentBytes
// give null.
std::shared_ptr<ZelPdfDocument> open_document_file(const std::string& utf8_path);
std::shared_ptr<ZelPdfDocument> open_document_file(const std::string& utf8_path,
                                                   ZelFileReadStatus& status);
std::shared_ptr<ZelPdfDocument> open_document_bytes(const std::vector<uint8_t>& bytes);
std::shared_ptr<ZelPdfDocument> open_document_bytes(std::vector<uint8_t>&& bytes);

// True when the first 4096 bytes hold "BT", "ET" and a text-showing or
// text-positioning operator.
bool looks_like_page_content(const std::vector<uint8_t>& bytes);

// A content stream as a page's content joins it: decoded, or its raw bytes
// when decoding gives nothing.
std::vector<uint8_t> decoded_content_stream(ZelPdfDocument& doc, int number);
std::vector<uint8_t> decoded_content_stream(ZelPdfDocument& doc, const ZelIndirectObject& object);

// Follows a reference to an array object when the key's value is not inline;
// number elements given by reference are the numbers they reference.
bool dict_array_value(ZelPdfDocument& doc, std::string_view text, std::string_view key,
                      std::string& out);

}  // namespace ZelExtract
