#include "fonts/freetype_library.h"

#include <pthread.h>

#include <new>

namespace ZelExtract {

namespace {

// Each thread's library is kept under a POSIX thread key, whose destructor
// releases it when the thread ends. A C++ thread_local object with a
// destructor would have the C runtime allocate on the thread's first use and
// register the destructor at run time, and it ends the process when either
// finds no memory; the key reports that as an error code instead.

// Stored for a thread whose FT_Init_FreeType failed, so it is not retried.
char failed_marker;

void release_thread_library(void* value) {
  if (value != &failed_marker) FT_Done_FreeType(static_cast<FT_Library>(value));
}

struct LibraryKey {
  pthread_key_t key{};
  bool created = false;
  LibraryKey() { created = pthread_key_create(&key, release_thread_library) == 0; }
};

}  // namespace

FT_Library thread_ft_library() {
  static const LibraryKey library_key;
  if (!library_key.created) throw std::bad_alloc();
  void* value = pthread_getspecific(library_key.key);
  if (value == &failed_marker) return nullptr;
  if (value != nullptr) return static_cast<FT_Library>(value);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) library = nullptr;
  void* stored = library != nullptr ? static_cast<void*>(library) : static_cast<void*>(&failed_marker);
  if (pthread_setspecific(library_key.key, stored) != 0) {
    if (library != nullptr) FT_Done_FreeType(library);
    throw std::bad_alloc();
  }
  return library;
}

}  // namespace ZelExtract
