/*
** Rows through the engine: round trips of every field kind, key order,
** key violations, blanks, and where the cursor stands after each change.
*/
#include <algorithm>
#include <random>

#include "fixture.h"

namespace {

using Records = EngineTest;

/* Every kind of field, keyed on the first 1, 2 and 3 fields, survives a
** close and reopen in key order; rows whose key is already there fail. */
TEST_F(Records, EveryKindRoundTripsWithOneTwoAndThreeKeyFields) {
  const std::vector<Col> cols = {{"Name", "A12"}, {"Seq", "S"},  {"Born", "D"},
                                 {"Size", "N"},   {"Cost", "$"}, {"Note", "a255"}};
  const std::string kinds = "ASDNNA";
  const std::vector<std::vector<std::string>> rows = {
      {"beta", "2", "2/29/2000", "-1.5", "19.99", std::string(255, 'x')},
      {"alpha", "-32767", "1/1/100", "1e+300", "0", ""},
      {"alpha", "7", "12/31/9999", "", "-0.25", "blank number"},
      {"alpha", "7", "3/7/91", "3", "", "same two keys"},
      {"", "", "", "0", "1", "blank keys"}};
  const std::vector<std::string> text = {
      "beta|2|2/29/2000|-1.5|19.99|" + std::string(255, 'x'), "alpha|-32767|1/1/100|1e+300|0|",
      "alpha|7|12/31/9999||-0.25|blank number", "alpha|7|3/7/1991|3||same two keys",
      "|||0|1|blank keys"};
  struct Case {
    int keys;
    std::vector<size_t> repeated; /* rows whose insert is a key violation */
    std::vector<size_t> order;    /* rows as they come back */
  };
  const Case cases[] = {{1, {2, 3}, {4, 1, 0}}, {2, {3}, {4, 1, 2, 0}}, {3, {}, {4, 1, 3, 2, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    std::string name = "T" + std::to_string(c.keys);
    make_table(name.c_str(), cols, c.keys);
    {
      Open o(name.c_str());
      for (size_t i = 0; i < rows.size(); i++) {
        bool repeated = std::count(c.repeated.begin(), c.repeated.end(), i) > 0;
        EXPECT_EQ(insert_row(o, kinds, rows[i]), repeated ? PXERR_KEYVIOL : PX_SUCCESS) << i;
      }
    }
    Open o(name.c_str());
    std::vector<std::string> want;
    for (size_t i : c.order)
      want.push_back(text[i]);
    EXPECT_EQ(all_rows(o, kinds), want);
  }
}

TEST_F(Records, InsertsInRandomOrderComeBackInKeyOrder) {
  make_table("R", {{"K", "S"}, {"V", "A10"}}, 1);
  std::vector<int> keys(500);
  for (int i = 0; i < 500; i++)
    keys[size_t(i)] = i * 3 - 700;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  {
    Open o("R");
    for (int k : keys)
      ASSERT_EQ(insert_row(o, "SA", {std::to_string(k), "v" + std::to_string(k)}), PX_SUCCESS);
  }
  Open o("R");
  RECORDNUMBER n = 0;
  ASSERT_EQ(px_record_count(o.t, &n), PX_SUCCESS);
  EXPECT_EQ(n, 500);
  std::vector<std::string> got = all_rows(o, "SA");
  ASSERT_EQ(got.size(), 500u);
  for (int i = 0; i < 500; i++)
    EXPECT_EQ(got[size_t(i)], std::to_string(i * 3 - 700) + "|v" + std::to_string(i * 3 - 700));
}

/* Alpha keys order by bytes, number keys by value, blanks first; -0 is 0. */
TEST_F(Records, KeyOrderIsBytewiseForAlphaAndByValueForNumbers) {
  make_table("Alpha", {{"K", "A5"}}, 1);
  make_table("Num", {{"K", "N"}}, 1);
  Open a("Alpha"), n("Num");
  for (const char *k : {"z", "\xe9t\xe9", "Z", "", "a", "ab"})
    ASSERT_EQ(insert_row(a, "A", {k}), PX_SUCCESS);
  EXPECT_EQ(all_rows(a, "A"), (std::vector<std::string>{"", "Z", "a", "ab", "z", "\xe9t\xe9"}));
  for (const char *k : {"3", "-2.5", "1e-300", "", "-1e+10", "0", "1e+10"})
    ASSERT_EQ(insert_row(n, "N", {k}), PX_SUCCESS);
  EXPECT_EQ(insert_row(n, "N", {"-0"}), PXERR_KEYVIOL);
  EXPECT_EQ(all_rows(n, "N"),
            (std::vector<std::string>{"", "-10000000000", "-2.5", "0", "1e-300", "3", "10000000000"}));
}

TEST_F(Records, UnkeyedTableKeepsInsertionOrderAndRepeats) {
  make_table("U", {{"V", "A5"}}, 0);
  Open o("U");
  for (const char *v : {"c", "a", "c", "b"})
    ASSERT_EQ(insert_row(o, "A", {v}), PX_SUCCESS);
  o.close();
  Open p("U");
  EXPECT_EQ(all_rows(p, "A"), (std::vector<std::string>{"c", "a", "c", "b"}));
}

TEST_F(Records, KeyViolationOnInsertAndUpdateChangesNothing) {
  make_table("K", {{"K", "A4"}, {"V", "S"}}, 1);
  Open o("K");
  ASSERT_EQ(insert_row(o, "AS", {"a", "1"}), PX_SUCCESS);
  ASSERT_EQ(insert_row(o, "AS", {"b", "2"}), PX_SUCCESS);
  EXPECT_EQ(insert_row(o, "AS", {"a", "9"}), PXERR_KEYVIOL);
  /* Cursor is on "b"; giving it the key "a" collides. */
  put_text(o.r, 1, 'A', "a");
  EXPECT_EQ(px_update(o.t, o.r), PXERR_KEYVIOL);
  RECORDNUMBER at = 0;
  EXPECT_EQ(px_current_recno(o.t, &at), PX_SUCCESS);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(all_rows(o, "AS"), (std::vector<std::string>{"a|1", "b|2"}));
}

TEST_F(Records, BufferStartsBlankAndReadOverwritesEveryField) {
  make_table("B", {{"A", "A5"}, {"S", "S"}, {"N", "N"}, {"D", "D"}}, 1);
  Open o("B");
  for (FIELDNUMBER f = 1; f <= 4; f++)
    EXPECT_EQ(get_text(o.r, f, "ASND"[f - 1]), "") << f;
  ASSERT_EQ(insert_row(o, "ASND", {"a", "", "", ""}), PX_SUCCESS);
  ASSERT_EQ(insert_row(o, "ASND", {"b", "5", "2.5", "1/2/2003"}), PX_SUCCESS);
  ASSERT_EQ(px_first(o.t), PX_SUCCESS);
  EXPECT_EQ(current_row(o, "ASND"), "a|||"); /* nothing left over from "b" */
}

TEST_F(Records, FieldAccessRefusesBadFieldsKindsAndLengths) {
  make_table("F", {{"A", "A3"}, {"S", "S"}, {"N", "N"}}, 1);
  Open o("F");
  char buf[8];
  double d;
  int16_t s;
  EXPECT_EQ(px_put_alpha(o.r, 1, "abcd"), PXERR_ALPHATOOLONG);
  EXPECT_EQ(px_put_alpha(o.r, 1, "abc"), PX_SUCCESS);
  EXPECT_EQ(px_get_alpha(o.r, 1, 3, buf), PXERR_BUFFERTOOSMALL);
  EXPECT_EQ(px_get_alpha(o.r, 1, 4, buf), PX_SUCCESS);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(px_put_short(o.r, 0, 1), PXERR_BADFIELD);
  EXPECT_EQ(px_put_short(o.r, 4, 1), PXERR_BADFIELD);
  EXPECT_EQ(px_get_number(o.r, 2, &d), PXERR_FIELDTYPE);
  EXPECT_EQ(px_get_short(o.r, 1, &s), PXERR_FIELDTYPE);
  EXPECT_EQ(px_put_number(o.r, 3, std::nan("")), PXERR_BADNUMBER);
  EXPECT_EQ(px_put_short(99, 1, 1), PXERR_BADRECORDHANDLE);
}

/* After insert and update the cursor is on that record; after a delete on
** the one before, so a walk that deletes everything it meets empties the
** table. */
TEST_F(Records, CursorAfterInsertUpdateAndDelete) {
  make_table("C", {{"K", "S"}, {"V", "A5"}}, 1);
  Open o("C");
  RECORDNUMBER at = 0;
  for (int k : {50, 10, 30, 20, 40})
    ASSERT_EQ(insert_row(o, "SA", {std::to_string(k), "x"}), PX_SUCCESS);
  ASSERT_EQ(insert_row(o, "SA", {"25", "new"}), PX_SUCCESS);
  EXPECT_EQ(px_current_recno(o.t, &at), PX_SUCCESS);
  EXPECT_EQ(at, 3);

  /* Update that moves the record: 25 becomes 45, now fifth. */
  put_text(o.r, 1, 'S', "45");
  ASSERT_EQ(px_update(o.t, o.r), PX_SUCCESS);
  EXPECT_EQ(px_current_recno(o.t, &at), PX_SUCCESS);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(current_row(o, "SA"), "45|new");

  /* Delete the middle record (30): "next" gives the one after it. */
  ASSERT_EQ(px_goto(o.t, 3), PX_SUCCESS);
  ASSERT_EQ(px_delete_record(o.t), PX_SUCCESS);
  EXPECT_EQ(px_current_recno(o.t, &at), PX_SUCCESS);
  EXPECT_EQ(at, 2);
  ASSERT_EQ(px_next(o.t), PX_SUCCESS);
  EXPECT_EQ(current_row(o, "SA"), "40|x");

  /* Delete the first: the cursor stands before it. */
  ASSERT_EQ(px_first(o.t), PX_SUCCESS);
  ASSERT_EQ(px_delete_record(o.t), PX_SUCCESS);
  EXPECT_EQ(px_current_recno(o.t, &at), PXERR_NOCURRENT);
  EXPECT_EQ(px_read_record(o.t, o.r), PXERR_NOCURRENT);
  ASSERT_EQ(px_next(o.t), PX_SUCCESS);
  EXPECT_EQ(current_row(o, "SA"), "20|x");

  /* A walk that deletes every record it meets. */
  ASSERT_EQ(px_first(o.t), PX_SUCCESS);
  int deleted = 0;
  do {
    ASSERT_EQ(px_delete_record(o.t), PX_SUCCESS);
    deleted++;
  } while (px_next(o.t) == PX_SUCCESS);
  EXPECT_EQ(deleted, 4);
  RECORDNUMBER n = -1;
  EXPECT_EQ(px_record_count(o.t, &n), PX_SUCCESS);
  EXPECT_EQ(n, 0);
}

TEST_F(Records, MovingPastEitherEndFailsAndStays) {
  make_table("M", {{"K", "S"}}, 1);
  Open o("M");
  EXPECT_EQ(px_first(o.t), PXERR_EMPTYTABLE);
  EXPECT_EQ(px_next(o.t), PXERR_ENDOFTABLE);
  for (int k : {1, 2})
    ASSERT_EQ(insert_row(o, "S", {std::to_string(k)}), PX_SUCCESS);
  RECORDNUMBER at = 0;
  EXPECT_EQ(px_next(o.t), PXERR_ENDOFTABLE);
  EXPECT_EQ(px_current_recno(o.t, &at), PX_SUCCESS);
  EXPECT_EQ(at, 2);
  ASSERT_EQ(px_previous(o.t), PX_SUCCESS);
  EXPECT_EQ(px_previous(o.t), PXERR_STARTOFTABLE);
  EXPECT_EQ(px_current_recno(o.t, &at), PX_SUCCESS);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(px_goto(o.t, 0), PXERR_OUTOFRANGE);
  EXPECT_EQ(px_goto(o.t, 3), PXERR_OUTOFRANGE);
  EXPECT_EQ(px_goto(o.t, 2), PX_SUCCESS);
  EXPECT_EQ(current_row(o, "S"), "2");
}

/* Record buffers of one table share its cursor; a buffer of another table
** is refused. */
TEST_F(Records, BuffersShareTheTableCursor) {
  make_table("S1", {{"K", "S"}}, 1);
  make_table("S2", {{"K", "S"}}, 1);
  Open a("S1"), b("S2");
  RECORDHANDLE second;
  ASSERT_EQ(px_open_record(a.t, &second), PX_SUCCESS);
  for (int k : {1, 2, 3})
    ASSERT_EQ(insert_row(a, "S", {std::to_string(k)}), PX_SUCCESS);
  ASSERT_EQ(px_goto(a.t, 2), PX_SUCCESS);
  ASSERT_EQ(px_read_record(a.t, second), PX_SUCCESS);
  EXPECT_EQ(get_text(second, 1, 'S'), "2");
  EXPECT_EQ(px_read_record(a.t, b.r), PXERR_WRONGTABLE);
  EXPECT_EQ(px_insert(b.t, second), PXERR_WRONGTABLE);
}

} // namespace
