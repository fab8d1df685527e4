/*
** qvl sql and qvl reverse as processes, with real databases: stored
** schemas (the examples and a generated one of a few hundred tables)
** loaded into SQLite by the sqlite3 program and into a PostgreSQL server
** of the test's own, their catalogs checked; a hand-written database with
** long names, composite keys and a two-column foreign key read back from
** both into source that qvll compiles without a message; and the round
** trip from a stored schema through each database back to the same
** tables, columns, types, keys and relationships.
*/
#include "qvl_run.h"
#include "tests/sql/catalog.h"

/* A model as the record lines of a runtime schema file. */
static std::string recordsOf(const Model &m) {
  std::string out = "SCHR;" + m.name + ";" + m.file + ";;\r\n";
  for (const ModelTable &t : m.tables) {
    out += "TBLR;" + t.name + ";" + std::to_string(t.columns.size()) + ";" +
           std::to_string(model_key_columns(t).size()) + ";" + t.id + ";" + t.text + ";\r\n";
    for (const ModelColumn &c : t.columns)
      out += "COLR;" + std::to_string(c.seq) + ";" + std::to_string(c.key) + ";" +
             std::to_string(c.transfer) + ";" + c.name + ";" + c.type + ";" + c.text + ";\r\n";
  }
  for (const ModelRelationship &r : m.relationships) {
    out += "RELR;" + r.name + ";" + r.from + ";" + r.to + ";0;" + r.type + ";;\r\n";
    for (const ModelKeyPair &k : r.keys)
      out += "KEYR;" + std::to_string(k.from) + ";" + std::to_string(k.to) + ";\r\n";
  }
  return out;
}

/* Schema n of the repository in dir, as its runtime export reads. */
static Model stored(const std::string &dir, const std::string &n) {
  Model m;
  std::string error;
  EXPECT_TRUE(model_read_records(qvlOk(dir, {"export", n, "--runtime"}), m, error)) << error;
  return m;
}

/* A repository holding the two examples and a generated schema of 300
** tables, as schemas 1, 2 and 3. */
static void storeSchemas(const TempDir &dir) {
  for (const char *example : {"sales.sch", "SALESDB.sch"}) {
    fs::copy_file(source_file(std::string("examples/") + example), dir.file(example));
    compileIn(dir, example);
  }
  write_file(dir.file("GEN.scd"), recordsOf(generated(300)));
  qvlOk(dir.path(), {"generate"});
  qvlOk(dir.path(), {"import", dir.file("SALES.scd"), dir.file("SALESDB.scd"), dir.file("GEN.scd")});
}

TEST(QvlSql, StoredSchemasLoadIntoSqlite) {
  TempDir dir;
  storeSchemas(dir);
  for (const char *n : {"1", "2", "3"}) {
    Model m = stored(dir.path(), n);
    std::string db = dir.file(std::string("s") + n + ".db"), script = dir.file("s.sql");
    qvlOk(dir.path(), {"sql", n, "--dialect", "sqlite", "-o", script});
    RunResult load = run_from("/usr/bin/sqlite3", {"-bail", db}, script);
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.err, "");
    EXPECT_EQ(sqliteColumns(db), expectedColumns(m, SQL_SQLITE)) << n;
    EXPECT_EQ(sqliteForeignKeys(db), expectedForeignKeys(m, SQL_SQLITE)) << n;
  }
}

TEST(QvlSql, StoredSchemasLoadIntoPostgresql) {
  TempDir dir;
  storeSchemas(dir);
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  for (const char *n : {"1", "2", "3"}) {
    Model m = stored(dir.path(), n);
    std::string db = std::string("s") + n;
    ASSERT_EQ(pg.exec("postgres", "CREATE DATABASE " + db), "");
    ASSERT_EQ(pg.exec(db, qvlOk(dir.path(), {"sql", n})), "") << n;
    EXPECT_EQ(pgColumns(pg, db), expectedColumns(m, SQL_POSTGRESQL)) << n;
    EXPECT_EQ(pgForeignKeys(pg, db), expectedForeignKeys(m, SQL_POSTGRESQL)) << n;
  }
}

