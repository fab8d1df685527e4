/*
** Reverse, sql and diff together on databases we did not write: real
** schemas from Debian packages loaded into SQLite and into a PostgreSQL
** server of the test's own, read back, stored, written out as SQL,
** loaded again and read back again, with nothing between the two
** readings for diff to report. Around them: the same tables created in
** several orders read back to the same source; a populated database
** migrated with its values compared row by row, the destructive
** migration refused without --allow-data-loss; and the summary of what
** reverse could not carry.
*/
#include <algorithm>
#include <iostream>
#include <iterator>

#include "model/compare.h"

#include "tests/sql/catalog.h"

namespace {

RunResult qvl(const TempDir &dir, const std::vector<std::string> &args) {
  return run_in(dir.path(), bin_program("qvl"), args);
}

/* A compressed schema of the tree, as text. */
std::string schemaText(const std::string &name) {
  RunResult r = run_with_input("/bin/gzip", {"-dc", source_file("tests/diff/schemas/" + name)}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

/* source compiled by qvll at the extended level in a directory of its own; the runtime file's
** path, or "" when qvll said anything but its banner. */
std::string compileSource(const TempDir &dir, const std::string &name, const std::string &source) {
  std::string sub = dir.file("c_" + name);
  fs::create_directory(sub);
  write_file(sub + "/in.sch", source);
  RunResult r = run_in(sub, bin_program("qvll"), {"--extended", "in.sch"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const auto &e : fs::directory_iterator(sub))
    if (e.path().extension() == ".scd") return e.path().string();
  return "";
}

/* Tables, columns, key columns, relationships. */
std::string counts(const Model &m) {
  size_t columns = 0, keys = 0;
  for (const ModelTable &t : m.tables) {
    columns += t.columns.size();
    keys += model_key_columns(t).size();
  }
  return std::to_string(m.tables.size()) + " tables, " + std::to_string(columns) + " columns, " +
         std::to_string(keys) + " key columns, " + std::to_string(m.relationships.size()) + " foreign keys";
}

Model modelOf(const std::string &scd) {
  Model m;
  std::string error;
  EXPECT_TRUE(model_read_file(scd, m, error)) << error;
  return m;
}

/* A real schema and, per dialect, how many lines of the reloaded catalog
** differ from the original's: what reverse's summary says it could not
** carry. */
struct Real {
  const char *name, *sqlite, *postgresql;
  size_t sqliteDifferences, postgresqlDifferences;
};
const Real REAL[] = {{"zabbix", "zabbix-sqlite.sql.gz", "zabbix-postgresql.sql.gz", 0, 0},
                     {"proj", "proj-sqlite.sql.gz", "proj-postgresql.sql.gz", 5, 0},
                     {"roundcube", "roundcube-sqlite.sql.gz", "roundcube-postgresql.sql.gz", 0, 0},
                     {"freeradius", "freeradius-sqlite.sql.gz", "freeradius-postgresql.sql.gz", 0, 0},
                     {"kamailio", "kamailio-sqlite.sql.gz", "kamailio-postgresql.sql.gz", 0, 0}};

class Reverse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pg_ = new PgServer; }
  static void TearDownTestSuite() { delete pg_; }
  void SetUp() override { ASSERT_TRUE(pg_->running()) << pg_->log(); }

  /* reverse, import, qvl sql, reload, reverse again, diff: one dialect.
  ** load(n, script) loads a script into database n; from(n) is reverse's
  ** option for it. */
  void roundTrip(const std::string &label, const std::string &original, const char *dialect, size_t differences,
                 const std::function<std::string(int, const std::string &)> &load,
                 const std::function<std::vector<std::string>(int)> &from,
                 const std::function<std::vector<std::string>(int)> &catalogOf) {
    TempDir dir;
    ASSERT_EQ(load(0, original), "") << label;
    std::vector<std::string> args = {"reverse"};
    for (const std::string &a : from(0)) args.push_back(a);
    args.insert(args.end(), {"-o", dir.file("first.sch")});
    RunResult first = qvl(dir, args);
    ASSERT_EQ(first.status, 0) << label << first.err;
    std::cout << label << ": what reverse could not carry:\n" << first.err;
    /* The layer carries SQLite's AUTOINCREMENT: no schema loses one. */
    EXPECT_EQ(first.err.find("AUTOINCREMENT"), std::string::npos) << label;
    std::string scd = compileSource(dir, "first", read_file(dir.file("first.sch")));
    ASSERT_FALSE(scd.empty()) << label;
    std::cout << label << ": reversed: " << counts(modelOf(scd)) << "\n";

    ASSERT_EQ(qvl(dir, {"generate"}).status, 0);
    RunResult imported = qvl(dir, {"import", scd});
    ASSERT_EQ(imported.status, 0) << label << imported.err;
    RunResult sql = qvl(dir, {"sql", "1", "--dialect", dialect});
    ASSERT_EQ(sql.status, 0) << label << sql.err;
    ASSERT_EQ(load(1, sql.out), "") << label;
    compareCatalogs(label, catalogOf(0), catalogOf(1), differences);

    args = {"reverse"};
    for (const std::string &a : from(1)) args.push_back(a);
    args.insert(args.end(), {"-o", dir.file("second.sch")});
    RunResult second = qvl(dir, args);
    ASSERT_EQ(second.status, 0) << label << second.err;
    std::string again = compileSource(dir, "second", read_file(dir.file("second.sch")));
    ASSERT_FALSE(again.empty()) << label;
    std::cout << label << ": reversed again: " << counts(modelOf(again)) << "\n";
    EXPECT_EQ(counts(modelOf(again)), counts(modelOf(scd))) << label;

    RunResult diff = qvl(dir, {"diff", "first.sch", "second.sch"});
    EXPECT_EQ(diff.status, 0) << label << diff.err;
    EXPECT_EQ(diff.out, "") << label;
    std::cout << label << ": diff lines: "
              << std::count(diff.out.begin(), diff.out.end(), '\n') << "\n";
  }

  /* The reloaded catalog is the original's but for the lines the summary
  ** said could not be carried: checks written on several lines. Every
  ** line that differs is counted, of whatever kind. */
  static void compareCatalogs(const std::string &label, const std::vector<std::string> &original,
                              const std::vector<std::string> &reloaded, size_t expected) {
    auto named = [](const std::string &l) {
      return l.rfind("< check|", 0) == 0 || (l.rfind("< constraint|", 0) == 0 && l.find("|c|") != std::string::npos);
    };
    std::vector<std::string> differences = catalogDifferences(original, reloaded);
    std::string listed, unexplained;
    for (const std::string &l : differences) {
      listed += l + "\n";
      if (!named(l)) unexplained += l + "\n";
    }
    std::cout << label << ": catalog lines " << original.size() << ", differences " << differences.size() << "\n";
    EXPECT_EQ(differences.size(), expected) << label << "\n" << listed;
    EXPECT_EQ(unexplained, "") << label;
  }

  static PgServer *pg_;
};

PgServer *Reverse::pg_ = nullptr;

}  // namespace

TEST_F(Reverse, RealSchemasComeBackCleanFromSqlite) {
  for (const Real &real : REAL) {
    TempDir dbs;
    roundTrip(std::string(real.name) + ", SQLite", schemaText(real.sqlite), "sqlite", real.sqliteDifferences,
              [&](int n, const std::string &script) {
                return sqliteExec(dbs.file(real.name + std::to_string(n) + ".db"), script);
              },
              [&](int n) {
                return std::vector<std::string>{"--sqlite", dbs.file(real.name + std::to_string(n) + ".db")};
              },
              [&](int n) { return sqlitePhysicalCatalog(dbs.file(real.name + std::to_string(n) + ".db")); });
  }
}

TEST_F(Reverse, RealSchemasComeBackCleanFromPostgresql) {
  for (const Real &real : REAL) {
    auto db = [&](int n) { return std::string(real.name) + std::to_string(n); };
    roundTrip(std::string(real.name) + ", PostgreSQL", schemaText(real.postgresql), "postgresql",
              real.postgresqlDifferences,
              [&](int n, const std::string &script) {
                std::string made = pg_->exec("postgres", "CREATE DATABASE " + db(n));
                return made.empty() ? pg_->exec(db(n), script) : made;
              },
              [&](int n) { return std::vector<std::string>{"--postgresql", pg_->conninfo(db(n))}; },
              [&](int n) { return pgPhysicalCatalog(*pg_, db(n)); });
  }
}

/* Names that collide once cut, created in several orders: the same
** source each time. Past a hundred collisions the identifiers still
** compile. */
TEST_F(Reverse, CreationOrderDoesNotMatter) {
  std::vector<std::string> tables = {
      "CREATE TABLE settings_user (id INTEGER PRIMARY KEY, theme TEXT);",
      "CREATE TABLE settings_site (id INTEGER PRIMARY KEY, title VARCHAR(40));",
      "CREATE TABLE settings_zone (id INTEGER PRIMARY KEY, site INTEGER REFERENCES settings_site(id), "
      "owner INTEGER REFERENCES settings_user(id));",
      "CREATE TABLE settings_audit (id INTEGER PRIMARY KEY, zone INTEGER, "
      "FOREIGN KEY (zone) REFERENCES settings_zone(id), FOREIGN KEY (id) REFERENCES settings_user(id));",
      "CREATE TABLE settings_alias (a INTEGER, b INTEGER, PRIMARY KEY (a, b));",
  };
  std::string first;
  for (unsigned seed = 0; seed < 6; seed++) {
    std::vector<std::string> order = tables;
    std::rotate(order.begin(), order.begin() + seed % order.size(), order.end());
    if (seed % 2) std::reverse(order.begin(), order.end());
    std::string script;
    for (const std::string &t : order) script += t + "\n";
    TempDir dir;
    ASSERT_EQ(sqliteExec(dir.file("settings.db"), script), "");
    RunResult r = qvl(dir, {"reverse", "--sqlite", dir.file("settings.db")});
    ASSERT_EQ(r.status, 0) << r.err;
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first) << "order " << seed;
  }
  EXPECT_NE(unix_text(first).find("_TABLE = settings_ \t\t\n    [NAME \"settings_alias\"]"), std::string::npos) << first;
  EXPECT_NE(unix_text(first).find("_TABLE = setting_1 \t\t\n    [NAME \"settings_audit\"]"), std::string::npos) << first;

