/*
** Benchmark of the schema compiler: generates a schema of n tables, each
** with 10 columns (the first the key) and one relationship per table from
** its predecessor (the first table to itself), compiles it with qvll as a
** child process and prints the wall time, the child's peak resident memory
** and whether the runtime schema file holds exactly what it should. With
** --runs N each size is compiled N times (default 1), each time into a new
** file, the sizes taking turns, and the medians are printed: one run of
** this machine can take half as long again as the next.
**
**   bench_qvll [--runs N] [tables...]           (default 100 1000 5000 50000)
**   bench_qvll --vs DBML2SQL [--runs N] [tables...]   (default 500 1000 2000 5000)
**   bench_qvll --source TABLES                  (the source alone, to standard output)
**
** With --vs the generator also writes the same schema as DBML, and each
** size is compiled N times (default 5) by qvll and by the dbml2sql program
** given, in turn; the medians of wall time and peak memory are printed side
** by side with their ratio. vs_dbml2sql.sh installs a dbml2sql to compare
** with and runs this.
**
** --source writes the schema source of that size and nothing else, so that
** bench/lexer/run.sh can hold qvll to the lexer's floor on this schema too.
**
** The default sizes show the time growing with the schema: 50000 tables
** (600,000 records in one record file, far past 16-bit record numbers)
** should take about ten times what 5000 take.
*/
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 10;

std::string table_name(int i) { return "T" + std::to_string(i); }

/* The same schema in DBML: the key column as [pk], each key migration
** FROM.C1 TO TO.C2 as a reference from the child's column to the parent's. */
std::string generate_dbml(int n) {
  std::ostringstream s;
  for (int i = 0; i < n; i++) {
    s << "Table " << table_name(i) << " {\n";
    for (int c = 1; c <= kColumns; c++) s << "  C" << c << " varchar(20)" << (c == 1 ? " [pk]" : "") << "\n";
    s << "}\n";
  }
  for (int i = 0; i < n; i++)
    s << "Ref: " << table_name(i) << ".C2 > " << table_name(i == 0 ? 0 : i - 1) << ".C1\n";
  return s.str();
}

/* The source, and the runtime schema file it must compile to. */
void generate(int n, std::string &src, std::string &scd) {
  std::ostringstream s, d;
  s << "QVL_SCHEMA\n_DATABASE_NAME = BENCH\n_SCHEMA_FILE = BENCH\n";
  d << "SCHR;BENCH;BENCH;;\r\n";
  for (int i = 0; i < n; i++) {
    s << "_TABLE = " << table_name(i) << " \"Table " << i << "\"\n_QVL_ID = ID\n_COLUMNS:\n";
    d << "TBLR;" << table_name(i) << ";" << kColumns << ";1;ID;\"Table " << i << "\";\r\n";
    for (int c = 1; c <= kColumns; c++) {
      s << "  C" << c << " (A20)" << (c == 1 ? " _K" : "") << " _T" << c << " \"Column " << c
        << "\"\n";
      d << "COLR;" << c << ";" << (c == 1 ? 1 : 0) << ";" << c << ";C" << c << ";A20;\"Column "
        << c << "\";\r\n";
    }
  }
  for (int i = 0; i < n; i++) {
    std::string from = table_name(i == 0 ? 0 : i - 1), to = table_name(i);
    s << "_RELATIONSHIP = R" << i << "\n_type = one_to_many\n_from = " << from << "\n_to = " << to
      << "\n_Migrates:\n  " << from << ".C1 TO " << to << ".C2\n";
  }
  /* Relationships come out grouped by FROM table: R0 and R1 under T0,
  ** then R(j + 1) under each Tj. */
  auto rel = [&](int r, int from, int to) {
    d << "RELR;R" << r << ";" << table_name(from) << ";" << table_name(to)
      << ";0;om;;\r\nKEYR;1;2;\r\n";
  };
  for (int j = 0; j < n; j++) {
    if (j == 0) rel(0, 0, 0);
    if (j + 1 < n) rel(j + 1, j, j + 1);
  }
  s << "ENDSCHEMA\n";
  src = s.str();
  scd = d.str();
}

std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/* One run of a program in dir, standard output and error to files there. */
struct Timing {
  double secs;
  long peak_kib;
  int code;  /* exit status, -1 when it did not exit */
};

