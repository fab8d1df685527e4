/*
** Table and record access tests: the whole-catalog operations, usages,
** and dbm_find over the cases that decide which record comes next.
*/
#include "dbm_fixture.h"

// Runs the dbm_ calls against small catalogs and compares their return values, the codes gathered
// in g_errors and what the engine then holds. Each in_child block loads its own catalog through
// init_with or init_items, generates the tables and only then opens usages on them. Codes pile up
// in g_errors in the order they are reported, so a block that has already provoked one clears the
// list before checking the next step. The catalog here has three tables of one shape, known both
// by name (T1) and by identifier (I1).
static const std::vector<std::string> three_tables = {
    "SCHR;X;X;;",        "TBLR;T1;2;1;I1;;",  "COLR;1;1;1;K;S;;", "COLR;2;0;2;V;A10;;",
    "TBLR;T2;2;1;I2;;",  "COLR;1;1;1;K;S;;",  "COLR;2;0;2;V;A10;;",
    "TBLR;T3;2;1;I3;;",  "COLR;1;1;1;K;S;;",  "COLR;2;0;2;V;A10;;",
};

// Creates a table straight in the engine, with the K and V columns and the key that three_tables
// describes, so that dbm_generate meets a table it did not make. A failed ASSERT leaves only this
// function; the calling test runs on.
static void make_table(const char *name) {
  const char *names[] = {"K", "V"}, *types[] = {"S", "A10"};
  const FIELDNUMBER key[] = {1};
  ASSERT_EQ(test_engine().create_table(name, 2, names, types), PX_SUCCESS);
  ASSERT_EQ(test_engine().add_key(name, 1, key), PX_SUCCESS);
}

TEST(Access, GenerateStopsAtTheFirstExistingTable) {
  in_child([] {
    init_with(three_tables);
    make_table("T1");
    EXPECT_EQ(dbm_generate(), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_DUPLICATE_TABLE}));
    EXPECT_FALSE(engine_has("T2"));
  });
  // With T2 in the way, T1 is already created and stays: a failed generate does not undo its
  // earlier tables, and T3 after the clash is not reached.
  in_child([] {
    init_with(three_tables);
    make_table("T2");
    EXPECT_EQ(dbm_generate(), 0);
    EXPECT_TRUE(engine_has("T1"));
    EXPECT_FALSE(engine_has("T3"));
    g_errors.clear();
    EXPECT_EQ(dbm_exists("T3"), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>()); /* a missing table is no failure */
  });
  in_child([] {
    /* A table the engine will not create is still given its index, and
    ** that failure is reported too; the next table is not tried. */
    init_with({"SCHR;X;X;;", "TBLR;T1;2;1;I1;;", "COLR;1;1;1;K;S;;", "COLR;2;0;2;V;Z5;;",
               "TBLR;T2;1;1;I2;;", "COLR;1;1;1;K;S;;"});
    EXPECT_EQ(dbm_generate(), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({PXERR_BADFIELDTYPE, PXERR_NOTABLE}));
    EXPECT_FALSE(engine_has("T2"));
  });
  in_child([] {
    init_with(three_tables);
    EXPECT_EQ(dbm_generate(), 1);
    for (const char *t : {"T1", "I2", "T3"}) EXPECT_EQ(dbm_exists(t), 1) << t;
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

TEST(Access, DropAndFlushStopAtTheFirstMissingTable) {
  in_child([] {
    init_with(three_tables);
    ASSERT_EQ(dbm_generate(), 1);
    // Removing the last table behind the catalog's back lets the drop work through T1 and T2
    // before it fails, which shows that tables dropped before the failure stay dropped.
    ASSERT_EQ(test_engine().delete_table("T3"), PX_SUCCESS);
    EXPECT_EQ(dbm_drop(), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_NO_TABLE}));
    EXPECT_FALSE(engine_has("T1"));
    EXPECT_FALSE(engine_has("T2"));
    EXPECT_TRUE(backed_up("T1", "I1_BAK")); /* backed up before deleting */
    EXPECT_TRUE(backed_up("T2", "I2_BAK"));
    EXPECT_EQ(dbm_pending(), 1);
  });
  in_child([] {
    init_with(three_tables);
    ASSERT_EQ(dbm_generate(), 1);
    for (const char *t : {"T1", "T2", "T3"}) {
      USAGE u{};
      ASSERT_EQ(dbm_open(t, &u), 1);
      insert(&u, {{"K", "1"}, {"V", t}});
      ASSERT_EQ(dbm_close(&u), 1);
    }
    // The gap is in the middle this time: T1 before it is emptied, while T3 after it keeps its one
    // row.
    ASSERT_EQ(test_engine().delete_table("T2"), PX_SUCCESS);
    EXPECT_EQ(dbm_flush(), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_NO_TABLE}));
    EXPECT_EQ(row_count("T1"), 0);
    EXPECT_EQ(row_count("T3"), 1);
  });
}

