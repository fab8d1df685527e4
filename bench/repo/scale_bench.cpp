/*
** Benchmark of what one command costs as the repository grows: qvl import,
** delete and export of one 1,000-table schema, each in a process of its
** own, in a repository of one schema against one of many (50 by default).
**
** Each measurement starts from a fresh copy of the repository, so every
** import gets the same next number and every delete the same schema; the
** small and the big repository take turns, so that a busy machine slows
** both alike, each run after copies of both. The figures are medians of several runs: wall time,
** processor time (user and system, which a busy machine's waits for the
** disk leave out) and the peak resident memory of the qvl process (from
** wait4), side by side with their ratios.
**
** Usage: scale_bench [schemas [runs]]   (runs in a temporary directory)
*/
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

/* A runtime schema of n tables of four columns, each the parent of the next. */
void write_schema(const char *name, int n) {
  FILE *f = std::fopen(name, "w");
  std::fprintf(f, "SCHR;BENCH;BENCH;;\r\n");
  for (int i = 1; i <= n; i++) {
    std::fprintf(f, "TBLR;T%05d;4;1;T%d;\"Generated table %d\";\r\n", i, i % 1000, i);
    std::fprintf(f, "COLR;1;1;1;ID;N;\"Key\";\r\nCOLR;2;0;2;NAME;A30;;\r\n"
                    "COLR;3;0;3;AMOUNT;N;\"An amount\";\r\nCOLR;4;0;4;PARENT;N;;\r\n");
  }
  for (int i = 1; i < n; i++)
    std::fprintf(f, "RELR;R%05d;T%05d;T%05d;0;om;;\r\nKEYR;1;4;\r\n", i, i, i + 1);
  std::fclose(f);
}

struct Cost {
  double seconds, cpu;
  long rss_kib;
};

/* qvl with args in dir; its time and peak memory. Exits on a failure. */
Cost run_qvl(const fs::path &dir, const std::vector<std::string> &args) {
  std::vector<const char *> argv{QVL_PATH, "-C", dir.c_str()};
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout))
      _exit(127);
    execv(QVL_PATH, const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "qvl %s failed in %s\n", args[0].c_str(), dir.c_str());
    std::exit(1);
  }
  double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return Cost{s, cpu, ru.ru_maxrss};
}

/* A fresh copy, on disk before the command runs as a repository at rest
** is: otherwise the command's first flush of a file writes the whole copy.
** Each file keeps its time of change, as the manifest lists it: a file
** whose time moved is read whole and checksummed at the start and at the
** commit, which would measure the size of the repository, not the command. */
void copy_repository(const fs::path &from, const fs::path &to) {
  fs::remove_all(to);
  fs::create_directory(to);
  for (const auto &e : fs::directory_iterator(from)) {
    fs::copy_file(e.path(), to / e.path().filename());
    fs::last_write_time(to / e.path().filename(), fs::last_write_time(e.path()));
    int fd = open((to / e.path().filename()).c_str(), O_RDONLY);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
}

/* A committed repository of n copies of the schema. */
void build_repository(const fs::path &dir, const fs::path &schema, int n) {
  fs::create_directory(dir);
  run_qvl(dir, {"generate"});
  std::vector<std::string> args{"import"};
  for (int i = 0; i < n; i++)
    args.push_back(schema.string());
  if (n > 0)
    run_qvl(dir, args);
}

template <class T> T median_of(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/* The median of each figure. */
Cost median(const std::vector<Cost> &costs) {
  std::vector<double> seconds, cpu;
  std::vector<long> rss;
  for (const Cost &c : costs) {
    seconds.push_back(c.seconds);
    cpu.push_back(c.cpu);
    rss.push_back(c.rss_kib);
  }
  return Cost{median_of(seconds), median_of(cpu), median_of(rss)};
}

struct Pair {
  Cost small, big;
};

/* The median costs of a command on the small repository and of one on
** the big one, each on fresh copies, run in turn (small, big, small, ...)
** so that a change in the machine's load reaches both alike. Before each
** run both repositories are copied, the one it runs on last: copying the
** big one sweeps the processor's caches, and every run should start from
** that alike, or the big one's runs would pay for their copy. */
Pair median_costs(const fs::path &small, const std::vector<std::string> &small_args,
                  const fs::path &big, const std::vector<std::string> &big_args,
                  const fs::path &work, int runs) {
  const fs::path small_work = work / "small", big_work = work / "big";
  fs::create_directories(work);
  std::vector<Cost> smalls, bigs;
  for (int i = 0; i < runs; i++) {
    copy_repository(big, big_work);
    copy_repository(small, small_work);
    smalls.push_back(run_qvl(small_work, small_args));
    copy_repository(small, small_work);
    copy_repository(big, big_work);
    bigs.push_back(run_qvl(big_work, big_args));
  }
  return Pair{median(smalls), median(bigs)};
}

} // namespace

int main(int argc, char **argv) {
  int many = argc > 1 ? std::atoi(argv[1]) : 50;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/scale_bench_XXXXXX";
  if (!mkdtemp(tmpl))
    return 1;
  fs::path root = tmpl;
  fs::path schema = root / "GEN.scd";
  write_schema(schema.c_str(), 1000);
  fs::path empty = root / "empty", one = root / "one", full = root / "many", work = root / "work";
  build_repository(empty, schema, 0);
  build_repository(one, schema, 1);
  build_repository(full, schema, many);
  std::string out = (root / "OUT.scd").string();
  std::string last = std::to_string(many);

  struct Row {
    const char *what;
    Pair cost;
  } rows[] = {
      {"import", median_costs(empty, {"import", schema.string()}, full,
                              {"import", schema.string()}, work, runs)},
      {"delete", median_costs(one, {"delete", "1"}, full, {"delete", last}, work, runs)},
      {"export", median_costs(one, {"export", "1", "--runtime", "-o", out}, full,
                              {"export", last, "--runtime", "-o", out}, work, runs)},
  };
  std::printf("1000-table schema, medians of %d runs; import into an empty repository and "
              "into one of %d schemas,\ndelete and export from one of 1 and of %d schemas\n",
              runs, many, many);
  std::string n = std::to_string(many);
  std::printf("%-8s %8s %8s %6s %8s %8s %6s %8s %8s %6s\n", "command", "1 s", (n + " s").c_str(),
              "ratio", "1 cpu", (n + " cpu").c_str(), "ratio", "1 MiB", (n + " MiB").c_str(),
              "ratio");
  for (const Row &r : rows) {
    const Cost &a = r.cost.small, &b = r.cost.big;
    std::printf("%-8s %8.3f %8.3f %5.2fx %8.3f %8.3f %5.2fx %8.1f %8.1f %5.2fx\n", r.what,
                a.seconds, b.seconds, b.seconds / a.seconds, a.cpu, b.cpu, b.cpu / a.cpu,
                a.rss_kib / 1024.0, b.rss_kib / 1024.0, double(b.rss_kib) / double(a.rss_kib));
  }
  fs::remove_all(root);
  return 0;
}
