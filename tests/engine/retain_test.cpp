/*
** Tables kept loaded between opens, copies and links of the files, and
** the change log that takes a failed command back.
*/
#include <sys/stat.h>

#include <filesystem>

#include "fixture.h"

namespace {

class Retain : public EngineTest {};

std::vector<std::string> rows_of(const char *name) {
  Open o(name);
  return all_rows(o, "SA");
}

/* Files of the directory other than the tables' own .DB and .PX. */
std::vector<std::string> strays() {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(".")) {
    std::string ext = e.path().extension().string();
    if (ext != ".DB" && ext != ".PX") out.push_back(e.path().filename().string());
  }
  return out;
}

/* Retained, a closed table keeps its changes in memory: the next open
** sees them, the files do not until a flush, and a copy writes the source
** first. */
TEST_F(Retain, ClosedTablesStayLoadedUntilFlushOrCopy) {
  make_table("T", {{"K", "S"}, {"V", "A10"}}, 1);
  ASSERT_EQ(px_retain(1), PX_SUCCESS);
  auto size = [] { return std::filesystem::file_size("T.DB"); };
  uintmax_t empty = size();
  {
    Open o("T");
    ASSERT_EQ(insert_row(o, "SA", {"1", "one"}), PX_SUCCESS);
  }
  EXPECT_EQ(size(), empty);
  EXPECT_EQ(rows_of("T"), std::vector<std::string>{"1|one"});
  ASSERT_EQ(px_copy_table("T", "C"), PX_SUCCESS);
  EXPECT_GT(size(), empty);
  EXPECT_EQ(rows_of("C"), std::vector<std::string>{"1|one"});
  {
    Open o("T");
    ASSERT_EQ(insert_row(o, "SA", {"2", "two"}), PX_SUCCESS);
  }
  /* The copy is a file of its own: the source's later rows are not in it. */
  ASSERT_EQ(px_flush(), PX_SUCCESS);
  EXPECT_EQ(rows_of("C"), std::vector<std::string>{"1|one"});
  ASSERT_EQ(px_retain(0), PX_SUCCESS);
  EXPECT_EQ(rows_of("T"), (std::vector<std::string>{"1|one", "2|two"}));
}

/* Copying onto a table drops its loaded rows with their unsaved changes;
** a link is the same files, a copy files of its own; linking between two
** links of the same files leaves no temporary. */
TEST_F(Retain, CopiesReplaceTheTargetAndLeaveNoTemporaries) {
  make_table("T", {{"K", "S"}, {"V", "A10"}}, 1);
  ASSERT_EQ(px_retain(1), PX_SUCCESS);
  ASSERT_EQ(px_link_table("T", "B"), PX_SUCCESS);
  ASSERT_EQ(px_copy_table("T", "C"), PX_SUCCESS);
  struct stat a, b, c;
  ASSERT_EQ(stat("T.DB", &a), 0);
  ASSERT_EQ(stat("B.DB", &b), 0);
  ASSERT_EQ(stat("C.DB", &c), 0);
  EXPECT_EQ(a.st_ino, b.st_ino) << "a link of an unchanged table";
  EXPECT_NE(a.st_ino, c.st_ino) << "a copy";
  ASSERT_EQ(px_link_table("B", "T"), PX_SUCCESS);
  {
    Open o("T");
    ASSERT_EQ(insert_row(o, "SA", {"1", "lost"}), PX_SUCCESS);
  }
  ASSERT_EQ(px_copy_table("B", "T"), PX_SUCCESS);
  EXPECT_TRUE(rows_of("T").empty());
  ASSERT_EQ(px_flush(), PX_SUCCESS);
  EXPECT_TRUE(rows_of("T").empty());
  EXPECT_EQ(strays(), std::vector<std::string>());
}

/* Undo takes back inserts, updates (also of the key) and deletes, newest
** first, on open and on closed tables alike; unmark keeps them. */
TEST_F(Retain, UndoTakesBackEveryChangeSinceTheMark) {
  make_table("T", {{"K", "S"}, {"V", "A10"}}, 1);
  make_table("U", {{"K", "S"}, {"V", "A10"}}, 0);
  ASSERT_EQ(px_retain(1), PX_SUCCESS);
  {
    Open t("T"), u("U");
    for (const char *k : {"1", "2", "3"}) {
      ASSERT_EQ(insert_row(t, "SA", {k, "old"}), PX_SUCCESS);
      ASSERT_EQ(insert_row(u, "SA", {k, "old"}), PX_SUCCESS);
    }
  }
  std::vector<std::string> before = rows_of("T"), unkeyed = rows_of("U");
  ASSERT_EQ(px_mark(), PX_SUCCESS);
  {
    Open t("T"), u("U");
    ASSERT_EQ(insert_row(t, "SA", {"4", "new"}), PX_SUCCESS);
    ASSERT_EQ(px_goto(t.t, 1), PX_SUCCESS);
    put_text(t.r, 1, 'S', "9");
    put_text(t.r, 2, 'A', "moved");
    ASSERT_EQ(px_update(t.t, t.r), PX_SUCCESS);
    ASSERT_EQ(px_goto(t.t, 1), PX_SUCCESS);
    ASSERT_EQ(px_delete_record(t.t), PX_SUCCESS);
    ASSERT_EQ(px_goto(u.t, 2), PX_SUCCESS);
    ASSERT_EQ(px_delete_record(u.t), PX_SUCCESS);
    ASSERT_EQ(insert_row(u, "SA", {"5", "new"}), PX_SUCCESS);
  }
  ASSERT_EQ(px_undo(), PX_SUCCESS);
  EXPECT_EQ(rows_of("T"), before);
  EXPECT_EQ(rows_of("U"), unkeyed);
  /* Undo ended the logging: nothing is logged or taken back any more. */
  {
    Open t("T");
    ASSERT_EQ(insert_row(t, "SA", {"7", "kept"}), PX_SUCCESS);
  }
  EXPECT_EQ(px_undo(), PXERR_BADARG);
  ASSERT_EQ(px_mark(), PX_SUCCESS);
  {
    Open t("T");
    ASSERT_EQ(insert_row(t, "SA", {"8", "kept"}), PX_SUCCESS);
  }
  ASSERT_EQ(px_unmark(), PX_SUCCESS);
  EXPECT_EQ(rows_of("T").size(), before.size() + 2);
}

/* A logged table whose rows were replaced whole cannot be taken back:
** undo says so rather than claim it did. */
TEST_F(Retain, UndoFailsWhenALoggedTableWasReplaced) {
  make_table("T", {{"K", "S"}, {"V", "A10"}}, 1);
  ASSERT_EQ(px_retain(1), PX_SUCCESS);
  ASSERT_EQ(px_mark(), PX_SUCCESS);
  {
    Open t("T");
    ASSERT_EQ(insert_row(t, "SA", {"1", "x"}), PX_SUCCESS);
  }
  ASSERT_EQ(px_empty_table("T"), PX_SUCCESS);
  EXPECT_EQ(px_undo(), PXERR_INTERNAL);
}

} // namespace
