/*
** The model builders on a real record store: the links they leave behind,
** which the runtime schema file cannot show, and upd_rel, which no grammar
** rule calls.
*/
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/qvll.h"

using namespace qvll;

namespace {

/* Each test opens the store afresh; a run has 20 memory file handles, four
** per store, so one process runs at most five of these tests. */
class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&Cdbc, 0, sizeof Cdbc);
    memset(&Crel, 0, sizeof Crel);
    memset(&Ckey, 0, sizeof Ckey);
    qvll_init();
    nu_dbc("SALES", "SALESDB");
  }
  void TearDown() override { qvll_term(); }

  void table(const char *name, const char *id) {
    memset(&Ctbl, 0, sizeof Ctbl);
    nu_table(name, id, "");
  }
  void relationship(const char *name, const char *from, const char *to) {
    memcpy(Crel.Rtype, "om", 3);
    nu_rel(name, from, to);
  }
};

TEST_F(Model, EveryDeclaredFileIsOpened) {
  /* Handles are given out in order, so PXC, which holds no records, got
  ** the one between PXB and PXD. */
  for (int f = 1; f < 4; f++) EXPECT_EQ(dmfl[f].handle, dmfl[f - 1].handle + 1) << dmfl[f].filename;
  EXPECT_EQ(dmfl[4].handle, 1);
}

TEST_F(Model, ASelfRelationshipIsInBothSetsOfItsTable) {
  table("T", "T");
  relationship("SELF", "T", "T");
  RELATION rel;
  TABLE owner;
  ASSERT_TRUE(dmgeteqe(ST_SCHEMA_TABLES, &Cdbc, &Ctbl, Ctbl.Name, "T"));
  ASSERT_TRUE(dmgetnxt(ST_FROM_RELS, &Ctbl, &rel));
  EXPECT_STREQ(rel.Name, "SELF");
  ASSERT_EQ(dmgetown(ST_TO_RELS, &rel, &owner), 1);
  EXPECT_STREQ(owner.Name, "T");
  ASSERT_EQ(dmgetown(ST_FROM_RELS, &rel, &owner), 1);
  EXPECT_STREQ(owner.Name, "T");
}

TEST_F(Model, UpdRelSetsTheFirstRelationshipOfThatName) {
  table("A", "A");
  table("B", "B");
  relationship("R", "B", "A");
  relationship("S", "A", "B");
  relationship("R", "A", "A");  /* under A, which the walk reaches first */
  upd_rel("R", "px", 7);
  upd_rel("NONE", "zz", 9);
  RELATION rel;
  struct Want {
    const char *table;
    uint16_t strn;
    const char *proc;
  };
  for (const Want &w : {Want{"A", 7, "px"}, Want{"B", 0, ""}}) {
    SCOPED_TRACE(w.table);
    ASSERT_TRUE(dmgeteqe(ST_SCHEMA_TABLES, &Cdbc, &Ctbl, Ctbl.Name, w.table));
    ASSERT_TRUE(dmgeteqe(ST_FROM_RELS, &Ctbl, &rel, rel.Name, "R"));
    EXPECT_EQ(int(rel.Strn), w.strn);
    EXPECT_STREQ(rel.Proc, w.proc);
  }
}

}  // namespace
