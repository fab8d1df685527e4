/*
** Catalog tests: loading meta-schemas, the engine limits derived from
** them, the repository's own REP_MDDL.SCD, and the field conversions.
*/
#include "dbm_fixture.h"

TEST(Catalog, StartUpFailures) {
  in_child([] {
    write_file("META.SCD", dos_lines({"SCHR;X;X;;"}));
    EXPECT_EQ(dbm_init_catalog("META.SCD", nullptr), 0);
    EXPECT_EQ(dbm_init("MISSING.SCD", record_error), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_META_SCHEMA}));
  });
}

/* n tables named T1.. with one key column each. */
static std::vector<std::string> tables_meta(int n) {
  std::vector<std::string> lines = {"SCHR;X;X;;"};
  for (int i = 1; i <= n; i++) {
    lines.push_back("TBLR;T" + std::to_string(i) + ";1;1;I" + std::to_string(i) + ";;");
    lines.push_back("COLR;1;1;1;K;S;;");
  }
  return lines;
}

TEST(Catalog, EngineLimitsFollowTheTableCount) {
  struct Case {
    int tables;
    int16_t result;
    std::vector<int16_t> errors;
  } cases[] = {
      {0, 1, {}},                  /* engine defaults */
      {1, 0, {PXERR_BADLIMIT}},    /* buffer size 5 is refused */
      {2, 1, {}},
      {80, 1, {}},                 /* 64 tables, buffer 256, 96 record buffers */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tables);
    in_child([&] {
      write_file("META.SCD", dos_lines(tables_meta(c.tables)));
      EXPECT_EQ(dbm_init_catalog("META.SCD", record_error), c.result);
      EXPECT_EQ(g_errors, c.errors);
    });
  }
}

/* The limits the engine was set up with, seen through usages: as many
** tables open as the catalog has (at most 64), and n + n/2 record buffers
** from the capped n. */
TEST(Catalog, EngineLimitsAreTheOnesUsagesMeet) {
  struct Case {
    int tables, open_tables, record_buffers;
  } cases[] = {{2, 2, 3}, {5, 5, 7}, {80, 64, 96}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tables);
    in_child([&] {
      write_file("META.SCD", dos_lines(tables_meta(c.tables)));
      ASSERT_EQ(dbm_init_catalog("META.SCD", record_error), 1);
      ASSERT_EQ(dbm_generate(), 1);
      std::vector<USAGE> usages(c.record_buffers + 1);
      for (int i = 1; i <= c.open_tables; i++)
        ASSERT_EQ(dbm_open(("T" + std::to_string(i)).c_str(), &usages[i - 1]), 1) << i;
      if (c.open_tables < c.tables) {
        USAGE u{};
        EXPECT_EQ(dbm_open(("T" + std::to_string(c.open_tables + 1)).c_str(), &u), 0);
        EXPECT_EQ(g_errors, std::vector<int16_t>({PXERR_TOOMANYTABLES}));
        g_errors.clear();
      }
      for (int i = c.open_tables; i < c.record_buffers; i++)
        ASSERT_EQ(dbm_open("T1", &usages[i]), 1) << i;
      EXPECT_EQ(dbm_open("T1", &usages[c.record_buffers]), 0);
      EXPECT_EQ(g_errors, std::vector<int16_t>({PXERR_TOOMANYRECORDS}));
      EXPECT_EQ(dbm_close_all(), 1);
    });
  }
}

