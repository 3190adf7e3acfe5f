#include "insert_text/font_folders.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include <hb-ft.h>

#include "insert_text/sfnt_faces.h"
#include "pdf/resource_limits.h"

// The source root as the build names it (CMakeLists.txt).
#ifndef ZELVARN_INSERT_SOURCE_ROOT
#error "ZELVARN_INSERT_SOURCE_ROOT must name the folder that holds insert_text/"
#endif

namespace Zelvarn {

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
  if (suffix.size() > s.size()) return false;
  const std::string_view tail = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i)
    if (ascii_lower(tail[i]) != ascii_lower(suffix[i])) return false;
  return true;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The first four bytes of every TrueType, OpenType or collection file.
bool starts_like_a_font(const uint8_t (&head)[4]) {
  const uint32_t tag = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
  return tag == 0x00010000u || tag == sfnt_tag("OTTO") || tag == sfnt_tag("true") || tag == sfnt_tag("ttcf");
}

// The whole file, or nothing with the reason in `problem`. The header and
// the size are checked before anything else is read, so a large file that
// is no font, or a font file larger than any font, costs one small read.
// Opened without blocking: a FIFO put in its place meanwhile is refused,
// not waited on.
std::optional<std::vector<uint8_t>> read_font_file(const fs::path& path, std::string& problem) {
  const FdCloser file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "it cannot be read";
    return std::nullopt;
  }
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size == 0) {
    problem = "empty file";
    return std::nullopt;
  }
  uint8_t head[4] = {};
  if (size < sizeof head || ::pread(file.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      !starts_like_a_font(head)) {
    problem = "not a TrueType or OpenType font";
    return std::nullopt;
  }
  if (size > ZelExtract::kMaxFontFileBytes) {
    problem = "larger than " + std::to_string(ZelExtract::kMaxFontFileBytes >> 20) + " MiB, more than any font";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(file.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != bytes.size()) {
    problem = "it cannot be read";
    return std::nullopt;
  }
  return bytes;
}

// One line on standard error for a font file the folder's slots go without.
void report_left_out(const fs::path& path, const std::string& problem) {
  const std::string line = "Font file '" + path.string() + "' left out: " + problem + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Every code point below 0x110000 that the Unicode charmap maps to a glyph.
// The charmap walk runs in ascending code order, so it stops at the first
// code past the table: a damaged cmap claiming codes up to 0xFFFFFFFF ends
// the walk there instead of stepping through four billion codes.
std::vector<uint8_t> unicode_coverage(FT_Face face) {
  std::vector<uint8_t> coverage(kCoverageSize, 0);
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  FT_UInt glyph = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
    if (code >= kCoverageSize) break;
    coverage[code] = 1;
  }
  return coverage;
}

// Empty when FreeType can load the outlines of the face's first and last
// glyphs (a face without outlines cannot be embedded for PDF readers).
std::string outline_problem(FT_Face face) {
  if (face->num_glyphs <= 0) return "no glyphs";
  if (!FT_IS_SCALABLE(face)) return "no glyph outlines";
  for (const FT_Long glyph : {FT_Long{0}, face->num_glyphs - 1})
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) !=
        0)
      return "FreeType cannot load its glyph " + std::to_string(glyph);
  return {};
}

}  // namespace

