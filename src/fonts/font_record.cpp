// The one road by which a font object is analysed: its code-to-Unicode map,
// widths and /W2 metrics, bytes per code and codespace ranges, matrix and
// vertical metrics, kept as one record per font object. Page loaders and the
// form loader alike take the font's values from its record, so a font drawn
// directly by one page and through a form by another has the same values
// whichever page, form or thread meets it first. Each part is worked out
// when a loader first needs it (the font list of a page needs only the
// vertical metrics), by the same road whoever asks.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "fonts/codespace.h"
#include "fonts/font_map_pool.h"
#include "fonts/font_matrix.h"
#include "fonts/glyph_widths.h"
#include "fonts/legacy_cmaps.h"
#include "fonts/tounicode_assembly.h"
#include "fonts/vertical_metrics.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"

namespace ZelExtract {

namespace {

// Bytes per code: Type0 fonts take at least 2 and their longest codespace
// range; a font whose dictionary only reads as composite (a /Subtype or an
// /Encoding /Identity-H written in it) takes 2.
int font_code_bytes(std::string_view text, bool type0, const CodeSpaceRanges& ranges) {
  if (type0) return type0_code_bytes(ranges);
  const bool reads_as_type0 = text.find("/Subtype /Type0") != std::string_view::npos ||
                              text.find("/Subtype/Type0") != std::string_view::npos ||
                              text.find("/Encoding /Identity-H") != std::string_view::npos ||
                              text.find("/Encoding/Identity-H") != std::string_view::npos;
  return reads_as_type0 ? 2 : 1;
}

// Fills the parts of `record` that `parts` asks for and it lacks, each by
// its one road; a part that another part needs is filled first.
void fill_font_parts(ZelPdfDocument& doc, const ZelIndirectObject& font, ZelFontRecord& record,
                     unsigned parts) {
  const std::string& text = font.dict_text;
  if (parts & kFontWidths) parts |= kFontToUnicode;
  if (parts & kFontMetrics) parts |= kFontMatrix;
  const auto missing = [&](unsigned part) { return (parts & part) != 0 && (record.parts & part) == 0; };

  if (missing(kFontToUnicode)) {
    record.tounicode = pooled_map(doc.font_maps, assemble_font_tounicode(doc, font));
    record.parts |= kFontToUnicode;
  }
  if (missing(kFontWidths)) {
    W2MetricsMap w2;
    ZelGlyphWidths widths = compute_font_widths(doc, font, record.tounicode.get(), w2);
    // /W and /W2 give CIDs; a legacy encoding CMap says which code shows
    // which CID, and text showing and redaction look codes up.
    if (get_name_value(text, "/Subtype") == "Type0") {
      if (const LegacyCMapEntry* legacy = find_legacy_cmap(get_name_value(text, "/Encoding"))) {
        widths.stated = legacy_codes_of_cid_map(*legacy, widths.stated);
        w2 = legacy_codes_of_cid_map(*legacy, w2);
      }
    }
    record.widths = pooled_map(doc.font_maps, std::move(widths));
    if (!w2.empty()) record.w2 = pooled_map(doc.font_maps, std::move(w2));
    record.parts |= kFontWidths;
  }
  if (missing(kFontCodes)) {
    record.type0 = get_name_value(text, "/Subtype") == "Type0";
    CodeSpaceRanges ranges;
    if (record.type0) ranges = type0_codespace_ranges(doc, text, get_name_value(text, "/Encoding"));
    record.code_bytes = font_code_bytes(text, record.type0, ranges);
    record.codespaces = std::make_shared<const CodeSpaceRanges>(std::move(ranges));
    record.parts |= kFontCodes;
  }
  if (missing(kFontMatrix)) {
    bool found = false;
    record.matrix = read_font_matrix(doc, text, found);
    record.parts |= kFontMatrix;
  }
  if (missing(kFontMetrics)) {
    record.vertical_metrics = compute_font_vertical_metrics(doc, font, &record.matrix);
    record.parts |= kFontMetrics;
  }
}

// The per-page loaders: each gives, per font resource name of the page, its
// part of the font's record.
template <typename Table, typename Take>
Table page_font_table(ZelPdfDocument& doc, int page_index, unsigned part, Take take) {
  Table result;
  for (const auto& [name, number] : doc.get_page_font_refs(page_index)) {
    take(result, name, *doc.font_record(number, part));
  }
  return result;
}

}  // namespace

namespace {

// The record of font `number` with at least `parts` filled. The font is
// analysed outside the document's lock, so that other pages go on meanwhile
// (reading a font program can take long); threads that need the same font
// wait for the one analysing it, or, when `wait` is false, get null at once.
ZelFontRecordPtr analysed_font_record(ZelPdfDocument& doc, int number, unsigned parts, bool wait) {
  const auto stored_record = [&] {
    std::shared_lock<std::shared_mutex> lock(doc.font_records_mutex);
    const auto found = doc.font_records.find(number);
    return found == doc.font_records.end() ? ZelFontRecordPtr() : found->second;
  };
  ZelFontRecordPtr stored = stored_record();
  if (stored && (stored->parts & parts) == parts) return stored;
  const std::shared_ptr<std::mutex> work = keyed_mutex(doc.font_analysis, number);
  std::unique_lock<std::mutex> analysing(*work, std::defer_lock);
  if (wait) {
    analysing.lock();
  } else if (!analysing.try_lock()) {
    return nullptr;
  }
  stored = stored_record();
  if (stored && (stored->parts & parts) == parts) return stored;
  auto fresh = stored ? std::make_shared<ZelFontRecord>(*stored) : std::make_shared<ZelFontRecord>();
  fill_font_parts(doc, doc.get_object(number), *fresh, parts);
  ZelFontRecordPtr replaced;  // freed after letting go of the lock
  std::lock_guard<std::shared_mutex> lock(doc.font_records_mutex);
  ZelFontRecordPtr& slot = doc.font_records[number];
  replaced = std::move(slot);
  slot = std::move(fresh);
  return slot;
}

}  // namespace

ZelFontRecordPtr ZelPdfDocument::font_record(int number, unsigned parts) {
  return analysed_font_record(*this, number, parts, true);
}

std::vector<ZelFontRecordPtr> ZelPdfDocument::font_records_busy_last(const NameRefMap& refs) {
  std::vector<int> numbers;
  numbers.reserve(refs.size());
  for (const auto& ref : refs) numbers.push_back(ref.second);
  std::vector<ZelFontRecordPtr> records(numbers.size());
  {
    std::shared_lock<std::shared_mutex> lock(font_records_mutex);
    for (size_t i = 0; i < numbers.size(); ++i) {
      const auto found = font_records.find(numbers[i]);
      if (found != font_records.end() && (found->second->parts & kFontAllParts) == kFontAllParts) {
        records[i] = found->second;
      }
    }
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (!records[i]) records[i] = analysed_font_record(*this, numbers[i], kFontAllParts, false);
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (!records[i]) records[i] = font_record(numbers[i], kFontAllParts);
  }
  return records;
}

ZelPageFontTables ZelPdfDocument::get_page_font_tables(int page_index) {
  const NameRefMap refs = get_page_font_refs(page_index);
  const std::vector<ZelFontRecordPtr> records = font_records_busy_last(refs);
  ZelPageFontTables tables;
  size_t index = 0;
  for (const auto& [name, number] : refs) {
    const ZelFontRecord& font = *records[index++];
    tables.tounicode[name] = font.tounicode;
    tables.widths[name] = font.widths;
    if (font.w2) tables.w2[name] = font.w2;
    tables.code_bytes[name] = font.code_bytes;
    if (font.type0) tables.codespaces[name] = font.codespaces;
    tables.font_matrices[name] = font.matrix;
    tables.vertical_metrics[name] = font.vertical_metrics;
  }
  return tables;
}

FontToUnicodeTable ZelPdfDocument::get_page_font_tounicode(int page_index) {
  return page_font_table<FontToUnicodeTable>(
      *this, page_index, kFontToUnicode,
      [](auto& out, const std::string& name, const ZelFontRecord& font) { out[name] = font.tounicode; });
}

FontWidthTable ZelPdfDocument::get_page_font_widths(int page_index) {
  return page_font_table<FontWidthTable>(
      *this, page_index, kFontWidths,
      [](auto& out, const std::string& name, const ZelFontRecord& font) { out[name] = font.widths; });
}

FontW2Table ZelPdfDocument::get_page_font_w2_metrics(int page_index) {
  return page_font_table<FontW2Table>(
      *this, page_index, kFontWidths, [](auto& out, const std::string& name, const ZelFontRecord& font) {
        if (font.w2) out[name] = font.w2;
      });
}

FontCodeBytesTable ZelPdfDocument::get_page_font_code_bytes(int page_index) {
  return page_font_table<FontCodeBytesTable>(
      *this, page_index, kFontCodes,
      [](auto& out, const std::string& name, const ZelFontRecord& font) { out[name] = font.code_bytes; });
}

// Only Type0 fonts have ranges in a page's table.
FontCodeSpaceTable ZelPdfDocument::get_page_font_codespaces(int page_index) {
  return page_font_table<FontCodeSpaceTable>(
      *this, page_index, kFontCodes, [](auto& out, const std::string& name, const ZelFontRecord& font) {
        if (font.type0) out[name] = font.codespaces;
      });
}

FontMatrixTable ZelPdfDocument::get_page_font_matrices(int page_index) {
  return page_font_table<FontMatrixTable>(
      *this, page_index, kFontMatrix,
      [](auto& out, const std::string& name, const ZelFontRecord& font) { out[name] = font.matrix; });
}

FontVerticalMetricsTable ZelPdfDocument::get_page_font_vertical_metrics(int page_index) {
  return page_font_table<FontVerticalMetricsTable>(
      *this, page_index, kFontMetrics, [](auto& out, const std::string& name, const ZelFontRecord& font) {
        out[name] = font.vertical_metrics;
      });
}

}  // namespace ZelExtract