/* Long names (cut and numbered where the cut collides), composite keys, a
** two-column foreign key with a long name, a one-to-one through a unique
** pair, reserved and keyword names, and types the language lacks. */
static const char HAND_WRITTEN[] =
    "CREATE TABLE \"customer_accounts_receivable\" (\n"
    "  \"region\" VARCHAR(4) NOT NULL,\n"
    "  \"account_number_within_the_region\" INTEGER NOT NULL,\n"
    "  \"account_number_within_the_region_too\" INTEGER,\n"
    "  \"opened\" DATE, \"balance\" NUMERIC(12,2), \"note\" TEXT, \"flag\" BOOLEAN,\n"
    "  \"created\" TIMESTAMP, \"picture\" BYTEA, \"long\" VARCHAR(300), \"TO\" INTEGER, \"d\" DATE,\n"
    "  \"2nd name\" CHAR(8),\n"
    "  PRIMARY KEY (\"region\", \"account_number_within_the_region\"));\n"
    "CREATE TABLE \"customer_accounts_payable\" (\n"
    "  \"id\" INTEGER PRIMARY KEY, \"region\" VARCHAR(4), \"acct\" INTEGER,\n"
    "  CONSTRAINT \"fk_payable_to_receivable_account_pair\" FOREIGN KEY (\"region\", \"acct\")\n"
    "    REFERENCES \"customer_accounts_receivable\" (\"region\", \"account_number_within_the_region\"));\n"
    "CREATE TABLE \"order\" (\n"
    "  \"id\" INTEGER PRIMARY KEY, \"reg\" VARCHAR(4), \"acc\" INTEGER, UNIQUE (\"reg\", \"acc\"),\n"
    "  CONSTRAINT \"single\" FOREIGN KEY (\"reg\", \"acc\")\n"
    "    REFERENCES \"customer_accounts_receivable\" (\"region\", \"account_number_within_the_region\"));\n";

/* The types HAND_WRITTEN's columns come back with, as each database
** spells them; none where the mapping of the column's type gives it. */
struct HandTypes {
  const char *word, *integer, *numeric, *text, *boolean, *timestamp, *bytea, *varchar300, *char8;
};
static const HandTypes SQLITE_TYPES = {"SQLITE", "INTEGER", "NUMERIC(12,2)", "TEXT", "BOOLEAN",
                                       "TIMESTAMP", "BYTEA", "VARCHAR(300)", "CHAR(8)"};
static const HandTypes PG_TYPES = {"PG", "integer", "numeric(12,2)", "text", "boolean",
                                   "timestamp without time zone", "bytea", "character varying(300)",
                                   "character(8)"};

/* What qvll --extended must make of the source reverse writes from
** HAND_WRITTEN: long names cut and numbered, the originals as full
** names, exact types where the mapping would not give them back. */
static void checkHandWritten(const TempDir &dir, const std::string &source, const HandTypes &types,
                             const std::string &orderText = "") {
  write_file(dir.file("back.sch"), source);
  RunResult compiled = run_in(dir.path(), bin_program("qvll"), {"--extended", "back.sch"});
  EXPECT_EQ(compiled.status, 0) << compiled.out << source;
  EXPECT_EQ(compiled.out, cleanCompile()) << source;
  Model m;
  std::string error;
  std::string scd;
  for (const auto &e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".scd") scd = e.path().string();
  ASSERT_TRUE(model_read_file(scd, m, error)) << error;
  fs::remove(scd);
  /* Tables in the order of their names, collisions numbered in it. */
  ASSERT_EQ(m.tables.size(), 3u);
  const ModelTable &p = m.tables[0], &r = m.tables[1], &o = m.tables[2];
  EXPECT_EQ(r.name, "custome_1");
  EXPECT_EQ(r.id, "CU_1");
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.fullName, "customer_accounts_receivable");
  EXPECT_EQ(p.name, "customer_");
  EXPECT_EQ(p.id, "CUST");
  EXPECT_EQ(p.fullName, "customer_accounts_payable");
  EXPECT_EQ(o.name, "order");
  EXPECT_EQ(o.text, orderText);
  EXPECT_TRUE(o.indexes.empty()) << "the one_to_one makes its own UNIQUE";
  std::vector<std::string> columns;
  for (const ModelColumn &c : r.columns) {
    std::string exact;
    for (const ModelSqlType &t : c.sqlTypes) exact += " " + t.dialect + " " + t.type;
    columns.push_back(c.name + " " + c.type + " " + std::to_string(c.key) + " " + c.text + "|" + c.fullName + "|" +
                      exact + (c.notNull ? " NOT NULL" : ""));
  }
  std::string w = std::string(" ") + types.word + " ";
  EXPECT_EQ(columns, (std::vector<std::string>{
                         "region A4 1 ||",
                         "account_number_within_the N 2 |account_number_within_the_region|" + w + types.integer,
                         "account_number_within_t_1 N 0 |account_number_within_the_region_too|" + w + types.integer,
                         "opened D 0 ||",
                         "balance N 0 ||" + w + types.numeric,
                         "note A255 0 ||" + w + types.text,
                         "flag N 0 ||" + w + types.boolean,
                         "created D 0 ||" + w + types.timestamp,
                         "picture A255 0 ||" + w + types.bytea,
                         "long A255 0 ||" + w + types.varchar300,
                         "TO_1 N 0 |TO|" + w + types.integer,
                         "d_1 D 0 |d|",
                         "X2nd_name A8 0 |2nd name|" + w + types.char8,
                     }))
      << "in\n" << source;
  ASSERT_EQ(m.relationships.size(), 2u);
  const ModelRelationship &pay = m.relationships[0], &single = m.relationships[1];
  EXPECT_EQ(pay.name, "fk_payable_to_receivable_account");
  EXPECT_EQ(pay.fullName, "fk_payable_to_receivable_account_pair");
  EXPECT_EQ(pay.type, "om");
  EXPECT_EQ(pay.from, "custome_1");
  EXPECT_EQ(pay.to, "customer_");
  ASSERT_EQ(pay.keys.size(), 2u);
  EXPECT_EQ(pay.keys[0].from, 1);
  EXPECT_EQ(pay.keys[0].to, 2);
  EXPECT_EQ(pay.keys[1].from, 2);
  EXPECT_EQ(pay.keys[1].to, 3);
  EXPECT_EQ(single.name, "single");
  EXPECT_EQ(single.type, "oo");
  EXPECT_EQ(single.to, "order");
}