TEST(Catalog, ReaderStagesAndTags) {
  in_child([] {
    init_with({"SCHR;X;X;;", "TBLR;A;1;1;AA;;", "COLR;1;1;1;K;S;;", "TBLR;B;1;1;BB;;",
               "COLR;1;1;1;K;S;;", "RELR;AB;A;B;0;om;;", "KEYR;1;1;",
               /* a table after the relationships is not read */
               "TBLR;C;1;1;CC;;", "COLR;1;1;1;K;S;;"});
    EXPECT_EQ(dbm_generate(), 1);
    EXPECT_EQ(dbm_exists("A"), 1);
    EXPECT_EQ(dbm_exists("BB"), 1);
    EXPECT_EQ(dbm_exists("C"), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_META_TABLE_ID}));
  });
  in_child([] {
    /* Only four characters are compared and the fifth is skipped. */
    init_with({"SCHR;X;X;;", "TBLRX;;1;1;AA;;", "COLR;1;1;1;K;S;;", "TBLR;B;1;1;BB;;",
               "COLR;1;1;1;K;S;;"});
    EXPECT_EQ(dbm_exists("BB"), 0);
    EXPECT_EQ(dbm_exists("AA"), 0);
    USAGE u{};
    EXPECT_EQ(dbm_open("AA", &u), 0); /* a table with an empty name */
    EXPECT_EQ(dbm_open("Q", &u), 0);
    EXPECT_EQ(g_errors.back(), DBM_META_TABLE_ID);
  });
  in_child([] {
    /* A first line that is not SCHR leaves the catalog empty. */
    init_with({"TBLR;A;1;1;AA;;", "COLR;1;1;1;K;S;;"});
    EXPECT_EQ(dbm_exists("A"), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_META_TABLE_ID}));
  });
}

