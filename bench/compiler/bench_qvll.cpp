/*
** Benchmark of the schema compiler: generates a schema of n tables, each
** with 10 columns (the first the key) and one relationship per table from
** its predecessor (the first table to itself), compiles it with qvll as a
** child process and prints the wall time, the child's peak resident memory
** and whether the runtime schema file holds exactly what it should.
**
** The record store numbers records with 16 bits, so one record file holds
** at most 65536 records; tables, columns and relationships share one file,
** 12 records per table here, which puts the limit at 5461 tables. Sizes
** above it are run all the same: qvll refuses them with exit status 1.
*/
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 10;

std::string table_name(int i) { return "T" + std::to_string(i); }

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

void run(int n, const fs::path &dir) {
  std::string src, want;
  generate(n, src, want);
  std::ofstream(dir / "bench.sch", std::ios::binary) << src;
  fs::remove(dir / "BENCH.scd");
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
        !freopen("qvll.out", "w", stdout))
      _exit(126);
    execl(QVLL_PATH, QVLL_PATH, "bench.sch", static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string got = slurp(dir / "BENCH.scd");
  long lines = 0;
  for (char c : got) lines += c == '\n';
  long want_lines = 0;
  for (char c : want) want_lines += c == '\n';
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const char *verdict = got == want              ? "output correct"
                        : code == 1 && got.empty() ? "refused, nothing written"
                                                   : "OUTPUT WRONG";
  printf("%6d tables  %9.3f s  %8ld KiB peak  exit %d  %7ld of %7ld lines  %s\n", n, secs,
         ru.ru_maxrss, code, lines, want_lines, verdict);
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 1000, 5461, 10000};
  std::string tmpl = (fs::temp_directory_path() / "bench_qvll.XXXXXX").string();
  fs::path dir = mkdtemp(tmpl.data());
  for (int n : sizes) run(n, dir);
  fs::remove_all(dir);
  return 0;
}
