#include "bindings/py_page_results.h"

#include "bindings/display_space.h"
#include "bindings/reading_order.h"
#include "bindings/text_spans.h"

namespace py = pybind11;

namespace Zelvarn {

namespace {

py::tuple box_tuple(const Box4& b) {
  return py::make_tuple(static_cast<double>(b[0]), static_cast<double>(b[1]), static_cast<double>(b[2]),
                        static_cast<double>(b[3]));
}

py::tuple point_tuple(std::pair<float, float> p) {
  return py::make_tuple(static_cast<double>(p.first), static_cast<double>(p.second));
}

// Font names come from the file and need not be UTF-8: undecodable bytes
// become replacement characters rather than failing the whole page.
py::str lenient_str(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

py::dict line_dict(const ZelExtract::ZelTextLine& line, const Matrix6& m, bool raw) {
  py::list spans;
  for (const TextSpan& span : group_line_spans(line)) {
    const int32_t flags = span_flags(span);
    py::dict s;
    s["text"] = py::str(span_text(span));
    s["bbox"] = box_tuple(transform_rect(span.bbox, m));
    s["origin"] = span.chars.empty() ? point_tuple(transform_point(span.bbox[0], span.bbox[1], m))
                                     : point_tuple(transform_point(span.chars[0]->origin[0],
                                                                   span.chars[0]->origin[1], m));
    s["font"] = lenient_str(span.font);
    s["size"] = static_cast<double>(span.size);
    s["ascender"] = static_cast<double>(span.ascender);
    s["descender"] = static_cast<double>(span.descender);
    s["color"] = span.color;
    s["flags"] = flags;
    if (raw) {
      py::list chars;
      for (const ZelExtract::ZelTextChar* ch : span.chars) {
        py::dict c;
        c["c"] = py::str(codepoint_to_utf8(ch->cp));
        c["u"] = ch->cp;
        c["origin"] = point_tuple(transform_point(ch->origin[0], ch->origin[1], m));
        c["bbox"] = box_tuple(transform_rect(char_quad_bbox(*ch), m));
        c["bidi"] = ch->bidi;
        c["wmode"] = span.wmode;
        c["flags"] = flags;
        chars.append(std::move(c));
      }
      s["chars"] = std::move(chars);
    }
    spans.append(std::move(s));
  }
  const auto d = transform_point(line.dir[0], line.dir[1], m);
  const auto zero = transform_point(0.f, 0.f, m);
  py::dict l;
  l["bbox"] = box_tuple(transform_rect(line.bbox, m));
  l["wmode"] = line.wmode;
  l["dir"] = point_tuple({d.first - zero.first, d.second - zero.second});
  l["spans"] = std::move(spans);
  return l;
}

}  // namespace

py::dict page_to_pydict(const ZelExtract::PageText& page, int page_index, bool raw, bool sort) {
  const Matrix6 m = page_matrix(page.box);
  const auto [width, height] = display_size(page.box);
  std::vector<const ZelExtract::ZelTextBlock*> blocks;
  for (const auto& b : page.blocks) blocks.push_back(&b);
  if (sort) reading_order_sort(blocks, m);

  py::dict out;
  out["page_num"] = page_index;
  out["width"] = static_cast<double>(width);
  out["height"] = static_cast<double>(height);
  py::list block_list;
  for (const ZelExtract::ZelTextBlock* block : blocks) {
    py::dict b;
    b["type"] = block->kind == 0 ? 0 : 1;
    b["bbox"] = box_tuple(transform_rect(block->bbox, m));
    py::list lines;
    for (const auto& line : block->lines) lines.append(line_dict(line, m, raw));
    b["lines"] = std::move(lines);
    block_list.append(std::move(b));
  }
  out["blocks"] = std::move(block_list);
  return out;
}

py::list page_blocks_list(const ZelExtract::PageText& page, bool sort) {
  const Matrix6 m = page_matrix(page.box);
  std::vector<std::pair<const ZelExtract::ZelTextBlock*, int>> blocks;
  for (size_t i = 0; i < page.blocks.size(); ++i) blocks.emplace_back(&page.blocks[i], static_cast<int>(i));
  if (sort) reading_order_sort_indexed(blocks, m);
  py::list out;
  for (const auto& [block, index] : blocks) {
    std::string text;
    for (const auto& line : block->lines) {
      for (const auto& ch : line.chars) append_utf8(text, ch.cp);
      text.push_back('\n');
    }
    py::dict d;
    d["bbox"] = box_tuple(transform_rect(block->bbox, m));
    d["text"] = py::str(text);
    d["block_no"] = index;
    d["type"] = block->kind == 0 ? 0 : 1;
    out.append(std::move(d));
  }
  return out;
}

}  // namespace Zelvarn