TEST(Catalog, CyclicRelationshipsAreRefused) {
  const std::vector<std::string> head = {"SCHR;X;X;;", "TBLR;A;1;1;AA;;", "COLR;1;1;1;K;S;;",
                                         "TBLR;B;1;1;BB;;", "COLR;1;1;1;K;S;;",
                                         "TBLR;C;1;1;CC;;", "COLR;1;1;1;K;S;;"};
  const std::vector<std::vector<std::string>> cycles = {
      {"RELR;AA;A;A;0;om;;", "KEYR;1;1;"},
      {"RELR;AB;A;B;0;om;;", "KEYR;1;1;", "RELR;BC;B;C;0;om;;", "KEYR;1;1;",
       "RELR;CA;C;A;0;om;;", "KEYR;1;1;"},
  };
  for (const auto &rels : cycles) {
    in_child([&] {
      std::vector<std::string> lines = head;
      lines.insert(lines.end(), rels.begin(), rels.end());
      write_file("META.SCD", dos_lines(lines));
      EXPECT_EQ(dbm_init_catalog("META.SCD", record_error), 0);
      EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_META_SCHEMA}));
    });
  }
  in_child([&] {
    /* Two paths to one table are no cycle. */
    std::vector<std::string> lines = head;
    for (const char *r : {"RELR;AB;A;B;0;om;;", "KEYR;1;1;", "RELR;AC;A;C;0;om;;", "KEYR;1;1;",
                          "RELR;BC;B;C;0;om;;", "KEYR;1;1;"})
      lines.push_back(r);
    init_with(lines);
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

/* The repository's tables: the columns the application names, and sample
** record lines with values at their widest, which must come back from the
** tables unchanged. */
TEST(Catalog, RepositoryMetaSchema) {
  in_child([] {
    init_repository();
    ASSERT_EQ(dbm_generate(), 1);
    struct Table {
      const char *name, *id;
      std::vector<const char *> columns;
      std::string line;
    } tables[] = {
        {"DBCtl", "RDBC", {"DBName", "luSchID"}, "RDBC;QUARVEL SCHEMA REPOSITORY;0;"},
        {"Schema", "SCHR", {"SchID", "SchName", "FileName"},
         "SCHR;" + std::string(64, 'D') + ";" + std::string(24, 'F') + ";32767;"},
        {"Table", "TBLR", {"SchID", "TblName", "ColCnt", "KeyCnt", "TblQvlID", "Text"},
         "TBLR;ABCDEFGHI;12;3;ABCD;\"" + std::string(79, 't') + "\";"},
        {"Column", "COLR",
         {"SchID", "TblName", "ColID", "KeyID", "DataID", "ColName", "DataType", "Text"},
         "COLR;12;0;9;" + std::string(25, 'c') + ";A255;\"" + std::string(78, 'x') + "\";"},
        {"Relship", "RELR", {"SchID", "RelName", "P_TblName", "C_TblName", "RelType"},
         "RELR;" + std::string(32, 'r') + ";ABCDEFGHI;CUSTOMER;0;om;;"},
        {"MKey", "KEYR", {"SchID", "RelName", "P_KeyID", "C_KeyID"}, "KEYR;1;2;"},
    };
    for (const Table &t : tables) {
      SCOPED_TRACE(t.name);
      EXPECT_EQ(dbm_exists(t.name), 1);
      EXPECT_EQ(dbm_exists(t.id), 1);
      USAGE u{};
      ASSERT_EQ(dbm_open(t.id, &u), 1);
      for (const char *c : t.columns) get(&u, c);
      EXPECT_EQ(g_errors, std::vector<int16_t>());

      /* The keys a parent row would migrate: a key column needs a value. */
      std::string id = t.id;
      if (id != "RDBC" && id != "SCHR") dbm_set_value(&u, "SchID", "1");
      if (id == "COLR") dbm_set_value(&u, "TblName", "ABCDEFGHI");
      if (id == "KEYR") dbm_set_value(&u, "RelName", "R");
      write_file("LINE.TXT", t.line + "\n");
      FILE *in = dos_open_read("LINE.TXT");
      ASSERT_EQ(dbm_import_record(&u, t.id, in, nullptr), 1);
      std::fclose(in);
      ASSERT_EQ(dbm_find(&u), 1);
      FILE *out = dos_open_write("OUT.TXT");
      EXPECT_EQ(dbm_export_record(&u, out), 1);
      std::fclose(out);
      EXPECT_EQ(read_file("OUT.TXT"), t.line + "\r\n");
      EXPECT_EQ(dbm_close(&u), 1);
    }
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

/* The repository's meta-schema, broken in the ways files get broken and in
** the ways the application would trip over, is refused at start-up as a
** missing one is, with the file and what is wrong on standard error. */
TEST(Catalog, BrokenRepositoryMetaSchemasAreRefused) {
  const std::string good = read_file(source_path("app/REP_MDDL.SCD"));
  auto without = [&](const std::string &prefix) {
    std::string out, line;
    std::istringstream in(good);
    while (std::getline(in, line))
      if (line.compare(0, prefix.size(), prefix) != 0) out += line + "\n";
    return out;
  };
  auto replaced = [&](const std::string &from, const std::string &to) {
    std::string s = good;
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  std::string random;
  std::srand(11);
  for (int i = 0; i < 2000; i++) random += static_cast<char>(std::rand() & 0xFF);
  const std::string rels = "RELR;SchTables;Schema;Table;0;om;;\r\nKEYR;1;1;\r\n";
  struct Case {
    const char *what;
    std::string bytes;
    const char *says;
  } cases[] = {
      {"empty", "", "the first line is not an SCHR line"},
      {"random bytes", random, "the first line is not an SCHR line"},
      {"cut to 700 bytes", good.substr(0, 700), "no table Column (COLR)"},
      {"without COLR lines", without("COLR;"), "table DBCtl (RDBC) has 0 columns"},
      {"a column renamed", replaced("TblQvlID", "TblID"), "table Table (TBLR) has no column TblQvlID"},
      {"a column too narrow", replaced("SchName;A64", "SchName;A20"),
       "column SchName does not hold 64 characters"},
      {"a position twice", replaced("COLR;3;0;2;FileName", "COLR;3;0;1;FileName"),
       "column FileName has the record-line position 1"},
      {"relationships out of order", replaced(rels, "") + rels,
       "table Schema must be the parent of Table, Relship, in this order"},
      {"a key not migrated", replaced("RELR;TblColumns;Table;Column;0;om;;\r\nKEYR;1;1;\r\n",
                                      "RELR;TblColumns;Table;Column;0;om;;\r\nKEYR;1;1;\r\nKEYR;2;3;\r\n"),
       "the relationship from Table to Column does not migrate the table name"},
      {"a physical table under another identifier", replaced("TBLR;TblCheck;5;3;CHKR;", "TBLR;TblCheck;5;3;XXXX;"),
       "table TblCheck (CHKR) has the identifier XXXX"},
      {"a physical table without its partners",
       replaced("TBLR;RelPhys;", "TBLR;RelPhyz;"), "table TblCheck (CHKR) needs table RelPhys (RELP) beside it"},
      {"a physical table's rows hung on part of the key",
       replaced("RELR;ColProps;Column;ColPhys;0;oo;;\r\nKEYR;1;1;\r\nKEYR;2;2;\r\nKEYR;3;3;\r\n",
                "RELR;ColProps;Column;ColPhys;0;oo;;\r\nKEYR;1;1;\r\nKEYR;2;2;\r\n"),
       "the relationship from Column to ColPhys does not migrate the parent's key into the leading key "
       "columns"},
      {"a column's facts before its table's", replaced("RELR;TblProps;Table;TblPhys;0;oo;;\r\nKEYR;1;1;\r\nKEYR;2;2;\r\n", "") +
       "RELR;TblProps;Table;TblPhys;0;oo;;\r\nKEYR;1;1;\r\nKEYR;2;2;\r\n",
       "table Table must be the parent of TblPhys, Column, TblIndex, TblCheck, TblText, in this order"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    in_child([&] {
      write_file("META.SCD", c.bytes);
      ASSERT_NE(std::freopen("stderr.txt", "w", stderr), nullptr);
      EXPECT_EQ(dbm_init("META.SCD", record_error), 0);
      std::fflush(stderr);
      EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_META_SCHEMA}));
      std::string said = read_file("stderr.txt");
      EXPECT_EQ(said.rfind("META.SCD: ", 0), 0u) << said;
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
      EXPECT_EQ(dbm_exists("Schema"), 0); /* no catalog is left behind */
    });
  }
}

TEST(Catalog, SchemaNumbersSortAsNumbers) {
  in_child([] {
    init_repository();
    ASSERT_EQ(dbm_generate(), 1);
    USAGE u{};
    ASSERT_EQ(dbm_open("Schema", &u), 1);
    for (const char *id : {"10", "9", "100"}) insert(&u, {{"SchID", id}, {"SchName", "S"}});
    EXPECT_EQ(find_all(&u, {"SchID"}), std::vector<std::string>({"9", "10", "100"}));
  });
}

/* A table with a field of each kind, and one whose type no kind has; the
** engine table is made to match, since generate would refuse that type. */
static void init_conversions() {
  init_with({"SCHR;X;X;;", "TBLR;Conv;6;1;CONV;;", "COLR;1;1;1;Id;S;;", "COLR;2;0;2;Amount;N;;",
             "COLR;3;0;3;Day;D;;", "COLR;4;0;4;Name;a10;;", "COLR;5;0;5;Cost;$;;",
             "COLR;6;0;6;Odd;Z5;;", "TBLR;Other;1;1;OTH;;", "COLR;1;1;1;K;S;;"});
  const char *names[] = {"Id", "Amount", "Day", "Name", "Cost", "Odd"};
  const char *types[] = {"S", "N", "D", "A10", "$", "A5"};
  const FIELDNUMBER key[] = {1};
  ASSERT_EQ(test_engine().create_table("Conv", 6, names, types), PX_SUCCESS);
  ASSERT_EQ(test_engine().add_key("Conv", 1, key), PX_SUCCESS);
}

TEST(Catalog, FieldConversions) {
  in_child([] {
    init_conversions();
    USAGE u{};
    ASSERT_EQ(dbm_open("Conv", &u), 1);
    for (const char *c : {"Id", "Amount", "Day", "Name", "Cost"})
      EXPECT_EQ(get(&u, c), "") << "a blank " << c;
    struct Case {
      const char *column, *text, *reads;
    } cases[] = {
        {"Amount", "1234567", "1.23457e+06"}, {"Amount", "12.5kg", "12.5"},
        {"Amount", "abc", "0"},               {"Amount", "0.0001", "0.0001"},
        /* only a decimal number counts: no hexadecimal, infinity or NaN */
        {"Amount", "0x1A", "0"},              {"Amount", "nan", "0"},
        {"Amount", "-inf", "0"},              {"Amount", " -2.5e-3kg", "-0.0025"},
        {"Amount", ".5", "0.5"},              {"Amount", "7e", "7"},
        /* whole numbers read as "%g" writes them, on both sides of 1e6 */
        {"Amount", "0", "0"},                 {"Amount", "-12", "-12"},
        {"Amount", "999999", "999999"},       {"Amount", "1000000", "1e+06"},
        {"Amount", "-3", "-3"},               {"Amount", "7.000", "7"},
        {"Amount", "999999.5", "1e+06"},      {"Amount", "123456.5", "123456"},
        {"Cost", "19.99", "19.99"},           {"Day", "03/07/91", "3/7/1991"},
        {"Day", "12/31/2001", "12/31/2001"},  {"Id", "42", "42"},
        {"Id", "-7x", "-7"},                  {"Id", "70000", "4464"},
        {"Id", "", "0"},                      {"Name", " a;b ", " a;b "},
        /* shorts at their ends, and texts past nine digits or with
        ** spaces, a plus or no digit, as strtol reads them */
        {"Id", "-32767", "-32767"},           {"Id", "32767", "32767"},
        {"Id", "65535", "-1"},                {"Id", "1234567890", "722"},
        {"Id", " +5", "5"},                   {"Id", "-", "0"},
    };
    for (const Case &c : cases) {
      EXPECT_EQ(dbm_put(&u, c.column, c.text), 1) << c.column << " " << c.text;
      EXPECT_EQ(get(&u, c.column), c.reads) << c.column << " " << c.text;
    }
    EXPECT_EQ(g_errors, std::vector<int16_t>());

    EXPECT_EQ(dbm_put(&u, "Day", ""), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({PXERR_BADDATE}));
    EXPECT_EQ(get(&u, "Day"), "12/31/2001");
    g_errors.clear();
    EXPECT_EQ(dbm_put(&u, "Name", "eleven char"), 0);
    EXPECT_EQ(dbm_put(&u, "Odd", "x"), 0);
    EXPECT_EQ(get(&u, "Odd"), "");
    EXPECT_EQ(dbm_put(&u, "name", "x"), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({PXERR_ALPHATOOLONG, DBM_UNKNOWN_TYPE,
                                              DBM_UNKNOWN_TYPE, DBM_COLUMN_ID}));
    /* A row's columns in one call read as each does alone; one that is
    ** not there stays empty, is reported, and the others are read. */
    g_errors.clear();
    const char *row[] = {"Id", "Amount", "name", "Day", "Name", "Cost"};
    DBM_FIELDS all{row, 6}, first{row, 2};
    std::string values[6] = {"x", "x", "x", "x", "x", "x"};
    EXPECT_EQ(dbm_get_fields(&u, all, values), 0);
    EXPECT_EQ(std::vector<std::string>(values, values + 6),
              std::vector<std::string>({"0", "123456", "", "12/31/2001", " a;b ", "19.99"}));
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_COLUMN_ID}));
    EXPECT_EQ(dbm_get_fields(&u, first, values), 1);
    /* Read again, the missing column is reported again. */
    g_errors.clear();
    EXPECT_EQ(dbm_get_fields(&u, all, values), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_COLUMN_ID}));
  });
}

