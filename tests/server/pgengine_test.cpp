/*
** The server engine's cursor against the file engine's: the same seeded
** run of inserts, updates, deletes, steps and searches on a table in each,
** with the same code and the same current row after every call. Record
** numbers are compared by what the manager reads from them (the first
** row, the second, the last, another), since the server engine numbers
** the others without counting the table.
*/
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/fileengine.h"
#include "engine/pgengine.h"
#include "tests/support/pg_server.h"

namespace {

struct Side {
  TableEngine *e;
  TABLEHANDLE t = 0;
  RECORDHANDLE r = 0;

  std::string here() {
    PXCODE rc = e->read_record(t, r);
    if (rc != PX_SUCCESS) return "code " + std::to_string(rc);
    int16_t k;
    char name[9];
    e->get_short(r, 1, &k);
    e->get_alpha(r, 2, sizeof name, name);
    return std::to_string(k) + ":" + name;
  }
  /* What the manager can tell from the current record number. */
  std::string place() {
    RECORDNUMBER n = 0, count = 0;
    PXCODE rc = e->current_recno(t, &n);
    if (rc != PX_SUCCESS) return "code " + std::to_string(rc);
    e->record_count(t, &count);
    if (n == 1 || n == 2) return std::to_string(n) + (n >= count ? " last" : "");
    return n >= count ? "last" : "other";
  }
};

}  // namespace

TEST(PgEngine, TheCursorGoesWhereTheFileEnginesGoes) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  char tmpl[] = "/tmp/pgengine_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string home = std::filesystem::current_path();
  std::filesystem::current_path(tmpl);
  std::string error;
  ASSERT_TRUE(pg_engine_connect(pg.conninfo(), "quarvel", "pgengine_test", error)) << error;
  Side file{&file_engine()}, server{&pg_engine()};
  for (Side *s : {&file, &server}) {
    ASSERT_EQ(s->e->start(EngineStart{}), PX_SUCCESS);
    const char *names[] = {"K", "Name", "N", "D"}, *types[] = {"S", "A8", "N", "D"};
    const FIELDNUMBER key[] = {1};
    ASSERT_EQ(s->e->create_table("T", 4, names, types), PX_SUCCESS);
    ASSERT_EQ(s->e->add_key("T", 1, key), PX_SUCCESS);
    ASSERT_EQ(s->e->open_table("T", &s->t), PX_SUCCESS);
    ASSERT_EQ(s->e->open_record(s->t, &s->r), PX_SUCCESS);
  }
  std::mt19937 random(17);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char *NAMES[] = {"a", "b", "c"};
  for (int step = 0; step < 3000; step++) {
    int op = pick(10);
    int16_t k = static_cast<int16_t>(pick(40));
    const char *name = NAMES[pick(3)];
    int16_t mode = static_cast<int16_t>(pick(2));
    PXCODE rc[2];
    for (int i = 0; i < 2; i++) {
      Side &s = i ? server : file;
      TableEngine &e = *s.e;
      bool restart = step % 3 == 0, second = step % 2 == 0;
      switch (op) {
        case 0: case 1: case 2:
          e.put_short(s.r, 1, k);
          e.put_alpha(s.r, 2, name);
          rc[i] = e.insert(s.t, s.r);
          break;
        case 3:
          rc[i] = e.delete_record(s.t);
          break;
        case 4:
          rc[i] = restart ? e.first(s.t) : e.next(s.t);
          break;
        case 5:
          rc[i] = e.previous(s.t);
          break;
        case 6:
          e.put_short(s.r, 1, k);
          rc[i] = e.search_key(s.t, s.r, 1, mode);
          break;
        case 7:
          e.put_alpha(s.r, 2, name);
          rc[i] = e.search_field(s.t, s.r, 2, mode);
          break;
        case 8:
          rc[i] = e.read_record(s.t, s.r);
          if (rc[i] == PX_SUCCESS) rc[i] = e.put_alpha(s.r, 2, name);
          if (rc[i] == PX_SUCCESS) rc[i] = e.update(s.t, s.r);
          break;
        default:
          /* The numbers that stand for a place, not for a row. */
          rc[i] = e.go_to(s.t, second ? 2 : 1);
          break;
      }
    }
    ASSERT_EQ(rc[1], rc[0]) << "step " << step << ", op " << op;
    ASSERT_EQ(server.here(), file.here()) << "step " << step << ", op " << op;
    ASSERT_EQ(server.place(), file.place()) << "step " << step << ", op " << op;
  }
  RECORDNUMBER rows = 0;
  file.e->record_count(file.t, &rows);
  EXPECT_GT(rows, 10) << "the run should have filled the table";
  for (Side *s : {&file, &server}) {
    s->e->close_table(s->t);
    s->e->rollback([](int16_t) {});
    s->e->stop();
  }
  std::filesystem::current_path(home);
  std::filesystem::remove_all(tmpl);
}
