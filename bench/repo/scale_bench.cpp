/*
** Benchmark of what one command costs as the repository grows: qvl import,
** delete and export of one 1,000-table schema, each in a process of its
** own, in a repository of one schema against one of many (50 by default).
**
** Each measurement starts from a fresh copy of the repository, so every
** import gets the same next number and every delete the same schema. The
** figures are medians of several runs: wall time, processor time (user
** and system, which a busy machine's waits for the disk leave out) and
** the peak resident memory of the qvl process (from wait4), side by side
** with their ratios.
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

/* The median cost of the command over runs fresh copies of repo. */
Cost median_cost(const fs::path &repo, const fs::path &work, const std::vector<std::string> &args,
                 int runs) {
  std::vector<double> times, cpu;
  std::vector<long> rss;
  for (int i = 0; i < runs; i++) {
    copy_repository(repo, work);
    Cost c = run_qvl(work, args);
    times.push_back(c.seconds);
    cpu.push_back(c.cpu);
    rss.push_back(c.rss_kib);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(rss.begin(), rss.end());
  return Cost{times[times.size() / 2], cpu[cpu.size() / 2], rss[rss.size() / 2]};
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
    Cost small, big;
  } rows[] = {
      {"import", median_cost(empty, work, {"import", schema.string()}, runs),
       median_cost(full, work, {"import", schema.string()}, runs)},
      {"delete", median_cost(one, work, {"delete", "1"}, runs),
       median_cost(full, work, {"delete", last}, runs)},
      {"export", median_cost(one, work, {"export", "1", "--runtime", "-o", out}, runs),
       median_cost(full, work, {"export", last, "--runtime", "-o", out}, runs)},
  };
  std::printf("1000-table schema, medians of %d runs; import into an empty repository and "
              "into one of %d schemas,\ndelete and export from one of 1 and of %d schemas\n",
              runs, many, many);
  std::string n = std::to_string(many);
  std::printf("%-8s %8s %8s %6s %8s %8s %6s %8s %8s %6s\n", "command", "1 s", (n + " s").c_str(),
              "ratio", "1 cpu", (n + " cpu").c_str(), "ratio", "1 MiB", (n + " MiB").c_str(),
              "ratio");
  for (const Row &r : rows)
    std::printf("%-8s %8.3f %8.3f %5.2fx %8.3f %8.3f %5.2fx %8.1f %8.1f %5.2fx\n", r.what,
                r.small.seconds, r.big.seconds, r.big.seconds / r.small.seconds, r.small.cpu,
                r.big.cpu, r.big.cpu / r.small.cpu, r.small.rss_kib / 1024.0,
                r.big.rss_kib / 1024.0, double(r.big.rss_kib) / double(r.small.rss_kib));
  fs::remove_all(root);
  return 0;
}
