/*
** The server connection and the repository's tables on a real
** PostgreSQL server that each test starts: messages for each way a call
** fails (refused, lost, standby, read-only role, a conflict), passwords
** kept out of every message, bytes kept whole through parameters and
** COPY, and the tables made from the real meta-schema with their keys
** and foreign keys.
*/
#include <gtest/gtest.h>
#include <unistd.h>

#include "dbm/dbm.h"
#include "engine/pgconn.h"
#include "engine/pgschema.h"
#include "tests/support/pg_server.h"

namespace {

// The first member is the wording that fault messages use for the statement, the second is the SQL
// sent with its parameters. The refusal of a second key 1 below therefore reads "refused insert
// into "t"" and does not quote the SQL.
const PgStatement INSERT_T{"insert into \"t\"", "INSERT INTO t (k, v) VALUES ($1, $2)"};

// Takes a connection string that must fail and hands back the message for the caller to look at.
// The checks are EXPECT because the ASSERT macros return without a value and so cannot be used in
// a function that returns a string.
std::string connectText(const std::string &conninfo) {
  PgConn c;
  EXPECT_FALSE(c.connect(conninfo, "pgconn_test"));
  EXPECT_EQ(c.fault().kind, PgFaultKind::CONNECT);
  return c.fault().text;
}

}  // namespace

// The shown form is built from the parsed settings, so the keyword string and the URI give the
// same text in the same order, user, dbname, host, whatever order they came in. When parsing fails
// (an unclosed quote, a word without "=") nothing of the string is shown, since no one can tell
// which part of it was the password.
TEST(PgConn, ConnectionShownWithoutItsPassword) {
  struct Case {
    const char *conninfo, *shown;
  } cases[] = {
      {"host=/x user=bob password=s3cret dbname=d", "user=bob dbname=d host=/x"},
      {"postgresql://bob:s3cret@/d?host=/x", "user=bob dbname=d host=/x"},
      {"host=/x password='s3 cret", "(a connection string that cannot be read)"},
      {"host=/x s3cret", "(a connection string that cannot be read)"},
  };
  for (const Case &c : cases) EXPECT_EQ(pg_conninfo_shown(c.conninfo), c.shown) << c.conninfo;
  // A quote inside an identifier is doubled and the whole is put in quotes, so a"b becomes "a""b".
  EXPECT_EQ(pg_quote_ident("a\"b"), "\"a\"\"b\"");
}

TEST(PgConn, FailedSignInsNameTheServerButNeverThePassword) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  ASSERT_EQ(pg.createRole("designer", "right-one"), "");
  PgConn ok;
  // The right password has to work first. Otherwise the failures below could come from a broken
  // role or server and would prove nothing about a wrong password.
  ASSERT_TRUE(ok.connect(pg.conninfo("postgres", "designer", "right-one"), "pgconn_test"))
      << ok.fault().text;
  // Four ways to fail that each carry the password: refused in keyword form, refused in URI form,
  // a socket directory that does not exist, and a string that does not parse because "garbage" has
  // no "=".
  for (const std::string &conninfo :
       {pg.conninfo("postgres", "designer", "wrong-one"),
        "postgresql://designer:wrong-one@/postgres?host=" + pg.socketDir(),
        "host=" + pg.socketDir() + "/none user=designer password=wrong-one",
        "host=" + pg.socketDir() + " password=wrong-one garbage"}) {
    std::string text = connectText(conninfo);
    EXPECT_EQ(text.find("wrong-one"), std::string::npos) << text;
    // rfind with position 0 can only match at the start, so a result of 0 means the text begins
    // with these words.
    EXPECT_EQ(text.rfind("cannot connect to the repository server", 0), 0u) << text;
  }
  // Hiding the password must not empty the message: the user name has to stay in it, so that the
  // reader can see which sign-in failed.
  EXPECT_NE(connectText(pg.conninfo("postgres", "designer", "wrong-one")).find("designer"),
            std::string::npos);
}

