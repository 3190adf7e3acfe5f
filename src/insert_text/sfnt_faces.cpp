/*
 * Reads big-endian sfnt structures out of a font file's bytes without copying them.
 * read_table_directory parses one directory of 16-byte records, and inside() keeps each table
 * within the file. sfnt_problem runs these on a single-face file. collection_face runs them on one
 * face of a collection and then builds a standalone file: a new header, the directory sorted by
 * tag, each table copied and padded to 4 bytes, and the head checksum adjustment recomputed over
 * the finished bytes.
 */
#include "insert_text/sfnt_faces.h"

#include <algorithm>

namespace Zelvarn {

namespace {

constexpr uint32_t kCollectionTag = sfnt_tag("ttcf");

// No bounds check here: every caller first makes sure the bytes at `at` exist.
uint16_t read_u16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

uint32_t read_u32(const std::vector<uint8_t>& b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}

void put_u16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void set_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

bool inside(const SfntTable& table, size_t size) {
  // Summed in 64 bits, so an offset and length near the 32-bit limit cannot wrap around and pass.
  return uint64_t{table.offset} + table.length <= size;
}

std::string tag_text(uint32_t tag) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((tag >> shift) & 0xFF);
    // Bytes that cannot be printed show as '?', so a damaged tag can still go into a message.
    text += (c >= 32 && c < 127) ? c : '?';
  }
  return text;
}

const SfntTable* find_table(const std::vector<SfntTable>& tables, uint32_t tag) {
  // With a tag listed twice, the first record wins.
  for (const SfntTable& table : tables)
    if (table.tag == tag) return &table;
  return nullptr;
}

bool is_sfnt_version(uint32_t version) {
  return version == 0x00010000u || version == sfnt_tag("OTTO") || version == sfnt_tag("true");
}

// Sum of the big-endian 32-bit words of `b`, the last one padded with zeros.
uint32_t checksum_of(const std::vector<uint8_t>& b) {
  uint32_t sum = 0;
  for (size_t at = 0; at < b.size(); at += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = (word << 8) | (at + k < b.size() ? b[at + k] : 0);
    sum += word;
  }
  return sum;
}

}  // namespace

std::optional<std::vector<SfntTable>> read_table_directory(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 12) return std::nullopt;
  const uint16_t count = read_u16(bytes, offset + 4);
  // Written as a division so nothing overflows: 44 bytes after `offset` leave 32 past the header,
  // room for exactly 2 records.
  if ((bytes.size() - offset - 12) / 16 < count) return std::nullopt;
  std::vector<SfntTable> tables(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = offset + 12 + 16 * i;
    tables[i] = {read_u32(bytes, at), read_u32(bytes, at + 4), read_u32(bytes, at + 8), read_u32(bytes, at + 12)};
  }
  return tables;
}

bool is_font_collection(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && read_u32(bytes, 0) == kCollectionTag;
}