Timing time_run(const fs::path &dir, const std::vector<std::string> &argv) {
  fflush(stdout); /* or the child's freopen writes our buffered lines again */
  malloc_trim(0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
        !freopen("run.out", "w", stdout) || !freopen("run.err", "w", stderr))
      _exit(126);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {secs, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

/* One size's schema, in a folder of its own, and what its runs found. The
** output wanted is kept as its hash and its lines, not whole: a child made
** by fork counts the parent's resident memory in its peak until its exec,
** which is also why time_run gives the heap's free memory back first. */
struct Sized {
  int n;
  fs::path dir;
  size_t want_hash = 0;
  long want_lines = 0;
  std::vector<double> secs, kib;
  int code = 0;
  bool right = true, refused = true;
  long lines = 0;
};

/* Wall time and peak memory of qvll on each size, medians of runs, and
** whether its output is right (every run's). Each round compiles every
** size once, in turn, so that a change in the machine's speed reaches all
** sizes alike rather than the ones timed at that moment. */
void run_sizes(const std::vector<int> &sizes, const fs::path &dir, int runs) {
  std::vector<Sized> all;
  for (int n : sizes) {
    Sized s;
    s.n = n;
    s.dir = dir / std::to_string(n);
    fs::create_directories(s.dir);
    std::string src, want;
    generate(n, src, want);
    std::ofstream(s.dir / "bench.sch", std::ios::binary) << src;
    s.want_hash = std::hash<std::string>{}(want);
    s.want_lines = std::count(want.begin(), want.end(), '\n');
    all.push_back(std::move(s));
  }
  for (int i = 0; i < runs; i++)
    for (Sized &s : all) {
      fs::remove(s.dir / "BENCH.scd");
      Timing t = time_run(s.dir, {QVLL_PATH, "bench.sch"});
      std::string got = slurp(s.dir / "BENCH.scd");
      s.secs.push_back(t.secs);
      s.kib.push_back(static_cast<double>(t.peak_kib));
      if (t.code != 0) s.code = t.code;
      s.right = s.right && got.size() > 0 && std::hash<std::string>{}(got) == s.want_hash;
      s.refused = s.refused && t.code == 1 && got.empty();
      s.lines = std::count(got.begin(), got.end(), '\n');
    }
  for (const Sized &s : all) {
    const char *verdict = s.right ? "output correct" : s.refused ? "refused, nothing written" : "OUTPUT WRONG";
    printf("%6d tables  %9.3f s  %8.0f KiB peak  exit %d  %7ld of %7ld lines  %s\n", s.n, median(s.secs),
           median(s.kib), s.code, s.lines, s.want_lines, verdict);
  }
  fflush(stdout);
}

/* Medians of one program's runs. */
struct Figures {
  std::vector<double> secs, mib;
  bool failed = false;
  void add(const Timing &t) {
    secs.push_back(t.secs);
    mib.push_back(t.peak_kib / 1024.0);
    failed |= t.code != 0;
  }
};

/* qvll and dbml2sql on the same schema of n tables, taking turns, so that
** a machine whose speed drifts slows both alike. Returns qvll's median. */
double run_vs(int n, const fs::path &dir, const std::string &dbml2sql, int runs, double *peer) {
  std::string src, want;
  generate(n, src, want);
  std::ofstream(dir / "bench.sch", std::ios::binary) << src;
  std::ofstream(dir / "bench.dbml", std::ios::binary) << generate_dbml(n);
  Figures q, d;
  for (int i = 0; i < runs; i++) {
    fs::remove(dir / "BENCH.scd");
    q.add(time_run(dir, {QVLL_PATH, "bench.sch"}));
    if (slurp(dir / "BENCH.scd") != want) q.failed = true;
    fs::remove(dir / "bench.sql");
    d.add(time_run(dir, {dbml2sql, "bench.dbml", "-o", "bench.sql"}));
    if (!fs::exists(dir / "bench.sql")) d.failed = true;
  }
  double qs = median(q.secs), ds = median(d.secs);
  printf("%6d  %9.3f  %8.1f  %10.3f  %10.1f  %8.4f  %7.0fx%s%s\n", n, qs, median(q.mib), ds,
         median(d.mib), qs / ds, ds / qs, q.failed ? "  QVLL FAILED" : "",
         d.failed ? "  DBML2SQL FAILED" : "");
  fflush(stdout);
  *peer = ds;
  return qs;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dbml2sql;
  int runs = 0; /* 0: the default of the mode */
  std::vector<int> sizes;
  if (argc == 3 && strcmp(argv[1], "--source") == 0) {
    std::string src, scd;
    generate(atoi(argv[2]), src, scd);
    fwrite(src.data(), 1, src.size(), stdout);
    return ferror(stdout) ? 1 : 0;
  }
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--vs") == 0 && i + 1 < argc)
      dbml2sql = fs::absolute(argv[++i]).string();
    else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, atoi(argv[++i]));
    else
      sizes.push_back(atoi(argv[i]));
  }
  if (sizes.empty()) sizes = dbml2sql.empty() ? std::vector<int>{100, 1000, 5000, 50000}
                                              : std::vector<int>{500, 1000, 2000, 5000};
  std::string tmpl = (fs::temp_directory_path() / "bench_qvll.XXXXXX").string();
  fs::path dir = mkdtemp(tmpl.data());
  if (dbml2sql.empty()) {
    run_sizes(sizes, dir, runs > 0 ? runs : 1);
  } else {
    if (runs == 0) runs = 5;
    printf("medians of %d runs each; ratio = qvll time / dbml2sql time\n", runs);
    printf("%6s  %9s  %8s  %10s  %10s  %8s  %8s\n", "tables", "qvll s", "qvll MiB",
           "dbml2sql s", "dbml2sql MiB", "ratio", "speed-up");
    double first_q = 0, first_d = 0, last_q = 0, last_d = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
      last_q = run_vs(sizes[i], dir, dbml2sql, runs, &last_d);
      if (i == 0) first_q = last_q, first_d = last_d;
    }
    if (sizes.size() > 1)
      printf("growth from %d to %d tables: qvll %.1fx, dbml2sql %.1fx\n", sizes.front(),
             sizes.back(), last_q / first_q, last_d / first_d);
  }
  fs::remove_all(dir);
  return 0;
}
