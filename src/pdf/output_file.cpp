#include "pdf/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pdf/temporary_files.h"

namespace ZelExtract {

namespace {

// What a node that is no regular file is, as the refusal names it.
const char* kind_of_node(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a file of an unknown kind";
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The path a write must rename over: the path itself, or for a symbolic
// link the file it finally leads to. `st` gets what is there; `exists` is
// false when nothing is. False on a refusal (set) or a system failure.
bool resolve_output(const std::string& output_path, std::string& target, struct stat& st, bool& exists,
                    std::string& refusal) {
  target = output_path;
  exists = false;
  if (::lstat(output_path.c_str(), &st) != 0) return errno == ENOENT;  // nothing there yet: a new file
  exists = true;
  if (!S_ISLNK(st.st_mode)) return true;
  if (::stat(output_path.c_str(), &st) != 0) {
    if (errno == ELOOP) {
      refusal = quoted(output_path) + " is a loop of symbolic links";
    } else if (errno == ENOENT || errno == ENOTDIR) {
      // Creating the file a dangling link names could put it anywhere the
      // link says; the caller asked to replace a file, and there is none.
      refusal = quoted(output_path) + " is a symbolic link to a file that does not exist";
    }
    return false;
  }
  char* resolved = ::realpath(output_path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  target = resolved;
  std::free(resolved);
  return true;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool replace_output_file(const std::string& output_path, const uint8_t* data, size_t size,
                         const ZelSourceFile* source, std::string& refusal, OutputFileError* error) {
  refusal.clear();
  // The failing call's error number, kept before cleaning up can change it.
  auto failed = [error](bool while_writing, int code) {
    if (error) *error = {while_writing, code};
    return false;
  };
  if (output_path.empty()) return failed(false, ENOENT);
  if (output_path.find('\0') != std::string::npos) return failed(false, EINVAL);

  std::string target;
  struct stat existing {};
  bool exists = false;
  if (!resolve_output(output_path, target, existing, exists, refusal)) return failed(false, errno);
  if (exists && !S_ISREG(existing.st_mode)) {
    refusal = quoted(output_path) + " is " + kind_of_node(existing.st_mode) + ", not a regular file";
    return false;
  }
  // The document's own file stays as it was read, whatever name reaches it.
  if (exists && source != nullptr && source->identified &&
      static_cast<uint64_t>(existing.st_dev) == source->device &&
      static_cast<uint64_t>(existing.st_ino) == source->inode) {
    refusal = quoted(output_path) + " is the file the document was read from";
    return false;
  }

  // Beside the target, so the rename stays within one file system. A file
  // that replaces another is created private and given the old bits at
  // the end, so its content is never readable by more than the old file's.
  static std::atomic<unsigned> counter{0};
  const std::string temp_path =
      target + ".zeltmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  const int fd = create_temporary_file(temp_path, exists ? 0600 : 0666);
  if (fd < 0) return failed(false, errno);
  bool ok = write_all(fd, data, size) || failed(true, errno);
  if (ok && exists) {
    // Owner first: a change of owner may clear permission bits.
    mode_t mode = existing.st_mode & 0777;
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
      // The old group's bits must not open the file to another group.
      struct stat made {};
      if (::fstat(fd, &made) != 0 || made.st_gid != existing.st_gid) mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    ok = ::fchmod(fd, mode) == 0 || failed(true, errno);
  }
  // On disk before the rename, so a crash leaves the old file or the whole
  // new one.
  if (ok) ok = ::fsync(fd) == 0 || failed(true, errno);
  if (::close(fd) != 0 && ok) ok = failed(true, errno);
  // Looked at again just before the rename: a FIFO or a folder put there
  // while the file was written (which may take a while) stays as it is.
  struct stat now {};
  if (ok && ::lstat(target.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
    refusal = quoted(output_path) + " is " + kind_of_node(now.st_mode) + ", not a regular file";
    ok = false;
  }
  if (ok) return rename_temporary_file(temp_path, target) || failed(true, errno);
  remove_temporary_file(temp_path);
  return false;
}

}  // namespace ZelExtract
