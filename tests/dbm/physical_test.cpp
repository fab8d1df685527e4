/*
** The physical layer's record lines (TBLP, COLP, COLT, IDXR, CHKR, TXTC,
** RELP) through the repository core: each kind alone and all together imported,
** exported in runtime form exactly as written, backed up and restored
** into another repository exactly, and deleted with its schema leaving no
** row behind. A repository generated with the meta-schema from before
** these tables keeps its reads and gains the tables with its first change,
** inside that change's transaction; one generated before the
** continuations' table alone gains that one the same way.
*/
#include "dbm/repository.h"
#include "dbm/schemafile.h"
#include "dbm_fixture.h"
#include "tests/support/earlier_meta_schema.h"

namespace {

/* The runtime schema the clauses are added to. */
const std::vector<std::string> kBase = {
    "SCHR;SALES;SALESDB;;",              // 0
    "TBLR;CUSTOMER;2;1;CUST;;",          // 1
    "COLR;1;1;0;CUSTNO;N;;",             // 2
    "COLR;2;0;0;CUSTNAME;A30;;",         // 3
    "TBLR;ORDERS;3;1;ORD;;",             // 4
    "COLR;1;1;0;ORDERNO;N;;",            // 5
    "COLR;2;0;0;CUSTNO;N;;",             // 6
    "COLR;3;0;0;ORDDATE;D;;",            // 7
    "RELR;CUSTORD;CUSTOMER;ORDERS;0;om;;",  // 8
    "KEYR;1;2;",                         // 9
};

/* Lines added after lines of kBase (by index), in order. */
struct Added {
  std::size_t after;
  std::string line;
};

std::vector<std::string> with(const std::vector<Added> &added) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kBase.size(); i++) {
    lines.push_back(kBase[i]);
    for (const Added &a : added)
      if (a.after == i) lines.push_back(a.line);
  }
  return lines;
}

/* The lines as a runtime export writes them: the schema number in SCHR. */
std::string exported(std::vector<std::string> lines, const std::string &number) {
  lines[0] = "SCHR;SALES;SALESDB;" + number + ";";
  return dos_lines(lines);
}

const std::vector<std::string> &kPhysicalTables = physicalTables();

RepoStatus import_text(const std::string &text, DBM_SCHEMA_FAULT *unfit = nullptr) {
  write_file("IN.SCD", text);
  long mark = 0;
  FILE *f = dos_open_records("IN.SCD", &mark);
  RepoSchema schema;
  RepoStatus status = repo_import(f, schema, nullptr, unfit);
  std::fclose(f);
  return status;
}

std::string export_runtime(const std::string &number) {
  FILE *f = dos_open_write("OUT.SCD");
  EXPECT_EQ(repo_export(number, REPO_RUNTIME, f), REPO_DONE);
  std::fclose(f);
  return read_file("OUT.SCD");
}

std::string backup() {
  FILE *f = dos_open_write("BACKUP.BAK");
  EXPECT_EQ(repo_backup(f), REPO_DONE);
  std::fclose(f);
  return read_file("BACKUP.BAK");
}

std::string earlier_meta_schema() { return earlierMetaSchema(read_file(source_path("app/REP_MDDL.SCD"))); }

/* The physical fields of a model, one text. */
std::string facts(const Model &m) {
  std::string s;
  for (const ModelTable &t : m.tables) {
    s += "table " + t.name + " " + t.fullName + "\n";
    for (const ModelColumn &c : t.columns) {
      s += " column " + c.name + " " + c.fullName + " " + (c.notNull ? "1" : "0") + " " + c.defaultExpr;
      for (const ModelSqlType &type : c.sqlTypes) s += " " + type.dialect + "=" + type.type;
      s += "\n";
    }
    for (const ModelIndex &x : t.indexes) {
      s += " index " + std::string(dbm_index_kind_code(x.kind)) + " " + x.name + " (";
      for (const std::string &c : x.columns) s += c + ",";
      s += ") " + x.method + " " + x.where + "\n";
    }
    for (const ModelCheck &c : t.checks) s += " check " + c.name + " " + c.expr + "\n";
  }
  for (const ModelRelationship &r : m.relationships)
    s += "relationship " + r.name + " " + r.fullName + " " + r.onDelete + " " + r.onUpdate + "\n";
  return s;
}

}  // namespace