TEST(PgConn, EachFailureHasItsKindAndTheServersWords) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  ASSERT_EQ(pg.exec("postgres", "CREATE TABLE t (k int PRIMARY KEY, v text)"), "");
  ASSERT_EQ(pg.createRole("reader", "pw"), "");
  ASSERT_EQ(pg.exec("postgres", "GRANT SELECT ON t TO reader"), "");

  PgConn c;
  ASSERT_TRUE(c.connect(pg.conninfo(), "pgconn_test"));
  // This first row makes key 1 exist. The same statement with the same key then breaks t_pkey, and
  // the connection goes on being used outside a transaction.
  ASSERT_TRUE(c.run(INSERT_T, {"1", "one"}));
  EXPECT_FALSE(c.run(INSERT_T, {"1", "again"}));
  EXPECT_EQ(c.fault().kind, PgFaultKind::REFUSED);
  // The text is put together from the statement's wording, the server's primary message and, in
  // brackets, the server's detail line. A change to any of the three parts shows up here.
  EXPECT_EQ(c.fault().text,
            "the repository server refused insert into \"t\": duplicate key value violates unique "
            "constraint \"t_pkey\" (Key (k)=(1) already exists.)");

  PgConn reader;
  ASSERT_TRUE(reader.connect(pg.conninfo("postgres", "reader", "pw"), "pgconn_test"));
  PgRows rows;
  // The read has to succeed for the same role, so that the refusal that follows can only come from
  // the missing INSERT right and not from the sign-in or the table.
  ASSERT_TRUE(reader.exec("a read", "SELECT v FROM t", &rows));
  EXPECT_EQ(rows.count(), 1);
  EXPECT_FALSE(reader.run(INSERT_T, {"2", "two"}));
  // A missing privilege gets a kind of its own, apart from REFUSED, and its message starts with
  // the cause and leaves out the statement's wording.
  EXPECT_EQ(reader.fault().kind, PgFaultKind::READ_ONLY);
  EXPECT_EQ(reader.fault().text, "read-only access to the repository: permission denied for table t");

  /* Two transactions change one row: the later is refused, not queued. */
  PgConn a, b;
  ASSERT_TRUE(a.connect(pg.conninfo(), "pgconn_test") && b.connect(pg.conninfo(), "pgconn_test"));
  const PgStatement update{"update of \"t\"", "UPDATE t SET v = $2 WHERE k = $1"};
  // The lock timeout keeps this test from hanging. Both connections run on one thread, and a
  // commits only after b's update has returned, so without a limit b would wait forever for a's
  // row lock. With it the server cancels b's update after 200 ms.
  ASSERT_TRUE(a.exec("begin", "BEGIN ISOLATION LEVEL REPEATABLE READ; SET lock_timeout = '200ms'"));
  ASSERT_TRUE(b.exec("begin", "BEGIN ISOLATION LEVEL REPEATABLE READ; SET lock_timeout = '200ms'"));
  // REPEATABLE READ fixes the snapshot at the first query, not at BEGIN. This read therefore
  // places b's view of the table before a's change.
  ASSERT_TRUE(b.exec("a read", "SELECT 1 FROM t"));
  ASSERT_TRUE(a.run(update, {"1", "by a"}));
  // a has changed the row but not committed, so b runs into the row lock, and the expiry of the
  // timeout must be reported as CONFLICT, not as a plain refusal.
  EXPECT_FALSE(b.run(update, {"1", "by b"}));
  EXPECT_EQ(b.fault().kind, PgFaultKind::CONFLICT) << b.fault().text;
  ASSERT_TRUE(a.exec("commit", "COMMIT"));
  EXPECT_EQ(pg.rows("postgres", "SELECT v FROM t"), std::vector<std::string>{"by a"});

  /* The session ended by the server in the middle of a transaction. */
  PgConn lost;
  // The application name is how terminate finds its session. It differs from the name the other
  // connections of this test use, so only this one is ended.
  ASSERT_TRUE(lost.connect(pg.conninfo(), "about-to-go"));
  ASSERT_TRUE(lost.exec("begin", "BEGIN"));
  ASSERT_TRUE(lost.run(INSERT_T, {"3", "three"}));
  EXPECT_EQ(pg.terminate("about-to-go"), 1);
  // The client learns of the ended session only when it next talks to the server, so it is this
  // call that fails, not the one before it.
  EXPECT_FALSE(lost.run(INSERT_T, {"4", "four"}));
  EXPECT_EQ(lost.fault().kind, PgFaultKind::LOST);
  EXPECT_EQ(lost.fault().text.rfind("the connection to the repository server was lost: ", 0), 0u)
      << lost.fault().text;
  // Key 2 was refused to the reader, key 3 was inserted in a transaction that died with its
  // session, and key 4 never got in. Only key 1 may be left.
  EXPECT_EQ(pg.rows("postgres", "SELECT count(*) FROM t WHERE k > 1"), std::vector<std::string>{"0"});
}

