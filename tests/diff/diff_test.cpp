/*
** qvl diff as a process, over a table of change kinds made to the sales
** example (each alone, then several together): the lines it lists and its
** exit status, and its migration in both directions applied to a real
** PostgreSQL and a real SQLite database made by the DDL of the first
** schema, with a row in two of its tables. Afterwards each database's
** catalog must equal that of a database made by the DDL of the second
** schema, and the rows must still be there.
*/
#include <functional>

#include "model/compare.h"
#include "sql/migrate.h"
#include "tests/sql/catalog.h"

namespace {

// The first match is returned by reference, so callers change the model in place. A missing name
// is a non-fatal failure, and the first table is returned to have something to refer to; the model
// must therefore have at least one table. The reference ends when a table is added to or erased
// from m.tables.
ModelTable &table(Model &m, const std::string &name) {
  for (ModelTable &t : m.tables)
    if (t.name == name) return t;
  ADD_FAILURE() << "no table " << name;
  return m.tables.front();
}

// Goes through table(), so an unknown table reports its own failure first, and the search then
// runs in the first table. The reference is into the table's column vector and does not outlast an
// addition or erasure there.
ModelColumn &column(Model &m, const std::string &t, const std::string &name) {
  for (ModelColumn &c : table(m, t).columns)
    if (c.name == name) return c;
  ADD_FAILURE() << "no column " << t << "." << name;
  return table(m, t).columns.front();
}

// As with table(), the fallback needs at least one relationship in the model.
ModelRelationship &relationship(Model &m, const std::string &name) {
  for (ModelRelationship &r : m.relationships)
    if (r.name == name) return r;
  ADD_FAILURE() << "no relationship " << name;
  return m.relationships.front();
}

// Relationships at either end go with the table, so that none is left naming a table the model
// lacks. Removing PRODUCT takes PRODLINE along, which is why the expected lists show both lines.
void removeTable(Model &m, const std::string &name) {
  std::erase_if(m.tables, [&](const ModelTable &t) { return t.name == name; });
  std::erase_if(m.relationships, [&](const ModelRelationship &r) { return r.from == name || r.to == name; });
}

/* A column dropped; the later ones move up, and so do the key pairs that
** name them by number. */
void removeColumn(Model &m, const std::string &t, const std::string &name) {
  // The number is copied first, because the reference column() returns into the vector is no
  // longer valid after the erase below.
  int seq = column(m, t, name).seq;
  auto &cols = table(m, t).columns;
  std::erase_if(cols, [&](const ModelColumn &c) { return c.seq == seq; });
  // Numbers stay 1 to n without a gap: with column 3 gone, 4 and 5 become 3 and 4. A key pair
  // naming the dropped column itself keeps its number and would then mean the column that moved
  // up, so the column must be one that no relationship uses.
  for (ModelColumn &c : cols)
    if (c.seq > seq) c.seq--;
  for (ModelRelationship &r : m.relationships)
    for (ModelKeyPair &k : r.keys) {
      // The two ends are tested separately, since a relationship may have the same table at both
      // ends and then both numbers have to move.
      if (r.from == t && k.from > seq) k.from--;
      if (r.to == t && k.to > seq) k.to--;
    }
}

// The new column gets the next number, no place in the key, transfer number 0 and no text. It
// relies on the numbers running from 1 without a gap: a tenth column has to be number 10 for a key
// pair {1, 10} to find it.
void addColumn(Model &m, const std::string &t, const std::string &name, const std::string &type) {
  auto &cols = table(m, t).columns;
  cols.push_back({static_cast<int>(cols.size()) + 1, 0, 0, name, type, ""});
}

// The leading numbers of a column are its sequence, its place in the key (0 for none) and its
// transfer number. PAY_NO alone is the key, and ORDER_NO is column 2, the one the ORDPAY
// relationships below point at with {1, 2}.
void addPayment(Model &m) {
  m.tables.push_back({"PAYMENT", "PAY", "\"Payments received\"",
                      {{1, 1, 1, "PAY_NO", "N", ""}, {2, 0, 2, "ORDER_NO", "N", ""}, {3, 0, 3, "AMOUNT", "N", ""}}});
}

// make edits a copy of the sales model, and lines is the whole list qvl diff must print for it, in
// that order.
struct Change {
  const char *name;
  std::function<void(Model &)> make;
  std::vector<std::string> lines;
};

// Order matters at the end: MigrationBetweenStoredSchemas takes the last entry and insists that it
// is "several together", so new changes go before it.
const std::vector<Change> &changes() {
  static const std::vector<Change> all = {
      {"add table", addPayment, {"+ table PAYMENT"}},
      {"drop table", [](Model &m) { removeTable(m, "ORDITEM"); },
       {"- table ORDITEM", "- relationship PRODLINE PRODUCT -> ORDITEM",
        "- relationship ORDLINE ORDERS -> ORDITEM"}},
      {"drop a parent table", [](Model &m) { removeTable(m, "PRODUCT"); },
       {"- table PRODUCT", "- relationship PRODLINE PRODUCT -> ORDITEM"}},
      {"add column", [](Model &m) { addColumn(m, "CUSTOMER", "EMAIL", "A60"); },
       {"+ column CUSTOMER.EMAIL A60"}},
      {"drop column", [](Model &m) { removeColumn(m, "CUSTOMER", "POSTAL_CODE"); },
       {"- column CUSTOMER.POSTAL_CODE"}},
      {"change a length", [](Model &m) { column(m, "CUSTOMER", "CUST_NAME").type = "A60"; },
       {"~ column CUSTOMER.CUST_NAME type A40 -> A60"}},
      {"change a kind", [](Model &m) { column(m, "ORDERS", "SHIP_DATE").type = "A10"; },
       {"~ column ORDERS.SHIP_DATE type D -> A10"}},
      {"change the type of a referenced key",
       [](Model &m) {
         // The key of REGION is also held by SALESREP and CUSTOMER as foreign-key columns, so the
         // three are changed together and keep one type.
         for (const char *t : {"REGION", "SALESREP", "CUSTOMER"}) column(m, t, "REGION_ID").type = "A6";
       },
       {"~ column REGION.REGION_ID type A4 -> A6", "~ column SALESREP.REGION_ID type A4 -> A6",
        "~ column CUSTOMER.REGION_ID type A4 -> A6"}},
      {"change a child's key",
       [](Model &m) {
         // key is the column's place in the primary key, not a flag. PROD_ID takes over place 2
         // from LINE_NO, so the key still has two columns with places 1 and 2.
         column(m, "ORDITEM", "LINE_NO").key = 0;
         column(m, "ORDITEM", "PROD_ID").key = 2;
       },
       {"~ column ORDITEM.LINE_NO key 2 -> none", "~ column ORDITEM.PROD_ID key none -> 2"}},
      {"change a parent's key, so its foreign keys cannot stay",
       [](Model &m) { column(m, "REGION", "REGION_NAME").key = 2; },
       {"~ column REGION.REGION_NAME key none -> 2"}},
      {"add a relationship",
       [](Model &m) {
         // The table is added before the relationship that refers to it. The pair {1, 2} joins
         // column 1 of ORDERS to column 2 of PAYMENT, ORDER_NO.
         addPayment(m);
         m.relationships.push_back({"ORDPAY", "om", "ORDERS", "PAYMENT", 0, "", {{1, 2}}});
       },
       {"+ table PAYMENT", "+ relationship ORDPAY ORDERS -> PAYMENT"}},
      {"a table that refers to itself",
       [](Model &m) {
         // MANAGER_ID becomes the fifth column of SALESREP, so {1, 5} ties it to column 1 of the
         // same table. Going back, the column and the foreign key on its own table have to be
         // dropped again.
         addColumn(m, "SALESREP", "MANAGER_ID", "N");
         m.relationships.push_back({"MANAGES", "om", "SALESREP", "SALESREP", 0, "", {{1, 5}}});
       },
       {"+ column SALESREP.MANAGER_ID N", "+ relationship MANAGES SALESREP -> SALESREP"}},
      {"drop a relationship",
       [](Model &m) { std::erase_if(m.relationships, [](auto &r) { return r.name == "REPCUST"; }); },
       {"- relationship REPCUST SALESREP -> CUSTOMER"}},
      {"change a relationship's type", [](Model &m) { relationship(m, "CUSTORD").type = "oo"; },
       {"~ relationship CUSTORD type one_to_many -> one_to_one"}},
      {"change a relationship's keys",
       [](Model &m) {
         // HOME_REGION becomes column 10 of CUSTOMER. The assignment replaces the whole key list,
         // so the relationship keeps its name and tables and is listed as changed, not as dropped
         // and added.
         addColumn(m, "CUSTOMER", "HOME_REGION", "A4");
         relationship(m, "REGCUST").keys = {{1, 10}};
       },
       {"+ column CUSTOMER.HOME_REGION A4",
        "~ relationship REGCUST keys REGION.REGION_ID TO CUSTOMER.REGION_ID -> REGION.REGION_ID TO "
        "CUSTOMER.HOME_REGION"}},
      {"texts, identifier and transfer number",
       [](Model &m) {
         // A text is held with its double quotes, as the list prints it, and an empty string is
         // listed as "none".
         table(m, "PRODUCT").text = "\"Goods we sell\"";
         table(m, "PRODUCT").id = "PRD";
         column(m, "PRODUCT", "UNIT_PRICE").text = "";
         column(m, "PRODUCT", "UNITS_IN_STOCK").transfer = 9;
       },
       {"~ table PRODUCT identifier PROD -> PRD",
        "~ table PRODUCT text \"Products in the catalogue\" -> \"Goods we sell\"",
        "~ column PRODUCT.UNIT_PRICE text \"List price per unit, in cents\" -> none",
        "~ column PRODUCT.UNITS_IN_STOCK transfer 4 -> 9"}},
      {"several together",
       [](Model &m) {
         // EMAIL is added before STREET is removed, so EMAIL too moves down by one, and the list
         // must say nothing of such renumbering. Removing ORDITEM takes PRODLINE and ORDLINE with
         // it. The expected list has the changes inside remaining tables first, then dropped and
         // added tables, then relationships. The type a60 is listed in lower case as given.
         removeTable(m, "ORDITEM");
         addColumn(m, "CUSTOMER", "EMAIL", "A60");
         removeColumn(m, "CUSTOMER", "STREET");
         column(m, "CUSTOMER", "CUST_NAME").type = "a60";
         column(m, "REGION", "REGION_ID").type = "A6";
         relationship(m, "CUSTORD").type = "oo";
         addPayment(m);
         m.relationships.push_back({"ORDPAY", "mm", "ORDERS", "PAYMENT", 0, "", {{1, 2}}});
       },
       {"~ column REGION.REGION_ID type A4 -> A6", "~ column CUSTOMER.CUST_NAME type A40 -> a60",
        "- column CUSTOMER.STREET", "+ column CUSTOMER.EMAIL A60", "- table ORDITEM",
        "+ table PAYMENT", "~ relationship CUSTORD type one_to_many -> one_to_one",
        "- relationship PRODLINE PRODUCT -> ORDITEM", "- relationship ORDLINE ORDERS -> ORDITEM",
        "+ relationship ORDPAY ORDERS -> PAYMENT"}},
  };
  return all;
}

// Each line gets its newline, the last included, so the result can be compared with the program's
// whole output; no lines give an empty string.
std::string joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

/* The rows every migration must carry over. */
const char ROWS[] =
    "INSERT INTO \"REGION\" (\"REGION_ID\", \"REGION_NAME\") VALUES ('N', 'North');\n"
    "INSERT INTO \"CUSTOMER\" (\"CUST_ID\", \"REGION_ID\") VALUES (1, 'N');\n";

/* ---- the catalogs, read with each database's own queries ------------- */

std::vector<std::string> sorted(std::vector<std::string> rows) {
  // The catalog queries ask for no order, and a migrated database may have made its objects in
  // another order than a fresh one. Sorting leaves just the contents to compare. The rows come by
  // value, so the caller's list is untouched.
  std::sort(rows.begin(), rows.end());
  return rows;
}

/* Every table's definition as SQLite keeps it, and its columns. */
std::vector<std::string> sqliteCatalog(const std::string &path) {
  // The sql column holds the text of the CREATE statement, so a migrated table has to agree with a
  // fresh one in its stored definition as well as in its columns and foreign keys.
  std::vector<std::string> rows =
      sqliteRows(path, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
  for (const std::string &c : sqliteColumns(path)) rows.push_back(c);
  for (const std::string &f : sqliteForeignKeys(path)) rows.push_back(f);
  return sorted(rows);
}

/* Columns with type, NOT NULL and key position; foreign keys; UNIQUEs. */
std::vector<std::string> pgCatalog(const PgServer &pg, const std::string &db) {
  // PostgreSQL keeps a dropped column in pg_attribute, marked attisdropped, and gives system
  // columns numbers below 1; both are left out. The position of a column is not selected, because
  // a migration can add columns just at the end while fresh DDL puts them in schema order. The
  // LEFT JOIN keeps tables without a primary key, and coalesce turns the missing key position into
  // 0.
  std::vector<std::string> rows = pg.rows(
      db,
      "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
      "coalesce(array_position(k.conkey, a.attnum), 0), coalesce(col_description(c.oid, a.attnum), '') "
      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = 'public' "
      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
      "LEFT JOIN pg_constraint k ON k.conrelid = c.oid AND k.contype = 'p' WHERE c.relkind = 'r'");
  // All rows end up in one sorted list, so the prefixes "fk", "unique" and "table" keep a row of
  // one kind from passing for a row of another.
  for (const std::string &f : pgForeignKeys(pg, db)) rows.push_back("fk " + f);
  for (const std::string &u :
       pg.rows(db, "SELECT c.relname, " + pgKeyColumns("conkey", "conrelid") +
                       " FROM pg_constraint f JOIN pg_class c ON c.oid = f.conrelid WHERE f.contype = 'u'"))
    rows.push_back("unique " + u);
  for (const std::string &t :
       pg.rows(db, "SELECT relname, coalesce(obj_description(oid, 'pg_class'), '') FROM pg_class "
                   "WHERE relkind = 'r' AND relnamespace = 'public'::regnamespace"))
    rows.push_back("table " + t);
  return sorted(rows);
}

// The server is shared by all tests of the suite, so databases made on it remain for later tests
// and their names must differ. The directory and the sales model belong to a single test and are
// made anew for each.
class Diff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pg_ = new PgServer; }
  static void TearDownTestSuite() { delete pg_; }

  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes on against a server
    // that did not start; the server's log is shown instead.
    ASSERT_TRUE(pg_->running()) << pg_->log();
    sales_ = compiled(dir_, source_file("examples/sales.sch"));
    // a.sch is written from the model by the same writer that makes each b.sch, so the two files
    // differ by the change made to the model and not by layout or comments of the example.
    write_file(dir_.file("a.sch"), model_source(sales_));
  }

  RunResult qvl(const std::vector<std::string> &args) {
    return run_in(dir_.path(), bin_program("qvl"), args);
  }

  /* The migration from a to b (files in dir_), applied to a database made
  ** by a's DDL and compared with one made by b's. */
  void checkMigration(const Model &a, const Model &b, const std::string &fromFile,
                      const std::string &toFile, const std::string &label) {
    // The number outlives the call because the PostgreSQL databases do: CREATE DATABASE would fail
    // on a name used by an earlier call. It goes up once per call, in the SQLite half, and the
    // PostgreSQL half uses the same number: the first call makes m1.db and f1.db, then databases
    // m1 and f1.
    static int serial = 0;
    // The rows can be looked for just where the target schema still has both tables that ROWS
    // fills.
    bool rowsStay = model_table(b, "REGION") && model_table(b, "CUSTOMER");
    {
      // Several changes drop tables or columns, so data loss is allowed for all of them. Status 1
      // says that the schemas differ and is the success expected here; the script is on standard
      // output.
      RunResult r = qvl({"diff", fromFile, toFile, "--sql", "sqlite", "--allow-data-loss"});
      ASSERT_EQ(r.status, 1) << label << r.err;
      std::string migrated = dir_.file("m" + std::to_string(++serial) + ".db");
      std::string fresh = dir_.file("f" + std::to_string(serial) + ".db");
      // The rows go in before the migration runs, so the script has to work on filled tables. A
      // failed ASSERT leaves this function alone; the calling test goes on with its next
      // migration.
      ASSERT_EQ(sqliteExec(migrated, ddl(a, SQL_SQLITE) + ROWS), "") << label;
      ASSERT_EQ(sqliteExec(migrated, r.out), "") << label << "\n" << r.out;
      ASSERT_EQ(sqliteExec(fresh, ddl(b, SQL_SQLITE)), "") << label;
      EXPECT_EQ(sqliteCatalog(migrated), sqliteCatalog(fresh)) << label << "\n" << r.out;
      if (rowsStay) {
        // The natural join pairs the tables on the column names they share, so a count of 1 needs
        // both rows present and the REGION_ID value 'N' still equal in the two.
        EXPECT_EQ(sqliteRows(migrated, "SELECT count(*) FROM \"REGION\" NATURAL JOIN \"CUSTOMER\""),
                  std::vector<std::string>{"1"})
            << label;
      }
      EXPECT_EQ(sqliteRows(migrated, "PRAGMA foreign_key_check"), std::vector<std::string>{}) << label;
    }
    {
      RunResult r = qvl({"diff", fromFile, toFile, "--sql", "postgresql", "--allow-data-loss"});
      ASSERT_EQ(r.status, 1) << label << r.err;
      std::string migrated = "m" + std::to_string(serial), fresh = "f" + std::to_string(serial);
      // A database cannot be created from within itself, so both are made through a connection to
      // the server's own postgres database.
      ASSERT_EQ(pg_->exec("postgres", "CREATE DATABASE " + migrated), "");
      ASSERT_EQ(pg_->exec("postgres", "CREATE DATABASE " + fresh), "");
      ASSERT_EQ(pg_->exec(migrated, ddl(a, SQL_POSTGRESQL) + ROWS), "") << label;
      ASSERT_EQ(pg_->exec(migrated, r.out), "") << label << "\n" << r.out;
      ASSERT_EQ(pg_->exec(fresh, ddl(b, SQL_POSTGRESQL)), "") << label;
      EXPECT_EQ(pgCatalog(*pg_, migrated), pgCatalog(*pg_, fresh)) << label << "\n" << r.out;
      if (rowsStay) {
        EXPECT_EQ(pg_->rows(migrated, "SELECT count(*) FROM \"REGION\" NATURAL JOIN \"CUSTOMER\""),
                  std::vector<std::string>{"1"})
            << label;
      }
    }
  }

  static PgServer *pg_;
  TempDir dir_;
  Model sales_;
};

