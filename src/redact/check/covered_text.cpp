#include "redact/check/covered_text.h"

#include <cstring>
#include <memory>

#include "content/page_text.h"
#include "content/text_page.h"
#include "redact/tokens/tokenizer.h"

namespace ZelExtract {

namespace {

// Unclosed dictionaries blanked before the content is counted as one that
// may hide text anywhere.
constexpr int kMaxBlankedDictionaries = 64;

bool page_text_meets(const PageText& page, const std::vector<RedactRect>& user_rects) {
  for (const ZelTextBlock& block : page.blocks) {
    for (const ZelTextLine& line : block.lines) {
      for (const ZelTextChar& ch : line.chars) {
        if (ch.synthetic) continue;
        const RedactRect box = quad_box(ch.quad);
        for (const RedactRect& r : user_rects) {
          if (rects_meet(box, r)) return true;
        }
      }
    }
  }
  return false;
}

// The first "<<" at or after `from` that never closes; npos when none does.
size_t unclosed_dictionary_start(const std::vector<uint8_t>& content, size_t from) {
  const uint8_t* begin = content.data();
  const uint8_t* end = begin + content.size();
  for (size_t p = from; p + 1 < content.size(); ++p) {
    if (content[p] != '<' || content[p + 1] != '<') continue;
    size_t pos = p;
    if (parse_content_dict(begin, end, pos).empty()) return p;
    p = pos - 1;  // a dictionary that closes is stepped over whole
  }
  return std::string::npos;
}

}  // namespace

bool rects_cover_page_text(ZelPdfDocument& doc, int page_index, const std::vector<RedactRect>& user_rects,
                           const std::vector<uint8_t>* content) {
  if (user_rects.empty()) return false;
  ZelPageInputs inputs = gather_page_inputs(doc, page_index);
  if (content != nullptr) inputs.content = std::make_shared<const std::vector<uint8_t>>(*content);
  if (page_text_meets(build_page_text(inputs), user_rects)) return true;
  if (!inputs.content || inputs.content->empty()) return false;

  // Renderers end a dictionary that never closes early and go on drawing
  // what follows it, which our reading of the page drops. Read the page
  // again with each such "<<" blanked, so that text counts too.
  std::vector<uint8_t> relaxed = *inputs.content;
  const uint8_t* begin = relaxed.data();
  const uint8_t* end = begin + relaxed.size();
  int blanked = 0;
  size_t pos = 0;
  RedactToken token;
  while (pos < relaxed.size()) {
    const size_t token_start = pos;
    const size_t next = next_content_token(begin, end, pos, token);
    if (token.unclosed_dictionary) {
      const size_t at = unclosed_dictionary_start(relaxed, token_start);
      if (at == std::string::npos) break;
      if (++blanked > kMaxBlankedDictionaries) return true;
      std::memset(relaxed.data() + at, ' ', 2);
      pos = token_start;
      continue;
    }
    if (next <= pos) break;
    pos = next;
  }
  if (blanked == 0) return false;
  inputs.content = std::make_shared<const std::vector<uint8_t>>(std::move(relaxed));
  return page_text_meets(build_page_text(inputs), user_rects);
}

}  // namespace ZelExtract