/* Finding and reading in one call gives what dbm_find and dbm_get_fields
** give one after the other: each row's fields, a column the table lacks
** reported at every row, and at the end 0 with nothing left of the last
** row's values. */
TEST(Catalog, FindFieldsReadsRowAfterRow) {
  in_child([] {
    init_with({"SCHR;X;X;;", "TBLR;A;2;1;AA;;", "COLR;1;1;1;K;S;;", "COLR;2;0;2;V;a5;;",
               "TBLR;B;1;1;BB;;", "COLR;1;1;1;K;S;;"});
    ASSERT_EQ(dbm_generate(), 1);
    USAGE a{};
    ASSERT_EQ(dbm_open("A", &a), 1);
    for (const char *k : {"3", "1", "2"}) insert(&a, {{"K", k}, {"V", std::string("v") + k}});
    const char *names[] = {"V", "Gone", "K"};
    DBM_FIELDS fields{names, 3};
    std::string values[3];
    std::vector<std::string> rows;
    while (dbm_find_fields(&a, fields, values)) rows.push_back(values[0] + "," + values[1] + "," + values[2]);
    EXPECT_EQ(rows, std::vector<std::string>({"v1,,1", "v2,,2", "v3,,3"}));
    EXPECT_EQ(std::vector<std::string>(values, values + 3), std::vector<std::string>(3));
    EXPECT_EQ(g_errors, std::vector<int16_t>(3, DBM_COLUMN_ID));
  });
}