std::optional<std::vector<uint8_t>> collection_face(const std::vector<uint8_t>& bytes, uint32_t index) {
  if (!is_font_collection(bytes) || bytes.size() < 12) return std::nullopt;
  const uint32_t faces = read_u32(bytes, 8);
  // The second test keeps the face's offset slot inside the bytes: with 20 bytes, (20 - 12) / 4 =
  // 2, so index 1 reads bytes 16 to 19 and index 2 is refused.
  if (index >= faces || (bytes.size() - 12) / 4 <= index) return std::nullopt;
  const size_t offset = read_u32(bytes, 12 + 4 * size_t{index});
  std::optional<std::vector<SfntTable>> tables = read_table_directory(bytes, offset);
  if (!tables || tables->empty()) return std::nullopt;
  const uint32_t version = read_u32(bytes, offset);
  if (!is_sfnt_version(version)) return std::nullopt;
  // A face's tables are distinct parts of the file: listing one part many
  // times must not make the face larger than the collection.
  uint64_t total = 0;
  for (const SfntTable& table : *tables) {
    if (!inside(table, bytes.size())) return std::nullopt;
    // Each length is rounded up to the 4-byte boundary it takes in the new file, so a length of 5
    // counts as 8.
    total += (uint64_t{table.length} + 3) / 4 * 4;
  }
  // Each table is allowed up to 4 bytes of padding beyond the collection's size.
  if (total > bytes.size() + 4 * tables->size()) return std::nullopt;

  // Readers search the directory by tag.
  std::stable_sort(tables->begin(), tables->end(),
                   [](const SfntTable& a, const SfntTable& b) { return a.tag < b.tag; });
  const uint16_t count = static_cast<uint16_t>(tables->size());
  uint16_t entry_selector = 0;
  while ((2u << entry_selector) <= count) ++entry_selector;
  const uint16_t search_range = static_cast<uint16_t>(16u << entry_selector);

  std::vector<uint8_t> face;
  face.reserve(12 + 16 * size_t{count} + total);
  put_u32(face, version);
  put_u16(face, count);
  put_u16(face, search_range);
  put_u16(face, entry_selector);
  put_u16(face, static_cast<uint16_t>(count * 16u - search_range));
  // Data starts right after the header and directory. Each offset advances by the padded length,
  // which matches where the copy loop below puts the table.
  size_t data_at = 12 + 16 * size_t{count};
  size_t head_at = 0, head_length = 0;
  for (const SfntTable& table : *tables) {
    // If head is listed twice, the position of the last one is kept.
    if (table.tag == sfnt_tag("head")) {
      head_at = data_at;
      head_length = table.length;
    }
    put_u32(face, table.tag);
    put_u32(face, table.checksum);
    put_u32(face, static_cast<uint32_t>(data_at));
    put_u32(face, table.length);
    data_at += (size_t{table.length} + 3) / 4 * 4;
  }
  for (const SfntTable& table : *tables) {
    // Tables are copied in the same sorted order the directory was written in, which is why their
    // offsets line up.
    face.insert(face.end(), bytes.begin() + table.offset, bytes.begin() + table.offset + table.length);
    face.resize((face.size() + 3) / 4 * 4, 0);
  }
  // The head table's checksum adjustment makes the whole file sum to
  // 0xB1B0AFBA; the head table's own checksum is taken with it at zero.
  if (head_length >= 12) {
    // The adjustment field is bytes 8 to 11 of head, hence the 12-byte test. The directory
    // checksums are copied unchanged from the collection.
    set_u32(face, head_at + 8, 0);
    set_u32(face, head_at + 8, 0xB1B0AFBAu - checksum_of(face));
  }
  return face;
}

std::string sfnt_problem(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 12) return "too short to be a font";
  if (is_font_collection(bytes)) return "a font collection";
  // Collections are caught before the version test, since their first word is not an sfnt version.
  if (!is_sfnt_version(read_u32(bytes, 0))) return "not a TrueType or OpenType font";
  const std::optional<std::vector<SfntTable>> tables = read_table_directory(bytes, 0);
  if (!tables) return "its table directory is cut off";
  for (const SfntTable& table : *tables)
    if (!inside(table, bytes.size())) return "table '" + tag_text(table.tag) + "' ends past the end of the file";
  for (const char* name : {"head", "hhea", "hmtx", "maxp"}) {
    char tag[5] = {name[0], name[1], name[2], name[3], 0};
    if (!find_table(*tables, sfnt_tag(tag))) return std::string("no '") + name + "' table";
  }
  const SfntTable* glyf = find_table(*tables, sfnt_tag("glyf"));
  const SfntTable* loca = find_table(*tables, sfnt_tag("loca"));
  if (glyf && loca) {
    // One offset per glyph and one past the last, 2 or 4 bytes each.
    const SfntTable* head = find_table(*tables, sfnt_tag("head"));
    const SfntTable* maxp = find_table(*tables, sfnt_tag("maxp"));
    // head and maxp surely exist here, as the loop above returns otherwise. The maxp count at
    // offset 4 sets the offsets needed: 100 glyphs with 2-byte offsets need 202 bytes.
    if (head->length < 54 || maxp->length < 6) return "its 'head' or 'maxp' table is cut short";
    const bool long_offsets = read_u16(bytes, head->offset + 50) != 0;
    const uint64_t needed = (uint64_t{read_u16(bytes, maxp->offset + 4)} + 1) * (long_offsets ? 4 : 2);
    if (loca->length < needed) return "its 'loca' table is cut short";
    // A font with glyf and loca is judged on them alone, even if it also has CFF tables.
    return {};
  }
  if (find_table(*tables, sfnt_tag("CFF ")) || find_table(*tables, sfnt_tag("CFF2"))) return {};
  return "no glyph outlines";
}

}  // namespace Zelvarn
