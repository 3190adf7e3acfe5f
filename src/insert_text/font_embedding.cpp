/*
 * Turns a used font slot into the five objects of an embedded Type0 font, numbered n to n + 4 and
 * chained by reference: program stream, font descriptor, CID font with widths, ToUnicode stream
 * and the Type0 font. embed_font_slot chooses the program (a HarfBuzz subset for "OTTO" data, the
 * whole file otherwise) and reopens it as the slot's embedded face. It then renumbers glyph_text
 * to the program's ids, picks a free BaseFont name and calls write_embedded_font_objects. Metrics
 * are scaled from font units to thousandths of an em.
 */
#include "insert_text/font_embedding.h"

#include <cmath>
#include <cstdio>
#include <map>

#include <hb-ft.h>
#include <hb-subset.h>

#include "insert_text/stream_compression.h"

namespace Zelvarn {

const char* const kToUnicodeCMapHead =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo\n"
    "<< /Registry (Adobe)\n"
    "   /Ordering (UCS)\n"
    "   /Supplement 0\n"
    ">> def\n"
    "/CMapName /Adobe-Identity-UCS def\n"
    "/CMapType 2 def\n"
    "1 begincodespacerange\n"
    "<0000> <FFFF>\n"
    "endcodespacerange\n";

namespace {

constexpr const char* kToUnicodeCMapTail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
// bfchar sections hold at most this many lines each, so 250 lines give sections of 100, 100 and
// 50.
constexpr size_t kBfcharBlock = 100;
// Each /W run holds up to this many widths. For example, 2500 glyphs give runs starting at 0, 1000
// and 2000, the last holding 500 widths.
constexpr long kWidthBlock = 1000;

bool is_opentype_cff(const std::vector<uint8_t>& program) {
  return program.size() >= 4 && program[0] == 'O' && program[1] == 'T' && program[2] == 'T' && program[3] == 'O';
}

// Font values come from the file, so a scaled value may lie outside int:
// it is clamped instead of converted out of range.
int clamp_to_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

// Truncates toward zero: a descender of -410 units at 2048 units per em gives -200.195..., written
// as -200.
int scaled_truncated(long value, float ratio) {
  return clamp_to_int(static_cast<double>(static_cast<float>(value) * ratio));
}

// Rounds half away from zero: an advance of 1229 units at 2048 units per em gives 600.097...,
// written as 600.
int scaled_rounded(long value, float ratio) {
  const float scaled = static_cast<float>(value) * ratio;
  return clamp_to_int(std::round(static_cast<double>(scaled)));
}

std::string hex4(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%04X", value);
  return buffer;
}

// UTF-16 hex text of the code points; values UTF-16 cannot carry are left out.
std::string utf16_hex(const std::vector<uint32_t>& code_points) {
  std::string hex;
  for (uint32_t c : code_points) {
    if (c <= 0xFFFF) {
      hex += hex4(c);
    } else if (c <= 0x10FFFF) {
      hex += hex4(0xD800 + ((c - 0x10000) >> 10));
      hex += hex4(0xDC00 + (c & 0x3FF));
    }
  }
  return hex;
}

// The generation is always 0, and /Length is the size of the bytes as stored. Callers add /Length1
// or /Subtype themselves through extra_entries.
std::string stream_object(int number, const DeflatedBytes& body, const std::string& extra_entries) {
  std::string text = std::to_string(number) + " 0 obj\n<<";
  text += flate_filter_entry(body);
  text += " /Length " + std::to_string(body.data.size()) + extra_entries + " >>\nstream\n";
  text.append(reinterpret_cast<const char*>(body.data.data()), body.data.size());
  text += "\nendstream\nendobj\n";
  return text;
}

float units_ratio(FT_Face face) {
  const unsigned int upem = face && face->units_per_EM != 0 ? face->units_per_EM : 1000;
  return 1000.0f / static_cast<float>(upem);
}

int glyph_width(FT_Face face, uint32_t glyph, float ratio) {
  // Loading unscaled and unhinted leaves advance.x in font units, so only ratio turns it into
  // thousandths of an em.
  FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
  return scaled_rounded(face->glyph->advance.x, ratio);
}

std::string widths_array(FT_Face face, float ratio) {
  std::string w = "[ ";
  const long glyphs = face ? face->num_glyphs : 0;
  for (long start = 0; start < glyphs; start += kWidthBlock) {
    w += std::to_string(start) + " [ ";
    for (long g = start; g < start + kWidthBlock && g < glyphs; ++g) {
      w += std::to_string(glyph_width(face, static_cast<uint32_t>(g), ratio)) + " ";
      if (g % 20 == 19) w += "\n";
    }
    w += "] \n";
  }
  w += "]";
  return w;
}

std::string to_unicode_cmap(const GlyphTextMap& glyph_text, const GlyphIdMap* old_to_new) {
  // Keys are glyph ids of the written program, in ascending order.
  std::map<uint32_t, const std::vector<uint32_t>*> entries;
  // Without old_to_new, glyph ids are taken as recorded; with it, glyphs the subset dropped get no
  // line. The std::map orders lines by ascending glyph id. When two source ids map to one new id,
  // emplace keeps the one met first.
  for (const auto& [glyph, code_points] : glyph_text) {
    if (code_points.empty()) continue;
    if (!old_to_new) {
      entries.emplace(glyph, &code_points);
      continue;
    }
    const auto mapped = old_to_new->find(glyph);
    if (mapped != old_to_new->end()) entries.emplace(mapped->second, &code_points);
  }
  std::vector<std::string> lines;
  for (const auto& [glyph, code_points] : entries) {
    const std::string hex = utf16_hex(*code_points);
    // A glyph whose code points all lie beyond U+10FFFF yields no hex text and gets no line.
    if (hex.empty()) continue;
    lines.push_back("<" + hex4(glyph) + "> <" + hex + ">");
  }
  std::string cmap = kToUnicodeCMapHead;
  for (size_t start = 0; start < lines.size(); start += kBfcharBlock) {
    const size_t end = std::min(lines.size(), start + kBfcharBlock);
    cmap += std::to_string(end - start) + " beginbfchar\n";
    for (size_t l = start; l < end; ++l) cmap += lines[l] + "\n";
    cmap += "endbfchar\n";
  }
  cmap += kToUnicodeCMapTail;
  return cmap;
}

// A subset of the slot's face to its used code points, with the new id of
// every glyph id recorded in glyph_text. False when HarfBuzz cannot subset.
bool subset_program(FontSlot& slot, std::vector<uint8_t>& program, GlyphIdMap& old_to_new) {
  // The input is limited to the slot's used code points. The plan's old-to-new mapping then
  // renumbers only glyph ids recorded in glyph_text. Every HarfBuzz object created here is
  // destroyed on each path.
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) return false;
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  for (uint32_t cp : slot.used_code_points) hb_set_add(unicodes, cp);
  bool done = false;
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(hb_font_get_face(slot.hb_font), input);
  if (plan) {
    if (hb_face_t* result = hb_subset_plan_execute_or_fail(plan)) {
      hb_blob_t* blob = hb_face_reference_blob(result);
      unsigned int length = 0;
      const char* data = hb_blob_get_data(blob, &length);
      if (data && length > 0) {
        program.assign(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + length);
        const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
        for (const auto& entry : slot.glyph_text)
          if (hb_map_has(mapping, entry.first)) old_to_new[entry.first] = hb_map_get(mapping, entry.first);
        done = true;
      }
      hb_blob_destroy(blob);
      hb_face_destroy(result);
    }
    hb_subset_plan_destroy(plan);
  }
  hb_subset_input_destroy(input);
  return done;
}

const char* fallback_name(int b, int i) {
  static const char* const kNames[2][2] = {{"F_ZLVRN", "F_ZLVRI"}, {"F_ZLVBN", "F_ZLVBI"}};
  return kNames[b != 0][i != 0];
}

}  // namespace