TEST(PgConn, BytesComeBackAsTheyWentWhateverTheWayIn) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  ASSERT_EQ(pg.exec("postgres", "CREATE TABLE t (k int PRIMARY KEY, v varchar(255))"), "");
  std::string every;
  // Byte 0 is left out because the values are passed as C strings, which it would end. The other
  // 255 just fill varchar(255) as long as one byte counts as one character, and they include tab,
  // newline, quote and backslash.
  for (int b = 1; b < 256; b++) every += static_cast<char>(b);
  PgConn c;
  ASSERT_TRUE(c.connect(pg.conninfo(), "pgconn_test"));
  ASSERT_TRUE(c.run(INSERT_T, {"1", every.c_str()}));
  ASSERT_TRUE(c.batch(INSERT_T, {"2", every.c_str()}));
  // Pasted into the SQL text, this value would close the literal and run a second statement. Sent
  // as a parameter it must be stored as it stands.
  ASSERT_TRUE(c.batch(INSERT_T, {"3", "'); DROP TABLE t; --"}));
  // A true result from batch does not yet prove that the row is in. Only the flush settles the
  // rows queued so far, so it has to come before anything relies on them.
  ASSERT_TRUE(c.flush_batch());
  std::string data;
  std::string row;
  // The fields are appended to one row, and the caller adds only the newline at its end, so
  // pg_copy_field has to supply the separator between fields. It must also escape tabs, newlines
  // and backslashes in the value, which COPY's text format would otherwise read as structure.
  pg_copy_field(row, "4");
  pg_copy_field(row, every.c_str());
  data += row + "\n";
  row.clear();
  pg_copy_field(row, "5");
  // A null pointer stands for SQL NULL, which the last check of this test tells apart from an
  // empty string.
  pg_copy_field(row, nullptr);
  data += row + "\n";
  ASSERT_TRUE(c.copy_in("copy into \"t\"", "COPY t (k, v) FROM STDIN", data)) << c.fault().text;
  PgRows rows;
  ASSERT_TRUE(c.exec("a read", "SELECT k, v FROM t ORDER BY k", &rows));
  ASSERT_EQ(rows.count(), 5);
  // Rows come sorted by k, so rows 0, 1 and 3 are keys 1, 2 and 4: the same bytes sent by run, by
  // batch and by COPY.
  for (int r : {0, 1, 3}) EXPECT_EQ(rows.at(r, 1), every) << "row " << r;
  EXPECT_STREQ(rows.at(2, 1), "'); DROP TABLE t; --");
  EXPECT_TRUE(rows.null(4, 1));
}

