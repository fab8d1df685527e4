/*
** Test helpers for the record store. Memory-file handles are given out once
** per process (20 per run), so every test that opens files runs its body in
** a child process of its own; a temporary directory holds any real files.
*/
#ifndef QUARVEL_TESTS_STORE_ISOLATE_H
#define QUARVEL_TESTS_STORE_ISOLATE_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

/* Run body in a forked child; its assertion failures fail the caller. */
template <class F>
void isolated(F body) {
  fflush(stdout);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed (see above)";
}

/* A fresh directory, removed with everything in it at the end. */
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvstoreXXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

#endif
