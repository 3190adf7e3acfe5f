// The order in which whole-document extraction hands pages to its workers.
#pragma once

#include <vector>

#include "pdf/document.h"

namespace ZelExtract {

// Page indices, the pages whose content is likely to take longest first, so
// that a long page does not start last and hold up the whole call. The cost
// is estimated from the cross-reference offsets alone, nothing is parsed or
// decoded: the bytes from each content stream the page dictionary names
// directly to the next object in the file. Equal estimates keep page order,
// and so does a document without page objects or cross-reference offsets.
std::vector<int> pages_costliest_first(ZelPdfDocument& doc);

}  // namespace ZelExtract
