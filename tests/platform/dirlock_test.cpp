/*
** The directory lock between real processes: a second holder is refused
** with a message naming the directory and the holder, and the lock is free
** again once its holder is killed; the lock file goes with the lock, and
** many programs taking and giving up the lock at once never hold it
** together. A directory that is not there is named as such.
*/
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dirlock.h"
#include "tests/tools/process.h"

namespace {

/* In a child process: take the lock of dir; exit 0 when held, 1 when not. */
int take_in_child(const std::string &dir) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    _exit(dirlock_take(dir, "child", error) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WEXITSTATUS(status);
}

TEST(DirLock, SecondHolderIsRefusedUntilTheFirstDies) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    std::string error;
    char ok = dirlock_take(dir.path().string(), "qvlrep", error) ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  std::string error;
  EXPECT_FALSE(dirlock_take(dir.path().string(), "qvl", error));
  EXPECT_NE(error.find(dir.path().string()), std::string::npos) << error;
  EXPECT_NE(error.find("qvlrep (pid " + std::to_string(holder) + ")"), std::string::npos) << error;

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(take_in_child(dir.path().string()), 0);
}

/* The holder ended but a child of it kept the descriptor, and with it the
** lock: the refusal names no process, since the one the note names is gone. */
TEST(DirLock, AHolderThatHasEndedIsNotNamed) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    std::string error;
    if (!dirlock_take(dir.path().string(), "qvlrep", error)) _exit(1);
    if (fork() == 0) {
      pid_t me = getpid();
      (void)!write(ready[1], &me, sizeof me);
      pause();
      _exit(0);
    }
    _exit(0); /* gone, leaving the lock with its child */
  }
  pid_t child = 0;
  ASSERT_EQ(read(ready[0], &child, sizeof child), ssize_t(sizeof child));
  waitpid(holder, nullptr, 0);
  std::string error;
  EXPECT_FALSE(dirlock_take(dir.path().string(), "qvl", error));
  EXPECT_EQ(error, "the repository directory '" + dir.path().string() + "' is in use");
  kill(child, SIGKILL);
}

/* A directory the program may not write is one it can only read: it is
** let in unless a writer holds the lock. Root ignores modes, so the child
** gives up its privileges as an ordinary user has none. */
TEST(DirLock, AReaderOfADirectoryItMayNotWriteWaitsOnlyForAWriter) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const bool root = geteuid() == 0;
  if (!root) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  }
  auto reader = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      std::string error;
      _exit(dirlock_take(dir.path().string(), "qvl", error) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(reader(), 0);
  if (!root) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  }
  std::string error;
  ASSERT_TRUE(dirlock_take(dir.path().string(), "qvlrep", error)) << error;
  if (!root) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  }
  EXPECT_EQ(reader(), 1);
  if (!root) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  }
  dirlock_release();
}

TEST(DirLock, MovingTheLockFreesTheOldDirectory) {
  TempDir a, b;
  std::string error;
  ASSERT_TRUE(dirlock_take(a.path().string(), "qvlrep", error)) << error;
  EXPECT_EQ(take_in_child(a.path().string()), 1);
  ASSERT_TRUE(dirlock_take(b.path().string(), "qvlrep", error)) << error;
  EXPECT_EQ(take_in_child(a.path().string()), 0);
  EXPECT_EQ(take_in_child(b.path().string()), 1);
  dirlock_release();
  EXPECT_EQ(take_in_child(b.path().string()), 0);
}

/* The lock file is there exactly while the lock is held: a refused taker
** leaves the holder's alone, and a killed holder's is taken over. */
TEST(DirLock, TheLockFileGoesWithTheLock) {
  TempDir dir;
  fs::path file = dir.path() / DIRLOCK_FILE;
  std::string error;
  ASSERT_TRUE(dirlock_take(dir.path().string(), "qvl", error)) << error;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(take_in_child(dir.path().string()), 1);
  EXPECT_TRUE(fs::exists(file)) << "removed by the refused child";
  dirlock_release();
  EXPECT_FALSE(fs::exists(file));

  pid_t holder = fork();
  if (holder == 0) {
    if (!dirlock_take(dir.path().string(), "qvlrep", error)) _exit(1);
    kill(getpid(), SIGKILL);
  }
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(fs::exists(file)) << "a killed holder leaves it";
  ASSERT_TRUE(dirlock_take(dir.path().string(), "qvl", error)) << error;
  dirlock_release();
  EXPECT_FALSE(fs::exists(file));
}

/* Programs that take the lock, change a counter file in two steps and give
** the lock up again, many at once: no step of one falls between two of
** another, so every increment counts, and no lock file stays behind. */
TEST(DirLock, ManyTakersHoldItOneAtATime) {
  TempDir dir;
  const std::string counter = dir.file("counter");
  write_file(counter, "0");
  constexpr int takers = 8, rounds = 150;
  std::vector<pid_t> children;
  for (int t = 0; t < takers; t++) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(120); /* a taker shut out for good ends the test instead of hanging it */
      for (int done = 0; done < rounds;) {
        std::string error;
        if (!dirlock_take(dir.path().string(), "taker", error)) {
          usleep(100);
          continue;
        }
        int n = std::stoi(read_file(counter));
        usleep(50);
        write_file(counter, std::to_string(n + 1));
        dirlock_release();
        done++;
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(read_file(counter), std::to_string(takers * rounds));
  EXPECT_FALSE(fs::exists(dir.path() / DIRLOCK_FILE));
}

/* A directory that cannot hold a lock says why in words of its own. */
TEST(DirLock, ADirectoryThatIsNotThereIsNamedAsSuch) {
  TempDir dir;
  write_file(dir.file("plain"), "");
  const struct {
    std::string dir, error;
  } cases[] = {
      {dir.file("missing"), "the repository directory '" + dir.file("missing") + "' does not exist"},
      {dir.file("missing/deeper"),
       "the repository directory '" + dir.file("missing/deeper") + "' does not exist"},
      {dir.file("plain"), "'" + dir.file("plain") + "' is not a directory"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(dirlock_take(c.dir, "qvl", error)) << c.dir;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

} // namespace
