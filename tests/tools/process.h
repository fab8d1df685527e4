/*
** Test helpers for running the real programs as processes: a fresh
** temporary directory per test, and a runner that feeds bytes (or a file)
** to standard input and hands back the exact bytes of standard output and
** standard error with the exit status.
*/
#ifndef QUARVEL_TESTS_TOOLS_PROCESS_H
#define QUARVEL_TESTS_TOOLS_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

/* A directory of its own under the system's temporary directory, removed
** with everything in it when the test ends. */
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quarvel-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const fs::path &path() const { return path_; }
  std::string file(const std::string &name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void write_file(const std::string &name, const std::string &bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/* A program built into the deliverables' directory. */
inline std::string bin_program(const char *name) {
  const char *bin = std::getenv("QUARVEL_BIN");
#ifdef QUARVEL_BIN_DIR
  /* A suite that knows the build's directory runs outside ctest too. */
  if (!bin) bin = QUARVEL_BIN_DIR;
#endif
  return std::string(bin ? bin : "bin") + "/" + name;
}

struct RunResult {
  int status = -1; /* exit status; 128 + signal number when killed */
  std::string out;
  std::string err;
};

/* Run program with args, standard input read from the file stdin_path,
** in a scratch directory of its own. */
inline RunResult run_from(const std::string &program, const std::vector<std::string> &args,
                          const std::string &stdin_path) {
  TempDir scratch;
  std::string out_path = scratch.file("stdout"), err_path = scratch.file("stderr");
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(stdin_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  RunResult r;
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid)
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

/* Run program with args and the given bytes on standard input. */
inline RunResult run_with_input(const std::string &program, const std::vector<std::string> &args,
                                const std::string &input) {
  TempDir scratch;
  std::string in_path = scratch.file("stdin");
  write_file(in_path, input);
  return run_from(program, args, in_path);
}

/* Run program with args and the given bytes written to standard input
** through a pipe, the way input arrives from another program. */
inline RunResult run_piped(const std::string &program, const std::vector<std::string> &args,
                           const std::string &input) {
  int p[2];
  if (pipe(p) != 0) return {};
  std::string path = "/dev/fd/" + std::to_string(p[0]);
  pid_t writer = fork();
  if (writer == 0) {
    close(p[0]);
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(p[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(p[1]);
  RunResult r = run_from(program, args, path);
  close(p[0]);
  int st;
  if (writer > 0) waitpid(writer, &st, 0);
  return r;
}

/* Read a terminal's output (a pty master) until it holds want; false when
** it ends first or nothing comes for long enough that the program must be
** stuck. */
inline bool read_until(int fd, std::string &seen, const std::string &want) {
  while (seen.find(want) == std::string::npos) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return false;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

#endif