TEST(QvlReverse, HandWrittenDatabaseFromSqlite) {
  TempDir dir;
  ASSERT_EQ(sqliteExec(dir.file("hand.db"), HAND_WRITTEN), "");
  RunResult r = qvl(dir.path(), {"reverse", "--sqlite", dir.file("hand.db")});
  ASSERT_EQ(r.status, 0) << r.err;
  /* Its INTEGER PRIMARY KEYs are the rowid, which the catalog does not call NOT NULL: they are
  ** carried as keys declared NULL. */
  EXPECT_EQ(r.err, "");
  EXPECT_NE(unix_text(r.out).find("_DATABASE_NAME\t= hand\n"), std::string::npos);
  checkHandWritten(dir, r.out, SQLITE_TYPES);

  /* Files that hold no schema to read are refused, with nothing written. */
  write_file(dir.file("text.db"), "not a database at all, just some text to be read\n");
  ASSERT_EQ(sqliteExec(dir.file("empty.db"), "CREATE TABLE t (x); DROP TABLE t;"), "");
  struct Case {
    std::string file, err;
  } cases[] = {{dir.file("text.db"), "qvl: " + dir.file("text.db") + ": file is not a database\n"},
               {dir.file("empty.db"), "qvl: " + dir.file("empty.db") + ": no tables to read\n"},
               {dir.file("none.db"), "qvl: " + dir.file("none.db") + ": unable to open database file\n"}};
  for (const Case &c : cases) {
    RunResult refused = qvl(dir.path(), {"reverse", "--sqlite", c.file, "-o", dir.file("out.sch")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, c.err);
    EXPECT_FALSE(fs::exists(dir.file("out.sch")));
  }
}

TEST(QvlReverse, HandWrittenDatabaseFromPostgresql) {
  TempDir dir;
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  ASSERT_EQ(pg.exec("postgres", "CREATE DATABASE hand"), "");
  ASSERT_EQ(pg.exec("hand", HAND_WRITTEN), "");
  /* A comment with what a text of the language cannot hold. */
  ASSERT_EQ(pg.exec("hand", "COMMENT ON TABLE \"order\" IS 'paid; \"in full\"'"), "");
  /* Something the schema read must leave alone: another schema's table. */
  ASSERT_EQ(pg.exec("hand", "CREATE SCHEMA other; CREATE TABLE other.elsewhere (x INTEGER)"), "");
  std::string out = dir.file("hand.sch");
  RunResult r = qvl(dir.path(), {"reverse", "--postgresql", pg.conninfo("hand"), "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  std::string source = read_file(out);
  EXPECT_NE(unix_text(source).find("_DATABASE_NAME\t= hand\n"), std::string::npos);
  checkHandWritten(dir, source, PG_TYPES, "\"paid, 'in full'\"");

  RunResult other = qvl(dir.path(), {"reverse", "--postgresql", pg.conninfo("hand"), "--schema", "other"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.out.find("_TABLE = elsewhere"), std::string::npos);
  RunResult none = qvl(dir.path(), {"reverse", "--postgresql", pg.conninfo("hand"), "--schema", "x'; DROP"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "qvl: schema x'; DROP: no tables to read\n");
  RunResult refused = qvl(dir.path(), {"reverse", "--postgresql", pg.conninfo("nosuch")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("qvl: cannot connect: ", 0), 0u) << refused.err;
}

/* A schema within the language: composite keys, a two-column foreign key,
** all three relationship types, reserved words for names. */
static const char ROUND_TRIP[] =
    "QVL_SCHEMA\n_DATABASE_NAME = TRIP\n_SCHEMA_FILE = TRIP\n"
    "_TABLE = ORDER \"Orders\" _QVL_ID = ORD _COLUMNS:\n"
    "  REGION (A4) _K _T1, NO (N) _K _T2, WHEN (D) _T3, TOTAL (N) _T4,\n"
    "_TABLE = LINE _QVL_ID = LIN _COLUMNS:\n"
    "  ID (N) _K _T1, REGION (A4) _T2, NO (N) _T3, ITEM (A12) _T4,\n"
    "_TABLE = INVOICE _QVL_ID = INV _COLUMNS:\n"
    "  ID (N) _K _T1, REGION (A4) _T2, NO (N) _T3,\n"
    "_TABLE = GROUP _QVL_ID = GRP _COLUMNS:\n"
    "  ID (N) _K _T1, ORD_ID (N) _T2,\n"
    "_RELATIONSHIP = ORDLINE _type = one_to_many _from = ORDER _to = LINE _Migrates:\n"
    "  ORDER.REGION TO LINE.REGION ORDER.NO TO LINE.NO\n"
    "_RELATIONSHIP = ORDINV _type = one_to_one _from = ORDER _to = INVOICE _Migrates:\n"
    "  ORDER.REGION TO INVOICE.REGION ORDER.NO TO INVOICE.NO\n"
    "_RELATIONSHIP = GRPLINE _type = many_to_many _from = LINE _to = GROUP _Migrates:\n"
    "  LINE.ID TO GROUP.ORD_ID\n"
    "ENDSCHEMA\n";

/* What the round trip keeps: tables in order with their columns' names,
** types and key positions, and the relationships by name. */
static std::vector<std::string> shape(const Model &m) {
  std::vector<std::string> lines, relationships;
  for (const ModelTable &t : m.tables) {
    std::string line = t.name + ":";
    for (const ModelColumn &c : t.columns) line += " " + c.name + " " + c.type + " " + std::to_string(c.key);
    lines.push_back(line);
  }
  for (const ModelRelationship &r : m.relationships) {
    std::string line = r.name + " " + r.type + " " + r.from + " -> " + r.to + ":";
    for (const ModelKeyPair &k : r.keys) line += " " + std::to_string(k.from) + "-" + std::to_string(k.to);
    relationships.push_back(line);
  }
  std::sort(relationships.begin(), relationships.end());
  lines.insert(lines.end(), relationships.begin(), relationships.end());
  return lines;
}

/* Reverse's source compiled, as a model; the compiler must say nothing. */
static Model compiledBack(const TempDir &dir, const std::string &source) {
  write_file(dir.file("back.sch"), source);
  EXPECT_EQ(compileIn(dir, "back.sch"), cleanCompile()) << source;
  Model m;
  std::string error;
  for (const auto &e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".scd" && e.path().stem() != "SALES" && e.path().stem() != "TRIP") {
      EXPECT_TRUE(model_read_file(e.path().string(), m, error)) << error;
      fs::remove(e.path());
    }
  return m;
}

TEST(QvlReverse, RoundTripThroughBothDatabases) {
  TempDir dir;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  compileIn(dir, "sales.sch");
  write_file(dir.file("trip.sch"), ROUND_TRIP);
  compileIn(dir, "trip.sch");
  qvlOk(dir.path(), {"generate"});
  qvlOk(dir.path(), {"import", dir.file("SALES.scd"), dir.file("TRIP.scd")});
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  for (const char *n : {"1", "2"}) {
    std::vector<std::string> original = shape(stored(dir.path(), n));
    ASSERT_GT(original.size(), 4u);

    std::string db = dir.file(std::string("trip") + n + ".db");
    ASSERT_EQ(sqliteExec(db, qvlOk(dir.path(), {"sql", n, "--dialect", "sqlite"})), "");
    EXPECT_EQ(shape(compiledBack(dir, qvlOk(dir.path(), {"reverse", "--sqlite", db}))), original) << n;

    std::string pgdb = std::string("trip") + n;
    ASSERT_EQ(pg.exec("postgres", "CREATE DATABASE " + pgdb), "");
    ASSERT_EQ(pg.exec(pgdb, qvlOk(dir.path(), {"sql", n})), "");
    EXPECT_EQ(shape(compiledBack(dir, qvlOk(dir.path(), {"reverse", "--postgresql", pg.conninfo(pgdb)}))),
              original)
        << n;
  }
}
