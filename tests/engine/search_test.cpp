/*
** Key search and field search: both modes, hits at the first and last
** record, prefixes of a compound key, misses that leave the cursor alone,
** and the same searches on a table without a key.
*/
#include <algorithm>
#include <random>

#include "fixture.h"

namespace {

class Search : public EngineTest {
protected:
  /* Country, city, population: keyed on the first two when keys is 2. */
  void fill(int keys) {
    make_table("City", {{"Country", "A10"}, {"City", "A10"}, {"Pop", "N"}}, keys);
    open = std::make_unique<Open>("City");
    for (const auto &row : std::vector<std::vector<std::string>>{{"fr", "paris", "2.1"},
                                                                 {"de", "berlin", "3.6"},
                                                                 {"fr", "lyon", "0.5"},
                                                                 {"it", "roma", "2.8"},
                                                                 {"de", "bonn", "0.3"},
                                                                 {"fr", "nice", "0.3"}})
      ASSERT_EQ(insert_row(*open, "AAN", row), PX_SUCCESS);
  }
  /* Fill the buffer's fields; empty texts put blanks. */
  void set(const std::string &a, const std::string &b, const std::string &c) {
    put_text(open->r, 1, 'A', a);
    put_text(open->r, 2, 'A', b);
    put_text(open->r, 3, 'N', c);
  }
  PXCODE key(int n, int16_t mode, const std::string &country, const std::string &city = "") {
    set(country, city, "");
    return px_search_key(open->t, open->r, int16_t(n), mode);
  }
  PXCODE field(FIELDNUMBER f, int16_t mode, const std::string &value) {
    set(f == 1 ? value : "", f == 2 ? value : "", f == 3 ? value : "");
    return px_search_field(open->t, open->r, f, mode);
  }
  void TearDown() override {
    open.reset();
    EngineTest::TearDown();
  }
  RECORDNUMBER at() {
    RECORDNUMBER n = 0;
    EXPECT_EQ(px_current_recno(open->t, &n), PX_SUCCESS);
    return n;
  }
  std::string row() { return current_row(*open, "AAN"); }

  std::unique_ptr<Open> open;
};

/* Keyed order: de/berlin de/bonn fr/lyon fr/nice fr/paris it/roma. */
TEST_F(Search, KeySearchWalksAPrefixWithBothModes) {
  fill(2);
  ASSERT_EQ(key(1, PX_SEARCH_FIRST, "fr"), PX_SUCCESS);
  EXPECT_EQ(at(), 3);
  EXPECT_EQ(row(), "fr|lyon|0.5");
  ASSERT_EQ(key(1, PX_SEARCH_NEXT, "fr"), PX_SUCCESS);
  EXPECT_EQ(at(), 4);
  ASSERT_EQ(key(1, PX_SEARCH_NEXT, "fr"), PX_SUCCESS);
  EXPECT_EQ(at(), 5);
  EXPECT_EQ(key(1, PX_SEARCH_NEXT, "fr"), PXERR_NOTFOUND);
  EXPECT_EQ(at(), 5); /* a miss leaves the cursor */
  /* Mode 0 starts again from the top wherever the cursor is. */
  ASSERT_EQ(key(1, PX_SEARCH_FIRST, "de"), PX_SUCCESS);
  EXPECT_EQ(at(), 1);
}

TEST_F(Search, KeySearchHitsAndMisses) {
  fill(2);
  struct Case {
    int n;
    std::string country, city;
    PXCODE rc;
    RECORDNUMBER at;
  } cases[] = {
      {2, "de", "berlin", PX_SUCCESS, 1}, /* first record */
      {2, "it", "roma", PX_SUCCESS, 6},   /* last record */
      {1, "it", "", PX_SUCCESS, 6},
      {2, "fr", "nice", PX_SUCCESS, 4},
      {2, "fr", "nancy", PXERR_NOTFOUND, 0}, /* between two keys */
      {1, "a", "", PXERR_NOTFOUND, 0},       /* before the first */
      {1, "zz", "", PXERR_NOTFOUND, 0},      /* after the last */
      {1, "f", "", PXERR_NOTFOUND, 0},       /* a prefix of a value is not equal */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.country + "/" + c.city);
    ASSERT_EQ(px_goto(open->t, 2), PX_SUCCESS);
    EXPECT_EQ(key(c.n, PX_SEARCH_FIRST, c.country, c.city), c.rc);
    EXPECT_EQ(at(), c.rc == PX_SUCCESS ? c.at : 2);
  }
}

