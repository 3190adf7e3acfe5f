// Which streams can show text. A form XObject, a tiling pattern's cell or a
// soft mask's group can when its content holds a text-showing operator, or
// when a form it draws, a tiling pattern it paints with or a soft mask it
// sets can. Redaction leaves the others as they are and spends none of its
// work budget on them: rewriting them could remove nothing, and a page that
// draws a text-free form thousands of times is an ordinary page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;

// The names one content stream uses, each once, in the order of first use.
struct RedactContentUses {
  bool shows_text = false;                   // Tj, TJ, ' or " (the scan stops there)
  std::vector<std::string> xobjects;         // drawn with Do
  std::vector<std::string> patterns;         // given to scn or SCN
  std::vector<std::string> graphics_states;  // given to gs
};

// Reads the content once, token by token (inline images skipped whole).
RedactContentUses scan_content_uses(const uint8_t* data, size_t size);

// What is known of the streams of one page, by object number.
struct RedactTextReach {
  struct Stream {
    bool text = false;          // shows text, or cannot be told
    std::vector<int> children;  // the forms, tiling patterns and soft-mask groups it uses
  };
  std::unordered_map<int, bool> answers;
  std::unordered_map<int, Stream> streams;
};

// True when the stream object `number` can show text. Also true when it
// cannot be told: a name that its own resources do not resolve (renderers
// then look in the streams around it), a stream that has no resources of its
// own yet uses names, or more streams than kRedactTextReachStreams. Each
// stream is read once per page.
bool stream_can_show_text(ZelPdfDocument& doc, int number, RedactTextReach& reach);

}  // namespace ZelExtract
