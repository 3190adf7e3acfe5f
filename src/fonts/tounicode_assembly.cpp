/*
 * Builds a font's code-to-Unicode map. assemble_font_tounicode takes the ToUnicode source and
 * cleans it. For a Type0 font left with nothing, it falls back to a legacy CMap or to the
 * character collection named in the descendant's CIDSystemInfo. For any other font it fills
 * unmapped codes from the encoding and its /Differences, and for Type3 it repairs ASCII codes.
 * Finally a built-in symbol table overwrites codes 0..255. Encoding filling only adds entries
 * while symbol tables replace them, so ToUnicode beats the encoding but not a symbol table.
 */
#include "fonts/tounicode_assembly.h"

#include <mutex>
#include <vector>

#include "fonts/builtin_cmaps.h"
#include "fonts/encodings.h"
#include "fonts/font_dict.h"
#include "fonts/legacy_cmaps.h"
#include "fonts/parsed_cmaps.h"
#include "fonts/symbol_tables.h"
#include "fonts/tounicode_cmap.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"

namespace ZelExtract {

ToUnicodeMap font_tounicode_source(ZelPdfDocument& doc, std::string_view font_text) {
  ToUnicodeMap map;
  const int cmap_ref = get_ref_value(font_text, "/ToUnicode");
  if (cmap_ref >= 1) {
    const std::shared_ptr<const Bytes> cmap = shared_object_stream_bytes(doc, cmap_ref);
    // An empty stream leaves the map empty, which falls through to the predefined-name lookup
    // below.
    if (!cmap->empty()) map = parsed_tounicode_cmap(doc.parsed_cmaps, cmap);
  }
  // This is also reached when a stream parsed to no entries.
  if (map.empty()) {
    const std::string name = get_name_value(font_text, "/ToUnicode");
    if (!name.empty()) {
      const ToUnicodeMap& predefined = builtin_cmap_to_unicode(name);
      // Assigning from the const reference copies the predefined map, so later cleaning and
      // filling leave the shared table untouched.
      if (!predefined.empty()) map = predefined;
    }
  }
  return map;
}

std::string font_lookup_name(ZelPdfDocument& doc, std::string_view font_text, bool is_type0) {
  std::string base_font = font_base_name(font_text);
  // Only a Type0 font without its own /BaseFont looks at a descendant, and only the first one.
  if (base_font.empty() && is_type0) {
    const std::vector<int> descendants = doc.get_ref_array(font_text, "/DescendantFonts");
    if (!descendants.empty()) {
      base_font = font_base_name(doc.get_object(descendants.front()).dict_text);
    }
  }
  return ascii_lower(normalize_base_font_name(base_font));
}

void clean_tounicode_entries(ToUnicodeMap& map) {
  for (auto it = map.begin(); it != map.end();) {
    bool remove = false;
    for (int32_t& value : it->second) {
      if (value >= 0x80 && value <= 0x9F) {
        const uint16_t windows = cp1252_high_table[static_cast<size_t>(value - 0x80)];
        if (windows != 0) value = windows;
      }
      // A single control value removes the whole entry even when its other values are printable,
      // so {0x41, 0x01} is erased.
      if (value >= 0 && value <= 31 && value != 9 && value != 10 && value != 13) {
        remove = true;
        break;
      }
    }
    // erase returns the following iterator, which keeps the loop valid while entries are removed.
    it = remove ? map.erase(it) : std::next(it);
  }
}

std::string cid_system_info_name(std::string_view text) {
  if (text.empty()) return std::string();
  const std::string registry = trim_space(get_string_value(text, "/Registry"));
  const std::string ordering = trim_space(get_string_value(text, "/Ordering"));
  // Both parts are required, so a registry with no ordering yields empty rather than "Adobe-".
  if (registry.empty() || ordering.empty()) return std::string();
  return registry + "-" + ordering;
}

std::string descendant_registry_ordering(ZelPdfDocument& doc, std::string_view font_text) {
  const std::vector<int> descendants = doc.get_ref_array(font_text, "/DescendantFonts");
  if (descendants.empty()) return std::string();
  const ZelIndirectObject descendant = doc.get_object(descendants.front());
  std::string info;
  const int info_ref = get_ref_value(descendant.dict_text, "/CIDSystemInfo");
  if (info_ref >= 1) info = doc.get_object(info_ref).dict_text;
  // An inline CIDSystemInfo dictionary is read only when no reference gave any text.
  if (info.empty()) extract_dict_after_key(descendant.dict_text, "/CIDSystemInfo", info);
  return cid_system_info_name(info);
}

FontEncodingRef font_encoding(ZelPdfDocument& doc, std::string_view font_text) {
  FontEncodingRef encoding;
  encoding.name = get_name_value(font_text, "/Encoding");
  // A name is tried first. Only when /Encoding is not a name is it followed as a reference, and
  // /BaseEncoding is then sought in the object's dictionary, then in its body.
  if (encoding.name.empty()) {
    const int encoding_ref = get_ref_value(font_text, "/Encoding");
    if (encoding_ref >= 1) {
      const ZelIndirectObject object = doc.get_object(encoding_ref);
      encoding.dict_text = object.dict_text;
      encoding.name = get_name_value(object.dict_text, "/BaseEncoding");
      if (encoding.name.empty()) encoding.name = get_name_value(object.body_text, "/BaseEncoding");
    }
  }
  // This covers an inline /Encoding dictionary. Its /BaseEncoding is used only when no name was
  // found earlier, so a name already found is kept.
  if (encoding.dict_text.empty()) {
    const bool name_was_empty = encoding.name.empty();
    if (extract_dict_after_key(font_text, "/Encoding", encoding.dict_text) && name_was_empty) {
      encoding.name = get_name_value(encoding.dict_text, "/BaseEncoding");
    }
  }
  return encoding;
}

void fill_from_encoding(ToUnicodeMap& map, const FontEncodingRef& encoding) {
  const EncodingMap* base = &base_encoding_map(encoding.name);
  // An unknown or missing base name falls back to the identity map, so codes left open by
  // /Differences still get a value.
  if (base->empty()) base = &identity_encoding();
  // The encoding is the base encoding with the /Differences entries laid
  // over it; they are read on their own rather than into a copy of the base.
  EncodingMap differences;
  if (!encoding.dict_text.empty()) parse_differences(encoding.dict_text, differences);
  // ToUnicode entries win; the encoding fills the codes they leave open.
  const auto fill = [&map](int32_t code, int32_t code_point) {
    const auto [entry, added] = map.try_emplace(code);
    if (added) entry->second.assign(1, code_point);
  };
  // Codes in /Differences are skipped in the base loop, so a base entry never shadows them. Codes
  // the map already holds are left alone either way.
  for (const auto& [code, code_point] : differences) fill(code, code_point);
  for (const auto& [code, code_point] : *base)
    if (differences.find(code) == differences.end()) fill(code, code_point);
}

void fix_ascii_tounicode(ToUnicodeMap& map) {
  for (int32_t code = 0; code <= 255; ++code) {
    // The map is left untouched unless all 256 codes have entries; a single missing code returns
    // early.
    if (map.find(code) == map.end()) return;
  }
  for (int32_t code = 32; code <= 126; ++code) {
    // operator[] cannot insert here, because every code was checked above.
    CodePoints& values = map[code];
    // For example, code 65 mapped to {U+FFFD} becomes {65}, that is 'A'. An entry with two values
    // is kept as it is.
    if (values.size() == 1 && values[0] == 0xFFFD) values[0] = code;
  }
}

namespace {

// The name without a style suffix such as ",Bold" or "-Italic".
std::string_view family_part(std::string_view name) {
  // The name is cut at the first comma or hyphen: "symbolmt,bold" gives "symbolmt", and a name
  // with neither is returned whole.
  return name.substr(0, name.find_first_of(",-"));
}

}  // namespace

const SymbolCodeTable* symbol_table_for_font(std::string_view lookup_name) {
  // Only the fonts laid out as a table describes: many Unicode fonts carry
  // "Symbol" or "Dingbats" in their names (Noto Sans Symbols, OpenSymbol,
  // Segoe UI Symbol, LM Math Symbols) and set ordinary text at ordinary codes.
  if (lookup_name.starts_with("cmmi")) return &cmmi_unicode_table();
  if (lookup_name.starts_with("cmsy")) return &cmsy_unicode_table();
  const std::string_view family = family_part(lookup_name);
  if (family == "symbol" || family == "symbolmt" || family == "standardsymbolsps" ||
      family == "standardsyml") {
    return &symbol_unicode_table();
  }
  // "zapfdingbats" matches anywhere in the name, but "dingbats" only as the whole family, so other
  // names that merely contain "dingbats" get no table.
  if (lookup_name.find("zapfdingbats") != std::string_view::npos || family == "dingbats") {
    return &dingbats_unicode_table();
  }
  return nullptr;
}

void apply_symbol_overrides(ToUnicodeMap& map, std::string_view lookup_name) {
  const SymbolCodeTable* table = symbol_table_for_font(lookup_name);
  if (table == nullptr) return;
  for (const auto& [code, code_point] : *table) {
    // Codes outside 0..255 are skipped. Inside that range the table replaces even entries taken
    // from ToUnicode.
    if (code >= 0 && code <= 255) map[code] = CodePoints{code_point};
  }
}

ToUnicodeMap assemble_font_tounicode(ZelPdfDocument& doc, const ZelIndirectObject& font) {
  const std::string_view text = font.dict_text;
  const std::string subtype = get_name_value(text, "/Subtype");
  const bool is_type0 = subtype == "Type0";
  const bool is_type3 = is_type3_subtype(subtype);

  ToUnicodeMap map = font_tounicode_source(doc, text);
  const std::string lookup_name = font_lookup_name(doc, text, is_type0);
  clean_tounicode_entries(map);

  // The collection fallbacks apply only when cleaning has left a Type0 map empty.
  if (is_type0 && map.empty()) {
    const std::string registry_ordering = descendant_registry_ordering(doc, text);
    const std::string encoding_name = get_name_value(text, "/Encoding");
    if (const LegacyCMapEntry* legacy = find_legacy_cmap(encoding_name)) {
      // The encoding turns codes into CIDs of its collection (the font's
      // own, else the one the CMap is made for), whose text they stand for.
      const ToUnicodeMap* collection = &ordering_to_unicode(registry_ordering);
      // The font's own collection is tried first. When no table exists for it, the collection the
      // CMap is made for is used.
      if (collection->empty()) collection = &ordering_to_unicode(legacy->collection);
      map = legacy_codes_to_unicode(*legacy, *collection);
    } else if (!registry_ordering.empty() && encoding_name.find("UTF16") == std::string::npos &&
               encoding_name.find("UCS2") == std::string::npos) {
      // A Unicode-keyed encoding CMap makes CIDs meaningless as collection keys.
      const ToUnicodeMap& collection = ordering_to_unicode(registry_ordering);
      // An unknown collection leaves the map empty.
      if (!collection.empty()) map = collection;
    }
  }
  // Every font other than Type0, Type3 included, is filled from its encoding before the Type3
  // fix-up runs.
  if (!is_type0) fill_from_encoding(map, font_encoding(doc, text));
  if (is_type3) fix_ascii_tounicode(map);
  // This runs last, so table values replace whatever the earlier steps put at codes 0..255.
  apply_symbol_overrides(map, lookup_name);
  return map;
}

}  // namespace ZelExtract
