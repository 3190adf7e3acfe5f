// The structured text of one page: blocks of lines of positioned characters.
//
// The content interpreter feeds every shown glyph through `add_text_char`, in
// content order; placement decides from the geometry whether a glyph
// continues the current line, opens a line or opens a block; finishing
// computes the boxes and puts right-to-left lines into reading order.
//
// All coordinates are PDF user space of the page (y grows upward) after the
// current transformation matrix; display space is the result builders' task.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/glyph_position_index.h"
#include "unicode/ucd.h"  // kMaxDecompositionLength
#include "pdf/document.h"

namespace ZelExtract {

// The font name of a character that has none.
const std::string& no_font_name();

// The font names of one page's characters, each held once: a character
// points at its name, so placing it copies no string. Node-based, so a name
// keeps its address while others are added.
using ZelFontNames = std::unordered_set<std::string>;

// One positioned character, a value freely copied. Its font name belongs to
// the page that made it (the `font_names` of the text page and of the
// finished page), so a copy lives no longer than that page's names.
struct ZelTextChar {
  int32_t cp = 0;
  // Placement direction: 0 left-to-right, 1 right-to-left, 3 a right-to-left
  // piece drawn to the right of its predecessor. In lines reordered by
  // finishing, the resolved embedding level.
  int32_t bidi = 0;
  std::array<float, 2> origin{};  // start of the character on its baseline
  // Corners ul, ur, ll, lr, each (x, y).
  std::array<float, 8> quad{};
  float size = 0.f;
  int32_t color = 0;  // 0xRRGGBB
  uint8_t bold = 0, italic = 0, serif = 0, mono = 0;
  const std::string* font = &no_font_name();  // base name, else resource name
  float ascender = 0.8f;       // in units of the font size
  float descender = -0.2f;     // negative below the baseline
  uint8_t synthetic = 0;       // 1 for a space the page inserted itself
  // Whether placement put the piece at the end of the character before it
  // with no width, and why (the values below); a glyph that merely has no
  // advance of its own stands where it is drawn.
  uint8_t attached = 0;
  // The /ActualText that gave the character (numbered from 1 on its page),
  // 0 for none. Its characters may stand at one place, a repeated letter
  // too (see can_be_printed_twice).
  uint32_t actual_text = 0;
};

// ZelTextChar::attached.
inline constexpr uint8_t kStandsWhereDrawn = 0;
inline constexpr uint8_t kMarkOnCharBefore = 1;  // a nonspacing mark drawn as a glyph of its own
// A further code point of the glyph before it (a ligature's further letters,
// a letter's mark drawn in one glyph with it, what an /ActualText gives
// beyond its glyphs): it belongs to that glyph wherever lines reorder.
inline constexpr uint8_t kFurtherCodePoint = 2;

// Whether two characters can be one glyph printed twice, by how each came to
// the page (`attached` and `actual_text` as in ZelTextChar). A duplicate is
// the same glyph drawn again at the same place, so it came the same way as
// the first copy: a glyph's own character pairs only with another glyph's,
// a character set at the end of a glyph (a further letter of a ligature, a
// mark, what an /ActualText gives beyond its glyphs) only with another such;
// a character an /ActualText gave only with one of another /ActualText
// drawn over it. So the letter after a ligature never stands for a copy of
// the ligature's last letter, which sits where that letter's glyph starts.
inline bool can_be_printed_twice(uint8_t attached_a, uint32_t actual_text_a, uint8_t attached_b,
                                 uint32_t actual_text_b) {
  if (attached_a != attached_b) return false;
  if ((actual_text_a != 0) != (actual_text_b != 0)) return false;
  return actual_text_a == 0 || actual_text_a != actual_text_b;
}

struct ZelTextLine {
  std::array<float, 4> bbox{};  // x0 y0 x1 y1
  std::array<float, 2> dir{};   // unit writing direction of the first character
  int32_t wmode = 0;            // 0 horizontal, 1 vertical
  bool joined = false;          // ends in a word broken by a hyphen, continued on the next line
  // The first character's glyph is mirrored (its matrix turns the page
  // over): its letters advance against its upright glyphs' reading
  // direction, as an OCR layer sets right-to-left words in logical order.
  bool mirrored = false;
  std::vector<ZelTextChar> chars;
};

struct ZelTextBlock {
  int32_t kind = 0;  // every block is a text block
  std::array<float, 4> bbox{};
  std::vector<ZelTextLine> lines;
};

// The page while it is built. The line that received the previous character
// is remembered by block and line index (never by address: the vectors grow).
struct ZelTextPage {
  bool no_space_insertion = false;
  bool keep_ligatures = false;
  bool keep_whitespace = false;
  bool detect_duplicates = true;
  bool mark_hyphen_joins = true;

