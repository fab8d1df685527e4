/*
** Inputs for the benchmarks of qvl sql, diff and reverse: writes a.scd, a
** runtime schema of n tables (ten columns each, composite keys on every
** third, a relationship into each table after the first from an earlier
** one picked by a seeded generator), and b.scd, the same with the given
** number of changes spread evenly over the tables: a column's type
** widened, a column added, a table's text changed, in turn.
**
** Usage: gen_sql_schemas TABLES CHANGES DIR
*/
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr int kColumns = 10;

std::string schema(int n, int changes) {
  std::mt19937 random(7);
  int every = changes > 0 ? n / changes : n + 1;
  std::ostringstream d;
  d << "SCHR;BENCH;BENCH;;\r\n";
  for (int i = 0; i < n; i++) {
    int change = changes > 0 && i % every == 0 && i / every < changes ? i / every % 3 + 1 : 0;
    bool twoKeys = i % 3 == 1;
    int columns = kColumns + (change == 2);
    d << "TBLR;T" << i << ";" << columns << ";" << (twoKeys ? 2 : 1) << ";T" << i % 1000 << ";\"Table "
      << i << (change == 3 ? " changed" : "") << "\";\r\n";
    for (int c = 1; c <= columns; c++) {
      int key = c == 1 ? 1 : c == 2 && twoKeys ? 2 : 0;
      std::string type = c == 1 || c % 3 == 0 ? "N" : c == 2 ? "A12" : c % 4 == 0 ? "D" : "A30";
      if (change == 1 && c == 5) type = "A60";
      d << "COLR;" << c << ";" << key << ";" << c << ";C" << c << ";" << type << ";;\r\n";
    }
  }
  for (int i = 1; i < n; i++) {
    int parent = static_cast<int>(random() % i);
    bool parentTwo = parent % 3 == 1;
    d << "RELR;R" << i << ";T" << parent << ";T" << i << ";0;om;;\r\nKEYR;1;3;\r\n";
    if (parentTwo) d << "KEYR;2;2;\r\n";
  }
  return d.str();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: gen_sql_schemas TABLES CHANGES DIR\n");
    return 2;
  }
  int n = atoi(argv[1]), changes = atoi(argv[2]);
  std::string dir = argv[3];
  std::ofstream(dir + "/a.scd", std::ios::binary) << schema(n, 0);
  std::ofstream(dir + "/b.scd", std::ios::binary) << schema(n, changes);
  return 0;
}
