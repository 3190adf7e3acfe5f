// The content interpreter: runs once over a page's or a form's content
// stream and keeps exactly the state that decides where text lands, which
// font tables decode it, whether it is clipped away and which colour it has.
// Every visible shown glyph becomes characters of the text page. Paths count
// only as bounding boxes for rectangle clipping; nothing is painted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "content/colorspace.h"
#include "content/form_cache_types.h"
#include "content/interpreter_state.h"
#include "content/text_page.h"

namespace ZelExtract {

// Forms nested deeper than this below the page are not read.
inline constexpr int kMaxInterpreterDepth = 32;
// Form invocations ("Do" of a form) one page may make, its forms' own
// included. A form that draws a child many times at every level would
// otherwise make interpretation exponential; further "Do" are skipped.
inline constexpr int kMaxFormInvocationsPerPage = 20000;
// Bytes of form content one page may interpret, summed over its form
// invocations. A few kilobytes of file can hold a form whose content
// inflates to megabytes and draw it thousands of times through a parent
// form; each invocation is charged its content's size, and a form whose
// content exceeds what is left is skipped like a form past the count above.
inline constexpr size_t kMaxFormContentBytesPerPage = size_t{64} << 20;
// Saved graphics states kept by "q"; deeper "q" are counted, and the "Q"
// that match them restore nothing.
inline constexpr size_t kMaxSavedGraphicsStates = 4096;
// Operands kept before an operator; beyond it the older half is dropped.
inline constexpr size_t kMaxPendingOperands = 1024;

// The optional inputs; an absent one takes the interpreter's default
// (identity CTM, no clip, black, DeviceGray, render mode 0).
struct ZelInterpretOptions {
  std::optional<ZelMatrix> ctm;
  int depth = 0;
  std::optional<ZelRect> initial_clip;
  std::optional<ZelRect> clip_to_intersect;
  std::optional<uint32_t> fill_color;
  std::optional<uint32_t> stroke_color;
  std::optional<ZelColorSpaceDef> fill_space;
  std::optional<ZelColorSpaceDef> stroke_space;
  std::optional<int> render_mode;
};

// Interprets `content` into `page`. The font tables, colour spaces and forms
// are read, never changed; `forms` may be null (no form is drawn).
void interpret_page_text(const uint8_t* content, size_t size, ZelTextPage& page,
                         const ZelFontTables& fonts, const ZelColorSpaceMap& color_spaces,
                         const ZelFormXObjectMapPtr& forms, const ZelInterpretOptions& options);

// Tlm moved by (tx, ty) in its own space; Tm becomes a copy of it.
void translate_text_line(ZelTextState& text, float tx, float ty);

// Widens the path box by a device-space point (the point alone when the box
// is not valid yet).
void union_bbox(ZelPathState& path, float x, float y);

}  // namespace ZelExtract
