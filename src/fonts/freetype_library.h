// The FreeType library of the calling thread. Font programs are read on the
// worker threads of whole-document calls, which come and go per call, so each
// thread creates its own library on first use and releases it when the thread
// ends; no library or face is ever shared between threads.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace ZelExtract {

// The calling thread's library, created on the thread's first call. When
// FT_Init_FreeType fails the thread gets null now and on every later call:
// creation is attempted once per thread. Throws std::bad_alloc when the
// library cannot be recorded for the thread.
FT_Library thread_ft_library();

}  // namespace ZelExtract
