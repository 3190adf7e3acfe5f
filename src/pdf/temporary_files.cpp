#include "pdf/temporary_files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace ZelExtract {

namespace {

// The files being written, under one lock with the flag the exit sets.
struct TemporaryFiles {
  std::mutex lock;
  bool exiting = false;
  std::map<std::string, pid_t> listed;  // path -> the process that made it (a forked child's exit leaves its parent's)
};

void remove_temporary_files_at_exit();

TemporaryFiles& temporary_files() {
  // Never freed: the exit handler and threads still writing use it while
  // the process's static objects are destroyed.
  static TemporaryFiles* const files = [] {
    auto* made = new TemporaryFiles;
    std::atexit(remove_temporary_files_at_exit);
    return made;
  }();
  return *files;
}

void remove_temporary_files_at_exit() {
  TemporaryFiles& files = temporary_files();
  const std::lock_guard<std::mutex> guard(files.lock);
  files.exiting = true;
  const pid_t self = ::getpid();
  for (const auto& [path, maker] : files.listed) {
    if (maker == self) ::unlink(path.c_str());
  }
  files.listed.clear();
}

}  // namespace

int create_temporary_file(const std::string& path, mode_t mode) {
  TemporaryFiles& files = temporary_files();
  const std::lock_guard<std::mutex> guard(files.lock);
  if (files.exiting) {
    errno = ECANCELED;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) files.listed[path] = ::getpid();
  return fd;
}

bool rename_temporary_file(const std::string& path, const std::string& target) {
  TemporaryFiles& files = temporary_files();
  const std::lock_guard<std::mutex> guard(files.lock);
  if (files.listed.erase(path) == 0) {
    errno = ECANCELED;
    return false;
  }
  if (::rename(path.c_str(), target.c_str()) == 0) return true;
  const int code = errno;
  ::unlink(path.c_str());
  errno = code;
  return false;
}

void remove_temporary_file(const std::string& path) {
  TemporaryFiles& files = temporary_files();
  const std::lock_guard<std::mutex> guard(files.lock);
  if (files.listed.erase(path) != 0) ::unlink(path.c_str());
}

}  // namespace ZelExtract