  TempDir dir;
  std::string many;
  for (int i = 1; i <= 1002; i++) many += "CREATE TABLE ITEM" + std::to_string(i) + " (ID INTEGER PRIMARY KEY);\n";
  ASSERT_EQ(sqliteExec(dir.file("ids.db"), many), "");
  RunResult r = qvl(dir, {"reverse", "--sqlite", dir.file("ids.db")});
  ASSERT_EQ(r.status, 0) << r.err;
  Model m = modelOf(compileSource(dir, "ids", r.out));
  ASSERT_EQ(m.tables.size(), 1002u);
  for (const ModelTable &t : m.tables) EXPECT_TRUE(isalpha(static_cast<unsigned char>(t.id[0]))) << t.id;
}

/* A populated database taken from one version to the next: a column
** dropped, one added, a type widened. Refused without the flag, with the
** step named; applied with it, every value both versions hold the same. */
TEST_F(Reverse, MigrationsKeepValuesAndSayWhatTheyDrop) {
  const char *V1 =
      "QVL_SCHEMA\n_DATABASE_NAME = SHOP\n_SCHEMA_FILE = SHOP\n"
      "_TABLE = ITEM _QVL_ID = ITEM _COLUMNS:\n"
      "  ID (N) _K _T1, NAME (A20) _T2, PRICE (N) _T3, GONE (A10) _T4, MADE (D) _T5,\nENDSCHEMA\n";
  const char *V2 =
      "QVL_SCHEMA\n_DATABASE_NAME = SHOP\n_SCHEMA_FILE = SHOP\n"
      "_TABLE = ITEM _QVL_ID = ITEM _COLUMNS:\n"
      "  ID (N) _K _T1, NAME (A40) _T2, PRICE (N) _T3, MADE (D) _T4, ADDED (A5) _T5,\nENDSCHEMA\n";
  TempDir dir;
  write_file(dir.file("v1.sch"), V1);
  write_file(dir.file("v2.sch"), V2);
  std::string wider = V1;
  wider.replace(wider.find("A20"), 3, "A30");
  write_file(dir.file("wider.sch"), wider);
  const char ROWS[] =
      "INSERT INTO \"ITEM\" VALUES (1, 'bolt', 0.25, 'x', '2024-01-31');\n"
      "INSERT INTO \"ITEM\" VALUES (2, 'nut with a long name', 1e10, 'yy', '1999-12-31');\n"
      "INSERT INTO \"ITEM\" VALUES (3, 'it''s', -3.5, 'zzz', '2000-02-29');\n";
  const char KEPT[] = "SELECT \"ID\", \"NAME\", \"PRICE\", \"MADE\" FROM \"ITEM\" ORDER BY \"ID\"";
  for (const char *dialect : {"sqlite", "postgresql"}) {
    RunResult refused = qvl(dir, {"diff", "v1.sch", "v2.sch", "--sql", dialect});
    EXPECT_EQ(refused.status, 1) << dialect;
    EXPECT_EQ(refused.out, "") << dialect;
    EXPECT_EQ(refused.err,
              "qvl: the migration discards stored values; --allow-data-loss prints it anyway:\n"
              "- column ITEM.GONE\n")
        << dialect;
    RunResult allowed = qvl(dir, {"diff", "v1.sch", "v2.sch", "--sql", dialect, "--allow-data-loss"});
    EXPECT_EQ(allowed.status, 1) << dialect << allowed.err;
    EXPECT_NE(allowed.out.find("-- data loss: the values of ITEM.GONE\n"), std::string::npos) << allowed.out;
    /* A wider type loses nothing, so it needs no flag. */
    RunResult back = qvl(dir, {"diff", "v1.sch", "wider.sch", "--sql", dialect});
    EXPECT_EQ(back.status, 1) << dialect;
    EXPECT_EQ(back.err, "") << dialect;

    Model v1 = modelOf(compileSource(dir, std::string("v1") + dialect, V1));
    SqlDialect d = std::string(dialect) == "sqlite" ? SQL_SQLITE : SQL_POSTGRESQL;
    std::vector<std::string> before, after;
    if (d == SQL_SQLITE) {
      std::string db = dir.file("shop.db");
      ASSERT_EQ(sqliteExec(db, ddl(v1, d) + ROWS), "");
      before = sqliteRows(db, KEPT);
      ASSERT_EQ(sqliteExec(db, allowed.out), "") << allowed.out;
      after = sqliteRows(db, KEPT);
    } else {
      ASSERT_EQ(pg_->exec("postgres", "CREATE DATABASE shop"), "");
      ASSERT_EQ(pg_->exec("shop", ddl(v1, d) + ROWS), "");
      before = pg_->rows("shop", KEPT);
      ASSERT_EQ(pg_->exec("shop", allowed.out), "") << allowed.out;
      after = pg_->rows("shop", KEPT);
    }
    ASSERT_EQ(before.size(), 3u) << dialect;
    EXPECT_EQ(after, before) << dialect;
  }
}

