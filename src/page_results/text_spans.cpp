/*
 * Cuts each line's characters, in order, into spans of neighbours that match in font, size,
 * colour, style, direction, synthetic flag and the line's writing mode. Each span's box grows to
 * cover its characters' quad boxes. Flags and UTF-8 text are then derived from a finished span.
 */
#include "page_results/text_spans.h"

#include <algorithm>
#include <cmath>

#include "page_results/display_space.h"
#include "unicode/utf8.h"

namespace Zelvarn {

namespace {


bool joins_span(const TextSpan& span, const ZelExtract::ZelTextChar& ch, int32_t line_wmode) {
  return (span.font == ch.font || *span.font == *ch.font) && std::fabs(span.size - ch.size) <= 0.01f && span.color == ch.color &&
         span.bold == ch.bold && span.italic == ch.italic && span.serif == ch.serif &&
         span.mono == ch.mono && span.bidi == ch.bidi && span.synthetic == ch.synthetic &&
         span.wmode == line_wmode;
}

}  // namespace

// Only the last span is tested, so a character matching an earlier span but not the last one
// starts a new span. Spans point into `line.chars`, so the line must outlive them.
std::vector<TextSpan> group_line_spans(const ZelExtract::ZelTextLine& line) {
  std::vector<TextSpan> spans;
  for (const ZelExtract::ZelTextChar& ch : line.chars) {
    const Box4 box = char_quad_bbox(ch);
    if (spans.empty() || !joins_span(spans.back(), ch, line.wmode)) {
      TextSpan span;
      span.font = ch.font;
      span.size = ch.size;
      span.ascender = ch.ascender;
      span.descender = ch.descender;
      span.color = ch.color;
      span.bold = ch.bold;
      span.italic = ch.italic;
      span.serif = ch.serif;
      span.mono = ch.mono;
      span.bidi = ch.bidi;
      span.synthetic = ch.synthetic;
      span.wmode = line.wmode;
      span.bbox = box;
      spans.push_back(std::move(span));
    } else {
      TextSpan& span = spans.back();
      // The box is the union: the smallest of indices 0 and 1, the largest of indices 2 and 3.
      span.bbox[0] = std::min(span.bbox[0], box[0]);
      span.bbox[1] = std::min(span.bbox[1], box[1]);
      span.bbox[2] = std::max(span.bbox[2], box[2]);
      span.bbox[3] = std::max(span.bbox[3], box[3]);
    }
    spans.back().chars.push_back(&ch);
  }
  return spans;
}

// The style bits are packed together; bold italic gives 16 | 2 = 18.
int32_t span_flags(const TextSpan& span) {
  return (span.italic ? 2 : 0) | (span.serif ? 4 : 0) | (span.mono ? 8 : 0) | (span.bold ? 16 : 0);
}

std::string span_text(const TextSpan& span) {
  std::string out;
  for (const ZelExtract::ZelTextChar* ch : span.chars) ZelExtract::append_utf8(out, ch->cp);
  return out;
}

std::string codepoint_to_utf8(int32_t cp) {
  std::string out;
  if (ZelExtract::is_encodable_code_point(cp)) ZelExtract::encode_utf8(out, static_cast<uint32_t>(cp));
  return out;
}

}  // namespace Zelvarn