TEST(PgConn, ABatchStopsAtItsFirstRefusalAndSaysWhich) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  ASSERT_EQ(pg.exec("postgres", "CREATE TABLE t (k int PRIMARY KEY, v text)"), "");
  PgConn c;
  ASSERT_TRUE(c.connect(pg.conninfo(), "pgconn_test"));
  ASSERT_TRUE(c.exec("begin", "BEGIN"));
  // This statement has wording of its own, so that the message can show which of the 1200 queued
  // statements was refused.
  const PgStatement other{"insert number two", "INSERT INTO t (k, v) VALUES ($1, $2 || 'x')"};
  for (int k = 1; k <= 1200; k++) {
    // Number 1100 reuses key 7, which is already queued, and so breaks the primary key. The other
    // keys are all different.
    std::string key = std::to_string(k == 1100 ? 7 : k);
    // The refusal may surface at a later batch call or only at the flush, depending on when
    // results are read. Up to 1000 each call must succeed; after that either result is accepted.
    ASSERT_TRUE(c.batch(k == 1100 ? other : INSERT_T, {key.c_str(), "v"}) || k > 1000);
  }
  // The commit is tried only if the flush succeeded, so a refused batch can never be committed
  // halfway.
  EXPECT_FALSE(c.flush_batch() && c.exec("commit", "COMMIT"));
  EXPECT_EQ(c.fault().kind, PgFaultKind::REFUSED);
  EXPECT_NE(c.fault().text.find("insert number two"), std::string::npos) << c.fault().text;
  // A refusal, unlike a lost connection, leaves the session open. Once the fault is cleared, the
  // same connection can end the failed transaction itself.
  c.clear_fault();
  EXPECT_TRUE(c.exec("rollback", "ROLLBACK"));
  // The rows queued before number 1100 went in under the same BEGIN, so the rollback takes them
  // away too.
  EXPECT_EQ(pg.rows("postgres", "SELECT count(*) FROM t"), std::vector<std::string>{"0"});
}

TEST(PgServerFixture, StandbyReplaysAndRefusesChanges) {
  PgServer primary;
  ASSERT_TRUE(primary.running()) << primary.log();
  ASSERT_EQ(primary.exec("postgres", "CREATE TABLE t (k int PRIMARY KEY, v text)"), "");
  PgServer standby(PgServer::StandbyOf{primary});
  ASSERT_TRUE(standby.running()) << standby.log();
  ASSERT_EQ(primary.exec("postgres", "INSERT INTO t VALUES (1, 'one')"), "");
  // The standby replays changes a little behind the primary, so the row is read only after it has
  // caught up. Without this step the result would depend on timing.
  ASSERT_TRUE(standby.caughtUp(primary));
  EXPECT_EQ(standby.rows("postgres", "SELECT v FROM t"), std::vector<std::string>{"one"});

  PgConn c;
  ASSERT_TRUE(c.connect(standby.conninfo(), "pgconn_test"));
  EXPECT_TRUE(c.standby());
  EXPECT_FALSE(c.run(INSERT_T, {"2", "two"}));
  // A standby and a role without rights both refuse a change, but they are told apart by kind. The
  // role used here may write on the primary.
  EXPECT_EQ(c.fault().kind, PgFaultKind::STANDBY);
  EXPECT_EQ(c.fault().text.rfind("the repository server is a read-only standby", 0), 0u);
  PgConn p;
  ASSERT_TRUE(p.connect(primary.conninfo(), "pgconn_test"));
  EXPECT_FALSE(p.standby());
}

TEST(PgConn, AStoppedServerIsALostConnection) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  PgConn c;
  ASSERT_TRUE(c.connect(pg.conninfo(), "pgconn_test"));
  ASSERT_TRUE(c.exec("begin", "BEGIN"));
  ASSERT_TRUE(pg.stop());
  // As with a terminated session, the stop is noticed at the next call. The old connection is not
  // used again after the restart; a new PgConn must be able to connect.
  EXPECT_FALSE(c.exec("a read", "SELECT 1"));
  EXPECT_EQ(c.fault().kind, PgFaultKind::LOST) << c.fault().text;
  ASSERT_TRUE(pg.restart());
  PgConn again;
  EXPECT_TRUE(again.connect(pg.conninfo(), "pgconn_test")) << again.fault().text;
}