/* One of each kind of loss the physical layer leaves, counted; --strict
** makes any a failure and writes nothing. */
TEST_F(Reverse, SaysWhatTheLanguageCannotHold) {
  TempDir dir;
  ASSERT_EQ(sqliteExec(dir.file("lossy.db"),
                       "CREATE TABLE parent (id INTEGER PRIMARY KEY AUTOINCREMENT);\n"
                       "CREATE TABLE \"odd\"\"name\" (k TEXT NOT NULL PRIMARY KEY, v) WITHOUT ROWID;\n"
                       "CREATE TABLE child (id INTEGER PRIMARY KEY, label TEXT COLLATE NOCASE NOT NULL,\n"
                       "  n INTEGER DEFAULT ('a;b') CHECK (n\n  > 0), g INTEGER GENERATED ALWAYS AS (n * 2),\n"
                       "  up INTEGER REFERENCES parent(id) ON DELETE CASCADE,\n"
                       "  gone INTEGER REFERENCES nowhere(id));\n"
                       "CREATE INDEX child_lower ON child(lower(label));\n"
                       "CREATE VIEW v AS SELECT * FROM child;\n"
                       "CREATE TRIGGER t AFTER INSERT ON child BEGIN SELECT 1; END;\n"),
            "");
  std::string at = "qvl: " + dir.file("lossy.db") + ": ";
  RunResult r = qvl(dir, {"reverse", "--sqlite", dir.file("lossy.db")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, at + "foreign key of child: its table nowhere is not read: left out\n" + at +
                       "not carried: 1 name cut or changed (the original in the text)\n" + at +
                       "not carried: 1 column of a type the language lacks, now A255 (the type in the text)\n" + at +
                       "not carried: 1 column with a collation of its own\n" + at +
                       "not carried: 1 generated column\n" + at + "not carried: 1 default\n" + at +
                       "not carried: 1 check\n" + at +
                       "not carried: 1 index (expressions, orderings, INCLUDE or options)\n" + at +
                       "not carried: 1 table option (WITHOUT ROWID, STRICT)\n" +
                       at + "not carried: 1 view\n" + at + "not carried: 1 trigger\n" + at +
                       "not carried: 1 foreign key left out\n");
  /* What it could carry is in the source. */
  for (const char *clause : {"[SQLITE \"TEXT\" NOT NULL]", "[NAME \"n\" SQLITE \"INTEGER\"]", "[ON DELETE CASCADE]"})
    EXPECT_NE(r.out.find(clause), std::string::npos) << clause << "\n" << r.out;
  EXPECT_FALSE(r.out.empty());
  RunResult strict = qvl(dir, {"reverse", "--sqlite", dir.file("lossy.db"), "--strict", "-o", dir.file("x.sch")});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, r.err);
  EXPECT_FALSE(fs::exists(dir.file("x.sch")));

  ASSERT_EQ(sqliteExec(dir.file("clean.db"), "CREATE TABLE T (ID REAL NOT NULL, PRIMARY KEY (ID));"), "");
  RunResult clean = qvl(dir, {"reverse", "--sqlite", dir.file("clean.db"), "--strict"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
}

/* Tables and columns read back under other cut names pair by the
** original name their text records, so diff says what was renamed
** instead of dropping one table and adding another. */
TEST_F(Reverse, DiffPairsByTheOriginalName) {
  TempDir dir;
  write_file(dir.file("a.scd"),
             "SCHR;S;S;;\nTBLR;settings_;2;1;SETT;\"name settings_site\";\n"
             "COLR;1;1;1;id;N;;\nCOLR;2;0;2;title_of_t;A40;\"name title_of_the_site\";\n"
             "TBLR;other;1;1;OTHE;;\nCOLR;1;1;1;id;N;;\n");
  write_file(dir.file("b.scd"),
             "SCHR;S;S;;\nTBLR;setting_1;2;1;SE_1;\"name settings_site\";\n"
             "COLR;1;1;1;id;N;;\nCOLR;2;0;2;title_o_1;A40;\"name title_of_the_site\";\n"
             "TBLR;other;1;1;OTHE;;\nCOLR;1;1;1;id;N;;\n");
  RunResult r = qvl(dir, {"diff", "a.scd", "b.scd"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "~ table settings_ name settings_ -> setting_1\n"
            "~ table settings_ identifier SETT -> SE_1\n"
            "~ column settings_.title_of_t name title_of_t -> title_o_1\n");
}
