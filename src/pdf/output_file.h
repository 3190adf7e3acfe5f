// Replacing the file at an output path with new bytes: written beside it
// under a temporary name and renamed over it, so a reader sees the old file
// or the new one, never a part; the process's exit removes a temporary file
// still being written (pdf/temporary_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/source_file.h"

namespace ZelExtract {

// Writes `size` bytes at `data` as the regular file that `output_path`
// names. A symbolic link keeps its place: the file it leads to is replaced.
// An existing file keeps its permission bits (and, where the system lets
// it, its owner and group; where its group cannot be kept, the group's
// bits are dropped); a new one gets those of a file the caller creates
// (0666 less the umask). Returns false without touching anything
// when the path is refused, and says why in `refusal` ("'<path>' is a FIFO,
// not a regular file"): something other than a regular file is there (a
// FIFO, a folder, a device, a socket), a link leads nowhere or round a
// loop, or it is the file `source` was read from (compared by device and
// inode, so a link or another name of it is the same file; `source` may be
// null). On a system failure (a missing folder, no permission, a full disk)
// it returns false with `refusal` empty, leaving no temporary file behind;
// `error`, when given, then says where and why.
struct OutputFileError {
  // False: the new file could not be made beside the target (nor the path
  // read: an empty one, one holding a NUL byte); true: it was made, and
  // writing, syncing or renaming it failed.
  bool while_writing = false;
  int code = 0;  // the system's error number
};
bool replace_output_file(const std::string& output_path, const uint8_t* data, size_t size,
                         const ZelSourceFile* source, std::string& refusal, OutputFileError* error = nullptr);

}  // namespace ZelExtract
