/*
** Schema export: the source form to the byte and through the real
** compiler again, the runtime form against the compiler's own output, and
** the boxes of a missing schema, a cancelled dialog and a file that could
** not be written.
*/
#include "scenario.h"

static std::string dosText(const std::string &s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

/* Changes one column of the first row of schema 1 that has the values of
** where. */
static void changeRow(const char *table, std::vector<std::pair<const char *, const char *>> where,
                      const char *column, const char *value) {
  USAGE u{};
  ASSERT_TRUE(dbm_open(table, &u));
  dbm_set_value(&u, "SchID", "1");
  for (const auto &w : where) dbm_set_value(&u, w.first, w.second);
  ASSERT_TRUE(dbm_find(&u)) << table;
  EXPECT_TRUE(dbm_put(&u, column, value) && dbm_update(&u)) << table;
  dbm_close(&u);
}

/* Export the selected schema with the Export Schema dialog's button key
** (Alt-S source, Alt-R runtime), taking the file name offered. */
static void exportWith(TRepositoryApp &app, ushort button, const std::string &offered) {
  term().key(button);
  term().then([offered] { EXPECT_TRUE(onScreen(offered)) << term().screenText(); });
  term().key(kbEnter);
  (void)app;
}

APP_SCENARIO(Export, RuntimeAndSourceFormsKeepTheCompilersSchema) {
  compileSales();
  std::vector<std::string> original = fileLines("SALES.scd");
  auto app = startApp();
  generate(*app);
  importFile(*app, "SALES.scd");
  pick(kbAltE, 's');
  app->runPending();

  exportWith(*app, kbAltR, "SALES.SCD");
  expectBox("Information", {" Schema '1' has been output", " in RUNTIME FORM to file 'SALES.SCD'"});
  app->runPending();
  /* The same groups; the SCHR line carries the number. The export made
  ** the name it offered, beside the compiler's SALES.scd. */
  EXPECT_EQ(fileLines("SALES.scd"), original);
  std::vector<std::string> runtime = fileLines("SALES.SCD");
  SchemaGroups expected = groupsOf(original);
  expected.schema = "SCHR;SALES;SALES;1;";
  EXPECT_EQ(groupsOf(runtime), expected);
  EXPECT_EQ(runtime[0], "SCHR;SALES;SALES;1;");
  EXPECT_EQ(readFile("SALES.SCD").find("\n\n"), std::string::npos);
  EXPECT_EQ(readFile("SALES.SCD").back(), '\n');

  exportWith(*app, kbAltS, "SALES.SCH");
  expectBox("Information", {" Schema '1' has been output", " in SOUCRE FORM to file 'SALES.SCH'"});
  app->runPending();
  fs::remove("SALES.scd");
  compile("SALES.SCH");
  EXPECT_EQ(groupsOf(fileLines("SALES.scd")), groupsOf(original));
}

APP_SCENARIO(Export, SourceLayoutToTheByte) {
  writeFile("LAYOUT.SCD",
            "SCHR;LAYOUT;LAYOUTF;;\n"
            "TBLR;EIGHTCHR;3;2;EGT;\"Eight characters\";\n"
            "COLR;1;1;1;A_VERY_LONG_COLUMN;A10;\"Longer than twelve\";\n"
            "COLR;2;2;0;SECOND;N;;\n"
            "COLR;3;0;5;THIRD;D;\"Transfer five\";\n"
            "TBLR;T2;1;1;T2;;\n"
            "COLR;1;1;1;K;N;;\n"
            "RELR;R1;EIGHTCHR;T2;0;om;;\n"
            "KEYR;1;1;\n"
            "KEYR;2;1;\n"
            "RELR;R2;T2;EIGHTCHR;0;oo;;\n"
            "RELR;R3;T2;T2;0;mm;;\n"
            "RELR;R4;T2;T2;0;mm;;\n");
  auto app = startApp();
  generate(*app);
  importFile(*app, "LAYOUT.SCD");
  /* Rows an import refuses, as a repository of an earlier version may
  ** hold them: a key pair to no column, an unknown relationship type. */
  changeRow("MKey", {{"RelName", "R1"}, {"P_KeyID", "2"}}, "C_KeyID", "9");
  changeRow("Relship", {{"RelName", "R4"}}, "RelType", "xx");
  pick(kbAltE, 's');
  app->runPending();
  exportWith(*app, kbAltS, "LAYOUTF.SCH");
  expectBox("Information", {"Relationship type 'xx' is invalid"});
  expectBox("Information", {" Schema '1' has been output", " in SOUCRE FORM to file 'LAYOUTF.SCH'"});
  app->runPending();
  const std::string rel = "\n    _Migrates:";
  EXPECT_EQ(readFile("LAYOUTF.SCH"),
            dosText("QVL_SCHEMA\n"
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
                    "\n\n_RELATIONSHIP = R3                             "
                    "\n    _type\t= many_to_many"
                    "\n    _from\t= T2"
                    "\n    _to  \t= T2" + rel +
                    "\n\n_RELATIONSHIP = R4                             "
                    "\n    _type\t= invalid_rel_type"
                    "\n    _from\t= T2"
                    "\n    _to  \t= T2" + rel +
                    "\n\nENDSCHEMA\n"));
}

/* The export replaces the file of exactly the name offered, through a
** symlink to the file it points to; a file whose name differs only in
** letter case is the user's own and stays as it was. */
APP_SCENARIO(Export, ReplacesOnlyTheNamedFile) {
  auto app = startApp();
  generate(*app);
  importSmallSchema(*app, "SMALL");
  writeFile("one.sch", "/* the designer's own, with comments */\n");
  fs::create_directory("kept");
  writeFile("kept/older.sch", "an older file\n");
  fs::create_symlink("kept/older.sch", "ONE.SCH");
  pick(kbAltE, 's');
  app->runPending();
  exportWith(*app, kbAltS, "ONE.SCH");
  expectBox("Information", {" in SOUCRE FORM to file 'ONE.SCH'"});
  app->runPending();
  std::string source = readFile("kept/older.sch");
  EXPECT_EQ(source.rfind(dosText("QVL_SCHEMA\n_DATABASE_NAME\t= SMALL\n"), 0), 0u) << source;
  EXPECT_TRUE(source.ends_with(dosText("ENDSCHEMA\n"))) << source;
  EXPECT_TRUE(fs::is_symlink("ONE.SCH"));
  EXPECT_EQ(readFile("one.sch"), "/* the designer's own, with comments */\n");
}

/* A file name stored before names were checked may hold a directory: the
** dialog offers the plain name, so the export stays in the directory. */
APP_SCENARIO(Export, DialogOffersOnlyAPlainName) {
  auto app = startApp();
  generate(*app);
  importSmallSchema(*app, "OLD");
  changeRow("Schema", {}, "FileName", "../../escaped");
  pick(kbAltE, 's');
  app->runPending();
  exportWith(*app, kbAltS, "escaped.SCH");
  expectBox("Information", {" in SOUCRE FORM to file 'escaped.SCH'"});
  app->runPending();
  EXPECT_TRUE(fs::exists("escaped.SCH"));
  EXPECT_FALSE(fs::exists("../../escaped.SCH"));
  changeRow("Schema", {}, "FileName", "..");
  term().key(kbAltR);
  term().then([] { EXPECT_TRUE(onScreen("*.SCD")) << term().screenText(); });
  term().key(kbEsc);
  app->runPending();
}

/* A file that cannot be written whole is not reported as output, and a
** file of that name keeps what it had. */
APP_SCENARIO(Export, UnwritableFileIsReportedIncomplete) {
  compileSales();
  auto app = startApp();
  generate(*app);
  importFile(*app, "SALES.scd");
  pick(kbAltE, 's');
  app->runPending();
  for (ushort button : {kbAltS, kbAltR}) {
    term().key(button);
    chooseFile("/dev/full");
    expectBox("Warning", {" Schema EXPORT incomplete", " file '/dev/full'"});
    app->runPending();
  }
  /* The runtime export stops at a table that is gone from the disk: the
  ** manager's box, then the warning. */
  fs::remove("Column.DB");
  fs::remove("Column.PX");
  writeFile("PART.SCD", "an older export\n");
  term().key(kbAltR);
  chooseFile("PART.SCD");
  expectBox("Error", {" QUARVEL ERROR: '"});
  expectBox("Warning", {" Schema EXPORT incomplete", " file 'PART.SCD'"});
  app->runPending();
  EXPECT_EQ(readFile("PART.SCD"), "an older export\n");
}

APP_SCENARIO(Export, CancelledDialogWritesAndShowsNothing) {
  compileSales();
  auto app = startApp();
  generate(*app);
  importFile(*app, "SALES.scd");
  fs::remove("SALES.scd");
  pick(kbAltE, 's');
  app->runPending();
  bool boxShown = false;
  term().onIdle = [&] { boxShown = boxShown || onScreen(" Information ") || onScreen(" Warning "); };
  for (ushort button : {kbAltS, kbAltR}) {
    term().key(button);
    term().key(kbEsc);
    app->runPending();
  }
  EXPECT_FALSE(boxShown);
  EXPECT_FALSE(fs::exists("SALES.SCH") || fs::exists("SALES.SCD") || fs::exists("SALES.scd"));
}

/* A schema of the extended level, compiled by the real qvll: qvlrep's
** runtime export gives the compiler's file back to the byte (but for the
** schema number), and its source export compiles to that file again. */
APP_SCENARIO(Export, ThePhysicalLayerComesBackInBothForms) {
  writeFile("shop.sch",
            "QVL_SCHEMA\n_DATABASE_NAME = SHOP\n_SCHEMA_FILE = SHOP\n"
            "_TABLE = CUSTOMER \"Customers\" [NAME \"customer_accounts\" UNIQUE (EMAIL) "
            "INDEX ix_city (CITY) USING \"btree\" WHERE \"city <> ''\" CHECK \"credit >= 0\"\n"
            "     CHECK ck_cap (\"credit < " + std::string(244, '9') + "\" \" AND credit <> 5\")]\n"
            "    _QVL_ID = CUST\n    _COLUMNS:\n"
            "        CUSTNO (N) _K \"Key\" [SQL \"bigint\" NOT NULL],\n"
            "        EMAIL (A80) \"Mail\" [NAME \"email_address\" NOT NULL DEFAULT \"''\"],\n"
            "        CITY (A30) [PG \"text\" SQLITE \"text\"],\n"
            "        CREDIT (N) \"Credit\"\n"
            "_TABLE = ORDERS \"Orders\"\n    _QVL_ID = ORD\n    _COLUMNS:\n"
            "        ORDERNO (N) _K \"Key\",\n        CUSTNO (N) \"Customer\"\n"
            "_RELATIONSHIP = CUSTORD\n    _type = one_to_many\n    _from = CUSTOMER\n"
            "    _to = ORDERS [ON DELETE CASCADE ON UPDATE NO ACTION NAME \"fk_orders_customer\"]\n"
            "    _Migrates:\n        CUSTOMER.CUSTNO TO ORDERS.CUSTNO\nENDSCHEMA\n");
  ASSERT_EQ(runProgram({binProgram("qvll"), "--extended", "shop.sch"}, "qvll.out"), 0) << readFile("qvll.out");
  std::string compiled = readFile("SHOP.scd");
  ASSERT_NE(compiled.find("\r\nRELP;fk_orders_customer;CASCADE;NO ACTION;\r\n"), std::string::npos) << compiled;
  ASSERT_NE(compiled.find("\r\nTXTC;CHKR;2;ND credit <> 5;\r\n"), std::string::npos) << compiled;
  auto app = startApp();
  generate(*app);
  importFile(*app, "SHOP.scd");
  pick(kbAltE, 's');
  app->runPending();

  fs::rename("SHOP.scd", "compiled.scd");
  exportWith(*app, kbAltR, "SHOP.SCD");
  expectBox("Information", {" in RUNTIME FORM to file 'SHOP.SCD'"});
  app->runPending();
  std::string numbered = compiled;
  numbered.replace(0, numbered.find('\r'), "SCHR;SHOP;SHOP;1;");
  EXPECT_EQ(readFile("SHOP.SCD"), numbered);

  exportWith(*app, kbAltS, "SHOP.SCH");
  expectBox("Information", {" in SOUCRE FORM to file 'SHOP.SCH'"});
  app->runPending();
  fs::remove("SHOP.SCD");
  ASSERT_EQ(runProgram({binProgram("qvll"), "--extended", "SHOP.SCH"}, "qvll.out"), 0) << readFile("qvll.out");
  EXPECT_EQ(readFile("SHOP.scd"), compiled);
}
