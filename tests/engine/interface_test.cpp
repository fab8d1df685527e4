/*
** The table-engine interface, held to its header over both engines: the
** file engine and the memory engine the manager's tests also run over.
** The same calls must give the same codes and rows in both, or the
** manager would behave differently over one of them.
*/
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fileengine.h"
#include "memengine.h"

namespace {

// Runs one set of tests over two table engines, each named here with the function that returns it.
// The fixture starts the chosen engine in a temporary directory and opens a small keyed table T
// with one record buffer, which the tests then change through add and look at through here, rows
// and at. Those helpers share the one buffer and the one cursor, so their order within a test
// matters: reading a row overwrites what was put in the buffer before.
struct Engines {
  const char *name;
  TableEngine &(*get)();
};

// The engine comes from the test's parameter, and t and r are the open table and buffer that SetUp
// leaves behind. A test that closes or restarts must refresh both handles before it uses the
// helpers again.
class Interface : public ::testing::TestWithParam<Engines> {
protected:
  TableEngine &e = GetParam().get();
  std::string dir, home;
  TABLEHANDLE t = 0;
  RECORDHANDLE r = 0;

  void SetUp() override {
    char tmpl[] = "/tmp/engine_iface_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Taken before the move, as TearDown needs it to step out of the directory it removes.
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ASSERT_EQ(e.start(EngineStart{}), PX_SUCCESS);
    e.delete_table("T"); /* the memory engine's tables outlive a test */
    // One field of each kind: a short key K, an alpha of at most 8 characters, a number and a
    // date.
    const char *names[] = {"K", "Name", "N", "D"}, *types[] = {"S", "A8", "N", "D"};
    const FIELDNUMBER key[] = {1};
    ASSERT_EQ(e.create_table("T", 4, names, types), PX_SUCCESS);
    ASSERT_EQ(e.add_key("T", 1, key), PX_SUCCESS);
    ASSERT_EQ(e.open_table("T", &t), PX_SUCCESS);
    ASSERT_EQ(e.open_record(t, &r), PX_SUCCESS);
  }
  void TearDown() override {
    // The codes are ignored, since a test that stopped half-way may have left the table closed.
    // The close has to come before the delete, because an open table refuses to be deleted.
    e.close_table(t);
    e.delete_table("T");
    e.stop();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
  }
  // Sets only the key and the name; N and D go in with whatever the buffer holds. The first code
  // that is not a success comes back, and the insert is then not tried.
  PXCODE add(int16_t k, const char *name) {
    PXCODE rc = e.put_short(r, 1, k);
    if (rc == PX_SUCCESS)
      rc = e.put_alpha(r, 2, name);
    return rc == PX_SUCCESS ? e.insert(t, r) : rc;
  }
  /* The current row as "K:Name", or the code that refused it. */
  std::string here() {
    // This reads into the shared buffer, so a search pattern or a half-edited row in r is gone
    // afterwards.
    PXCODE rc = e.read_record(t, r);
    if (rc != PX_SUCCESS)
      return "code " + std::to_string(rc);
    int16_t k;
    // Eight characters of the Name field and the terminator.
    char name[9];
    e.get_short(r, 1, &k);
    e.get_alpha(r, 2, sizeof name, name);
    return std::to_string(k) + ":" + name;
  }
  // Walks the table with the real cursor and leaves it on the last row. An empty table gives an
  // empty list, as first already fails.
  std::vector<std::string> rows() {
    std::vector<std::string> all;
    for (PXCODE rc = e.first(t); rc == PX_SUCCESS; rc = e.next(t))
      all.push_back(here());
    return all;
  }
  // The code is ignored on purpose: before the first row the call gives PXERR_NOCURRENT but still
  // stores 0. The -1 would show that nothing was stored.
  RECORDNUMBER at() {
    RECORDNUMBER n = -1;
    e.current_recno(t, &n);
    return n;
  }
};

TEST_P(Interface, KeyedRowsStayInKeyOrderAndKeysStayUnique) {
  for (int16_t k : {5, -3, 9, 0})
    ASSERT_EQ(add(k, "x"), PX_SUCCESS);
  // The refused insert must leave no second 9 behind, which the row list below checks.
  EXPECT_EQ(add(9, "again"), PXERR_KEYVIOL);
  EXPECT_EQ(rows(), (std::vector<std::string>{"-3:x", "0:x", "5:x", "9:x"}));
  /* An update that changes the key moves the row and the cursor with it. */
  ASSERT_EQ(e.go_to(t, 1), PX_SUCCESS);
  // Row 1 has the key -3. Reading it first fills the other fields, so the update changes the key
  // alone.
  ASSERT_EQ(e.read_record(t, r), PX_SUCCESS);
  ASSERT_EQ(e.put_short(r, 1, 7), PX_SUCCESS);
  ASSERT_EQ(e.update(t, r), PX_SUCCESS);
  // Without -3 the keys are 0, 5 and 9, so 7 goes in as row 3.
  EXPECT_EQ(at(), 3);
  // The cursor is still on the row with key 7; moving it onto the existing 9 must fail and leave
  // all four rows as they were.
  ASSERT_EQ(e.put_short(r, 1, 9), PX_SUCCESS);
  EXPECT_EQ(e.update(t, r), PXERR_KEYVIOL);
  EXPECT_EQ(rows(), (std::vector<std::string>{"0:x", "5:x", "7:x", "9:x"}));
  RECORDNUMBER n;
  ASSERT_EQ(e.record_count(t, &n), PX_SUCCESS);
  EXPECT_EQ(n, 4);
}

TEST_P(Interface, TheCursorAfterEachChange) {
  EXPECT_EQ(at(), -1 + 1); /* before the first row: 0, with PXERR_NOCURRENT */
  RECORDNUMBER n;
  EXPECT_EQ(e.current_recno(t, &n), PXERR_NOCURRENT);
  EXPECT_EQ(e.first(t), PXERR_EMPTYTABLE);
  for (int16_t k : {1, 2, 3, 4})
    ASSERT_EQ(add(k, "x"), PX_SUCCESS);
  // Key 0 sorts before 1 to 4, so the new row becomes row 1 and the others move down by one.
  ASSERT_EQ(add(0, "x"), PX_SUCCESS);
  EXPECT_EQ(at(), 1); /* on the row inserted */
  // The keys are 0, 1, 2, 3, 4, so row 3 is key 2. After the delete the cursor is on key 1, and
  // next reaches key 3.
  ASSERT_EQ(e.go_to(t, 3), PX_SUCCESS);
  ASSERT_EQ(e.delete_record(t), PX_SUCCESS);
  EXPECT_EQ(at(), 2); /* on the row before */
  ASSERT_EQ(e.next(t), PX_SUCCESS);
  EXPECT_EQ(here(), "3:x"); /* next goes on with the row that followed */
  ASSERT_EQ(e.first(t), PX_SUCCESS);
  // Deleting key 0 from row 1 leaves the cursor at 0, so next lands on the new first row, key 1.
  ASSERT_EQ(e.delete_record(t), PX_SUCCESS);
  EXPECT_EQ(e.current_recno(t, &n), PXERR_NOCURRENT); /* before the first */
  ASSERT_EQ(e.next(t), PX_SUCCESS);
  EXPECT_EQ(here(), "1:x");
  EXPECT_EQ(e.previous(t), PXERR_STARTOFTABLE);
  // Three rows are left, with keys 1, 3 and 4: row 3 is the last and row 4 does not exist.
  ASSERT_EQ(e.go_to(t, 3), PX_SUCCESS);
  EXPECT_EQ(e.next(t), PXERR_ENDOFTABLE);
  EXPECT_EQ(e.go_to(t, 4), PXERR_OUTOFRANGE);
}

TEST_P(Interface, SearchesFromTheTopAndAfterTheCurrentRow) {
  for (auto [k, name] : std::vector<std::pair<int16_t, const char *>>{
           {1, "a"}, {2, "b"}, {3, "a"}, {4, "c"}, {5, "a"}})
    ASSERT_EQ(add(k, name), PX_SUCCESS);
  // The buffer is the search pattern. The loop notes positions with at, which leaves the buffer
  // alone; here would overwrite the "a" that later searches compare with.
  ASSERT_EQ(e.put_alpha(r, 2, "a"), PX_SUCCESS);
  std::vector<RECORDNUMBER> found;
  for (int16_t mode = PX_SEARCH_FIRST; e.search_field(t, r, 2, mode) == PX_SUCCESS;
       mode = PX_SEARCH_NEXT)
    found.push_back(at());
  EXPECT_EQ(found, (std::vector<RECORDNUMBER>{1, 3, 5}));
  // Only field 1 is compared, so the "a" still in the Name field does not keep the row "4:c" from
  // matching.
  ASSERT_EQ(e.put_short(r, 1, 4), PX_SUCCESS);
  ASSERT_EQ(e.search_key(t, r, 1, PX_SEARCH_FIRST), PX_SUCCESS);
  EXPECT_EQ(here(), "4:c");
  ASSERT_EQ(e.put_short(r, 1, 6), PX_SUCCESS);
  EXPECT_EQ(e.search_key(t, r, 1, PX_SEARCH_FIRST), PXERR_NOTFOUND);
  EXPECT_EQ(e.search_field(t, r, 9, PX_SEARCH_FIRST), PXERR_BADFIELD);
}

TEST_P(Interface, FieldsByKindBlanksAndDates) {
  struct Case {
    const char *what;
    std::function<PXCODE()> call;
    PXCODE code;
  };
  double number = 0;
  int16_t blank = 0, s = 0;
  char small[3];
  PXDATE date = 0;
  int16_t m = 0, d = 0, y = 0;
  // The cases run in this order and build on each other through variables captured by reference:
  // the date encoded from 3/7/91 is put, read back and decoded by the cases after it. Moving a
  // case can change what later ones see.
  const std::vector<Case> cases = {
      {"a fresh buffer is blank", [&] { return e.field_blank(r, 3, &blank); }, PX_SUCCESS},
      {"a blank number reads as the blank value",
       [&] { return e.get_number(r, 3, &number); }, PX_SUCCESS},
      {"an alpha longer than its field", [&] { return e.put_alpha(r, 2, "123456789"); },
       PXERR_ALPHATOOLONG},
      {"an alpha that fills its field", [&] { return e.put_alpha(r, 2, "12345678"); },
       PX_SUCCESS},
      {"a caller's buffer too small", [&] { return e.get_alpha(r, 2, sizeof small, small); },
       PXERR_BUFFERTOOSMALL},
      {"a short read as a number", [&] { return e.get_number(r, 1, &number); },
       PXERR_FIELDTYPE},
      {"a field past the last", [&] { return e.get_short(r, 5, &s); }, PXERR_BADFIELD},
      {"not a number", [&] { return e.put_number(r, 3, std::nan("")); }, PXERR_BADNUMBER},
      {"the 29th of February 1900", [&] { return e.encode_date(2, 29, 0, &date); },
       PXERR_BADDATE},
      {"the 7th of March 91", [&] { return e.encode_date(3, 7, 91, &date); }, PX_SUCCESS},
      {"a date put", [&] { return e.put_date(r, 4, date); }, PX_SUCCESS},
      {"and read back", [&] { return e.get_date(r, 4, &date); }, PX_SUCCESS},
      {"and decoded", [&] { return e.decode_date(date, &m, &d, &y); }, PX_SUCCESS},
      {"the blank short puts a blank", [&] { return e.put_short(r, 1, PX_BLANK_SHORT); },
       PX_SUCCESS},
      {"which reads as blank", [&] { return e.field_blank(r, 1, &blank); }, PX_SUCCESS},
      {"a record handle never given", [&] { return e.put_blank(r + 100, 1); },
       PXERR_BADRECORDHANDLE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.call(), c.code) << c.what;
  // This is the result of the second field_blank call, made after the blank short was put in field
  // 1.
  EXPECT_EQ(blank, 1);
  EXPECT_EQ(number, PX_BLANK_NUMBER);
  // The year 91 went in and 1991 comes out: encode_date counts a two-digit year from 1900.
  EXPECT_EQ(std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y), "3/7/1991");
}

TEST_P(Interface, TablesByName) {
  // bad + 1 skips the valid "S", so the one-field table gets the type "X", which no engine
  // accepts.
  const char *names[] = {"A", "a"}, *plain[] = {"A", "B"}, *types[] = {"S", "S"},
             *bad[] = {"S", "X"};
  const FIELDNUMBER second[] = {2};
  struct Case {
    const char *what;
    std::function<PXCODE()> call;
    PXCODE code;
  };
  int16_t exists = -1;
  // Order matters here too: U must be created before a key is tried on it, and T stays open
  // throughout, which the PXERR_TABLEOPEN cases need. Creating "t" fails because names match
  // without regard to case.
  const std::vector<Case> cases = {
      {"field names alike but for case", [&] { return e.create_table("U", 2, names, types); },
       PXERR_BADFIELDNAME},
      {"a type not understood", [&] { return e.create_table("U", 1, bad + 1, bad + 1); },
       PXERR_BADFIELDTYPE},
      {"no fields", [&] { return e.create_table("U", 0, names, types); }, PXERR_BADFIELDCOUNT},
      {"over a table there", [&] { return e.create_table("t", 1, names, types); },
       PXERR_TABLEEXISTS},
      {"a key on an open table", [&] { return e.add_key("T", 1, second); }, PXERR_TABLEOPEN},
      {"a table to key", [&] { return e.create_table("U", 2, plain, types); }, PX_SUCCESS},
      {"a key that is not the first fields", [&] { return e.add_key("U", 1, second); },
       PXERR_BADKEY},
      {"a name that leaves the directory", [&] { return e.table_exists("../T", &exists); },
       PXERR_BADNAME},
      {"deleting an open table", [&] { return e.delete_table("T"); }, PXERR_TABLEOPEN},
      {"opening an open table", [&] { TABLEHANDLE h; return e.open_table("T", &h); },
       PXERR_TABLEOPEN},
      {"copying onto an open table", [&] { return e.copy_table("T", "T"); }, PX_SUCCESS},
      {"emptying a table that is not there", [&] { return e.empty_table("None"); },
       PXERR_NOTABLE},
      {"deleting a table that is not there", [&] { return e.delete_table("None"); },
       PXERR_NOTABLE},
      {"any case finds the table", [&] { return e.table_exists("t", &exists); }, PX_SUCCESS},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.call(), c.code) << c.what;
  EXPECT_EQ(exists, 1);

  /* A copy holds the rows, and emptying an open table keeps its buffers. */
  ASSERT_EQ(add(1, "one"), PX_SUCCESS);
  // The source may stay open while it is copied; only the target has to be closed.
  ASSERT_EQ(e.copy_table("T", "C"), PX_SUCCESS);
  ASSERT_EQ(e.empty_table("T"), PX_SUCCESS);
  EXPECT_EQ(rows(), std::vector<std::string>{});
  // The insert uses the buffer opened before the table was emptied, so it shows that the handle
  // still works.
  ASSERT_EQ(add(2, "two"), PX_SUCCESS);
  TABLEHANDLE c;
  ASSERT_EQ(e.open_table("C", &c), PX_SUCCESS);
  RECORDNUMBER n = 0;
  ASSERT_EQ(e.record_count(c, &n), PX_SUCCESS);
  // The copy keeps its row although T has been emptied since, so the two share no rows.
  EXPECT_EQ(n, 1);
  ASSERT_EQ(e.close_table(c), PX_SUCCESS);
  ASSERT_EQ(e.delete_table("C"), PX_SUCCESS);
  ASSERT_EQ(e.delete_table("U"), PX_SUCCESS);
}

/* Begin, commit and rollback over the rows, and a savepoint's undo. */
TEST_P(Interface, TheTransactionKeepsTheCommittedRows) {
  // None of the steps below should report anything, so any report fails the test.
  auto report = [](int16_t code) { ADD_FAILURE() << "reported " << code; };
  EngineStart how;
  how.catalog = {{"T", "TT", {}}};
  // The catalog is given to start, so the engine must be stopped and started again. That ends the
  // handles from SetUp, and reopen fetches new ones.
  ASSERT_EQ(e.close_table(t), PX_SUCCESS);
  ASSERT_EQ(e.stop(), PX_SUCCESS);
  ASSERT_EQ(e.start(how), PX_SUCCESS);
  auto reopen = [&] {
    ASSERT_EQ(e.open_table("T", &t), PX_SUCCESS);
    ASSERT_EQ(e.open_record(t, &r), PX_SUCCESS);
  };
  EXPECT_FALSE(e.in_transaction("T"));
  ASSERT_EQ(e.begin("T"), PX_SUCCESS);
  EXPECT_TRUE(e.in_transaction("T"));
  reopen();
  ASSERT_EQ(add(1, "kept"), PX_SUCCESS);
  // The table is closed around commit and rollback, as a rollback cannot restore a table that is
  // open.
  ASSERT_EQ(e.close_table(t), PX_SUCCESS);
  ASSERT_TRUE(e.commit(report));
  reopen();
  ASSERT_EQ(add(2, "dropped"), PX_SUCCESS);
  ASSERT_EQ(e.close_table(t), PX_SUCCESS);
  // Rollback goes back to the last commit and not to begin, so row 1 stays and row 2 goes.
  ASSERT_TRUE(e.rollback(report));
  reopen();
  EXPECT_EQ(rows(), std::vector<std::string>{"1:kept"});

  // From here the table stays open. The undo must take back both the insert of 3 and the delete of
  // row 1, and the same handles must still read the rows.
  e.savepoint();
  ASSERT_EQ(add(3, "undone"), PX_SUCCESS);
  ASSERT_EQ(e.first(t), PX_SUCCESS);
  ASSERT_EQ(e.delete_record(t), PX_SUCCESS);
  ASSERT_EQ(e.undo(), PX_SUCCESS);
  EXPECT_EQ(rows(), std::vector<std::string>{"1:kept"});
  ASSERT_EQ(e.close_table(t), PX_SUCCESS);
  ASSERT_TRUE(e.finish(report));
  EXPECT_FALSE(e.in_transaction("T"));
  EngineRecovery what;
  // After finish nothing is pending, so recovery has nothing to carry forward, restore or remove.
  e.recover(what);
  EXPECT_FALSE(what.forward);
  EXPECT_EQ(what.restored + what.removed, 0);
  reopen();
}

// The last argument names each run after its engine, so a failure shows as, for example,
// Engines/Interface.TablesByName/Memory.
INSTANTIATE_TEST_SUITE_P(Engines, Interface,
                         ::testing::Values(Engines{"File", file_engine},
                                           Engines{"Memory", memory_engine}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
