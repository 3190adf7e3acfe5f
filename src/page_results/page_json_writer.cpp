// The JSON page result written straight into text. Building the tree of
// page_to_json costs several allocations per character and a second walk to
// serialise it; this writer produces the same bytes in one pass: keys in the
// library's sorted order, numbers through the library's own float formatter,
// and strings either copied (printable ASCII and well-formed UTF-8 need no
// escape) or handed to the library, which escapes them and writes invalid
// UTF-8 as U+FFFD.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "page_results/display_space.h"
#include "page_results/page_json.h"
#include "page_results/reading_order.h"
#include "page_results/text_spans.h"
#include "unicode/utf8.h"

namespace Zelvarn {

namespace {

// Whether the library writes `s` unchanged between quotes: no byte that it
// escapes (controls, quote, backslash) and only well-formed UTF-8.
bool is_plain_json_string(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      if (b < 0x20 || b == '"' || b == '\\') return false;
      ++p;
      continue;
    }
    // Only well-formed sequences: no overlong forms, no surrogates, nothing
    // above U+10FFFF.
    uint32_t cp = 0;
    const size_t length = ZelExtract::read_utf8_sequence(p, end, cp);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

// Text of numbers already written on this page, by the bits of the single
// precision value they come from: coordinates repeat along a line and sizes
// and metrics across a page, and the float formatter is the writer's
// costliest step.
struct NumberTexts {
  struct Slot {
    uint32_t bits = 0;
    uint8_t length = 0;  // 0: empty
    char text[27];
  };
  std::vector<Slot> slots = std::vector<Slot>(2048);
};

struct Writer {
  std::string& out;
  NumberTexts numbers;

  void raw(std::string_view s) { out.append(s); }
  void string(std::string_view s) {
    if (is_plain_json_string(s)) {
      out.push_back('"');
      out.append(s);
      out.push_back('"');
    } else {
      out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }
  template <typename Int>
  void integer(Int v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  // A single-precision value as the library writes its double.
  void number(float v) {
    if (!std::isfinite(v)) {
      out.append("null");
      return;
    }
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    NumberTexts::Slot& slot = numbers.slots[(bits ^ (bits >> 11) ^ (bits >> 21)) & (numbers.slots.size() - 1)];
    if (slot.length == 0 || slot.bits != bits) {
      char buf[64];
      char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
      const auto length = static_cast<size_t>(end - buf);
      if (length >= sizeof slot.text) {
        out.append(buf, length);
        return;
      }
      slot.bits = bits;
      slot.length = static_cast<uint8_t>(length);
      std::memcpy(slot.text, buf, length);
    }
    out.append(slot.text, slot.length);
  }
  void box(const Box4& b) {
    out.push_back('[');
    for (int k = 0; k < 4; ++k) {
      if (k) out.push_back(',');
      number(b[static_cast<size_t>(k)]);
    }
    out.push_back(']');
  }
  void point(std::pair<float, float> p) {
    out.push_back('[');
    number(p.first);
    out.push_back(',');
    number(p.second);
    out.push_back(']');
  }
};

// Keys of every object in the library's sorted order.
void write_line(Writer& w, const ZelExtract::ZelTextLine& line, const Matrix6& m, bool include_chars) {
  const auto d = transform_point(line.dir[0], line.dir[1], m);
  const auto zero = transform_point(0.f, 0.f, m);
  w.raw("{\"bbox\":");
  w.box(transform_rect(line.bbox, m));
  w.raw(",\"dir\":");
  w.point({d.first - zero.first, d.second - zero.second});
  w.raw(",\"spans\":[");
  bool first_span = true;
  for (const TextSpan& span : group_line_spans(line)) {
    if (!first_span) w.raw(",");
    first_span = false;
    const int32_t flags = span_flags(span);
    w.raw("{\"ascender\":");
    w.number(span.ascender);
    w.raw(",\"bbox\":");
    w.box(transform_rect(span.bbox, m));
    if (include_chars) {
      w.raw(",\"chars\":[");
      bool first_char = true;
      for (const ZelExtract::ZelTextChar* ch : span.chars) {
        if (!first_char) w.raw(",");
        first_char = false;
        w.raw("{\"bbox\":");
        w.box(transform_rect(char_quad_bbox(*ch), m));
        w.raw(",\"bidi\":");
        w.integer(ch->bidi);
        w.raw(",\"c\":");
        w.string(codepoint_to_utf8(ch->cp));
        w.raw(",\"flags\":");
        w.integer(flags);
        w.raw(",\"origin\":");
        w.point(transform_point(ch->origin[0], ch->origin[1], m));
        w.raw(",\"u\":");
        w.integer(ch->cp);
        w.raw(",\"wmode\":");
        w.integer(span.wmode);
        w.raw("}");
      }
      w.raw("]");
    }
    w.raw(",\"color\":");
    w.integer(static_cast<uint32_t>(span.color));
    w.raw(",\"descender\":");
    w.number(span.descender);
    w.raw(",\"flags\":");
    w.integer(flags);
    w.raw(",\"font\":");
    w.string(*span.font);
    w.raw(",\"origin\":");
    if (!span.chars.empty()) {
      w.point(transform_point(span.chars[0]->origin[0], span.chars[0]->origin[1], m));
    } else {
      w.point(transform_point(span.bbox[0], span.bbox[1], m));
    }
    w.raw(",\"size\":");
    w.number(span.size);
    w.raw(",\"text\":");
    w.string(span_text(span));
    w.raw("}");
  }
  w.raw("],\"wmode\":");
  w.integer(line.wmode);
  w.raw("}");
}

}  // namespace

std::string page_json_text(const ZelExtract::PageText& page, int page_index, bool include_chars, bool sort) {
  const Matrix6 m = page_matrix(page.box);
  const auto [width, height] = display_size(page.box);
  std::vector<const ZelExtract::ZelTextBlock*> blocks;
  for (const auto& b : page.blocks) blocks.push_back(&b);
  if (sort) reading_order_sort(blocks, m);

  // Room for the usual size of each entry, so the text grows once or not at
  // all.
  size_t chars = 0;
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines) chars += line.chars.size();
  std::string out;
  out.reserve(256 + chars * (include_chars ? 200 : 48));
  Writer w{out, {}};
  w.raw("{\"blocks\":[");
  bool first_block = true;
  for (const ZelExtract::ZelTextBlock* block : blocks) {
    if (!first_block) w.raw(",");
    first_block = false;
    w.raw("{\"bbox\":");
    w.box(transform_rect(block->bbox, m));
    w.raw(",\"lines\":[");
    bool first_line = true;
    for (const auto& line : block->lines) {
      if (!first_line) w.raw(",");
      first_line = false;
      write_line(w, line, m, include_chars);
    }
    w.raw("],\"type\":");
    w.integer(block->kind == 0 ? 0 : 1);
    w.raw("}");
  }
  w.raw("],\"height\":");
  w.number(height);
  w.raw(",\"page_num\":");
  w.integer(page_index);
  w.raw(",\"width\":");
  w.number(width);
  w.raw("}");
  return out;
}

}  // namespace Zelvarn