std::optional<FontSlot> load_font_slot(FT_Library library, std::vector<uint8_t> bytes, std::string_view file_name,
                                       std::string* problem) {
  auto refuse = [problem](std::string why) -> std::optional<FontSlot> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  if (!library) return std::nullopt;
  if (bytes.empty()) return refuse("empty file");
  // A collection's first face becomes a font file of its own: embedded
  // whole, the collection would be a program no reader takes.
  if (is_font_collection(bytes)) {
    std::optional<std::vector<uint8_t>> face = collection_face(bytes, 0);
    if (!face) return refuse("the first face of the collection lies outside the file");
    bytes = std::move(*face);
  }
  if (std::string why = sfnt_problem(bytes); !why.empty()) return refuse(std::move(why));
  FontSlot slot;
  slot.font_data = std::move(bytes);
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, slot.font_data.data(), static_cast<FT_Long>(slot.font_data.size()), 0, &face) != 0)
    return refuse("FreeType cannot open it");
  slot.face = face;
  if (std::string why = outline_problem(face); !why.empty()) return refuse(std::move(why));

  slot.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  slot.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  const std::string family = face->family_name ? face->family_name : "";
  const std::string lower_file = lower_ascii(file_name);
  const std::string lower_family = lower_ascii(family);
  if (!slot.bold)
    slot.bold = lower_file.find("bold") != std::string::npos || lower_family.find("bold") != std::string::npos;
  if (!slot.italic)
    slot.italic = lower_file.find("italic") != std::string::npos || lower_file.find("oblique") != std::string::npos ||
                  lower_family.find("italic") != std::string::npos;
  slot.family_key = normalize_font_family(family);
  slot.coverage = unicode_coverage(face);

  // One pixel per font unit; HarfBuzz then reports positions in 1/64 font
  // unit, which layout scales by size / (upem * 64).
  FT_Set_Pixel_Sizes(face, face->units_per_EM, face->units_per_EM);
  slot.hb_font = hb_ft_font_create(face, nullptr);
  hb_ft_font_set_funcs(slot.hb_font);
  if (hb_face_get_glyph_count(hb_font_get_face(slot.hb_font)) == 0) return refuse("HarfBuzz finds no glyphs in it");
  return slot;
}

void scan_font_directory(const std::string& folder, FT_Library library, SlotLists& slots) {
  const fs::path root(folder);
  if (!fs::exists(root) || !fs::is_directory(root)) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    const std::string extension = lower_ascii(entry.path().extension().string());
    if (extension != ".ttf" && extension != ".otf") continue;
    // A link that leads round a loop (or past a folder that may not be
    // searched) cannot be looked at: it is left out like an unreadable
    // file, and the other fonts are still loaded. A link to nothing is no
    // file.
    std::error_code status_error;
    if (!entry.is_regular_file(status_error)) {
      if (status_error && status_error != std::errc::no_such_file_or_directory &&
          status_error != std::errc::not_a_directory) {
        report_left_out(entry.path(), status_error == std::errc::too_many_symbolic_link_levels
                                          ? "a loop of symbolic links"
                                          : "it cannot be read");
      }
      continue;
    }
    std::string problem;
    std::optional<std::vector<uint8_t>> bytes = read_font_file(entry.path(), problem);
    std::optional<FontSlot> slot;
    if (bytes) slot = load_font_slot(library, std::move(*bytes), entry.path().filename().string(), &problem);
    if (!slot) {
      report_left_out(entry.path(), problem);
      continue;
    }
    slots[slot->bold ? 1 : 0][slot->italic ? 1 : 0].push_back(std::move(*slot));
  }
}

std::string normalize_font_family(std::string_view name) {
  std::string_view rest = name;
  if (rest.size() > 7) {
    const size_t plus = rest.find('+');
    if (plus != std::string_view::npos && plus <= 7) rest.remove_prefix(plus + 1);
  }
  static constexpr std::array<std::string_view, 11> kSuffixes = {
      "-BoldOblique", "-BoldItalic", "-Bold", "-Oblique", "-Italic", "-BoldMT",
      "-ItalicMT",    "-RomanMT",    "MT",    "PS",       "-Roman"};
  for (std::string_view suffix : kSuffixes)
    if (ends_with_ignoring_case(rest, suffix)) {
      rest.remove_suffix(suffix.size());
      break;
    }
  std::string key;
  for (char c : rest) {
    const char l = ascii_lower(c);
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) key += l;
  }
  return key;
}

std::vector<std::string> builtin_font_folders() {
  const fs::path source_root(ZELVARN_INSERT_SOURCE_ROOT);
  return {(source_root / "fonts").string(), (source_root / "zelvarn" / "fonts").string(),
          (fs::path("fonts")).string(), (fs::path("zelvarn") / "fonts").string()};
}

}  // namespace Zelvarn