/* Columns named once follow the usage they read through: another table
** finds the names afresh, and so does a catalog loaded again, where the
** tables stand in the other order and A has the place B had. */
TEST(Catalog, FieldsNamedOnceFollowTableAndCatalog) {
  in_child([] {
    const std::vector<std::string> a_lines = {"TBLR;A;2;1;AA;;", "COLR;1;1;1;K;S;;", "COLR;2;0;2;V;a5;;"};
    const std::vector<std::string> b_lines = {"TBLR;B;2;1;BB;;", "COLR;1;1;1;V;S;;", "COLR;2;0;2;K;a5;;"};
    auto catalog = [](std::vector<std::string> first, const std::vector<std::string> &second) {
      first.insert(first.begin(), "SCHR;X;X;;");
      first.insert(first.end(), second.begin(), second.end());
      return first;
    };
    init_with(catalog(a_lines, b_lines));
    ASSERT_EQ(dbm_generate(), 1);
    USAGE a{}, b{};
    ASSERT_EQ(dbm_open_all({{"A", &a}, {"B", &b}}), 1);
    insert(&a, {{"K", "1"}, {"V", "one"}});
    insert(&b, {{"V", "2"}, {"K", "two"}});
    ASSERT_EQ(dbm_commit(), 1);
    const char *names[] = {"K", "V"};
    DBM_FIELDS kv{names, 2};
    std::string values[2];
    auto read = [&](USAGE *u) {
      EXPECT_EQ(dbm_find(u), 1);
      EXPECT_EQ(dbm_get_fields(u, kv, values), 1);
      EXPECT_EQ(dbm_reset(u), 1);
      return std::vector<std::string>(values, values + 2);
    };
    const std::vector<std::string> in_a = {"1", "one"}, in_b = {"two", "2"};
    EXPECT_EQ(read(&a), in_a);
    EXPECT_EQ(read(&b), in_b);
    EXPECT_EQ(read(&a), in_a);
    EXPECT_EQ(read(&b), in_b);
    EXPECT_EQ(dbm_close_all(), 1);
    EXPECT_EQ(dbm_term(), 1);
    init_with(catalog(b_lines, a_lines));
    ASSERT_EQ(dbm_open_all({{"A", &a}, {"B", &b}}), 1);
    EXPECT_EQ(read(&a), in_a);
    EXPECT_EQ(read(&b), in_b);
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}
