// The content stream text insertion adds to one page: every request of the
// page laid out again with the call's embedded fonts, fitted to its box
// (text_fitting.h) and written as a BT/ET block. A line of glyphs that each
// stand for one character, which the ToUnicode map reads back, on a page
// shown as stored, places each glyph by its own text matrix; every other
// line is shown by one text matrix per run and TJ, upright for the reader
// however the page is turned, and the runs whose clusters the map cannot
// read back are wrapped in marked content with /ActualText
// (cluster_read_back.h).
//
// Entry points for the page workers:
//   text_page_content(requests, primary slots, context, to_user)   the page
//   request_content_text(request, primary slot, context, to_user)  one request
//
// Request text reaches the content only as glyph ids and /ActualText values
// in hexadecimal strings; font names only as the resource names embedding
// sanitised.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "insert_text/font_choice.h"
#include "insert_text/font_slot.h"
#include "insert_text/insert_matrix.h"
#include "insert_text/insert_requests.h"

namespace Zelvarn {

// What the content of a call's pages is written with.
struct TextContentContext {
  const FontResolveContext& fonts;
  // Held around every layout pass: the slots' fonts and glyph maps are
  // shared by all workers.
  std::mutex& shaping_mutex;
  // A single line that is too long is fitted by horizontal scaling instead
  // of by a smaller font size.
  bool fit_spacing = false;
};

// Opens every page's inserted content: a clean text state.
inline constexpr const char* kTextContentHead = "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\n";

// A request whose text cannot be drawn: its index on the page, and the size
// it would be set at (below kSmallestDrawableSize, `scale` 1) or the
// narrowing fit spacing would give it (below kNarrowestScale).
struct UndrawableText {
  size_t item = 0;
  float size = 0;
  float scale = 1.0f;
};

// "BT ... ET" for one request, `primary` being its primary slot (null: the
// request draws nothing). Empty when the request has no width or height, a
// size of 0 or below, no primary slot, no line of text, a number that is not
// finite (a coordinate, the size, or a position after mapping), or a glyph
// from a font that was not embedded in this call; empty too when the text
// would be set below kSmallestDrawableSize, or narrowed below
// kNarrowestScale, which `undrawable` (when given) then receives. The
// colour is clamped to 0..255; bold and italic are synthesised for the
// glyphs of each font that lacks the style (text_fitting.h fits the slant).
// Sizes and places carry the decimals their size needs (three from 0.5 pt
// up); text below 4 pt is shown line by line with TJ. Numbers use '.'
// whatever the process locale.
std::string request_content_text(const TextInsertRequest& request, FontSlot* primary,
                                  const TextContentContext& context, const InsertMatrix& to_user,
                                  std::optional<UndrawableText>* undrawable = nullptr);

// The head, every request's text in order, and "Q\n". `primaries` holds one
// slot per request (missing entries count as null). `drawn`, when given,
// receives the indices of the requests that drew something; `undrawable`
// the first request that would be set too small, or narrowed too far, to be
// drawn.
std::string text_page_content(const std::vector<TextInsertRequest>& requests,
                              const std::vector<FontSlot*>& primaries, const TextContentContext& context,
                              const InsertMatrix& to_user, std::vector<size_t>* drawn = nullptr,
                              std::optional<UndrawableText>* undrawable = nullptr);

}  // namespace Zelvarn
