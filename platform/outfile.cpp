/*
** Output files: what the target is decides how it is written.
**
** The target is looked at through its name first, following links the
** way the kernel does: /dev/stdout leads through /proc/self/fd/1 to a pipe
** or terminal that no path names, so such a target is opened by the name
** it was given. Only a regular file, or one that is not there yet, is
** replaced; for that the symlinks are followed one by one to the file
** they end at, so the temporary is made beside that file and renamed over
** it, and never over the link.
*/
#include "platform/outfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dostext.h"

namespace {

/* Symlinks followed at most this often, as the kernel does. */
constexpr int kMaxLinks = 40;

/* path turned into the file its symlinks end at; that file need not exist
** (writing through a dangling link creates the file it names). false,
** errno set, for a loop or a link that cannot be read. */
bool followLinks(std::string &path) {
  for (int hops = 0;; hops++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    if (hops == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    char to[PATH_MAX];
    ssize_t n = readlink(path.c_str(), to, sizeof to);
    if (n < 0) return false;
    std::string next(to, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = next;
  }
}

std::string directoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

/* The caller's stream over raw; raw is closed when there is none. */
FILE *streamOver(FILE *raw, bool dosText) {
  if (!raw || !dosText) return raw;
  FILE *f = dos_wrap_write(raw);
  if (!f) fclose(raw);
  return f;
}

}  // namespace

bool OutputFile::open(const std::string &name, bool dosText) {
  discard();
  struct stat st;
  bool exists = stat(name.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    kind_ = IN_PLACE;
    fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd_ >= 0 ? startBuffer(dosText) : (discard(), false);
  }
  std::string target = name;
  if (!followLinks(target)) return false;
  if (stat(target.c_str(), &st) != 0) return startTemporary(target, nullptr, dosText);
  /* The file is replaced, not written: its own permission is asked all
  ** the same, so that a file made read-only stays as it is. */
  if (access(target.c_str(), W_OK) != 0) return false;
  return startTemporary(target, &st, dosText);
}

bool OutputFile::openStandardOutput(bool dosText) {
  discard();
  kind_ = STANDARD_OUTPUT;
  return startBuffer(dosText);
}

bool OutputFile::startBuffer(bool dosText) {
  file_ = streamOver(open_memstream(&buffer_, &length_), dosText);
  if (file_) return true;
  int err = errno;
  discard();
  errno = err;
  return false;
}

bool OutputFile::startTemporary(const std::string &target, const struct stat *existing,
                                bool dosText) {
  std::string temp = directoryOf(target) + "/.quarvel-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  /* mkstemp keeps the file to its owner: the output gets the mode of the
  ** file it replaces, or the usual mode of a new file. The owner is kept
  ** where that is allowed (root replacing another user's file). */
  mode_t mode;
  if (existing) {
    if (existing->st_uid != geteuid() || existing->st_gid != getegid())
      (void)!fchown(fd, existing->st_uid, existing->st_gid);
    mode = existing->st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  FILE *raw = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (!raw) {
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    errno = err;
    return false;
  }
  kind_ = REPLACE;
  fd_ = fd;
  target_ = target;
  temp_ = temp;
  file_ = streamOver(raw, dosText);
  if (file_) return true;
  int err = errno;
  fd_ = -1; /* closed with raw */
  discard();
  errno = err;
  return false;
}

bool OutputFile::deliverBuffer() {
  int fd = kind_ == IN_PLACE ? fd_ : STDOUT_FILENO;
  /* Whatever the program printed before comes first. */
  if (kind_ == STANDARD_OUTPUT && fflush(stdout) != 0) return false;
  bool ok = writeAll(fd, buffer_, length_);
  if (kind_ == IN_PLACE) {
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
  }
  return ok;
}

bool OutputFile::commit() {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  errno = 0;
  bool ok = fflush(file_) == 0 && !ferror(file_);
  /* The new content is on the disk before its name is. */
  if (ok && kind_ == REPLACE) ok = fsync(fd_) == 0;
  int err = errno;
  if (fclose(file_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  file_ = nullptr;
  if (kind_ == REPLACE) fd_ = -1;
  if (ok) {
    ok = kind_ == REPLACE ? rename(temp_.c_str(), target_.c_str()) == 0 : deliverBuffer();
    err = errno;
    if (ok) temp_.clear();
  }
  discard();
  errno = ok ? 0 : (err ? err : EIO);
  return ok;
}

void OutputFile::discard() {
  int err = errno;
  if (file_) fclose(file_);
  file_ = nullptr;
  if (kind_ == REPLACE) fd_ = -1; /* the temporary's, closed with file_ */
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
  free(buffer_);
  buffer_ = nullptr;
  length_ = 0;
  kind_ = REPLACE;
  errno = err;
}
