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
#include "pdf/resource_limits.h"  // form depth and budgets, saved states, pending operands

namespace ZelExtract {

// The optional inputs; an absent one takes the interpreter's default
// (identity CTM, no clip, black, DeviceGray, render mode 0, the default
// text state and font).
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
  // The text state and font a form draws with: those in force at its "Do".
  std::optional<ZelTextState> text;
  std::optional<ZelCurrentFont> font;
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
