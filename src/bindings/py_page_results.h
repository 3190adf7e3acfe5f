// Python results of a page: the page dictionary and the list of blocks.
// Built with the interpreter lock held.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "content/text_page.h"
#include "page_results/page_text_results.h"

namespace Zelvarn {

// Font names come from the file and need not be UTF-8: undecodable bytes
// become replacement characters rather than failing the whole result.
pybind11::str lenient_str(const std::string& s);

pybind11::dict page_to_pydict(const ZelExtract::PageText& page, int page_index, bool raw, bool sort);
pybind11::list page_blocks_list(const ZelExtract::PageText& page, bool sort);

// A whole-document result as one Python string, made from its pieces without
// joining them first: the string is sized from the pieces' measures and
// filled piece by piece (with the interpreter lock released), each piece
// dropped once copied. Text that is not well-formed UTF-8 is decoded
// strictly, so it raises as a returned std::string would.
pybind11::str document_text_to_python(ZelDocumentText& text);

}  // namespace Zelvarn
