// The temporary files the output writers make beside their targets, which
// the exit of the process removes.
//
// The exit stops a thread wherever it is, and Python leaves its daemon
// threads running (outside the interpreter lock, in a write) while it ends:
// such a thread would leave its temporary file beside the target. An exit
// handler removes every such file of the process and lets no new one be
// made; a file is renamed over its target only while it is listed, under
// the same lock, so the target gets the whole new file or keeps the old one,
// and no temporary file stays.
#pragma once

#include <string>
#include <sys/types.h>

namespace ZelExtract {

// Creates the file at `path` (it must not exist; not through a link) with
// permission bits `mode`, listed for removal at exit; its descriptor, or -1
// with errno set (ECANCELED once the process is exiting).
int create_temporary_file(const std::string& path, mode_t mode);

// Renames the listed file over `target` and takes it off the list; false
// with errno set when the rename fails (the file is removed then) or the
// exit has removed it.
bool rename_temporary_file(const std::string& path, const std::string& target);

// Removes the listed file, unless the exit has.
void remove_temporary_file(const std::string& path);

}  // namespace ZelExtract
