/*
** A schema far past what 16-bit record numbers could hold: 50,000 tables
** of ten columns, each with a relationship from the table before it. qvll
** compiles it, qvl imports the runtime schema file and exports it back,
** and the export is the compiled file byte for byte (with the schema
** number the import gave it). Names are zero-padded so that the
** repository's key order is the source's order.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run.h"

namespace {

constexpr int kTables = 50000;

std::string padded(char prefix, int i) {
  char name[16];
  snprintf(name, sizeof name, "%c%05d", prefix, i);
  return name;
}

std::string generated_schema() {
  std::string s = "QVL_SCHEMA\n_DATABASE_NAME = WIDE\n_SCHEMA_FILE = WIDE\n";
  for (int i = 0; i < kTables; i++) {
    s += "_TABLE = " + padded('T', i) + " \"Table " + std::to_string(i) +
         "\"\n_QVL_ID = ID\n_COLUMNS:\n";
    for (int c = 1; c <= 10; c++)
      s += "  C" + std::to_string(c) + " (A20)" + (c == 1 ? " _K" : "") + " _T" +
           std::to_string(c) + "\n";
  }
  for (int i = 0; i < kTables; i++) {
    std::string from = padded('T', i == 0 ? 0 : i - 1), to = padded('T', i);
    s += "_RELATIONSHIP = " + padded('R', i) + "\n_type = one_to_many\n_from = " + from +
         "\n_to = " + to + "\n_Migrates:\n  " + from + ".C1 TO " + to + ".C2\n";
  }
  return s + "ENDSCHEMA\n";
}

TEST(QvllScale, FiftyThousandTablesCompileImportAndExportBack) {
  TempDir dir;
  dir.write("wide.sch", generated_schema());
  RunResult r = run_qvll(dir, {"wide.sch"});
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  std::string scd = dir.read("WIDE.scd");
  size_t lines = 0;
  for (char c : scd) lines += c == '\n';
  /* The schema, every table with its ten columns, every relationship
  ** with its key. */
  EXPECT_EQ(lines, 1u + kTables * 11u + kTables * 2u);
  ASSERT_EQ(scd.substr(0, 20), "SCHR;WIDE;WIDE;;\r\nTB");

  ASSERT_EQ(run_program(dir, QVL_PATH, {"generate"}).status, 0);
  r = run_program(dir, QVL_PATH, {"import", "WIDE.scd"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_program(dir, QVL_PATH, {"export", "1", "--runtime", "-o", "back.scd"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string back = dir.read("back.scd");
  EXPECT_EQ(back.size(), scd.size() + 1);
  EXPECT_TRUE(back == "SCHR;WIDE;WIDE;1;" + scd.substr(16)) << back.substr(0, 200);
}

}  // namespace
