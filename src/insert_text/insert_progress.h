// The progress callable an insertion call may be given.
#pragma once

#include <functional>

namespace Zelvarn {

// Rectangle insertion calls it with (page index, entries in the request
// map) after each page it drew on; text insertion's page workers with
// (pages done, page count). May be empty.
using InsertProgress = std::function<void(int, int)>;

}  // namespace Zelvarn