/* The tables made from the real meta-schema, looked at in the server's
** own catalog. The manager keeps process-wide state: a child process. */
TEST(PgSchema, RepositoryTablesWithTheirKeysAndForeignKeys) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  // Text still in the stdio buffers would be copied into the child by fork and could be printed
  // twice.
  fflush(nullptr);
  pid_t pid = fork();
  // The child leaves only through _exit, so its copy of pg is never destroyed and cannot disturb
  // the server the parent still uses. Test assertions made here would not reach the parent, so the
  // exit code carries the result: 3 for the meta-schema, 4 for the connection, 5 for the tables,
  // keys or counts.
  if (pid == 0) {
    std::string meta = std::string(QUARVEL_SOURCE_DIR) + "/app/REP_MDDL.SCD";
    if (!dbm_init(meta.c_str(), [](int16_t) {})) _exit(3);
    TableSetDef set;
    dbm_describe(set);
    PgConn c;
    if (!c.connect(pg.conninfo(), "pgconn_test")) _exit(4);
    // The name holds a space and quotes on purpose: any statement that fails to quote the schema
    // name breaks here.
    bool ok = c.exec("schema", pg_create_schema_sql("team \"one\""));
    // All tables are made before the first foreign key, because a key can only refer to a table
    // that exists. Once ok is false the && stops further statements, so the fault printed below is
    // not overwritten by later calls.
    for (const TableDef &t : set.tables) {
      std::string sql, error;
      ok = ok && pg_create_table_sql("team \"one\"", t, sql, error) && c.exec("create", sql);
    }
    for (const RelationDef &r : set.relations) {
      std::string sql = pg_foreign_key_sql("team \"one\"", set.tables, r);
      ok = ok && !sql.empty() && c.exec("foreign key", sql);
    }
    if (!ok) fprintf(stderr, "%s\n", c.fault().text.c_str());
    // The counts catch a meta-schema that was read only in part. Whoever adds a table or a
    // relation has to change them together with the two expected lists below.
    _exit(ok && set.tables.size() == 13 && set.relations.size() == 11 ? 0 : 5);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The number printed on failure is the raw wait status, which on Linux holds the exit code in
  // its second byte: exit code 5 shows as 1280.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Sorting by oid gives the tables in the order they were made, and attnum above 0 leaves out the
  // system columns. The server spells the types its own way, so varchar(64) comes back as
  // character varying(64).
  EXPECT_EQ(pg.rows("postgres",
                    "SELECT c.relname, string_agg(a.attname || ' ' || format_type(a.atttypid, "
                    "a.atttypmod), ', ' ORDER BY a.attnum) FROM pg_class c JOIN pg_namespace n ON "
                    "n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                    "WHERE n.nspname = 'team \"one\"' AND c.relkind = 'r' GROUP BY c.relname, c.oid "
                    "ORDER BY c.oid"),
            (std::vector<std::string>{
                "DBCtl|DBName character varying(64), luSchID smallint",
                "Schema|SchID smallint, SchName character varying(64), FileName character varying(24)",
                "Table|SchID smallint, TblName character varying(9), ColCnt smallint, KeyCnt "
                "smallint, TblQvlID character varying(4), Text character varying(81)",
                "Column|SchID smallint, TblName character varying(9), ColID double precision, "
                "KeyID double precision, DataID double precision, ColName character "
                "varying(25), DataType character varying(6), Text character varying(80)",
                "Relship|SchID smallint, RelName character varying(32), P_TblName character "
                "varying(9), C_TblName character varying(9), Strn smallint, RelType character "
                "varying(2), Proc character varying(2)",
                "MKey|SchID smallint, RelName character varying(32), P_KeyID double precision, "
                "C_KeyID double precision",
                "TblPhys|SchID smallint, TblName character varying(9), FullName character varying(128)",
                "ColPhys|SchID smallint, TblName character varying(9), ColID double precision, "
                "FullName character varying(128), NotNull smallint, DefaultExpr character varying(255)",
                "ColType|SchID smallint, TblName character varying(9), ColID double precision, "
                "TypeSeq smallint, Dialect character varying(6), SqlType character varying(128)",
                "TblIndex|SchID smallint, TblName character varying(9), IdxSeq double precision, "
                "IdxKind character varying(2), IdxName character varying(64), IdxColumns character "
                "varying(255), Method character varying(16), WhereExpr character varying(255)",
                "TblCheck|SchID smallint, TblName character varying(9), ChkSeq double precision, "
                "ChkName character varying(64), CheckExpr character varying(255)",
                "RelPhys|SchID smallint, RelName character varying(32), FullName character "
                "varying(64), OnDelete character varying(11), OnUpdate character varying(11)",
                "TblText|SchID smallint, TblName character varying(9), TextSeq smallint, LineTag "
                "character varying(4), LineSeq double precision, Part character varying(255)"}));
  // For each table the descending contype puts the primary key (p) before the foreign key (f).
  // Each foreign key is deferred to the commit, so a transaction may write child rows before their
  // parents.
  EXPECT_EQ(pg.rows("postgres",
                    "SELECT conrelid::regclass::text, conname, contype, pg_get_constraintdef(oid) FROM "
                    "pg_constraint WHERE connamespace = (SELECT oid FROM pg_namespace WHERE nspname = "
                    "'team \"one\"') ORDER BY "
                    "pg_constraint.conrelid, contype DESC, conname"),
            (std::vector<std::string>{
                "\"team \"\"one\"\"\".\"DBCtl\"|DBCtl_pkey|p|PRIMARY KEY (\"DBName\")",
                "\"team \"\"one\"\"\".\"Schema\"|Schema_pkey|p|PRIMARY KEY (\"SchID\")",
                "\"team \"\"one\"\"\".\"Table\"|Table_pkey|p|PRIMARY KEY (\"SchID\", \"TblName\")",
                "\"team \"\"one\"\"\".\"Table\"|SchTables|f|FOREIGN KEY (\"SchID\") REFERENCES "
                "\"team \"\"one\"\"\".\"Schema\"(\"SchID\") DEFERRABLE INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"Column\"|Column_pkey|p|PRIMARY KEY (\"SchID\", \"TblName\", "
                "\"ColID\")",
                "\"team \"\"one\"\"\".\"Column\"|TblColumns|f|FOREIGN KEY (\"SchID\", \"TblName\") "
                "REFERENCES \"team \"\"one\"\"\".\"Table\"(\"SchID\", \"TblName\") DEFERRABLE "
                "INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"Relship\"|Relship_pkey|p|PRIMARY KEY (\"SchID\", \"RelName\")",
                "\"team \"\"one\"\"\".\"Relship\"|SchRelships|f|FOREIGN KEY (\"SchID\") REFERENCES "
                "\"team \"\"one\"\"\".\"Schema\"(\"SchID\") DEFERRABLE INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"MKey\"|MKey_pkey|p|PRIMARY KEY (\"SchID\", \"RelName\", "
                "\"P_KeyID\", \"C_KeyID\")",
                "\"team \"\"one\"\"\".\"MKey\"|RelKeys|f|FOREIGN KEY (\"SchID\", \"RelName\") "
                "REFERENCES \"team \"\"one\"\"\".\"Relship\"(\"SchID\", \"RelName\") DEFERRABLE "
                "INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"TblPhys\"|TblPhys_pkey|p|PRIMARY KEY (\"SchID\", \"TblName\")",
                "\"team \"\"one\"\"\".\"TblPhys\"|TblProps|f|FOREIGN KEY (\"SchID\", \"TblName\") "
                "REFERENCES \"team \"\"one\"\"\".\"Table\"(\"SchID\", \"TblName\") DEFERRABLE INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"ColPhys\"|ColPhys_pkey|p|PRIMARY KEY (\"SchID\", \"TblName\", \"ColID\")",
                "\"team \"\"one\"\"\".\"ColPhys\"|ColProps|f|FOREIGN KEY (\"SchID\", \"TblName\", \"ColID\") "
                "REFERENCES \"team \"\"one\"\"\".\"Column\"(\"SchID\", \"TblName\", \"ColID\") DEFERRABLE INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"ColType\"|ColType_pkey|p|PRIMARY KEY (\"SchID\", \"TblName\", \"ColID\", \"TypeSeq\")",
                "\"team \"\"one\"\"\".\"ColType\"|ColTypes|f|FOREIGN KEY (\"SchID\", \"TblName\", \"ColID\") "
                "REFERENCES \"team \"\"one\"\"\".\"Column\"(\"SchID\", \"TblName\", \"ColID\") DEFERRABLE INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"TblIndex\"|TblIndex_pkey|p|PRIMARY KEY (\"SchID\", \"TblName\", \"IdxSeq\")",
                "\"team \"\"one\"\"\".\"TblIndex\"|TblIndexes|f|FOREIGN KEY (\"SchID\", \"TblName\") "
                "REFERENCES \"team \"\"one\"\"\".\"Table\"(\"SchID\", \"TblName\") DEFERRABLE INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"TblCheck\"|TblCheck_pkey|p|PRIMARY KEY (\"SchID\", \"TblName\", \"ChkSeq\")",
                "\"team \"\"one\"\"\".\"TblCheck\"|TblChecks|f|FOREIGN KEY (\"SchID\", \"TblName\") "
                "REFERENCES \"team \"\"one\"\"\".\"Table\"(\"SchID\", \"TblName\") DEFERRABLE INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"RelPhys\"|RelPhys_pkey|p|PRIMARY KEY (\"SchID\", \"RelName\")",
                "\"team \"\"one\"\"\".\"RelPhys\"|RelProps|f|FOREIGN KEY (\"SchID\", \"RelName\") "
                "REFERENCES \"team \"\"one\"\"\".\"Relship\"(\"SchID\", \"RelName\") DEFERRABLE INITIALLY DEFERRED",
                "\"team \"\"one\"\"\".\"TblText\"|TblText_pkey|p|PRIMARY KEY (\"SchID\", \"TblName\", \"TextSeq\")",
                "\"team \"\"one\"\"\".\"TblText\"|TblTexts|f|FOREIGN KEY (\"SchID\", \"TblName\") "
                "REFERENCES \"team \"\"one\"\"\".\"Table\"(\"SchID\", \"TblName\") DEFERRABLE INITIALLY DEFERRED"}));
}

TEST(PgSchema, TypesTheServerHoldsAndTheOnesItRefuses) {
  // An empty server type means the type is refused. A0 and A256 fail on their length, A for the
  // lack of one and SX for what follows the letter, while a9 shows that a small letter is
  // accepted.
  struct Case {
    const char *type, *server;
  } cases[] = {{"A64", "varchar(64)"}, {"a9", "varchar(9)"}, {"S", "smallint"},
               {"N", "double precision"}, {"$", "double precision"}, {"D", "date"},
               {"A0", ""}, {"A256", ""}, {"A", ""}, {"SX", ""}, {"X", ""}, {"", ""}};
  for (const Case &c : cases) EXPECT_EQ(pg_column_type(c.type), c.server) << c.type;
  // The first column is good, so the error has to name the second one and not just the table. No
  // server is needed, since the check is made while the SQL is being built.
  TableDef bad{"T", {{"a", "A4"}, {"b", "Q"}}, 1};
  std::string sql, error;
  EXPECT_FALSE(pg_create_table_sql("s", bad, sql, error));
  EXPECT_EQ(error, "column b of T has the type 'Q', which the server engine does not hold");
}