  std::array<float, 4> rect{};
  std::vector<ZelTextBlock> blocks;

  int prev_line_block = -1;  // -1: no previous line
  int prev_line_index = -1;
  int32_t last_cp = 32;
  int32_t last_dir = 0;
  std::array<float, 2> last_end{};
  std::array<float, 2> last_start{};
  std::array<float, 2> line_start{};
  bool line_has_bullet = false;
  bool last_dropped = true;
  uint32_t last_actual_text = 0;  // of the previous character placed
  uint8_t last_attached = 0;      // of the previous character placed
  // The /ActualText texts given out so far, forms included: the next one
  // is numbered one more.
  uint32_t actual_text_count = 0;
  // The run of characters of one direction that the previous character
  // belongs to on the current line: its two ends along the line (the lower
  // one first) and its direction (0 or 1). A right-to-left run drawn leftward
  // ends far from the glyph drawn last, so a change of direction measures
  // the gap from the run's nearer end.
  std::array<float, 2> run_low{};
  std::array<float, 2> run_high{};
  int32_t run_dir = 0;

  // False while no two characters of the page that the page-wide removal of
  // duplicates compares (same code point, not a space) stand close enough
  // for it to remove one: then it has nothing to do. Kept by the duplicate
  // test, which looks at those characters anyway; set whenever it cannot
  // tell.
  bool may_hold_duplicates = false;
  float largest_size = 0.f;  // of every character placed so far

  // Characters by code point and place, kept up to date by the duplicate
  // test itself; it only speeds the test up and never changes its answer.
  ZelGlyphPositionIndex glyph_index;

