// Python results of a page: the page dictionary and the list of blocks.
// Built with the interpreter lock held.
#pragma once

#include <pybind11/pybind11.h>

#include "content/text_page.h"

namespace Zelvarn {

pybind11::dict page_to_pydict(const ZelExtract::PageText& page, int page_index, bool raw, bool sort);
pybind11::list page_blocks_list(const ZelExtract::PageText& page, bool sort);

}  // namespace Zelvarn