/* Beyond the key, and on a table without one, the search compares every
** field it is given. */
TEST_F(Search, KeySearchOverMoreFieldsThanTheKeyAndWithoutKey) {
  for (int keys : {2, 0}) {
    SCOPED_TRACE(keys);
    if (open) {
      open.reset();
      ASSERT_EQ(px_delete_table("City"), PX_SUCCESS);
    }
    fill(keys);
    set("fr", "nice", "0.3");
    ASSERT_EQ(px_search_key(open->t, open->r, 3, PX_SEARCH_FIRST), PX_SUCCESS);
    EXPECT_EQ(row(), "fr|nice|0.3");
    set("fr", "nice", "0.4");
    EXPECT_EQ(px_search_key(open->t, open->r, 3, PX_SEARCH_FIRST), PXERR_NOTFOUND);
    set("fr", "", "");
    ASSERT_EQ(px_search_key(open->t, open->r, 1, PX_SEARCH_FIRST), PX_SUCCESS);
    std::vector<std::string> hits = {row()};
    while (px_search_key(open->t, open->r, 1, PX_SEARCH_NEXT) == PX_SUCCESS)
      hits.push_back(row());
    /* In key order when keyed, in insertion order otherwise. */
    using Rows = std::vector<std::string>;
    Rows keyed = {"fr|lyon|0.5", "fr|nice|0.3", "fr|paris|2.1"};
    Rows inserted = {"fr|paris|2.1", "fr|lyon|0.5", "fr|nice|0.3"};
    EXPECT_EQ(hits, keys ? keyed : inserted);
  }
}

TEST_F(Search, FieldSearchBothModesFirstLastAndMiss) {
  fill(2);
  ASSERT_EQ(field(3, PX_SEARCH_FIRST, "0.3"), PX_SUCCESS);
  EXPECT_EQ(row(), "de|bonn|0.3");
  ASSERT_EQ(field(3, PX_SEARCH_NEXT, "0.3"), PX_SUCCESS);
  EXPECT_EQ(row(), "fr|nice|0.3");
  EXPECT_EQ(field(3, PX_SEARCH_NEXT, "0.3"), PXERR_NOTFOUND);
  EXPECT_EQ(at(), 4);
  ASSERT_EQ(field(3, PX_SEARCH_FIRST, "3.6"), PX_SUCCESS);
  EXPECT_EQ(at(), 1);
  ASSERT_EQ(field(2, PX_SEARCH_FIRST, "roma"), PX_SUCCESS);
  EXPECT_EQ(at(), 6);
  ASSERT_EQ(field(1, PX_SEARCH_FIRST, "fr"), PX_SUCCESS);
  EXPECT_EQ(at(), 3);
  EXPECT_EQ(field(2, PX_SEARCH_FIRST, "rome"), PXERR_NOTFOUND);
  EXPECT_EQ(at(), 3);
  /* Numbers compare by value: 2.10 is 2.1. */
  ASSERT_EQ(field(3, PX_SEARCH_FIRST, "2.10"), PX_SUCCESS);
  EXPECT_EQ(row(), "fr|paris|2.1");
}

