/*
** The model read from record lines and written back as source: the
** examples go through the real compiler and come back the same to the
** byte, and the source layout holds its widths and markers.
*/
#include <gtest/gtest.h>

#include "dbm/schemafile.h"
#include "tests/support/run_in.h"

/* Each example compiled, read into a model, written as source and compiled
** again gives the same runtime schema file, byte for byte. */
TEST(ModelSource, ExamplesCompileBackToTheSameRecords) {
  for (const char *example : {"examples/sales.sch", "examples/SALESDB.sch"}) {
    TempDir dir;
    fs::copy_file(source_file(example), dir.file("in.sch"));
    RunResult first = run_in(dir.path(), bin_program("qvll"), {"in.sch"});
    ASSERT_EQ(first.status, 0) << first.out;
    std::string scd;
    for (const auto &e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".scd") scd = e.path().string();
    ASSERT_FALSE(scd.empty()) << example;
    std::string original = read_file(scd);

    Model m;
    std::string error;
    ASSERT_TRUE(model_read_file(scd, m, error)) << error;
    ASSERT_FALSE(m.tables.empty());
    std::vector<std::string> warnings;
    write_file(dir.file("again.sch"), model_source(m, &warnings));
    EXPECT_TRUE(warnings.empty());
    fs::remove(scd);
    RunResult second = run_in(dir.path(), bin_program("qvll"), {"again.sch"});
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.out, first.out) << "the compiler has something to say about the source";
    EXPECT_EQ(read_file(scd), original) << example;
  }
}

/* The layout's widths, markers and fallbacks, to the byte. */
TEST(ModelSource, LayoutToTheByte) {
  Model m;
  std::string error;
  ASSERT_TRUE(model_read_records("SCHR;LAYOUT;LAYOUTF;7;\r\n"
                                 "TBLR;EIGHTCHR;3;2;EGT;\"Eight characters\";\r\n"
                                 "COLR;1;1;1;A_VERY_LONG_COLUMN;A10;\"Longer than twelve\";\r\n"
                                 "COLR;2;2;0;SECOND;N;;\r\n"
                                 "COLR;3;0;5;THIRD;D;\"Transfer five\";\r\n"
                                 "TBLR;T2;1;1;T2;;\r\n"
                                 "COLR;1;1;1;K;N;;\r\n"
                                 "RELR;R1;EIGHTCHR;T2;0;om;;\r\n"
                                 "KEYR;1;1;\r\n"
                                 "KEYR;2;9;\r\n"
                                 "RELR;R2;T2;EIGHTCHR;0;oo;;\r\n"
                                 "RELR;R4;T2;T2;0;xx;;\r\n",
                                 m, error))
      << error;
  EXPECT_EQ(m.number, "7");
  std::vector<std::string> warnings;
  const std::string rel = "\n    _Migrates:";
  EXPECT_EQ(model_source(m, &warnings),
            "QVL_SCHEMA\n"
            "_DATABASE_NAME\t= LAYOUT\n"
            "_SCHEMA_FILE\t= LAYOUTF\n"
            "\n\n_TABLE = EIGHTCHR  \t\t\"Eight characters\""
            "\n    _QVL_ID = EGT"
            "\n    _COLUMNS:"
            "\n        A_VERY_LONG_COLUMN  (A10)   \t_K  _T1,\t\"Longer than twelve\""
            "\n        SECOND        (N)   \t_K     ,\t"
            "\n        THIRD         (D)   \t    _T5,\t\"Transfer five\""
            "\n\n_TABLE = T2        \t\t"
            "\n    _QVL_ID = T2"
            "\n    _COLUMNS:"
            "\n        K             (N)   \t_K  _T1,\t"
            "\n\n"
            "\n\n_RELATIONSHIP = R1                             "
            "\n    _type\t= one_to_many"
            "\n    _from\t= EIGHTCHR"
            "\n    _to  \t= T2" + rel +
            "\n        EIGHTCHR.A_VERY_LONG_COLUMN\t TO \tT2.K"
            "\n        EIGHTCHR.SECOND\t TO \tInvalid Column Name"
            "\n\n_RELATIONSHIP = R2                             "
            "\n    _type\t= one_to_one"
            "\n    _from\t= T2"
            "\n    _to  \t= EIGHTCHR" + rel +
            "\n\n_RELATIONSHIP = R4                             "
            "\n    _type\t= invalid_rel_type"
            "\n    _from\t= T2"
            "\n    _to  \t= T2" + rel +
            "\n\nENDSCHEMA\n");
  EXPECT_EQ(warnings, std::vector<std::string>{"Relationship type 'xx' is invalid"});
}

/* A text the compiler cut at its width lost its closing quote; the source
** gets it back, so the export compiles again and gives the same file. */
TEST(ModelSource, CutTextsAreClosed) {
  TempDir dir;
  std::string longText = "\"" + std::string(120, 'x') + "\"";
  write_file(dir.file("long.sch"), "QVL_SCHEMA\n_DATABASE_NAME\t= LONG\n_SCHEMA_FILE\t= LONG\n\n"
                                   "_TABLE = T " + longText + "\n    _QVL_ID = T\n    _COLUMNS:\n"
                                   "        K  (N)  _K  , " + longText + "\n\nENDSCHEMA\n");
  RunResult first = run_in(dir.path(), bin_program("qvll"), {"long.sch"});
  ASSERT_EQ(first.status, 0) << first.out;
  std::string compiled = read_file(dir.file("LONG.scd"));
  Model m;
  std::string error;
  ASSERT_TRUE(model_read_file(dir.file("LONG.scd"), m, error)) << error;
  ASSERT_EQ(m.tables.size(), 1u);
  ASSERT_NE(m.tables[0].text.back(), '"') << "the compiler no longer cuts the text";
  std::string source = model_source(m);
  EXPECT_NE(source.find(m.tables[0].text + "\""), std::string::npos) << source;
  EXPECT_NE(source.find(m.tables[0].columns[0].text + "\""), std::string::npos) << source;
  write_file(dir.file("again.sch"), source);
  fs::remove(dir.file("LONG.scd"));
  RunResult second = run_in(dir.path(), bin_program("qvll"), {"again.sch"});
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(read_file(dir.file("LONG.scd")), compiled);
}