TEST(Access, UsagesAreNumberedAndClosed) {
  in_child([] {
    init_with(three_tables);
    ASSERT_EQ(dbm_generate(), 1);
    USAGE a{}, b{}, c{};
    ASSERT_EQ(dbm_open("T1", &a), 1);
    ASSERT_EQ(dbm_open("I1", &b), 1); /* the identifier names the same table */
    EXPECT_EQ(int(a.UseNo), 1);
    EXPECT_EQ(int(b.UseNo), 2);
    ASSERT_EQ(dbm_close(&a), 1);
    ASSERT_EQ(dbm_open("T1", &c), 1);
    // b was given 2 as well, so the number follows how many usages are open and does not identify
    // a usage for its lifetime.
    EXPECT_EQ(int(c.UseNo), 2);
    // b and c still hold T1 open, so the engine refuses the delete; the same call succeeds once
    // dbm_close_all has run.
    EXPECT_EQ(test_engine().delete_table("T1"), PXERR_TABLEOPEN);

    EXPECT_EQ(dbm_close_all(), 1);
    EXPECT_EQ(test_engine().delete_table("T1"), PX_SUCCESS); /* the table was closed too */
    EXPECT_EQ(g_errors, std::vector<int16_t>());
    EXPECT_EQ(dbm_find(&b), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_USAGE}));
    // Closing all with nothing open succeeds and is no error.
    EXPECT_EQ(dbm_close_all(), 1);
  });
}

/* Blocks that name no open usage: every operation refuses them. */
TEST(Access, BlocksThatAreNotOpenAreRefused) {
  in_child([] {
    init_with(three_tables);
    ASSERT_EQ(dbm_generate(), 1);
    USAGE zeroed{}, closed{}, forged{}, reused{};
    ASSERT_EQ(dbm_open("T1", &closed), 1);
    ASSERT_EQ(dbm_close(&closed), 1);
    // Link values made up by hand, not handed out by dbm_open.
    forged.links[0] = {6, 0, 3};
    ASSERT_EQ(dbm_open("T2", &reused), 1);
    // A copy taken while the usage was open. Closing the original cannot touch the copy, so its
    // contents still look like those of an open usage and must be refused all the same.
    USAGE stale = reused;
    ASSERT_EQ(dbm_close(&reused), 1);
    FILE *f = dos_open_write("OUT.TXT");
    // Wraps each operation in one signature so that a single loop can try them all; only the two
    // exports use the file. The get entry starts its buffer as "x" and returns whether text is
    // left in it, so 0 means that dbm_get emptied the buffer.
    std::vector<std::pair<const char *, int16_t (*)(USAGE *, FILE *)>> ops = {
        {"close", [](USAGE *u, FILE *) { return dbm_close(u); }},
        {"reset", [](USAGE *u, FILE *) { return dbm_reset(u); }},
        {"get", [](USAGE *u, FILE *) { char b[256] = "x"; dbm_get(u, "K", b); return (int16_t)(b[0] != 0); }},
        {"put", [](USAGE *u, FILE *) { return dbm_put(u, "K", "1"); }},
        {"set_value", [](USAGE *u, FILE *) { return dbm_set_value(u, "K", "1"); }},
        {"clear_values", [](USAGE *u, FILE *) { return dbm_clear_values(u); }},
        {"insert", [](USAGE *u, FILE *) { return dbm_insert(u); }},
        {"update", [](USAGE *u, FILE *) { return dbm_update(u); }},
        {"delete", [](USAGE *u, FILE *) { return dbm_delete(u); }},
        {"find", [](USAGE *u, FILE *) { return dbm_find(u); }},
        {"migrate", [](USAGE *u, FILE *) { return dbm_migrate(u); }},
        {"export_record", [](USAGE *u, FILE *f) { return dbm_export_record(u, f); }},
        {"export_tree", [](USAGE *u, FILE *f) { return dbm_export_tree(u, f); }},
        {"delete_tree", [](USAGE *u, FILE *) { return dbm_delete_tree(u); }},
    };
    // Four blocks by fourteen operations; clearing g_errors before each call proves that each
    // refusal reports DBM_USAGE exactly once.
    for (USAGE *u : {&zeroed, &closed, &forged, &stale})
      for (const auto &[name, op] : ops) {
        g_errors.clear();
        EXPECT_EQ(op(u, f), 0) << name;
        EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_USAGE})) << name;
      }
    std::fclose(f);
    // Read after fclose, so that buffered output would show up: the refused exports wrote nothing.
    EXPECT_EQ(read_file("OUT.TXT"), "");
  });
}

