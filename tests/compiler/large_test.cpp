/*
** qvll on a generated schema of a few thousand tables, compiled to exactly
** the runtime schema file and console text it has always given.
**
** The schema is made to lean on every way a name lookup can go: table names
** that repeat (later in the source and in another letter case), tables that
** repeat a column name, relationships that name tables declared only
** further on (and, once those exist, resolve to them), FROM tables with many
** relationships, and key migrations naming tables and columns that are not
** there. The expected output is kept as a checksum and a length, since the
** file itself runs to megabytes. And a column found in its own table when
** tens of thousands of tables stand between two with the same column.
*/
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "run.h"

namespace {

/* FNV-1a, 64 bits: enough to tell one output from another. */
uint64_t fnv1a(const std::string &s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

/* A fixed pseudo-random sequence, so the schema is the same on every run. */
struct Sequence {
  uint32_t state = 20261223;
  unsigned below(unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  }
};

constexpr int kTables = 3000;

/* Table i's name: 2700 distinct names, so the last 300 tables repeat the
** names of the first; every 50th name is in lower case. */
std::string table_name(int i) {
  return (i % 50 == 7 ? "t" : "T") + std::to_string(i % 2700);
}

std::string generated_schema() {
  Sequence rnd;
  static const char *const types[] = {"N", "A10", "D", "a25"};
  static const char *const rtypes[] = {"one_to_many", "one_to_one", "many_to_many"};
  std::string s = "QVL_SCHEMA\n_DATABASE_NAME = LARGE\n_SCHEMA_FILE = LARGE\n";
  int rel = 0;
  for (int i = 0; i < kTables; i++) {
    s += "_TABLE = " + table_name(i) + " \"Table " + std::to_string(i) + "\"\n_QVL_ID = T" +
         std::to_string(i % 1000) + "\n_COLUMNS:\n";
    int columns = 1 + rnd.below(6);
    for (int c = 1; c <= columns; c++)
      s += "  C" + std::to_string(c) + " (" + types[rnd.below(4)] + ")" + (c <= 2 ? " _K" : "") +
           " _T" + std::to_string(c) + "\n";
    if (i % 10 == 3) s += "  C1 (N) \"a second C1\"\n";
    /* Relationships between the tables: the FROM table often among the
    ** first hundred, so some tables own many; either end may name a table
    ** not declared yet. */
    for (int r = rnd.below(3); r > 0; r--) {
      int from = rnd.below(2) ? rnd.below(100) : rnd.below(i + 150);
      int to = rnd.below(i + 40);
      std::string f = table_name(from), t = table_name(to);
      s += "_RELATIONSHIP = R" + std::to_string(rel++) + "\n_type = " + rtypes[rnd.below(3)] +
           "\n_from = " + f + "\n_to = " + t + "\n_Migrates:\n";
      for (int k = 1 + rnd.below(2); k > 0; k--) {
        std::string pt = rnd.below(40) ? f : "X" + f;
        /* Drawn one by one: the operands of one expression are taken in
        ** an order each compiler picks, and the schema must not depend on it. */
        unsigned to_column = rnd.below(7);
        unsigned from_column = rnd.below(4);
        s += "  " + pt + ".C" + std::to_string(1 + from_column) + " TO " + t + ".C" +
             std::to_string(1 + to_column) + "\n";
      }
    }
  }
  return s + "ENDSCHEMA\n";
}

/* qvll run on source, written as file name in a directory of its own: what
** it said, and the runtime schema file scd it wrote. */
std::string compiled(const std::string &name, const std::string &source, const std::string &scd,
                     RunResult &r) {
  TempDir dir;
  dir.write(name, source);
  r = run_qvll(dir, {name});
  return dir.read(scd);
}

TEST(QvllLarge, AGeneratedSchemaCompilesToTheSameBytesAsAlways) {
  RunResult r;
  std::string scd = compiled("large.sch", generated_schema(), "LARGE.scd", r);
  EXPECT_EQ(r.status, 0);
  /* Made with the compiler as it walked every chain for every lookup. */
  EXPECT_EQ(scd.size(), 440154u);
  EXPECT_EQ(fnv1a(scd), 8371494466794843767ull);
  EXPECT_EQ(r.out.size(), 322239u);
  EXPECT_EQ(fnv1a(r.out), 6215086559725973971ull);
}

/* Tables at record numbers 45564 and 65652, both with a column KC, at
** different places: the lookup of B.KC once came back with A's KC, whose
** record says nothing of its table. Every filler table is two records. */
std::string schema_of_two_far_tables() {
  std::string s = "QVL_SCHEMA\n_DATABASE_NAME = FAR\n_SCHEMA_FILE = FAR\n";
  int filler = 0;
  auto table = [&s](const std::string &name, std::initializer_list<const char *> columns) {
    s += "_TABLE = " + name + " \"t\"\n_QVL_ID = ID\n_COLUMNS:\n";
    for (const char *c : columns) s += std::string("  ") + c + " (A5) \"c\"\n";
  };
  for (; filler < 45564 / 2; filler++) table("F" + std::to_string(filler), {"CX"});
  table("A", {"PC", "KC"});
  table("G", {"CX", "DX"});
  for (int at = 45564 + 6; at < 65652; at += 2) table("F" + std::to_string(filler++), {"CX"});
  table("B", {"KC"});
  return s + "_RELATIONSHIP = R\n_type = one_to_many\n_from = A\n_to = B\n_Migrates:\n"
             "  A.KC TO B.KC\n  B.KC TO A.PC\nENDSCHEMA\n";
}

TEST(QvllLarge, AColumnIsFoundInItsOwnTableAmongTensOfThousands) {
  RunResult r;
  std::string scd = compiled("far.sch", schema_of_two_far_tables(), "FAR.scd", r);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(scd.find("TBLR;B;1;0;ID;\"t\";\r\nCOLR;1;0;0;KC;A5;\"c\";\r\n"), std::string::npos);
  size_t rel = scd.find("RELR;R;A;B;");
  ASSERT_NE(rel, std::string::npos);
  EXPECT_EQ(scd.substr(scd.find("\r\n", rel) + 2), "KEYR;2;1;\r\nKEYR;1;1;\r\n");
}

}  // namespace
