/*
 * Measures a font's glyph ink once per document and shares it: the memo is checked under its
 * mutex, the font is measured outside the lock (Type 3 by its procedures, others by outlines), and
 * the first result stored is the one every caller gets.
 */
#include "content/font_ink.h"

#include <mutex>

#include "content/type3_ink.h"
#include "fonts/font_dict.h"
#include "pdf/dict_text.h"

namespace ZelExtract {

std::shared_ptr<ZelFontInk> font_ink(ZelPdfDocument& doc, int font_number) {
  // Numbers below 1 name no object; nothing is remembered for them.
  if (font_number < 1) return nullptr;
  ZelGlyphInkMemo& memo = doc.glyph_ink;
  {
    std::lock_guard<std::mutex> lock(memo.mutex);
    const auto kept = memo.by_font.find(font_number);
    if (kept != memo.by_font.end()) return kept->second;
  }
  // The lock is not held here, so two threads may measure the same font.
  const ZelIndirectObject font = doc.get_object(font_number);
  std::shared_ptr<ZelFontInk> ink = is_type3_subtype(get_name_value(font.dict_text, "/Subtype"))
                                        ? type3_font_ink(doc, font)
                                        : outline_font_ink(doc, font_number, font);
  std::lock_guard<std::mutex> lock(memo.mutex);
  // A thread that measured the font meanwhile wins: one record per font.
  return memo.by_font.emplace(font_number, std::move(ink)).first->second;
}

}  // namespace ZelExtract
