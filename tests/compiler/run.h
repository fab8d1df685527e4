/*
** Running qvll as a process for the program tests: a fresh temporary
** directory per test, files written into it, and the program run there
** with a given standard input, its standard output and exit status kept.
*/
#ifndef QUARVEL_TESTS_COMPILER_RUN_H
#define QUARVEL_TESTS_COMPILER_RUN_H

#include <string>
#include <vector>

struct RunResult {
  int status;       /* exit status, or -1 when the program did not exit */
  std::string out;  /* everything written to standard output */
  std::string err;  /* everything written to standard error */
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  void write(const std::string &name, const std::string &bytes) const;
  std::string read(const std::string &name) const;  /* "" when missing */
  bool exists(const std::string &name) const;

 private:
  std::string path_;
};

/* Run the program at path with args in dir, standard input from
** stdin_text. */
RunResult run_program(const TempDir &dir, const char *path, const std::vector<std::string> &args,
                      const std::string &stdin_text = "");

/* Run qvll with args in dir, standard input from stdin_text. */
RunResult run_qvll(const TempDir &dir, const std::vector<std::string> &args,
                   const std::string &stdin_text = "");

#endif
