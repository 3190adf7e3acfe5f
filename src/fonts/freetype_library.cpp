#include "fonts/freetype_library.h"

namespace ZelExtract {

namespace {

// Per-thread holder: the attempt flag keeps a failed initialisation from
// being retried, and the destructor releases the library at thread exit.
struct ThreadFreeTypeLibrary {
  bool attempted = false;
  FT_Library library = nullptr;

  ThreadFreeTypeLibrary() = default;
  ThreadFreeTypeLibrary(const ThreadFreeTypeLibrary&) = delete;
  ThreadFreeTypeLibrary& operator=(const ThreadFreeTypeLibrary&) = delete;
  ~ThreadFreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

thread_local ThreadFreeTypeLibrary thread_library;

}  // namespace

FT_Library thread_ft_library() {
  ThreadFreeTypeLibrary& holder = thread_library;
  if (!holder.attempted) {
    holder.attempted = true;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) holder.library = library;
  }
  return holder.library;
}

}  // namespace ZelExtract