TEST(PhysicalLines, EachClauseComesBackExactlyAndGoesWithItsSchema) {
  struct Case {
    const char *what;
    std::vector<Added> added;
  } cases[] = {
      {"a table's full name", {{1, "TBLP;customer_accounts;"}}},
      {"a column's full name", {{3, "COLP;customer_name;0;;"}}},
      {"NOT NULL", {{3, "COLP;;1;;"}}},
      {"a key column declared NULL", {{2, "COLP;;2;;"}}},
      {"an AUTOINCREMENT key", {{2, "COLP;;3;;"}, {2, "COLT;SQLITE;INTEGER;"}}},
      {"an AUTOINCREMENT key declared NULL", {{2, "COLP;;5;;"}, {2, "COLT;SQL;INTEGER;"}}},
      {"a default", {{3, "COLP;;0;'nobody';"}}},
      {"an exact type", {{2, "COLT;SQL;bigint;"}}},
      {"types per dialect, in their order", {{7, "COLT;SQLITE;text;"}, {7, "COLT;PG;timestamp with time zone;"}, {7, "COLT;SQL;timestamp;"}}},
      {"a column's every fact", {{3, "COLP;customer_name;1;'x';"}, {3, "COLT;PG;varchar(30);"}}},
      {"a unique constraint", {{3, "IDXR;1;UC;;CUSTNAME;;;"}}},
      {"a named unique index of two columns", {{3, "IDXR;1;UI;ix_both;CUSTNAME CUSTNO;;;"}}},
      {"an index with a method and a predicate", {{3, "IDXR;1;IX;ix_name;CUSTNAME;gin;custno > 0;"}}},
      {"a check", {{3, "CHKR;1;;custno >= 0;"}}},
      {"two indexes and two checks", {{3, "IDXR;1;UC;uq_name;CUSTNAME;;;"}, {3, "IDXR;2;IX;;CUSTNO CUSTNAME;btree;;"}, {3, "CHKR;1;ck_no;custno > 0;"}, {3, "CHKR;2;;length(custname) > 1;"}}},
      {"a foreign key's name", {{8, "RELP;fk_orders_customer;;;"}}},
      {"foreign-key actions", {{8, "RELP;;CASCADE;NO ACTION;"}}},
      {"a default, a predicate and a check longer than their fields",
       {{3, "COLP;;0;'" + std::string(254, 'd') + ";"}, {3, "IDXR;1;IX;;CUSTNAME;;" + std::string(255, 'w') + ";"},
        {3, "CHKR;1;ck;" + std::string(255, 'c') + ";"}, {3, "CHKR;2;;custno > 0;"},
        {3, "TXTC;COLP;2;" + std::string(10, 'e') + "';"}, {3, "TXTC;IDXR;1;" + std::string(255, 'x') + ";"},
        {3, "TXTC;IDXR;1;w > 0;"}, {3, "TXTC;CHKR;1;c > 1;"}}},
      {"every kind at once",
       {{1, "TBLP;customers;"}, {2, "COLP;id;1;;"}, {2, "COLT;SQL;integer;"}, {3, "COLP;;1;'';"},
        {3, "IDXR;1;UC;;CUSTNAME;;;"}, {3, "CHKR;1;;id > 0;"}, {4, "TBLP;orders;"},
        {7, "COLP;ordered_at;0;now();"}, {7, "COLT;PG;timestamptz;"}, {7, "IDXR;1;IX;ix_day;ORDDATE;;;"},
        {8, "RELP;fk_customer;SET NULL;RESTRICT;"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = with(c.added);
    in_child([&] {
      generate_repository();
      DBM_SCHEMA_FAULT fault;
      ASSERT_EQ(import_text(dos_lines(lines), &fault), REPO_DONE) << dbm_schema_fault_text(fault);
      EXPECT_EQ(export_runtime("1"), exported(lines, "1"));
      /* The model read from the tables holds what the lines say. */
      Model stored, read;
      std::string error;
      ASSERT_TRUE(model_read_repository("1", stored, error)) << error;
      ASSERT_TRUE(model_read_records(dos_lines(lines), read, error)) << error;
      EXPECT_EQ(facts(stored), facts(read));
      std::string saved = backup();
      EXPECT_EQ(saved, "RDBC;" + std::string(DBM_REPOSITORY_TITLE) + ";1;\r\n" + exported(lines, "1"));

      /* Restored into a repository made anew, it backs up the same. */
      ASSERT_EQ(repo_drop(), REPO_DONE);
      ASSERT_EQ(repo_generate(), REPO_DONE);
      long mark = 0;
      FILE *in = dos_open_records("BACKUP.BAK", &mark);
      RepoRestored restored;
      EXPECT_EQ(repo_restore(in, restored), REPO_DONE) << restored.missing;
      std::fclose(in);
      EXPECT_EQ(backup(), saved);

      ASSERT_EQ(repo_delete_schema("1"), REPO_DONE);
      for (const char *t : {"Schema", "Table", "Column", "Relship", "MKey"}) EXPECT_EQ(row_count(t), 0) << t;
      for (const std::string &t : kPhysicalTables) EXPECT_EQ(row_count(t.c_str()), 0) << t;
      EXPECT_EQ(g_errors, std::vector<int16_t>());
    });
  }
}

/* The physical lines of a schema stand right after the line they belong
** to; elsewhere they fit nowhere and the file is refused whole. */
TEST(PhysicalLines, OutOfPlaceTheFileIsRefusedWhole) {
  struct Case {
    const char *what;
    std::vector<Added> added;
  } cases[] = {
      {"a TBLP after the columns", {{3, "TBLP;customers;"}}},
      {"a RELP after the key pairs", {{9, "RELP;fk;;;"}}},
      {"a second COLP", {{3, "COLP;a;0;;"}, {3, "COLP;b;0;;"}}},
      {"a COLP after a COLT", {{3, "COLT;SQL;text;"}, {3, "COLP;a;0;;"}}},
      {"a TXTC before the check it continues", {{3, "TXTC;CHKR;1;more;"}, {3, "CHKR;1;;x > 0;"}}},
      {"a TXTC of a check the table lacks", {{3, "CHKR;1;;x > 0;"}, {3, "TXTC;CHKR;2;more;"}}},
      {"a TXTC of a column without a COLP", {{3, "TXTC;COLP;2;more;"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    in_child([&] {
      generate_repository();
      DBM_SCHEMA_FAULT fault;
      EXPECT_NE(import_text(dos_lines(with(c.added)), &fault), REPO_DONE);
      EXPECT_EQ(row_count("Schema"), 0);
      for (const std::string &t : kPhysicalTables) EXPECT_EQ(row_count(t.c_str()), 0) << t;
    });
  }
}

/* A text longer than its column is refused with its line, tag and column,
** and nothing of the file stays. */
TEST(PhysicalLines, TextsLongerThanTheirColumnsAreRefused) {
  struct Case {
    Added added;
    int32_t line;
    const char *column;
  } cases[] = {
      {{1, "TBLP;" + std::string(129, 't') + ";"}, 3, "FullName"},
      {{3, "COLP;" + std::string(129, 'c') + ";0;;"}, 5, "FullName"},
      {{3, "COLP;;0;" + std::string(256, 'd') + ";"}, 5, "DefaultExpr"},
      {{2, "COLT;SQL;" + std::string(129, 'x') + ";"}, 4, "SqlType"},
      {{3, "IDXR;1;IX;" + std::string(65, 'i') + ";CUSTNO;;;"}, 5, "IdxName"},
      {{3, "IDXR;1;IX;;CUSTNO;" + std::string(17, 'm') + ";;"}, 5, "Method"},
      {{3, "IDXR;1;IX;;CUSTNO;;" + std::string(256, 'w') + ";"}, 5, "WhereExpr"},
      {{3, "CHKR;1;;" + std::string(256, 'e') + ";"}, 5, "CheckExpr"},
      {{8, "RELP;" + std::string(65, 'f') + ";;;"}, 10, "FullName"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.column);
    in_child([&] {
      generate_repository();
      EXPECT_EQ(import_text(dos_lines(with({c.added}))), REPO_REFUSED);
      EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_LINE_TOO_LONG}));
      EXPECT_EQ(dbm_line_fault().line, c.line);
      EXPECT_EQ(std::string(dbm_line_fault().tag), c.added.line.substr(0, 4));
      EXPECT_STREQ(dbm_line_fault().column, c.column);
      for (const char *t : {"Schema", "Table", "Column"}) EXPECT_EQ(row_count(t), 0) << t;
      for (const std::string &t : kPhysicalTables) EXPECT_EQ(row_count(t.c_str()), 0) << t;
    });
  }
}

/* A repository generated with the meta-schema from before the physical
** layer: reads work and see nothing new, the first change makes the
** tables inside its own transaction (a rollback takes them away again
** with the change), and after a commit they are there for good. */
TEST(PhysicalLines, AnEarlierRepositoryGainsTheTablesWithItsFirstChange) {
  in_child([] {
    write_file("OLD.SCD", earlier_meta_schema());
    ASSERT_EQ(dbm_init("OLD.SCD", record_error), 1);
    ASSERT_EQ(repo_generate(), REPO_DONE);
    ASSERT_EQ(import_text(dos_lines(kBase)), REPO_DONE);
    std::string before = backup();
    ASSERT_EQ(dbm_commit(), 1);
    ASSERT_EQ(dbm_term(), 1);
    for (const std::string &t : kPhysicalTables) EXPECT_FALSE(engine_has(t.c_str())) << t;

    std::filesystem::copy_file(source_path("app/REP_MDDL.SCD"), "REP_MDDL.SCD");
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report;
    ASSERT_EQ(dbm_recover(report), 1);
    EXPECT_EQ(report, "");
    EXPECT_EQ(export_runtime("1"), exported(kBase, "1"));
    EXPECT_EQ(backup(), before);
    Model m;
    std::string error;
    EXPECT_TRUE(model_read_repository("1", m, error)) << error;
    for (const std::string &t : kPhysicalTables) EXPECT_FALSE(engine_has(t.c_str())) << t;

    std::vector<std::string> physical = with({{1, "TBLP;customers;"}, {8, "RELP;;CASCADE;;"}});
    ASSERT_EQ(import_text(dos_lines(physical)), REPO_DONE);
    for (const std::string &t : kPhysicalTables) EXPECT_TRUE(engine_has(t.c_str())) << t;
    ASSERT_EQ(dbm_rollback(), 1);
    for (const std::string &t : kPhysicalTables) EXPECT_FALSE(engine_has(t.c_str())) << t;
    EXPECT_EQ(backup(), before);

    ASSERT_EQ(import_text(dos_lines(physical)), REPO_DONE);
    ASSERT_EQ(dbm_commit(), 1);
    ASSERT_EQ(dbm_term(), 1);
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    ASSERT_EQ(dbm_recover(report), 1);
    EXPECT_EQ(report, "");
    EXPECT_EQ(export_runtime("2"), exported(physical, "2"));
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

/* A repository generated with the physical tables but before the
** continuations' one: the first change that needs none still makes it,
** and a schema with long texts comes back whole once it is there. */
TEST(PhysicalLines, ARepositoryWithoutContinuationsGainsTheirTable) {
  in_child([] {
    write_file("OLD.SCD", earlierMetaSchema(read_file(source_path("app/REP_MDDL.SCD")), {"TblText"}));
    ASSERT_EQ(dbm_init("OLD.SCD", record_error), 1);
    ASSERT_EQ(repo_generate(), REPO_DONE);
    std::vector<std::string> physical = with({{1, "TBLP;customers;"}, {3, "CHKR;1;;custno > 0;"}});
    ASSERT_EQ(import_text(dos_lines(physical)), REPO_DONE);
    std::vector<std::string> continued = with({{3, "CHKR;1;;" + std::string(255, 'c') + ";"}, {3, "TXTC;CHKR;1;c > 0;"}});
    EXPECT_EQ(import_text(dos_lines(continued)), REPO_REFUSED);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_LINE_UNEXPECTED}));
    g_errors.clear();
    ASSERT_EQ(dbm_commit(), 1);
    ASSERT_EQ(dbm_term(), 1);

    std::filesystem::copy_file(source_path("app/REP_MDDL.SCD"), "REP_MDDL.SCD");
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    std::string report;
    ASSERT_EQ(dbm_recover(report), 1);
    EXPECT_TRUE(engine_has("TblCheck"));
    EXPECT_EQ(export_runtime("1"), exported(physical, "1"));
    EXPECT_FALSE(engine_has("TblText"));
    ASSERT_EQ(import_text(dos_lines(continued)), REPO_DONE);
    EXPECT_TRUE(engine_has("TblText"));
    ASSERT_EQ(dbm_rollback(), 1);
    EXPECT_FALSE(engine_has("TblText"));
    ASSERT_EQ(import_text(dos_lines(continued)), REPO_DONE);
    ASSERT_EQ(dbm_commit(), 1);
    EXPECT_EQ(export_runtime("2"), exported(continued, "2"));
    Model m;
    std::string error;
    ASSERT_TRUE(model_read_repository("2", m, error)) << error;
    EXPECT_EQ(m.tables[0].checks[0].expr, std::string(255, 'c') + "c > 0");
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

/* A repository directory that keeps its own meta-schema from before the
** physical layer goes on as it was: its schemas in, out and away, and a
** physical line has no place in it. */
TEST(PhysicalLines, AnEarlierMetaSchemaKeepsWorking) {
  in_child([] {
    write_file("OLD.SCD", earlier_meta_schema());
    ASSERT_EQ(dbm_init("OLD.SCD", record_error), 1);
    ASSERT_EQ(repo_generate(), REPO_DONE);
    ASSERT_EQ(import_text(dos_lines(kBase)), REPO_DONE);
    EXPECT_EQ(export_runtime("1"), exported(kBase, "1"));
    EXPECT_EQ(import_text(dos_lines(with({{1, "TBLP;customers;"}}))), REPO_REFUSED);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_LINE_UNEXPECTED}));
    ASSERT_EQ(repo_delete_schema("1"), REPO_DONE);
    EXPECT_EQ(row_count("Table"), 0);
    ASSERT_EQ(repo_flush(), REPO_DONE);
    for (const std::string &t : kPhysicalTables) EXPECT_FALSE(engine_has(t.c_str())) << t;
  });
}

/* Flush is a change: an earlier repository flushed has the physical
** tables afterwards (empty), until a rollback takes them away with the
** flush; drop deletes every table there is and reports none missing. */
TEST(PhysicalLines, AnEarlierRepositoryFlushedOrDropped) {
  in_child([] {
    write_file("OLD.SCD", earlier_meta_schema());
    ASSERT_EQ(dbm_init("OLD.SCD", record_error), 1);
    ASSERT_EQ(repo_generate(), REPO_DONE);
    ASSERT_EQ(import_text(dos_lines(kBase)), REPO_DONE);
    ASSERT_EQ(dbm_commit(), 1);
    ASSERT_EQ(dbm_term(), 1);
    std::filesystem::copy_file(source_path("app/REP_MDDL.SCD"), "REP_MDDL.SCD");
    ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
    ASSERT_EQ(repo_flush(), REPO_DONE);
    for (const std::string &t : kPhysicalTables) EXPECT_EQ(row_count(t.c_str()), 0) << t;
    EXPECT_EQ(row_count("Table"), 0);
    ASSERT_EQ(dbm_rollback(), 1);
    for (const std::string &t : kPhysicalTables) EXPECT_FALSE(engine_has(t.c_str())) << t;
    EXPECT_EQ(row_count("Table"), 2);
    ASSERT_EQ(repo_drop(), REPO_DONE);
    for (const char *t : {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"}) EXPECT_FALSE(engine_has(t)) << t;
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}
