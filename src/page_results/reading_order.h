// Reading order of blocks: rows from the top of the displayed page downward,
// and within a row from left to right.
#pragma once

#include <utility>
#include <vector>

#include "page_results/display_space.h"
#include "content/text_page.h"

namespace Zelvarn {

bool text_order_less(const ZelExtract::ZelTextBlock& a, const ZelExtract::ZelTextBlock& b,
                     const Matrix6& page_matrix);
void reading_order_sort(std::vector<const ZelExtract::ZelTextBlock*>& blocks, const Matrix6& page_matrix);
void reading_order_sort_indexed(std::vector<std::pair<const ZelExtract::ZelTextBlock*, int>>& blocks,
                                const Matrix6& page_matrix);

}  // namespace Zelvarn