/* The record tests' table: a three-column key and two other columns. */
static void init_items() {
  init_with({"SCHR;X;X;;", "TBLR;Item;5;3;ITEM;;", "COLR;1;1;1;K1;S;;", "COLR;2;2;2;K2;A8;;",
             "COLR;3;3;3;K3;S;;", "COLR;4;0;4;Name;A20;;", "COLR;5;0;5;Qty;S;;",
             "TBLR;One;1;1;ONE;;", "COLR;1;1;1;K;S;;"});
  ASSERT_EQ(dbm_generate(), 1);
  USAGE u{};
  ASSERT_EQ(dbm_open("Item", &u), 1);
  // Inserted out of key order on purpose. By key the rows are 1a1, 1a2, 1b1, 2a1, 2b3, the K1, K2
  // and K3 values run together as the find cases write them.
  const char *rows[][5] = {{"2", "b", "3", "z", "7"}, {"1", "a", "1", "x", "5"},
                           {"1", "b", "1", "x", "6"}, {"1", "a", "2", "y", "5"},
                           {"2", "a", "1", "x", "5"}};
  for (auto &r : rows)
    insert(&u, {{"K1", r[0]}, {"K2", r[1]}, {"K3", r[2]}, {"Name", r[3]}, {"Qty", r[4]}});
  ASSERT_EQ(dbm_close(&u), 1);
}

