// Python results of a page: the page dictionary and the list of blocks.
// Built with the interpreter lock held.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "content/text_page.h"

namespace Zelvarn {

// Font names come from the file and need not be UTF-8: undecodable bytes
// become replacement characters rather than failing the whole result.
pybind11::str lenient_str(const std::string& s);

pybind11::dict page_to_pydict(const ZelExtract::PageText& page, int page_index, bool raw, bool sort);
pybind11::list page_blocks_list(const ZelExtract::PageText& page, bool sort);

}  // namespace Zelvarn
