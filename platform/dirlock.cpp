/*
** Directory lock: flock(LOCK_EX | LOCK_NB) on DIRLOCK_FILE. The holder
** writes "program pid" into the file after taking the lock; a refused
** program reads that line back for its message.
**
** The holder removes the file when it gives the lock up, so that a
** directory keeps no trace of a program that has ended. That races with a
** program that opened the file just before it went: that one would lock a
** file no longer in the directory while a third creates and locks a new
** one. So a lock counts only once the name still leads to the file locked;
** otherwise the taker opens the name again. The directory is held open
** while the lock is, so the file is removed from the right directory
** whatever the current directory has become meanwhile, and only by the
** process that took the lock (a forked child shares the lock, not the
** right to end it). A program that ends by exit() with the lock still held
** gives it up on the way out, file and all.
*/
#include "platform/dirlock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

static int held_fd = -1;
static int held_dir = -1;
static pid_t held_by = 0;

/* The holder the note names, while that process still runs: the lock
** outlives a holder whose child kept the descriptor, and naming a process
** that has ended would send the user after nothing. */
static std::string holder_of(int fd) {
  char buf[128];
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return "";
  buf[n] = '\0';
  buf[strcspn(buf, "\r\n")] = '\0';
  long pid = 0;
  const char *at = strstr(buf, "(pid ");
  if (at == nullptr || sscanf(at, "(pid %ld)", &pid) != 1 || pid <= 0) return buf;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return "";
  return buf;
}

/* Why the directory itself cannot be used, as the sentence for its errno. */
static std::string directory_problem(const std::string &dir, int err) {
  switch (err) {
  case ENOENT:
    return "the repository directory '" + dir + "' does not exist";
  case ENOTDIR:
    return "'" + dir + "' is not a directory";
  default:
    return "cannot lock the repository directory '" + dir + "': " + strerror(err);
  }
}

/* Whether the name in dirfd still leads to the file open as fd. */
static bool still_named(int dirfd, int fd) {
  struct stat open_file, named;
  return fstat(fd, &open_file) == 0 && fstatat(dirfd, DIRLOCK_FILE, &named, 0) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

/* A directory this program may not write: it can only read there, so it
** needs no more than that no writer holds the lock now. A writer's lock
** file, if there is one, is locked shared; none means no writer. */
static bool take_for_reading(const std::string &dir, int dirfd, std::string &error) {
  int fd = openat(dirfd, DIRLOCK_FILE, O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
    std::string who = holder_of(fd);
    error = "the repository directory '" + dir + "' is in use" +
            (who.empty() ? std::string() : " by " + who);
    close(fd);
    close(dirfd);
    return false;
  }
  dirlock_release();
  held_fd = fd;
  held_dir = dirfd;
  held_by = 0; /* the file, if any, is not ours to remove */
  return true;
}

bool dirlock_take(const std::string &dir, const char *program, std::string &error) {
  int dirfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    error = directory_problem(dir, errno);
    return false;
  }
  int fd;
  for (;;) {
    fd = openat(dirfd, DIRLOCK_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS) && faccessat(dirfd, ".", W_OK, 0) != 0)
      return take_for_reading(dir, dirfd, error);
    if (fd < 0) {
      error = "cannot lock the repository directory '" + dir + "': " + strerror(errno);
      close(dirfd);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      if (err == EWOULDBLOCK) {
        std::string who = holder_of(fd);
        error = "the repository directory '" + dir + "' is in use" +
                (who.empty() ? std::string() : " by " + who);
      } else {
        error = "cannot lock the repository directory '" + dir + "': " + strerror(err);
      }
      close(fd);
      close(dirfd);
      return false;
    }
    if (still_named(dirfd, fd)) break;
    close(fd); /* its holder removed it after we opened it: open the name again */
  }
  std::string line = std::string(program) + " (pid " + std::to_string(getpid()) + ")\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, line.data(), line.size(), 0) < 0) {
    /* The lock holds without the note; only a refused program's message
    ** loses the holder's name. */
  }
  dirlock_release();
  held_fd = fd;
  held_dir = dirfd;
  held_by = getpid();
  static const bool released_at_exit = std::atexit(dirlock_release) == 0;
  (void)released_at_exit;
  return true;
}

void dirlock_release() {
  if (held_dir < 0) return;
  /* Removed while still locked, so no other program can hold it yet. */
  if (held_by == getpid()) unlinkat(held_dir, DIRLOCK_FILE, 0);
  if (held_fd >= 0) close(held_fd);
  close(held_dir);
  held_fd = held_dir = -1;
  held_by = 0;
}
