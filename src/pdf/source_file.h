// The file a document is opened from, read whole into memory.
//
// The engine never maps its input. On this platform another program can
// truncate a mapped file, and the next read of a page that vanished ends
// the process with SIGBUS; bytes read at opening stay valid whatever
// happens to the file afterwards. Only regular files are read, and the file
// is opened without blocking: opening a FIFO for reading would otherwise
// wait for a writer, forever, with the caller's interpreter lock held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/resource_limits.h"  // document size

namespace ZelExtract {

enum class ZelFileReadStatus {
  ok,
  cannot_open,       // no such file, no permission, a bad path
  not_regular_file,  // a folder, FIFO, socket or device
  too_large,         // more than kMaxDocumentBytes: refused before anything is read
  read_failed,       // the system reported an error while reading
};

// Where a document's bytes came from. `device` and `inode` let the
// incremental writer recognise its own source file.
struct ZelSourceFile {
  std::string path;        // the UTF-8 path the caller passed
  std::string error_text;  // "<call>: <system message>\n" of the step that failed, or empty
  bool identified = false; // device and inode are those of the file read
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Reads the regular file at `utf8_path` into `out` (replacing its content):
// the bytes present when it is read, up to the size the file had when it
// was opened (a file that shrinks meanwhile gives what is left). Fills
// `file`; anything but ok leaves `out` empty.
ZelFileReadStatus read_regular_file(const std::string& utf8_path, uint64_t max_size,
                                    ZelSourceFile& file, std::vector<uint8_t>& out);
ZelFileReadStatus read_regular_file(const std::string& utf8_path, uint64_t max_size,
                                    ZelSourceFile& file, std::string& out);

// True when `utf8_path` names a regular file, found out without blocking
// and without reading it. For paths handed to readers that would block on
// a FIFO.
bool names_regular_file(const std::string& utf8_path);

// "<call_name>: <strerror(errno)>\n" for the calling thread's last error.
std::string win32_error_text(const char* call_name);

// The system's message for error number `code` ("No space left on device").
std::string system_error_message(int code);

}  // namespace ZelExtract