PgServer *Diff::pg_ = nullptr;

}  // namespace

TEST_F(Diff, EachKindOfChangeListedAndMigratedBothWays) {
  for (const Change &c : changes()) {
    // A fresh copy for each change, so that no change builds on the one before.
    Model changed = sales_;
    c.make(changed);
    write_file(dir_.file("b.sch"), model_source(changed));
    RunResult r = qvl({"diff", "a.sch", "b.sch"});
    EXPECT_EQ(r.status, 1) << c.name << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, joined(c.lines)) << c.name;
    /* What the model says is what the compiled files say. */
    Model b = compiled(dir_, dir_.file("b.sch"));
    // b is what the compiler made of the written source, and b.sch is written again from it. The
    // file qvl reads and the model whose DDL makes the fresh database then describe the same
    // schema.
    write_file(dir_.file("b.sch"), model_source(b));
    checkMigration(sales_, b, "a.sch", "b.sch", std::string(c.name) + ", forward");
    // The way back tests the opposite of each change: after "add table" it has to drop PAYMENT,
    // and after "drop column" it has to add POSTAL_CODE again.
    checkMigration(b, sales_, "b.sch", "a.sch", std::string(c.name) + ", back");
  }
}

/* A schema against itself, and a source against the runtime schema file
** qvll makes of it: nothing to say, in either mode. */
TEST_F(Diff, EqualSchemasSayNothing) {
  // This run leaves SALES.scd in the directory, which two of the argument lists below need.
  RunResult qvll = run_in(dir_.path(), bin_program("qvll"), {"a.sch"});
  ASSERT_EQ(qvll.status, 0) << qvll.out;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"diff", "a.sch", "a.sch"}, {"diff", "a.sch", "SALES.scd"},
        {"diff", "SALES.scd", "a.sch", "--sql", "sqlite"}, {"diff", "a.sch", "a.sch", "--sql", "postgresql"}}) {
    RunResult r = qvl(args);
    EXPECT_EQ(r.status, 0) << args[2] << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

/* Stored schemas by number, beside a file; with -C, file names are taken
** from the repository's directory, as for every command. */
TEST_F(Diff, StoredSchemasByNumber) {
  fs::create_directory(dir_.file("repo"));
  Model changed = sales_;
  addColumn(changed, "CUSTOMER", "EMAIL", "A60");
  write_file(dir_.file("repo/b.sch"), model_source(changed));
  // The runtime schema file is made outside the repository and then moved in, because with -C the
  // import looks for SALES.scd in the repository's directory. generate has to come before the
  // import, which stores the schema as number 1.
  ASSERT_EQ(run_in(dir_.path(), bin_program("qvll"), {"a.sch"}).status, 0);
  fs::rename(dir_.file("SALES.scd"), dir_.file("repo/SALES.scd"));
  ASSERT_EQ(qvl({"-C", "repo", "generate"}).status, 0);
  RunResult imported = qvl({"-C", "repo", "import", "SALES.scd"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  RunResult r = qvl({"-C", "repo", "diff", "1", "b.sch"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "+ column CUSTOMER.EMAIL A60\n");
  // The number may be the second argument too, and a stored schema equals the file it was imported
  // from.
  EXPECT_EQ(qvl({"-C", "repo", "diff", "SALES.scd", "1"}).status, 0);
  // No schema 7 was imported. That is trouble and not a difference, hence status 2, with the
  // number named in the message.
  RunResult missing = qvl({"-C", "repo", "diff", "1", "7"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("7"), std::string::npos) << missing.err;
  RunResult nowhere = qvl({"-C", "none", "diff", "a.sch", "a.sch"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("'none'"), std::string::npos) << nowhere.err;
}

/* Two stored schemas: the migration between them turns what `qvl sql`
** writes for the first into what it writes for the second, in both
** databases. */
TEST_F(Diff, MigrationBetweenStoredSchemas) {
  Model changed = sales_;
  const Change &several = changes().back();
  // Guards the use of back(): an entry appended to the table of changes would otherwise change
  // silently what this test covers.
  ASSERT_EQ(std::string(several.name), "several together");
  several.make(changed);
  write_file(dir_.file("b.sch"), model_source(changed));
  ASSERT_EQ(qvl({"generate"}).status, 0);
  // Both sources compile to the same SALES.scd, so each has to be imported before the next is
  // compiled. The order of the imports gives a.sch number 1 and b.sch number 2.
  for (const char *source : {"a.sch", "b.sch"}) {
    ASSERT_EQ(run_in(dir_.path(), bin_program("qvll"), {source}).status, 0);
    RunResult imported = qvl({"import", "SALES.scd"});
    ASSERT_EQ(imported.status, 0) << imported.err;
  }
  // An EXPECT, because the lambda returns a value and a failing ASSERT can leave just functions
  // that return nothing.
  auto sqlOf = [&](const char *number, const char *dialect) {
    RunResult r = qvl({"sql", number, "--dialect", dialect});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  RunResult sqlite = qvl({"diff", "1", "2", "--sql", "sqlite", "--allow-data-loss"});
  ASSERT_EQ(sqlite.status, 1) << sqlite.err;
  // Here the starting and the target database come from the SQL that qvl writes for the stored
  // schemas, not from the ddl() helper, so the import and the reading back of both are part of
  // what is compared.
  ASSERT_EQ(sqliteExec(dir_.file("m.db"), sqlOf("1", "sqlite") + ROWS), "");
  ASSERT_EQ(sqliteExec(dir_.file("m.db"), sqlite.out), "") << sqlite.out;
  ASSERT_EQ(sqliteExec(dir_.file("f.db"), sqlOf("2", "sqlite")), "");
  EXPECT_EQ(sqliteCatalog(dir_.file("m.db")), sqliteCatalog(dir_.file("f.db")));

  RunResult postgres = qvl({"diff", "1", "2", "--sql", "postgresql", "--allow-data-loss"});
  ASSERT_EQ(postgres.status, 1) << postgres.err;
  ASSERT_EQ(pg_->exec("postgres", "CREATE DATABASE stored_m"), "");
  ASSERT_EQ(pg_->exec("postgres", "CREATE DATABASE stored_f"), "");
  ASSERT_EQ(pg_->exec("stored_m", sqlOf("1", "postgresql") + ROWS), "");
  ASSERT_EQ(pg_->exec("stored_m", postgres.out), "") << postgres.out;
  ASSERT_EQ(pg_->exec("stored_f", sqlOf("2", "postgresql")), "");
  EXPECT_EQ(pgCatalog(*pg_, "stored_m"), pgCatalog(*pg_, "stored_f"));
}

/* What the compiler says of a source that compiles all the same goes to
** standard error, as qvll words it, and never into the list or the SQL. */
TEST_F(Diff, CompilerMessagesStayOffStandardOutput) {
  std::string source = read_file(dir_.file("a.sch"));
  size_t at = source.find("_from\t= PRODUCT");
  ASSERT_NE(at, std::string::npos);
  // The text searched for is 15 characters long, counting the tab, so the S lands right behind
  // PRODUCT and makes it PRODUCTS, a table the schema does not have. The compiler reports the
  // relationship and leaves it out, which the diff then lists as dropped.
  write_file(dir_.file("b.sch"), source.insert(at + 15, "S"));
  const std::string said = "\nInvalid FROM table 'PRODUCTS' specified in relationship 'PRODLINE'\n\n";
  RunResult list = qvl({"diff", "a.sch", "b.sch"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out, "- relationship PRODLINE PRODUCT -> ORDITEM\n");
  EXPECT_EQ(list.err, said);
  // No leave to lose data is given or needed: a relationship goes, but no column or table does.
  RunResult sql = qvl({"diff", "a.sch", "b.sch", "--sql", "postgresql"});
  EXPECT_EQ(sql.status, 1);
  EXPECT_EQ(sql.err, said);
  EXPECT_EQ(sql.out.find("Invalid"), std::string::npos) << sql.out;
}

/* Trouble is status 2, never 1, which would say the schemas differ; a
** source that does not compile shows the compiler's messages. */
TEST_F(Diff, TroubleIsStatusTwo) {
  write_file(dir_.file("broken.sch"), "this is no schema\n");
  // This source starts as a schema should but has a second _COLUMNS: where it cannot stand, so it
  // fails later in the compiler than broken.sch. It is given as the first schema and broken.sch as
  // the second, so trouble on either side is covered.
  write_file(dir_.file("bad.sch"), "QVL_SCHEMA\n_DATABASE_NAME = X\n_SCHEMA_FILE = X\n_TABLE = T\n"
                                   "_QVL_ID = T\n_COLUMNS:\nC (A10) _K \"text\"\n_COLUMNS:\nENDSCHEMA\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"diff", "a.sch", "broken.sch"}, "Expected a Quarvel Schema Definition file"},
      {{"diff", "bad.sch", "a.sch"}, "qvl: bad.sch: the schema source does not compile"},
      {{"diff", "a.sch", "none.scd"}, "qvl: none.scd: cannot be opened"},
      {{"diff", "a.sch", "a.sch", "--sql", "oracle"}, "qvl: unknown dialect 'oracle'"},
      {{"diff", "a.sch"}, "qvl: diff compares two schemas"},
      {{"diff", "a.sch", "a.sch", "a.sch"}, "qvl: unexpected argument 'a.sch'"},
  };
  for (const Case &c : cases) {
    RunResult r = qvl(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1] << " " << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Nothing may reach standard output on trouble, or a caller that redirects it would take a
    // partial list or script for a result.
    EXPECT_EQ(r.out, "");
  }
}

/* SQLite rebuilds only the tables whose definition changes: the same
** foreign keys in another order leave CUSTOMER and ORDITEM (two each) as
** they are, while PRODUCT, which gains a column, is rebuilt. */
TEST_F(Diff, SqliteRebuildsOnlyChangedTables) {
  Model changed = sales_;
  std::reverse(changed.relationships.begin(), changed.relationships.end());
  addColumn(changed, "PRODUCT", "WEIGHT", "N");
  write_file(dir_.file("b.sch"), model_source(changed));
  RunResult r = qvl({"diff", "a.sch", "b.sch", "--sql", "sqlite"});
  ASSERT_EQ(r.status, 1) << r.err;
  std::vector<std::string> created;
  // The name starts 13 characters on, behind "CREATE TABLE ", and runs to the next space, its
  // quotes included: CREATE TABLE "PRODUCT_new" ( gives "PRODUCT_new" with both quotes. Stepping
  // at by one moves the search past the match just found.
  for (size_t at = 0; (at = r.out.find("CREATE TABLE ", at)) != std::string::npos; at++)
    created.push_back(r.out.substr(at + 13, r.out.find(' ', at + 13) - at - 13));
  EXPECT_EQ(created, std::vector<std::string>{"\"PRODUCT_new\""}) << r.out;
  Model b = compiled(dir_, dir_.file("b.sch"));
  checkMigration(sales_, b, "a.sch", "b.sch", "reordered foreign keys");
}

namespace {

/* Two tables with a physical layer of each kind, and rows that every
** version below can hold. */
Model physicalBase() {
  // The logical part is read from record lines, and the physical part is then set on the model
  // directly. The reading is checked with EXPECT, since a function that returns a value cannot use
  // ASSERT.
  Model m;
  std::string error;
  EXPECT_TRUE(model_read_records("SCHR;STORE;STORE;;\n"
                                 "TBLR;CUST;3;1;CUST;;\n"
                                 "COLR;1;1;1;ID;N;;\nCOLR;2;0;2;NAME;A40;;\nCOLR;3;0;3;CITY;A40;;\n"
                                 "TBLR;ITEM;4;1;ITEM;;\n"
                                 "COLR;1;1;1;ID;N;;\nCOLR;2;0;2;CUST;N;;\n"
                                 "COLR;3;0;3;LABEL;A40;;\nCOLR;4;0;4;QTY;N;;\n"
                                 "RELR;CUSTITEM;CUST;ITEM;0;om;;\nKEYR;1;2;\n",
                                 m, error))
      << error;
  // CUST is called customers in the database while ITEM has no full name, so the rows and queries
  // below say "customers" and "ITEM".
  m.tables[0].fullName = "customers";
  m.tables[0].columns[1].notNull = true;
  m.tables[0].indexes = {{ModelIndex::UNIQUE_CONSTRAINT, "uq_cust_name", {"NAME"}, "", ""}};
  ModelTable &item = m.tables[1];
  item.columns[0].sqlTypes = {{"SQLITE", "INTEGER"}};
  // Expressions such as the check go into the SQL as they are and so use the database's name qty,
  // whereas an index lists columns by their schema names, LABEL or QTY.
  item.columns[3].fullName = "qty";
  item.columns[3].sqlTypes = {{"SQL", "integer"}};
  item.columns[3].defaultExpr = "1";
  item.columns[2].sqlTypes = {{"SQL", "varchar(40)"}};
  item.checks = {{"ck_qty", "qty >= 0"}};
  item.indexes = {{ModelIndex::INDEX, "ix_item_label", {"LABEL"}, "", ""}};
  m.relationships[0].onDelete = "CASCADE";
  return m;
}

// The values fit each version below: names and labels are distinct for the unique constraints, no
// label is longer than varchar(10) allows, the quantities 5, 7 and 0 satisfy both qty >= 0 and qty
// < 100, and no value is NULL. The inserts name no columns, so they rely on the column order of
// physicalBase().
const char PHYSICAL_ROWS[] =
    "INSERT INTO \"customers\" VALUES (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome');\n"
    "INSERT INTO \"ITEM\" VALUES (10, 1, 'bolt', 5), (11, 2, 'nut', 7), (12, 2, 'washer', 0);\n";

struct PhysicalChange {
  const char *name;
  std::function<void(Model &)> make;
  bool discards;  /* the migration may lose stored values */
};

// Relies on ITEM being the second table of physicalBase(); the changes reach its columns by index
// as well: 0 ID, 1 CUST, 2 LABEL, 3 QTY.
ModelTable &itemOf(Model &m) { return m.tables[1]; }

const std::vector<PhysicalChange> &physicalChanges() {
  static const std::vector<PhysicalChange> all = {
      {"exact type widened", [](Model &m) { itemOf(m).columns[3].sqlTypes = {{"SQL", "bigint"}}; }, false},
      {"exact type narrowed", [](Model &m) { itemOf(m).columns[2].sqlTypes = {{"SQL", "varchar(10)"}}; }, true},
      {"exact type given for one dialect",
       [](Model &m) { itemOf(m).columns[1].sqlTypes = {{"PG", "bigint"}, {"SQLITE", "INTEGER"}}; }, true},
      {"NOT NULL added", [](Model &m) { itemOf(m).columns[2].notNull = true; }, false},
      {"NOT NULL dropped", [](Model &m) { m.tables[0].columns[1].notNull = false; }, false},
      {"key declared NULL", [](Model &m) { itemOf(m).columns[0].nullable = true; }, false},
      /* SQLite's alone: its table is rebuilt with the key in the column. */
      {"AUTOINCREMENT added", [](Model &m) { itemOf(m).columns[0].autoincrement = true; }, false},
      {"default changed", [](Model &m) { itemOf(m).columns[3].defaultExpr = "2"; }, false},
      {"default added", [](Model &m) { m.tables[0].columns[2].defaultExpr = "'Paris'"; }, false},
      {"default dropped", [](Model &m) { itemOf(m).columns[3].defaultExpr.clear(); }, false},
      {"check changed", [](Model &m) { itemOf(m).checks = {{"", "qty < 100"}}; }, false},
      {"check dropped", [](Model &m) { itemOf(m).checks.clear(); }, false},
      {"unique dropped", [](Model &m) { m.tables[0].indexes.clear(); }, false},
      {"unique added",
       [](Model &m) { itemOf(m).indexes.push_back({ModelIndex::UNIQUE_CONSTRAINT, "", {"LABEL"}, "", ""}); }, false},
      {"index changed",
       [](Model &m) { itemOf(m).indexes = {{ModelIndex::INDEX, "ix_item_label", {"LABEL", "QTY"}, "", ""}}; }, false},
      {"unique partial index added",
       [](Model &m) { itemOf(m).indexes.push_back({ModelIndex::UNIQUE_INDEX, "", {"CUST", "LABEL"}, "", "qty > 0"}); },
       false},
      {"index dropped", [](Model &m) { itemOf(m).indexes.clear(); }, false},
      {"foreign-key action changed",
       [](Model &m) {
         // The delete action is taken away and an update action given in one step, so the foreign
         // key has to be made anew with both parts right.
         m.relationships[0].onDelete = "";
         m.relationships[0].onUpdate = "RESTRICT";
       },
       false},
      {"foreign-key name given", [](Model &m) { m.relationships[0].fullName = "fk_item_customer"; }, false},
      {"table renamed", [](Model &m) { m.tables[0].fullName = "clients"; }, false},
      {"column renamed", [](Model &m) { itemOf(m).columns[2].fullName = "label_text"; }, false},
  };
  return all;
}

}  // namespace

/* Each physical kind changed alone: diff names it, and the migration,
** applied to a populated database, leaves the catalog of a database made
** fresh from the new version with every row still there; a step that may
** cut values is destructive, the others are not. */
TEST_F(Diff, EachPhysicalChangeMigratedOnPopulatedTables) {
  Model a = physicalBase();
  int n = 0;
  for (const PhysicalChange &c : physicalChanges()) {
    Model b = a;
    c.make(b);
    // A change that the comparison does not notice would make the rest of this loop pass for
    // nothing, so it must show up here first; the base against itself must show none.
    EXPECT_FALSE(model_compare(a, b).empty()) << c.name;
    EXPECT_TRUE(model_compare(a, a).empty());
    for (SqlDialect d : {SQL_POSTGRESQL, SQL_SQLITE}) {
      std::string label = std::string(c.name) + (d == SQL_POSTGRESQL ? ", PostgreSQL" : ", SQLite");
      std::string script, error;
      std::vector<std::string> lost;
      // The migration is built in the process, without qvl. What it may discard comes back in
      // lost, and the script is still made then, so it can be applied below whether or not values
      // are at risk.
      ASSERT_TRUE(sql_migration(a, b, d, script, error, lost)) << error;
      bool sqlite = d == SQL_SQLITE;
      /* SQLite keeps any value in any column, so a type it merely names differently loses nothing. */
      EXPECT_EQ(!lost.empty(), c.discards && !(sqlite && std::string(c.name) == "exact type narrowed")) << label << "\n"
                                                                                                    << script;
      // The name of the first table is taken from the new version, since one change renames it to
      // clients. The expected "2|3|33" is two customers, three items and the item keys 10 + 11 +
      // 12; the cast makes both databases print the sum as a whole number.
      std::string counts = "SELECT (SELECT count(*) FROM \"" + sql_table_name(b.tables[0]) +
                           "\"), (SELECT count(*) FROM \"ITEM\"), (SELECT CAST(sum(\"ID\") AS INTEGER) FROM \"ITEM\")";
      // n goes up for each dialect, so the first change uses pm1 and pf1 on PostgreSQL and pm2 and
      // pf2 on SQLite. The prefixes differ from the m and f of checkMigration, whose databases are
      // on the same server.
      std::string migrated = "pm" + std::to_string(++n), fresh = "pf" + std::to_string(n);
      if (sqlite) {
        ASSERT_EQ(sqliteExec(dir_.file(migrated), ddl(a, d) + PHYSICAL_ROWS), "") << label;
        ASSERT_EQ(sqliteExec(dir_.file(migrated), script), "") << label << "\n" << script;
        ASSERT_EQ(sqliteExec(dir_.file(fresh), ddl(b, d)), "") << label;
        // The differences are compared with an empty list, so a failure prints just the catalog
        // entries that disagree.
        EXPECT_EQ(catalogDifferences(sqlitePhysicalCatalog(dir_.file(migrated)), sqlitePhysicalCatalog(dir_.file(fresh))),
                  std::vector<std::string>{})
            << label << "\n" << script;
        EXPECT_EQ(sqliteRows(dir_.file(migrated), counts), std::vector<std::string>{"2|3|33"}) << label;
        EXPECT_EQ(sqliteRows(dir_.file(migrated), "PRAGMA foreign_key_check"), std::vector<std::string>{}) << label;
      } else {
        ASSERT_EQ(pg_->exec("postgres", "CREATE DATABASE " + migrated), "");
        ASSERT_EQ(pg_->exec("postgres", "CREATE DATABASE " + fresh), "");
        ASSERT_EQ(pg_->exec(migrated, ddl(a, d) + PHYSICAL_ROWS), "") << label;
        ASSERT_EQ(pg_->exec(migrated, script), "") << label << "\n" << script;
        ASSERT_EQ(pg_->exec(fresh, ddl(b, d)), "") << label;
        EXPECT_EQ(catalogDifferences(pgPhysicalCatalog(*pg_, migrated), pgPhysicalCatalog(*pg_, fresh)),
                  std::vector<std::string>{})
            << label << "\n" << script;
        EXPECT_EQ(pg_->rows(migrated, counts), std::vector<std::string>{"2|3|33"}) << label;
      }
    }
  }
}