// The expected rows are those dbm_find steps through, which need not match every value set. With
// K1=1 and Qty=7, the only row with Qty 7 is 2b3; its K1 is 2, so nothing is found. With Name=x
// and Qty=7 the same row is returned although its Name is z.
TEST(Access, FindChoosesTheNextRecord) {
  struct Case {
    const char *what;
    std::vector<std::pair<const char *, const char *>> values;
    std::vector<std::string> rows;
  } cases[] = {
      {"no values: every record in key order",
       {},
       {"1a1", "1a2", "1b1", "2a1", "2b3"}},
      {"a key value", {{"K1", "1"}}, {"1a1", "1a2", "1b1"}},
      {"two key values", {{"K1", "1"}, {"K2", "a"}}, {"1a1", "1a2"}},
      {"key positions 1 and 3: the third is searched as a field",
       {{"K1", "1"}, {"K3", "1"}},
       {"1a1", "1b1"}},
      {"key and other value, all compared", {{"K1", "2"}, {"Name", "x"}}, {"2a1"}},
      {"a field match that fails the key compare ends the search",
       {{"K1", "1"}, {"Qty", "7"}},
       {}},
      {"two other values: the first is not compared again",
       {{"Name", "x"}, {"Qty", "7"}},
       {"2b3"}},
      {"two values for one column: the newer counts",
       {{"K1", "1"}, {"K1", "2"}},
       {"2a1", "2b3"}},
      {"no match", {{"Name", "none"}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    in_child([&] {
      init_items();
      USAGE u{};
      ASSERT_EQ(dbm_open("Item", &u), 1);
      for (const auto &[col, val] : c.values) ASSERT_EQ(dbm_set_value(&u, col, val), 1);
      std::vector<std::string> got;
      for (const std::string &r : find_all(&u, {"K1", "K2", "K3"})) {
        std::string key;
        // Drops the commas between the column values, so "1,a,1" compares as "1a1".
        for (char ch : r)
          if (ch != ',') key += ch;
        got.push_back(key);
      }
      EXPECT_EQ(got, c.rows);
      EXPECT_EQ(dbm_find(&u), 0); /* and stays at the end */
      // Running out of records, or matching none, returns 0 without reporting an error.
      EXPECT_EQ(g_errors, std::vector<int16_t>());
    });
  }
}

TEST(Access, FindAtTheEndAndAfterReset) {
  in_child([] {
    init_items();
    USAGE one{}, u{};
    ASSERT_EQ(dbm_open("One", &one), 1);
    insert(&one, {{"K", "1"}});
    EXPECT_EQ(dbm_find(&one), 1);
    EXPECT_EQ(dbm_find(&one), 0);

    ASSERT_EQ(dbm_open("Item", &u), 1);
    ASSERT_EQ(dbm_set_value(&u, "K1", "2"), 1);
    ASSERT_EQ(dbm_find(&u), 1);
    /* Dropping the values keeps the search going with its counts. */
    ASSERT_EQ(dbm_clear_values(&u), 1);
    ASSERT_EQ(dbm_set_value(&u, "K1", "2"), 1);
    ASSERT_EQ(dbm_find(&u), 1);
    EXPECT_EQ(get(&u, "K3"), "3");
    // RecNo is the place in the whole table, not among the matches: 2b3 is the second record with
    // K1=2 but the fifth by key.
    EXPECT_EQ(int(u.RecNo), 5);
    EXPECT_EQ(dbm_reset(&u), 1);
    EXPECT_EQ(int(u.RecNo), 0);
    ASSERT_EQ(dbm_find(&u), 1); /* no values now: from the top */
    EXPECT_EQ(get(&u, "K2"), "a");
    // K2 is "a" in 2a1 too, so it is the record number that shows the search began again at 1a1
    // and no longer keeps to K1=2.
    EXPECT_EQ(int(u.RecNo), 1);
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

TEST(Access, DeleteLowersTheRecordNumber) {
  struct Case {
    // recno is the number of finds made before the delete, after the RecNo expected right behind
    // it: two lower, but not below 0, so 5 gives 3 and 1 gives 0.
    int recno, after;
  } cases[] = {{5, 3}, {3, 1}, {2, 0}, {1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.recno);
    in_child([&] {
      init_items();
      USAGE u{};
      ASSERT_EQ(dbm_open("Item", &u), 1);
      for (int i = 0; i < c.recno; i++) ASSERT_EQ(dbm_find(&u), 1);
      ASSERT_EQ(dbm_delete(&u), 1);
      EXPECT_EQ(int(u.RecNo), c.after);
    });
  }
}

/* Deleting every record found, from the top or among a key's records:
** each find must go on with the record that moved into the deleted place. */
TEST(Access, FindAfterDelete) {
  struct Case {
    std::vector<std::pair<const char *, const char *>> values;
    // Rows that must remain of the five. K1=1 matches three and leaves 2, K1=2 matches two and
    // leaves 3, Qty=5 matches three and leaves 2. Neighbours such as 1a1 and 1a2 both match, so a
    // find that skipped the moved record would leave too many.
    int left;
  } cases[] = {{{}, 0}, {{{"K1", "1"}}, 2}, {{{"K1", "2"}}, 3}, {{{"Qty", "5"}}, 2}};
  for (const Case &c : cases) {
    in_child([&] {
      init_items();
      USAGE u{};
      ASSERT_EQ(dbm_open("Item", &u), 1);
      for (const auto &[col, val] : c.values) ASSERT_EQ(dbm_set_value(&u, col, val), 1);
      // Adds up the successful deletes; the limit of 10, twice the rows there are, ends the loop
      // if finds and deletes went on succeeding.
      int deleted = 0;
      while (dbm_find(&u) && deleted < 10) deleted += dbm_delete(&u);
      EXPECT_EQ(5 - deleted, c.left);
      // Counts the table itself, so a delete that reports success without removing its row is
      // noticed.
      EXPECT_EQ(row_count("Item"), c.left);
      EXPECT_EQ(g_errors, std::vector<int16_t>());
    });
  }
}

TEST(Access, NamesAreExact) {
  in_child([] {
    init_items();
    USAGE u{};
    EXPECT_EQ(dbm_open("item", &u), 0);
    // A name the catalog does not know is an error, unlike a catalog table that the engine lacks,
    // for which dbm_exists returns 0 silently.
    EXPECT_EQ(dbm_exists("Nothing"), 0);
    ASSERT_EQ(dbm_open("Item", &u), 1);
    EXPECT_EQ(dbm_set_value(&u, "k1", "1"), 0);
    EXPECT_EQ(dbm_put(&u, "NAME", "1"), 0);
    EXPECT_EQ(get(&u, "qty"), "");
    // One code for each failing call, in call order: two for the table names, then three for the
    // column names. The successful open between them adds none.
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_META_TABLE_ID, DBM_META_TABLE_ID, DBM_COLUMN_ID,
                                              DBM_COLUMN_ID, DBM_COLUMN_ID}));
  });
}
