#include "pdf/source_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelExtract {

namespace {

// Opened read-only and non-blocking (a FIFO opens at once, a terminal does
// not become the controlling one); -1 for a path with a NUL inside, which
// would name a shorter path.
int open_without_blocking(const std::string& utf8_path) {
  if (utf8_path.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = ::open(utf8_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

template <class Buffer>
ZelFileReadStatus read_into(const std::string& utf8_path, uint64_t max_size, ZelSourceFile& file,
                            Buffer& out) {
  out.clear();
  file = ZelSourceFile{};
  file.path = utf8_path;
  const FdCloser handle{open_without_blocking(utf8_path)};
  if (handle.fd < 0) {
    file.error_text = win32_error_text("CreateFileW");
    return ZelFileReadStatus::cannot_open;
  }
  struct stat st {};
  if (::fstat(handle.fd, &st) != 0) {
    file.error_text = win32_error_text("GetFileSizeEx");
    return ZelFileReadStatus::cannot_open;
  }
  if (!S_ISREG(st.st_mode)) return ZelFileReadStatus::not_regular_file;
  file.identified = true;
  file.device = static_cast<uint64_t>(st.st_dev);
  file.inode = static_cast<uint64_t>(st.st_ino);
  // The size is compared whole: a file of 4 GiB and a few bytes must not
  // pass as its low 32 bits.
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size > max_size) return ZelFileReadStatus::too_large;

  out.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(handle.fd, &out[0] + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      file.error_text = win32_error_text("ReadFile");
      out = Buffer();
      return ZelFileReadStatus::read_failed;
    }
    if (n == 0) break;  // the file was cut short meanwhile: what is left is the document
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return ZelFileReadStatus::ok;
}

}  // namespace

std::string system_error_message(int code) {
  char buffer[256] = {0};
  // strerror_r may return its own buffer (GNU) or fill ours (XSI).
  const char* message = nullptr;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  message = strerror_r(code, buffer, sizeof(buffer) - 1);
#else
  message = (strerror_r(code, buffer, sizeof(buffer) - 1) == 0) ? buffer : "Unknown error";
#endif
  return message ? message : "";
}

std::string win32_error_text(const char* call_name) {
  const int err = errno;
  std::string text = call_name ? call_name : "";
  text += ": ";
  text += system_error_message(err);
  text += "\n";  // the system message carries its line end
  return text;
}

ZelFileReadStatus read_regular_file(const std::string& utf8_path, uint64_t max_size,
                                    ZelSourceFile& file, std::vector<uint8_t>& out) {
  return read_into(utf8_path, max_size, file, out);
}

ZelFileReadStatus read_regular_file(const std::string& utf8_path, uint64_t max_size,
                                    ZelSourceFile& file, std::string& out) {
  return read_into(utf8_path, max_size, file, out);
}

bool names_regular_file(const std::string& utf8_path) {
  const FdCloser handle{open_without_blocking(utf8_path)};
  if (handle.fd < 0) return false;
  struct stat st {};
  return ::fstat(handle.fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace ZelExtract
