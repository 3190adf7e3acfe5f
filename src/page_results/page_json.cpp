/*
 * Builds the page result as an nlohmann JSON tree. Blocks, optionally sorted into reading order,
 * hold lines; lines hold spans grouped by group_line_spans; spans optionally hold their
 * characters. Every box and point passes through the page matrix, and width and height come from
 * display_size. serialize_page_json turns the tree into compact text.
 */
#include "page_results/page_json.h"

#include "page_results/display_space.h"
#include "page_results/reading_order.h"
#include "page_results/text_spans.h"

namespace Zelvarn {

namespace {

using nlohmann::json;

json box_json(const Box4& b) {
  return json::array({static_cast<double>(b[0]), static_cast<double>(b[1]), static_cast<double>(b[2]),
                      static_cast<double>(b[3])});
}

json point_json(std::pair<float, float> p) {
  return json::array({static_cast<double>(p.first), static_cast<double>(p.second)});
}

json line_json(const ZelExtract::ZelTextLine& line, const Matrix6& m, bool include_chars) {
  json spans = json::array();
  for (const TextSpan& span : group_line_spans(line)) {
    const int32_t flags = span_flags(span);
    json s;
    s["text"] = span_text(span);
    // transform_rect returns the bounding box of the four mapped corners, so entries 0 and 1 stay
    // the top-left corner after a quarter turn.
    s["bbox"] = box_json(transform_rect(span.bbox, m));
    if (!span.chars.empty()) {
      // A span's origin is its first character's origin; a span without characters falls back to
      // the first corner of its box.
      s["origin"] = point_json(transform_point(span.chars[0]->origin[0], span.chars[0]->origin[1], m));
    } else {
      s["origin"] = point_json(transform_point(span.bbox[0], span.bbox[1], m));
    }
    s["font"] = *span.font;
    s["size"] = static_cast<double>(span.size);
    s["ascender"] = static_cast<double>(span.ascender);
    s["descender"] = static_cast<double>(span.descender);
    s["color"] = static_cast<uint32_t>(span.color);
    s["flags"] = flags;
    if (include_chars) {
      json chars = json::array();
      for (const ZelExtract::ZelTextChar* ch : span.chars) {
        json c;
        c["c"] = codepoint_to_utf8(ch->cp);
        c["u"] = ch->cp;
        c["origin"] = point_json(transform_point(ch->origin[0], ch->origin[1], m));
        c["bbox"] = box_json(transform_rect(char_quad_bbox(*ch), m));
        c["bidi"] = ch->bidi;
        // Each character repeats its span's wmode and flags.
        c["wmode"] = span.wmode;
        c["flags"] = flags;
        chars.push_back(std::move(c));
      }
      s["chars"] = std::move(chars);
    }
    spans.push_back(std::move(s));
  }
  // dir is a direction, not a point. Subtracting the image of the origin removes the translation
  // and keeps only the turn and the flip: on an unturned page (0, 1) becomes (0, -1).
  const auto d = transform_point(line.dir[0], line.dir[1], m);
  const auto zero = transform_point(0.f, 0.f, m);
  json l;
  l["bbox"] = box_json(transform_rect(line.bbox, m));
  l["wmode"] = line.wmode;
  l["dir"] = point_json({d.first - zero.first, d.second - zero.second});
  l["spans"] = std::move(spans);
  return l;
}

}  // namespace

json page_to_json(const ZelExtract::PageText& page, int page_index, bool include_chars, bool sort) {
  const Matrix6 m = page_matrix(page.box);
  const auto [width, height] = display_size(page.box);
  std::vector<const ZelExtract::ZelTextBlock*> blocks;
  for (const auto& b : page.blocks) blocks.push_back(&b);
  if (sort) reading_order_sort(blocks, m);

  json out;
  out["page_num"] = page_index;
  out["width"] = static_cast<double>(width);
  out["height"] = static_cast<double>(height);
  json block_list = json::array();
  for (const ZelExtract::ZelTextBlock* block : blocks) {
    json b;
    // Any block kind other than 0 is written as 1.
    b["type"] = block->kind == 0 ? 0 : 1;
    b["bbox"] = box_json(transform_rect(block->bbox, m));
    json lines = json::array();
    for (const auto& line : block->lines) lines.push_back(line_json(line, m, include_chars));
    b["lines"] = std::move(lines);
    block_list.push_back(std::move(b));
  }
  out["blocks"] = std::move(block_list);
  return out;
}

// Font names come from the file and need not be UTF-8: their invalid bytes
// are written as U+FFFD, as the dictionary results decode them, instead of
// failing the page.
std::string serialize_page_json(const nlohmann::json& tree) {
  // Indent -1 gives compact output, and ensure_ascii false writes UTF-8 as it is rather than as
  // escapes.
  return tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Zelvarn