/* After a delete the cursor is on the record before, so a search after the
** current record still finds the one that followed the deleted one. */
TEST_F(Search, SearchAfterDeleteFindsTheFollowingRecord) {
  fill(2);
  ASSERT_EQ(key(1, PX_SEARCH_FIRST, "fr"), PX_SUCCESS);
  ASSERT_EQ(px_delete_record(open->t), PX_SUCCESS);
  ASSERT_EQ(key(1, PX_SEARCH_NEXT, "fr"), PX_SUCCESS);
  EXPECT_EQ(row(), "fr|nice|0.3");
  /* Deleting the first record leaves the cursor before it. */
  ASSERT_EQ(key(1, PX_SEARCH_FIRST, "de"), PX_SUCCESS);
  ASSERT_EQ(px_delete_record(open->t), PX_SUCCESS);
  ASSERT_EQ(key(1, PX_SEARCH_NEXT, "de"), PX_SUCCESS);
  EXPECT_EQ(row(), "de|bonn|0.3");
}

/* A table of many blocks, read back from its files: a key search walks
** each run of a leading field across block boundaries, from the top and
** from wherever the cursor stands, and rows reached in any order are the
** rows of their place. */
TEST_F(Search, KeySearchAcrossBlocksFromAnyRow) {
  const int groups = 40, per_group = 30;
  make_table("Wide", {{"G", "S"}, {"N", "S"}, {"Pad", "A200"}}, 2);
  std::vector<std::pair<int, int>> keys;
  for (int g = 0; g < groups; g++)
    for (int n = 0; n < per_group; n++) keys.push_back({g, n});
  std::vector<std::pair<int, int>> shuffled = keys;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(24));
  {
    Open o("Wide");
    for (auto [g, n] : shuffled)
      ASSERT_EQ(insert_row(o, "SSA", {std::to_string(g), std::to_string(n), "pad"}), PX_SUCCESS);
  }
  Open o("Wide");
  auto row_of = [](int i) { return std::to_string(i / per_group) + "|" + std::to_string(i % per_group) + "|pad"; };
  auto search = [&](int g, int16_t mode) {
    put_text(o.r, 1, 'S', std::to_string(g));
    return px_search_key(o.t, o.r, 1, mode);
  };
  for (int g = 0; g < groups; g++) {
    ASSERT_EQ(search(g, PX_SEARCH_FIRST), PX_SUCCESS) << g;
    for (int n = 1; n < per_group; n++) {
      ASSERT_EQ(search(g, PX_SEARCH_NEXT), PX_SUCCESS) << g << " " << n;
      EXPECT_EQ(current_row(o, "SSA"), row_of(g * per_group + n));
    }
    EXPECT_EQ(search(g, PX_SEARCH_NEXT), PXERR_NOTFOUND) << g;
  }
  std::mt19937 pick(7);
  for (int k = 0; k < 300; k++) {
    int from = int(pick() % (groups * per_group)), g = int(pick() % groups);
    ASSERT_EQ(px_goto(o.t, from + 1), PX_SUCCESS);
    EXPECT_EQ(current_row(o, "SSA"), row_of(from));
    /* After row from: its own group goes on, a later one starts at its top. */
    int expected = g == from / per_group ? from + 1 : g > from / per_group ? g * per_group : -1;
    if (expected % per_group == 0 && g == from / per_group) expected = -1;
    PXCODE rc = search(g, PX_SEARCH_NEXT);
    if (expected < 0) {
      EXPECT_EQ(rc, PXERR_NOTFOUND) << from << " " << g;
    } else {
      ASSERT_EQ(rc, PX_SUCCESS) << from << " " << g;
      EXPECT_EQ(current_row(o, "SSA"), row_of(expected)) << from << " " << g;
    }
  }
}

TEST_F(Search, BadArgumentsAreRefused) {
  fill(2);
  EXPECT_EQ(px_search_key(open->t, open->r, 0, PX_SEARCH_FIRST), PXERR_BADFIELD);
  EXPECT_EQ(px_search_key(open->t, open->r, 4, PX_SEARCH_FIRST), PXERR_BADFIELD);
  EXPECT_EQ(px_search_field(open->t, open->r, 4, PX_SEARCH_FIRST), PXERR_BADFIELD);
  EXPECT_EQ(px_search_key(open->t, open->r, 1, 2), PXERR_BADARG);
}

} // namespace