int pdf_glyph_width(FT_Face face, uint32_t glyph) {
  if (!face) return 0;
  return glyph_width(face, glyph, units_ratio(face));
}

std::string sanitize_font_name(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Example: "My Font(1)" becomes "My-Font-1-".
    if (u < 33 || u > 126 || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' ||
        c == '{' || c == '}' || c == '%' || c == '#')
      c = '-';
  }
  return out;
}

std::string subset_tag(const GlyphTextMap& glyph_text, int n, uint32_t attempt) {
  // FNV-1a over the numbers, four bytes each.
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (value >> shift) & 0xFF;
      hash *= 1099511628211ull;
    }
  };
  mix(static_cast<uint32_t>(n));
  mix(attempt);
  for (const auto& entry : glyph_text) mix(entry.first);
  std::string tag(6, 'A');
  for (char& letter : tag) {
    letter = static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

std::string base_font_name(const std::string& name, const GlyphTextMap& glyph_text, int n,
                           const FontNameSet& names_in_use) {
  for (uint32_t attempt = 0;; ++attempt) {
    std::string base_font = subset_tag(glyph_text, n, attempt) + "+" + name;
    if (!names_in_use.count(base_font)) return base_font;
  }
}

EmbeddedFontObjects write_embedded_font_objects(const std::vector<uint8_t>& program, int n, FT_Face face,
                                                const std::string& base_font, const GlyphTextMap& glyph_text,
                                                const GlyphIdMap* old_to_new) {
  EmbeddedFontObjects result;
  if (n < 1 || n > kMaxFirstObjectNumber) return result;
  const bool cff = is_opentype_cff(program);
  const float ratio = units_ratio(face);
  result.resource_name = "/" + base_font;
  const std::string num1 = std::to_string(n + 1), num2 = std::to_string(n + 2), num3 = std::to_string(n + 3);

  const DeflatedBytes packed_program = deflate_bytes(program);
  result.objects[n] = stream_object(
      n, packed_program, cff ? std::string(" /Subtype /OpenType") : " /Length1 " + std::to_string(program.size()));

  // Without a face, the box, ascent and descent are 0 and the widths array is empty, so every
  // glyph takes /DW 1000.
  const FT_BBox box = face ? face->bbox : FT_BBox{0, 0, 0, 0};
  const int ascent = face ? scaled_truncated(face->ascender, ratio) : 0;
  const int descent = face ? scaled_truncated(face->descender, ratio) : 0;
  // The descriptor points at the program through /FontFile3 for CFF data and /FontFile2 for
  // TrueType.
  result.objects[n + 1] =
      num1 + " 0 obj\n<< /Type /FontDescriptor /FontName /" + base_font + " /Flags 32 /FontBBox [" +
      std::to_string(scaled_truncated(box.xMin, ratio)) + " " + std::to_string(scaled_truncated(box.yMin, ratio)) +
      " " + std::to_string(scaled_truncated(box.xMax, ratio)) + " " +
      std::to_string(scaled_truncated(box.yMax, ratio)) + "] /ItalicAngle 0 /Ascent " + std::to_string(ascent) +
      " /Descent " + std::to_string(descent) + " /CapHeight " + std::to_string(ascent) + " /StemV 80 " +
      (cff ? "/FontFile3 " : "/FontFile2 ") + std::to_string(n) + " 0 R >>\nendobj\n";

  // For TrueType, /CIDToGIDMap /Identity makes the CIDs in the content the program's glyph ids. A
  // CFF CID font gets no such entry.
  result.objects[n + 2] = num2 + " 0 obj\n<< /Type /Font /Subtype " + (cff ? "/CIDFontType0" : "/CIDFontType2") +
                          " /BaseFont /" + base_font +
                          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                          "/FontDescriptor " +
                          num1 + " 0 R /DW 1000 /W " + widths_array(face, ratio) +
                          (cff ? "" : " /CIDToGIDMap /Identity") + " >>\nendobj\n";

  const DeflatedBytes packed_cmap = deflate_bytes(to_unicode_cmap(glyph_text, old_to_new));
  result.objects[n + 3] = stream_object(n + 3, packed_cmap, "");

  // The Type0 font ties the descendant n + 2 and the ToUnicode stream n + 3 together under
  // Identity-H. Its two-byte codes match the CMap's <0000> to <FFFF> codespace.
  result.objects[n + 4] = std::to_string(n + 4) + " 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /" + base_font +
                          "-Identity-H /Encoding /Identity-H /DescendantFonts [" + num2 + " 0 R] /ToUnicode " +
                          num3 + " 0 R >>\nendobj\n";
  return result;
}

EmbeddedFontSlot embed_font_slot(FontSlot& slot, int b, int i, int k, int n, FT_Library library,
                                 const FontNameSet& names_in_use) {
  if (n < 1 || n > kMaxFirstObjectNumber) return {};
  // A face left from an earlier embedding reads from the bytes about to be
  // replaced, so it goes first.
  if (slot.embedded_hb_font) hb_font_destroy(slot.embedded_hb_font);
  slot.embedded_hb_font = nullptr;
  if (slot.embedded_face) FT_Done_Face(slot.embedded_face);
  slot.embedded_face = nullptr;

  // A slot subset before in this call already names its glyphs as that
  // program does (see below); the same recorded text subsets to the same
  // program, so its map stays as it is.
  const bool renumbered_before = !slot.embedded_data.empty() && slot.embedded_data != slot.font_data;
  GlyphIdMap old_to_new;
  bool subset = false;
  // Only CFF data with a HarfBuzz font is subset. Otherwise, or when subsetting fails, the whole
  // file is embedded.
  if (is_opentype_cff(slot.font_data) && slot.hb_font) subset = subset_program(slot, slot.embedded_data, old_to_new);
  if (!subset) slot.embedded_data = slot.font_data;

  FT_Face embedded = nullptr;
  if (library && !slot.embedded_data.empty() &&
      FT_New_Memory_Face(library, slot.embedded_data.data(), static_cast<FT_Long>(slot.embedded_data.size()), 0,
                         &embedded) == 0) {
    FT_Set_Pixel_Sizes(embedded, embedded->units_per_EM, embedded->units_per_EM);
    slot.embedded_face = embedded;
    slot.embedded_hb_font = hb_ft_font_create(embedded, nullptr);
    hb_ft_font_set_funcs(slot.embedded_hb_font);
  }

  // When the program cannot be opened, metrics and the name come from the slot's original face.
  // With neither face, the name falls back to fallback_name plus "_" and k.
  FT_Face metrics = slot.embedded_face ? slot.embedded_face : slot.face;
  const char* postscript = metrics ? FT_Get_Postscript_Name(metrics) : nullptr;
  const std::string name = postscript && *postscript
                               ? std::string(postscript)
                               : std::string(fallback_name(b, i)) + "_" + std::to_string(k);

  if (subset && !renumbered_before) {
    // From here on the slot names glyphs as the program does: the content
    // is shaped in it and compared with this map.
    GlyphTextMap renumbered;
    for (auto& [glyph, code_points] : slot.glyph_text) {
      const auto mapped = old_to_new.find(glyph);
      if (mapped != old_to_new.end()) renumbered[mapped->second] = std::move(code_points);
    }
    slot.glyph_text = std::move(renumbered);
  }
  // The tag is taken from the ids the written program gives the glyphs, so
  // embedding the slot again in one call gives the same name.
  const std::string base_font = base_font_name(sanitize_font_name(name), slot.glyph_text, n, names_in_use);
  // Passes nullptr because glyph_text is now keyed by the written program's ids, whether it was
  // renumbered here, in an earlier embedding, or never (whole file).
  EmbeddedFontObjects written =
      write_embedded_font_objects(slot.embedded_data, n, metrics, base_font, slot.glyph_text, nullptr);
  slot.resource_name = written.resource_name;
  slot.type0_object = n + 4;
  EmbeddedFontSlot out;
  out.objects = std::move(written.objects);
  out.font_entry = slot.resource_name + " " + std::to_string(n + 4) + " 0 R ";
  return out;
}

}  // namespace Zelvarn
