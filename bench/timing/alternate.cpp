/*
** Times whole processes from outside, for the benchmark scripts: a command
** A, and with --vs a second command B, each started RUNS times after one
** run that is not counted, A and B in turn (A B A B ...), so that a drift
** in the machine's speed reaches both alike and the ratio A/B is taken
** pair by pair. Each figure is printed as min, median and max:
**
**   A wall s    0.101   0.104   0.130
**   A cpu s     ...   (user + system, from the finished child's rusage)
**   A peak MiB  ...   (its largest resident set)
**   B ...             (the same for B)
**   A/B wall    ...   A/B cpu ...
**
** so that a script reads the median as the last field but one. The
** commands' output goes to /dev/null and their input is empty; B is one
** string split at blanks, with '...' or "..." keeping blanks together.
**
** Usage: alternate [-n RUNS] [--vs 'B'] -- A [ARG...]
*/
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
  double wall, cpu, peakMiB;
};

std::vector<std::string> split_words(const std::string &s) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

Run run_once(const std::vector<std::string> &command) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char *> argv;
    for (const std::string &a : command) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
    fprintf(stderr, "alternate: %s did not run to its end (status %d)\n", command[0].c_str(), status);
  auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

void print(const char *label, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  double median = values.size() % 2 ? values[values.size() / 2]
                                     : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  printf("%-12s %10.4f %10.4f %10.4f\n", label, values.front(), median, values.back());
}

void print_runs(const char *who, const std::vector<Run> &runs) {
  std::vector<double> wall, cpu, peak;
  for (const Run &r : runs) wall.push_back(r.wall), cpu.push_back(r.cpu), peak.push_back(r.peakMiB);
  print((std::string(who) + " wall s").c_str(), wall);
  print((std::string(who) + " cpu s").c_str(), cpu);
  print((std::string(who) + " peak MiB").c_str(), peak);
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 5;
  std::vector<std::string> a, b;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
    if (strcmp(argv[i], "-n") == 0 && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
    else if (strcmp(argv[i], "--vs") == 0 && i + 1 < argc) b = split_words(argv[++i]);
    else {
      fprintf(stderr, "usage: alternate [-n RUNS] [--vs 'B'] -- A [ARG...]\n");
      return 2;
    }
  }
  for (i++; i < argc; i++) a.push_back(argv[i]);
  if (a.empty()) {
    fprintf(stderr, "usage: alternate [-n RUNS] [--vs 'B'] -- A [ARG...]\n");
    return 2;
  }
  run_once(a);
  if (!b.empty()) run_once(b);
  std::vector<Run> ra, rb;
  for (int k = 0; k < runs; k++) {
    ra.push_back(run_once(a));
    if (!b.empty()) rb.push_back(run_once(b));
  }
  print_runs("A", ra);
  if (b.empty()) return 0;
  print_runs("B", rb);
  std::vector<double> wall, cpu;
  for (int k = 0; k < runs; k++) {
    wall.push_back(ra[k].wall / std::max(rb[k].wall, 1e-9));
    cpu.push_back(ra[k].cpu / std::max(rb[k].cpu, 1e-9));
  }
  print("A/B wall", wall);
  print("A/B cpu", cpu);
  return 0;
}
