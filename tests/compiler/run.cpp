/*
** Process plumbing for the qvll program tests. Standard input and output
** go through files in the test's directory, so no pipe can fill up and
** block either side.
*/
#include "run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "qvll_test.XXXXXX").string();
  path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() { fs::remove_all(path_); }

void TempDir::write(const std::string &name, const std::string &bytes) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
}

std::string TempDir::read(const std::string &name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string &name) const { return fs::exists(path_ + "/" + name); }

RunResult run_program(const TempDir &dir, const char *path, const std::vector<std::string> &args,
                      const std::string &stdin_text) {
  std::string in_path = dir.path() + "/.stdin", out_path = dir.path() + "/.stdout",
              err_path = dir.path() + "/.stderr";
  dir.write(".stdin", stdin_text);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    /* A parser that loops while it reports would fill the disk; past this
    ** size the program is stopped and the test fails instead. */
    struct rlimit most = {128 << 20, 128 << 20};
    setrlimit(RLIMIT_FSIZE, &most);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv{const_cast<char *>(path)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(path, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read(".stdout"),
              dir.read(".stderr")};
  fs::remove(in_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

RunResult run_qvll(const TempDir &dir, const std::vector<std::string> &args,
                   const std::string &stdin_text) {
  return run_program(dir, QVLL_PATH, args, stdin_text);
}
