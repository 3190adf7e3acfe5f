/*
 * Builds the Python objects returned for a page's text and for a whole document's text.
 * page_to_pydict turns blocks, lines, spans and, optionally, characters into nested dictionaries.
 * Every box and point in them is mapped through the page's display matrix, and blocks can be put
 * in reading order. page_blocks_list gives one dictionary per block with its joined text.
 * document_text_to_python sizes one Python string from measured pieces and fills it without the
 * interpreter lock. A failed C-interface call is turned into the pending Python error.
 */
#include "bindings/py_page_results.h"

#include <cxxabi.h>

#include <algorithm>

#include "bindings/interpreter_lock.h"
#include "page_results/display_space.h"
#include "page_results/reading_order.h"
#include "page_results/text_spans.h"
#include "unicode/utf8.h"

namespace py = pybind11;

namespace Zelvarn {

// Decodes with the replace error handler, so malformed bytes never raise; only an allocation
// failure gives a null result.
py::str lenient_str(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

namespace {

// A new reference from the C interface, or the pending Python error.
py::object steal(PyObject* o) {
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

PyObject* new_float(float v) { return PyFloat_FromDouble(static_cast<double>(v)); }

// The tuple is owned before it is filled, so if a float cannot be made the half-filled tuple is
// released by the throw; PyTuple_SET_ITEM steals each float's reference.
py::tuple box_tuple(const Box4& b) {
  PyObject* t = PyTuple_New(4);
  if (t == nullptr) throw py::error_already_set();
  auto tuple = py::reinterpret_steal<py::tuple>(t);
  for (Py_ssize_t k = 0; k < 4; ++k) {
    PyObject* v = new_float(b[static_cast<size_t>(k)]);
    if (v == nullptr) throw py::error_already_set();
    PyTuple_SET_ITEM(t, k, v);
  }
  return tuple;
}

py::tuple point_tuple(std::pair<float, float> p) {
  PyObject* t = PyTuple_New(2);
  if (t == nullptr) throw py::error_already_set();
  auto tuple = py::reinterpret_steal<py::tuple>(t);
  PyObject* x = new_float(p.first);
  if (x == nullptr) throw py::error_already_set();
  PyTuple_SET_ITEM(t, 0, x);
  PyObject* y = new_float(p.second);
  if (y == nullptr) throw py::error_already_set();
  PyTuple_SET_ITEM(t, 1, y);
  return tuple;
}

// The one-character text of a character: empty where UTF-8 has no encoding
// (as codepoint_to_utf8).
py::object char_text(int32_t cp) {
  // Code points that is_encodable_code_point accepts become a one-character string; any other
  // value becomes the empty string rather than an error.
  if (ZelExtract::is_encodable_code_point(cp)) return steal(PyUnicode_FromOrdinal(cp));
  return steal(PyUnicode_FromStringAndSize("", 0));
}

// The keys of a character dictionary, made once per page.
struct CharKeys {
  py::str c{"c"}, u{"u"}, origin{"origin"}, bbox{"bbox"}, bidi{"bidi"}, wmode{"wmode"}, flags{"flags"};
};

void set_item(PyObject* dict, const py::str& key, const py::object& value) {
  if (PyDict_SetItem(dict, key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

py::object char_dict(const ZelExtract::ZelTextChar& ch, const TextSpan& span, int32_t flags, const Matrix6& m,
                     const CharKeys& keys) {
  // Sized for its seven entries up front, so it never grows while filled.
  py::object d = steal(_PyDict_NewPresized(7));
  // Origin and box go through the same matrix m as the span and line do, so character and span
  // coordinates agree; wmode is taken from the span, not the character.
  set_item(d.ptr(), keys.c, char_text(ch.cp));
  set_item(d.ptr(), keys.u, steal(PyLong_FromLong(ch.cp)));
  set_item(d.ptr(), keys.origin, point_tuple(transform_point(ch.origin[0], ch.origin[1], m)));
  set_item(d.ptr(), keys.bbox, box_tuple(transform_rect(char_quad_bbox(ch), m)));
  set_item(d.ptr(), keys.bidi, steal(PyLong_FromLong(ch.bidi)));
  set_item(d.ptr(), keys.wmode, steal(PyLong_FromLong(span.wmode)));
  set_item(d.ptr(), keys.flags, steal(PyLong_FromLong(flags)));
  return d;
}

py::dict line_dict(const ZelExtract::ZelTextLine& line, const Matrix6& m, bool raw, const CharKeys& keys) {
  py::list spans;
  for (const TextSpan& span : group_line_spans(line)) {
    const int32_t flags = span_flags(span);
    py::dict s;
    s["text"] = py::str(span_text(span));
    s["bbox"] = box_tuple(transform_rect(span.bbox, m));
    // A span with no characters takes its box's first corner (bbox[0], bbox[1]) as origin;
    // otherwise the origin is its first character's origin.
    s["origin"] = span.chars.empty() ? point_tuple(transform_point(span.bbox[0], span.bbox[1], m))
                                     : point_tuple(transform_point(span.chars[0]->origin[0],
                                                                   span.chars[0]->origin[1], m));
    s["font"] = lenient_str(*span.font);
    s["size"] = static_cast<double>(span.size);
    s["ascender"] = static_cast<double>(span.ascender);
    s["descender"] = static_cast<double>(span.descender);
    s["color"] = span.color;
    s["flags"] = flags;
    if (raw) {
      // The list is created at its final length and each slot is set directly; release hands each
      // dictionary's reference to the list, which steals it.
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(span.chars.size()));
      if (list == nullptr) throw py::error_already_set();
      auto chars = py::reinterpret_steal<py::list>(list);
      for (size_t k = 0; k < span.chars.size(); ++k)
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), char_dict(*span.chars[k], span, flags, m, keys).release().ptr());
      s["chars"] = std::move(chars);
    }
    spans.append(std::move(s));
  }
  // dir is a vector, so the matrix's translation is removed by subtracting the image of (0, 0): if
  // m maps (1, 0) to (11, 20) and (0, 0) to (10, 20), the stored dir is (1, 0).
  const auto d = transform_point(line.dir[0], line.dir[1], m);
  const auto zero = transform_point(0.f, 0.f, m);
  py::dict l;
  l["bbox"] = box_tuple(transform_rect(line.bbox, m));
  l["wmode"] = line.wmode;
  l["dir"] = point_tuple({d.first - zero.first, d.second - zero.second});
  l["spans"] = std::move(spans);
  return l;
}

// The collector stays off while a result is built: the result holds no
// cycle, and a page of characters creates enough containers to set off
// repeated collections of everything the caller already holds.
struct CollectorPause {
  // PyGC_Disable returns whether collection was on before, so the destructor re-enables it only if
  // this pause turned it off, and a nested pause leaves it as it found it.
  int was_enabled = PyGC_Disable();
  CollectorPause() = default;
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;
  ~CollectorPause() {
    if (was_enabled) PyGC_Enable();
  }
};

}  // namespace

py::dict page_to_pydict(const ZelExtract::PageText& page, int page_index, bool raw, bool sort) {
  // The pause is the first local, so it is destroyed last and the collector stays off until every
  // other local has been released.
  const CollectorPause pause;
  const CharKeys keys;
  const Matrix6 m = page_matrix(page.box);
  const auto [width, height] = display_size(page.box);
  std::vector<const ZelExtract::ZelTextBlock*> blocks;
  // Blocks are sorted through pointers, so the page itself keeps its order.
  for (const auto& b : page.blocks) blocks.push_back(&b);
  if (sort) reading_order_sort(blocks, m);

  py::dict out;
  out["page_num"] = page_index;
  out["width"] = static_cast<double>(width);
  out["height"] = static_cast<double>(height);
  py::list block_list;
  for (const ZelExtract::ZelTextBlock* block : blocks) {
    py::dict b;
    // Any non-zero kind is reported as type 1.
    b["type"] = block->kind == 0 ? 0 : 1;
    b["bbox"] = box_tuple(transform_rect(block->bbox, m));
    py::list lines;
    for (const auto& line : block->lines) lines.append(line_dict(line, m, raw, keys));
    b["lines"] = std::move(lines);
    block_list.append(std::move(b));
  }
  out["blocks"] = std::move(block_list);
  return out;
}

py::list page_blocks_list(const ZelExtract::PageText& page, bool sort) {
  const Matrix6 m = page_matrix(page.box);
  std::vector<std::pair<const ZelExtract::ZelTextBlock*, int>> blocks;
  // Each block carries its index in page.blocks, so block_no stays the original position after
  // sorting.
  for (size_t i = 0; i < page.blocks.size(); ++i) blocks.emplace_back(&page.blocks[i], static_cast<int>(i));
  if (sort) reading_order_sort_indexed(blocks, m);
  py::list out;
  for (const auto& [block, index] : blocks) {
    std::string text;
    for (const auto& line : block->lines) {
      // Every line, including the last, ends with a newline after its characters are appended as
      // UTF-8.
      for (const auto& ch : line.chars) ZelExtract::append_utf8(text, ch.cp);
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

namespace {

// Decodes each part straight into the string's buffer and advances by its code-point count; each
// byte of prefix, separator and suffix is counted as one code point, matching how
// document_text_to_python sizes the string.
template <typename Unit>
void fill_document_text(ZelDocumentText& text, Unit* out) {
  auto put = [&out](const std::string& s, size_t code_points) {
    ZelExtract::decode_utf8_into(s, out);
    out += code_points;
  };
  put(text.prefix, text.prefix.size());
  for (size_t i = 0; i < text.pieces.size(); ++i) {
    if (i > 0) put(text.separator, text.separator.size());
    put(text.pieces[i].text, text.pieces[i].code_points);
    // Swapping with an empty string frees the piece's memory at once (clear would keep its
    // capacity), so the UTF-8 pieces and the Python string are never both held in full.
    std::string().swap(text.pieces[i].text);
  }
  put(text.suffix, text.suffix.size());
}

}  // namespace

// Length is the total code-point count: prefix "[", two pieces of 3 and 4 code points, separator
// ", " and suffix "]" give 2 + 3 + 4 + 2 × 1 = 11.
py::str document_text_to_python(ZelDocumentText& text) {
  size_t count = text.prefix.size() + text.suffix.size();
  uint32_t largest = 0;
  bool valid = true;
  for (const std::string* ascii : {&text.prefix, &text.separator, &text.suffix})
    for (const char c : *ascii) largest = std::max<uint32_t>(largest, static_cast<unsigned char>(c));
  for (const ZelTextPiece& piece : text.pieces) {
    valid = valid && piece.valid;
    count += piece.code_points;
    largest = std::max(largest, piece.largest);
  }
  if (!text.pieces.empty()) count += text.separator.size() * (text.pieces.size() - 1);
  // One invalid piece sends the whole text down the joined, strict path; the sized path below is
  // taken only when every piece is valid.
  if (!valid) {
    const std::string joined = join_document_text(text);
    PyObject* decoded = PyUnicode_DecodeUTF8(joined.data(), static_cast<Py_ssize_t>(joined.size()), nullptr);
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
  }
  // PyUnicode_New picks one, two or four bytes per character from largest, so the fill must switch
  // on the kind it chose.
  PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(count), static_cast<Py_UCS4>(largest));
  if (made == nullptr) throw py::error_already_set();
  // An empty string needs no fill and does not release the lock.
  if (count == 0) return py::reinterpret_steal<py::str>(made);
  const int kind = PyUnicode_KIND(made);
  void* data = PyUnicode_DATA(made);
  // No other thread can reach the new string yet. It stays a plain pointer
  // until the lock is back: a thread the interpreter ends as it asks for
  // the lock back leaves it to the process, where a reference given back
  // without the lock could free it under the exiting interpreter.
  try {
    without_interpreter_lock([&] {
      if (kind == PyUnicode_1BYTE_KIND) fill_document_text(text, static_cast<Py_UCS1*>(data));
      else if (kind == PyUnicode_2BYTE_KIND) fill_document_text(text, static_cast<Py_UCS2*>(data));
      else fill_document_text(text, static_cast<Py_UCS4*>(data));
    });
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // After an ordinary failure the lock is back, so the unfinished string is released here before
    // the exception goes on.
    Py_DECREF(made);
    throw;
  }
  return py::reinterpret_steal<py::str>(made);
}

}  // namespace Zelvarn