  // The names the characters point at; a fresh set for every page begun.
  std::shared_ptr<ZelFontNames> font_names = std::make_shared<ZelFontNames>();
};

// The page's own copy of a font name, added when it is new.
inline const std::string* intern_font_name(ZelTextPage& page, const std::string& name) {
  return &*page.font_names->insert(name).first;
}

// A finished page as the result builders take it.
struct PageText {
  std::array<float, 4> rect{};
  std::vector<ZelTextBlock> blocks;
  std::shared_ptr<const ZelFontNames> font_names;  // what the characters' names point at
  // False only when the page is known to hold no pair of characters that
  // remove_duplicate_chars would take one of (see ZelTextPage).
  bool may_hold_duplicates = true;
  ZelPageBox box;  // filled by the page extraction
};

// Text rendering matrix a b c d e f.
using ZelTextMatrix = std::array<float, 6>;

// Character tests shared by placement and finishing.
bool is_hyphen_char(int32_t cp);
bool is_letter_like_char(int32_t cp);
bool is_bullet_char(int32_t cp);
// Whether the line ends in a hyphen that follows a letter, digit or
// connector ("_") of the line (combining marks passed over): a word broken
// at the line's end.
bool ends_in_word_hyphen(const ZelTextLine& line);
// When the previous character was a hyphen, marks the line that received it
// joined with the next one if it ends in a word broken there (and
// `mark_hyphen_joins` is set).
void mark_hyphen_join(ZelTextPage& page);

// A page with default options; its rect is set by begin_text_page.
ZelTextPage init_text_page();
// Sets rect to (0, 0, width, height), clears the blocks and resets the
// placement state; the options keep their values.
void begin_text_page(ZelTextPage& page, float width, float height);

// How a shown glyph looks, taken from the graphics state as it is shown.
// The font name is borrowed: it outlives the page being built.
struct ZelGlyphStyle {
  const std::string* font_name = nullptr;  // base name, else resource name; never null
  float font_size = 0.f;                   // used only for a degenerate matrix
  int32_t color = 0;                       // 0xRRGGBB
  uint8_t bold = 0, italic = 0, serif = 0, mono = 0;
  int32_t wmode = 0;                       // 0 horizontal, 1 vertical
  // 1 for right-to-left text (negative counts as 0, only the lowest bit is
  // used).
  int32_t direction = 0;
  float ascent = 0.8f;    // in units of the font size
  float descent = -0.2f;  // negative below the baseline
  uint32_t actual_text = 0;  // the /ActualText that gives the character, 0 for none
  // The spacing the text state put between the glyph shown before and this
  // one (the character spacing Tc, and the word spacing Tw after a space
  // glyph), along the writing vector in units of the glyph's advance (1 =
  // the font size): the glyph would stand that much nearer without it. Word
  // gaps are measured from there, so letter-spaced text stays in words and
  // a justified line on its line. Always a finite number.
  float spacing_before = 0.f;
};

// The code points intake places for one code point of a shown glyph, into
// `out`, and their count: none for a line break, the spelling of a Latin
// ligature or presentation form (unless `keep_ligatures`), U+0020 for a
// space-like character (unless `keep_whitespace`), else the code point.
int intake_code_points(int32_t cp, bool keep_ligatures, bool keep_whitespace,
                       std::array<int32_t, kMaxDecompositionLength>& out);

// Intake of one code point of a shown glyph. `width` is the glyph's advance
// in text space (1 = as wide as the font size), 0 for further code points of
// a glyph; `first` is false for each further code point of the same glyph.
void add_text_char(ZelTextPage& page, int32_t cp, float width, const ZelTextMatrix& trm,
                   const ZelGlyphStyle& style, bool first);

// Placement of one piece produced by the intake; `follow_up` marks a further
// code point of a glyph that was already started.
void append_text_char(ZelTextPage& page, int32_t cp, float width, const ZelTextMatrix& trm,
                      const ZelGlyphStyle& style, bool follow_up);

// Whether a character with this code point and font already stands within
// 0.1 size of `start`; the first such character takes the new colour and
// becomes bold (a space only when a neighbour in its line is bold). Only the
// first character of a glyph is tested, and only characters that
// can_be_printed_twice with it (`actual_text`: the /ActualText that gives
// it, 0 for none) count.
bool is_duplicate_glyph(ZelTextPage& page, int32_t cp, std::array<float, 2> start, float size,
                        const std::string* font_name, int32_t color, uint32_t actual_text = 0);

// Marks a trailing hyphen join, computes line and block boxes, puts lines
// with right-to-left text into reading order and drops empty blocks.
PageText finish_text_page(ZelTextPage& page);

// What `set_bidi_levels` needs to find a fragment's characters: the code
// point sequence handed to the bidirectional algorithm and the line whose
// characters it spells, in the same order.
struct ZelBidiLevelContext {
  const int32_t* text = nullptr;
  ZelTextLine* line = nullptr;
};

// Fragment callback for the bidirectional algorithm while a right-to-left
// line is reordered: writes the fragment's level into the `bidi` field of
// each character it covers. `context` is a ZelBidiLevelContext.
void set_bidi_levels(const int32_t* fragment, size_t length, int level, int script, void* context);

// Appends the plain text of finished blocks, in the order given: each line's
// characters (append_utf8), except the last character of a joined
// line when `drops_joined_last` holds for it; "\n" after every line but the
// last of its block unless the line is joined, and "\n" between blocks.
void append_blocks_plain_text(std::string& out, const std::vector<const ZelTextBlock*>& blocks,
                              bool (*drops_joined_last)(int32_t));

// The box (x0 y0 x1 y1) of a quad's four corners (x y pairs). Inline: every
// character's box is taken this way once or more per extraction.
inline std::array<float, 4> quad_box(const std::array<float, 8>& q) {
  std::array<float, 4> box{q[0], q[1], q[0], q[1]};
  for (int i = 2; i < 8; i += 2) {
    box[0] = std::min(box[0], q[i]);
    box[1] = std::min(box[1], q[i + 1]);
    box[2] = std::max(box[2], q[i]);
    box[3] = std::max(box[3], q[i + 1]);
  }
  return box;
}

// UTF-8 plain text of a finished page, blocks in page order, a joined line's
// final hyphen (is_hyphen_char) left out; without a trailing newline.
std::string text_page_to_plain(const PageText& page);

}  // namespace ZelExtract
