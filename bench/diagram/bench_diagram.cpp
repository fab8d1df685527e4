/*
** Benchmark of qvl diagram: generates a runtime schema file of n tables,
** each with 8 columns (the first the key), and two relationships into
** every table after the first from earlier tables picked by a seeded
** generator (so the graph has the crossings real schemas have, not just a
** tree), draws it as SVG with qvl as a child process and prints the wall
** time, the child's peak resident memory and whether the picture holds a
** node for every table. The sizes on either side of the ranked layout's
** limit show what the switch to force placement buys. With --png the
** picture is a PNG instead, whose drawing and compression cost more than
** the layout at a thousand tables (its completeness is not checked).
** With --schema N it only writes the schema of N tables to standard
** output, for overlap.sh.
*/
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 8;

std::string generate(int n) {
  std::mt19937 random(42);
  std::ostringstream d;
  d << "SCHR;BENCH;BENCH;;\r\n";
  for (int i = 0; i < n; i++) {
    d << "TBLR;T" << i << ";" << kColumns << ";1;T;\"Table " << i << "\";\r\n";
    for (int c = 1; c <= kColumns; c++)
      d << "COLR;" << c << ";" << (c == 1 ? 1 : 0) << ";" << c << ";C" << c << ";"
        << (c % 3 == 0 ? "N" : "A20") << ";;\r\n";
  }
  for (int i = 1; i < n; i++)
    for (int k = 0; k < 2; k++)
      d << "RELR;R" << i << "_" << k << ";T" << random() % i << ";T" << i
        << ";0;om;;\r\nKEYR;1;" << 2 + k << ";\r\n";
  return d.str();
}

long count(const std::string &text, const std::string &what) {
  long n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
  return n;
}

void run(int n, const fs::path &dir, const std::string &picture) {
  std::ofstream(dir / "bench.scd", std::ios::binary) << generate(n);
  fs::remove(dir / picture);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin)) _exit(126);
    execl(QVL_PATH, QVL_PATH, "diagram", "bench.scd", "-o", picture.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  printf("%6d tables  %9.3f s  %8ld KiB peak  exit %d", n, secs, ru.ru_maxrss, code);
  if (picture == "bench.svg") {
    std::ifstream in(dir / picture, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    long nodes = count(s.str(), "class=\"node\"");
    printf("  %6ld nodes  %s", nodes, nodes == n ? "picture complete" : "PICTURE WRONG");
  } else {
    std::error_code ec;
    printf("  %10ju bytes", static_cast<uintmax_t>(fs::file_size(dir / picture, ec)));
  }
  printf("\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--schema") {
    fputs(generate(atoi(argv[2])).c_str(), stdout);
    return 0;
  }
  std::vector<int> sizes;
  std::string picture = "bench.svg";
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "--png") picture = "bench.png";
    else sizes.push_back(atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {100, 300, 301, 1000, 5000};
  std::string tmpl = (fs::temp_directory_path() / "bench_diagram.XXXXXX").string();
  fs::path dir = mkdtemp(tmpl.data());
  for (int n : sizes) run(n, dir, picture);
  fs::remove_all(dir);
  return 0;
}
