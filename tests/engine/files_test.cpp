/*
** The files the engine leaves: read back by pxlib directly, with and
** without the primary index; files written by pxlib in any order opened by
** the engine; unreadable files; a writer killed at an arbitrary moment;
** and a table at the most blocks a file can number.
*/
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include "engine/pxdb.h"
#include "engine/pxindex.h"
#include "fixture.h"
#include "platform/dostext.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
extern "C" {
#include <paradox.h>
}
#pragma GCC diagnostic pop

namespace {

using Files = EngineTest;

void quiet(pxdoc_t *, int, const char *, void *) {}

/* Rows of a Paradox file as pxlib reads them: alpha, short and date (as
** the engine's date number) fields, "|"-joined; with_index attaches the
** .PX first. Empty and a failure message when pxlib refuses. */
std::vector<std::string> pxlib_rows(const std::string &db, const std::string &px, bool with_index) {
  std::vector<std::string> rows;
  pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
  if (PX_open_file(doc, db.c_str()) < 0) {
    ADD_FAILURE() << "pxlib cannot open " << db;
    PX_delete(doc);
    return rows;
  }
  pxdoc_t *index = nullptr;
  if (with_index) {
    index = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
    EXPECT_GE(PX_open_file(index, px.c_str()), 0) << px;
    EXPECT_GE(PX_read_primary_index(index), 0) << px;
    EXPECT_GE(PX_add_primary_index(doc, index), 0) << px; /* doc reads through it; both are ours */
  }
  std::vector<char> rec(size_t(PX_get_recordsize(doc)));
  for (int i = 0; i < PX_get_num_records(doc); i++) {
    EXPECT_NE(PX_get_record(doc, i, rec.data()), nullptr) << i;
    std::string row;
    char *p = rec.data();
    for (int f = 0; f < PX_get_num_fields(doc); f++) {
      pxfield_t *field = PX_get_field(doc, f);
      if (f)
        row += "|";
      if (field->px_ftype == pxfAlpha) {
        char *s = nullptr;
        if (PX_get_data_alpha(doc, p, field->px_flen, &s) > 0) {
          row += s;
          doc->free(doc, s);
        }
      } else if (field->px_ftype == pxfShort) {
        short v;
        if (PX_get_data_short(doc, p, field->px_flen, &v) > 0)
          row += std::to_string(v);
      } else if (field->px_ftype == pxfDate || field->px_ftype == pxfLong) {
        long v;
        if (PX_get_data_long(doc, p, field->px_flen, &v) > 0)
          row += std::to_string(v);
      } else {
        double v;
        if (PX_get_data_double(doc, p, field->px_flen, &v) > 0)
          row += std::to_string(v);
      }
      p += field->px_flen;
    }
    rows.push_back(row);
  }
  PX_close(doc);
  PX_delete(doc);
  if (index) {
    PX_close(index);
    PX_delete(index);
  }
  return rows;
}

/* Write name.DB with pxlib itself: one short field keyed, the given keys
** in the given order. */
void pxlib_write(const std::string &file, const std::vector<int> &keys, int type = pxfShort) {
  pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
  auto *f = static_cast<pxfield_t *>(doc->malloc(doc, sizeof(pxfield_t), "test"));
  f->px_fname = PX_strdup(doc, "K");
  f->px_ftype = char(type);
  f->px_flen = type == pxfShort ? 2 : 4;
  f->px_fdc = 0;
  ASSERT_GE(PX_create_file(doc, f, 1, file.c_str(), pxfFileTypIndexDB), 0);
  PX_set_value(doc, "numprimkeys", 1);
  for (int k : keys) {
    char rec[4] = {0};
    if (type == pxfShort)
      PX_put_data_short(doc, rec, 2, short(k));
    else
      PX_put_data_long(doc, rec, 4, k);
    PX_put_record(doc, rec);
  }
  PX_close(doc);
  PX_delete(doc);
}

/* Enough rows for a two-level index and more data blocks than a save
** builds at a time. */
TEST_F(Files, PxlibReadsTheTableInKeyOrderWithAndWithoutItsIndex) {
  make_table("Big", {{"Name", "A10"}, {"Seq", "S"}, {"Day", "D"}, {"Size", "N"}}, 3);
  PXDATE day;
  ASSERT_EQ(px_encode_date(1, 1, 2000, &day), PX_SUCCESS);
  std::vector<std::tuple<std::string, int, int>> keys;
  for (int i = 0; i < 20000; i++)
    keys.emplace_back("n" + std::to_string(i / 100), i % 50 - 25, day + i % 100 / 50);
  {
    /* Inserted backwards, so nothing is in key order by accident. */
    Open o("Big");
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      ASSERT_EQ(px_put_alpha(o.r, 1, std::get<0>(*it).c_str()), PX_SUCCESS);
      ASSERT_EQ(px_put_short(o.r, 2, int16_t(std::get<1>(*it))), PX_SUCCESS);
      ASSERT_EQ(px_put_date(o.r, 3, std::get<2>(*it)), PX_SUCCESS);
      ASSERT_EQ(px_put_number(o.r, 4, 0.5), PX_SUCCESS);
      ASSERT_EQ(px_insert(o.t, o.r), PX_SUCCESS);
    }
  }
  std::sort(keys.begin(), keys.end()); /* bytes for the name, values for the rest */
  std::vector<std::string> want;
  for (const auto &[name, seq, d] : keys)
    want.push_back(name + "|" + std::to_string(seq) + "|" + std::to_string(d) + "|0.500000");
  char levels = 0;
  std::ifstream("Big.PX").seekg(0x20).read(&levels, 1);
  EXPECT_EQ(levels, 2);
  EXPECT_EQ(pxlib_rows("Big.DB", "Big.PX", false), want);
  EXPECT_EQ(pxlib_rows("Big.DB", "Big.PX", true), want);

  /* The index of an empty table and of a one-block table read back too. */
  ASSERT_EQ(px_empty_table("Big"), PX_SUCCESS);
  EXPECT_EQ(pxlib_rows("Big.DB", "Big.PX", true), std::vector<std::string>{});
  {
    Open o("Big");
    ASSERT_EQ(insert_row(o, "ASDN", {"x", "1", "1/1/2000", "2"}), PX_SUCCESS);
  }
  EXPECT_EQ(pxlib_rows("Big.DB", "Big.PX", true),
            std::vector<std::string>{"x|1|" + std::to_string(day) + "|2.000000"});
}

/* Every field kind, blank texts and shorts, big blocks (a long record)
** and an un-keyed table, whose rows keep the order they were inserted in. */
TEST_F(Files, PxlibReadsEveryKindNameAndBlankOfAnUnkeyedTable) {
  make_table("Wide", {{"Note", "A200"}, {"Seq", "S"}, {"Day", "D"}, {"Size", "N"}, {"Cost", "$"}},
             0);
  std::vector<std::string> want;
  {
    Open o("Wide");
    for (int i = 0; i < 1000; i++) {
      std::string note = i % 7 ? std::string(size_t(i % 200), char('a' + i % 26)) : "";
      std::string seq = i % 5 ? std::to_string(1000 - i) : "";
      std::string day = "2/" + std::to_string(1 + i % 28) + "/1999";
      ASSERT_EQ(insert_row(o, "ASDNN", {note, seq, day, std::to_string(i * 0.25),
                                        std::to_string(-i)}),
                PX_SUCCESS);
      PXDATE d = 0;
      ASSERT_EQ(px_encode_date(2, int16_t(1 + i % 28), 1999, &d), PX_SUCCESS);
      want.push_back(note + "|" + seq + "|" + std::to_string(d) + "|" + std::to_string(i * 0.25) +
                     "|" + std::to_string(double(-i)));
    }
  }
  EXPECT_FALSE(std::filesystem::exists("Wide.PX"));
  EXPECT_EQ(pxlib_rows("Wide.DB", "", false), want);

  pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
  ASSERT_GE(PX_open_file(doc, "Wide.DB"), 0);
  const struct { const char *name; int type, len; } fields[] = {
      {"Note", pxfAlpha, 200}, {"Seq", pxfShort, 2}, {"Day", pxfDate, 4},
      {"Size", pxfNumber, 8}, {"Cost", pxfCurrency, 8}};
  ASSERT_EQ(PX_get_num_fields(doc), 5);
  for (int i = 0; i < 5; i++) {
    pxfield_t *f = PX_get_field(doc, i);
    EXPECT_STREQ(f->px_fname, fields[i].name);
    EXPECT_EQ(f->px_ftype, fields[i].type);
    EXPECT_EQ(f->px_flen, fields[i].len);
  }
  EXPECT_EQ(doc->px_head->px_filetype, pxfFileTypNonIndexDB);
  EXPECT_EQ(doc->px_head->px_maxtablesize, 16); /* a long record gets 16 KB blocks */
  EXPECT_STREQ(doc->px_head->px_tablename, "Wide");
  PX_close(doc);
  PX_delete(doc);
}

TEST_F(Files, TablesWrittenByPxlibOpenInKeyOrder) {
  pxlib_write("Foreign.DB", {5, 3, 9, 1});
  Open o("foreign");
  EXPECT_EQ(all_rows(o, "S"), (std::vector<std::string>{"1", "3", "5", "9"}));
  ASSERT_EQ(insert_row(o, "S", {"4"}), PX_SUCCESS);
  o.close();
  EXPECT_EQ(pxlib_rows("Foreign.DB", "Foreign.PX", true),
            (std::vector<std::string>{"1", "3", "4", "5", "9"}));
}

TEST_F(Files, UnreadableFilesAreRefused) {
  TABLEHANDLE t;
  pxlib_write("Repeats.DB", {1, 2, 1});
  EXPECT_EQ(px_open_table("Repeats", &t, 0, 0), PXERR_KEYVIOL);
  pxlib_write("Longs.DB", {1}, pxfLong); /* a kind the engine does not offer */
  EXPECT_EQ(px_open_table("Longs", &t, 0, 0), PXERR_READ);
  std::ofstream("Junk.DB") << std::string(3000, 'j');
  EXPECT_EQ(px_open_table("Junk", &t, 0, 0), PXERR_DAMAGED);
  /* Sound Paradox files that are not tables the engine can hold. */
  make_table("Plain", {{"K", "S"}}, 1);
  std::filesystem::copy_file("Plain.PX", "Index.DB");
  EXPECT_EQ(px_open_table("Index", &t, 0, 0), PXERR_READ);
  {
    std::fstream f("Plain.DB", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0x5C).write("\x01", 1); /* an encryption key in the data header */
  }
  EXPECT_EQ(px_open_table("Plain", &t, 0, 0), PXERR_READ);
  {
    /* A record of 20 full-length texts is longer than any the engine writes. */
    pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
    auto *f = static_cast<pxfield_t *>(doc->malloc(doc, 20 * sizeof(pxfield_t), "test"));
    for (int i = 0; i < 20; i++) {
      f[i].px_fname = PX_strdup(doc, ("F" + std::to_string(i)).c_str());
      f[i].px_ftype = pxfAlpha;
      f[i].px_flen = 255;
      f[i].px_fdc = 0;
    }
    ASSERT_GE(PX_create_file(doc, f, 20, "Long.DB", pxfFileTypNonIndexDB), 0);
    std::string rec(20 * 255, 'x');
    PX_put_record(doc, rec.data());
    PX_close(doc);
    PX_delete(doc);
  }
  EXPECT_EQ(px_open_table("Long", &t, 0, 0), PXERR_READ);
  std::filesystem::create_directory("Folder.DB"); /* opens as a stream too */
  EXPECT_EQ(px_open_table("Folder", &t, 0, 0), PXERR_READ);
  EXPECT_EQ(px_copy_table("Folder", "Copy"), PXERR_READ);
}

/* A table opened from its file keeps the rows it read apart from those
** added after them; each kind of change, alone and mixed, must leave the
** same rows in memory, in the saved file as pxlib reads it, and in the
** table opened again. */
TEST_F(Files, ChangesToALoadedTableReadBackEqual) {
  const int rows = 3000; /* several data blocks and a two-level index */
  auto key = [](int k) {
    char b[12];
    std::snprintf(b, sizeof b, "k%05d", k);
    return std::string(b);
  };
  /* Move to the row of key name and read it into the buffer. */
  auto find = [](const Open &o, const std::string &name) {
    EXPECT_EQ(px_put_alpha(o.r, 1, name.c_str()), PX_SUCCESS);
    PXCODE rc = px_search_key(o.t, o.r, 1, PX_SEARCH_FIRST);
    return rc == PX_SUCCESS ? px_read_record(o.t, o.r) : rc;
  };
  using Model = std::map<std::string, std::string>;
  struct Case {
    const char *what;
    std::function<void(const Open &, Model &)> change;
  };
  const std::vector<Case> cases = {
      {"appended past the last key",
       [&](const Open &o, Model &m) {
         for (int k = rows; k < rows + 500; k++) {
           ASSERT_EQ(insert_row(o, "AS", {key(k), "2"}), PX_SUCCESS);
           m[key(k)] = "2";
         }
       }},
      {"inserted among the loaded rows",
       [&](const Open &o, Model &m) {
         ASSERT_EQ(insert_row(o, "AS", {key(1500) + "a", "3"}), PX_SUCCESS);
         ASSERT_EQ(insert_row(o, "AS", {"a", "3"}), PX_SUCCESS); /* before the first */
         m[key(1500) + "a"] = m["a"] = "3";
       }},
      {"a loaded row deleted",
       [&](const Open &o, Model &m) {
         ASSERT_EQ(find(o, key(1000)), PX_SUCCESS);
         ASSERT_EQ(px_delete_record(o.t), PX_SUCCESS);
         m.erase(key(1000));
       }},
      {"a loaded row updated in place and one given a new key",
       [&](const Open &o, Model &m) {
         ASSERT_EQ(find(o, key(2000)), PX_SUCCESS);
         ASSERT_EQ(px_put_short(o.r, 2, 7), PX_SUCCESS);
         ASSERT_EQ(px_update(o.t, o.r), PX_SUCCESS);
         m[key(2000)] = "7";
         ASSERT_EQ(find(o, key(10)), PX_SUCCESS);
         ASSERT_EQ(px_put_alpha(o.r, 1, "z"), PX_SUCCESS);
         ASSERT_EQ(px_update(o.t, o.r), PX_SUCCESS);
         m["z"] = m[key(10)];
         m.erase(key(10));
       }},
      {"a loaded key repeated, then appends found and changed",
       [&](const Open &o, Model &m) {
         EXPECT_EQ(insert_row(o, "AS", {key(5), "9"}), PXERR_KEYVIOL);
         for (int k = rows; k < rows + 10; k++)
           ASSERT_EQ(insert_row(o, "AS", {key(k), "4"}), PX_SUCCESS);
         ASSERT_EQ(find(o, key(rows + 3)), PX_SUCCESS);
         ASSERT_EQ(px_delete_record(o.t), PX_SUCCESS);
         ASSERT_EQ(find(o, key(rows + 4)), PX_SUCCESS);
         ASSERT_EQ(px_put_short(o.r, 2, 5), PX_SUCCESS);
         ASSERT_EQ(px_update(o.t, o.r), PX_SUCCESS);
         ASSERT_EQ(insert_row(o, "AS", {key(2500) + "b", "6"}), PX_SUCCESS);
         ASSERT_EQ(find(o, key(rows + 5)), PX_SUCCESS);
         ASSERT_EQ(px_delete_record(o.t), PX_SUCCESS);
         for (int k = rows; k < rows + 10; k++)
           m[key(k)] = "4";
         m.erase(key(rows + 3));
         m.erase(key(rows + 5));
         m[key(rows + 4)] = "5";
         m[key(2500) + "b"] = "6";
       }},
      {"the first rows of blocks read through the index deleted and given new keys",
       [&](const Open &o, Model &m) {
         for (int k = 0; k < rows; k += 2) { /* every block loses rows at its start */
           ASSERT_EQ(find(o, key(k)), PX_SUCCESS);
           ASSERT_EQ(px_delete_record(o.t), PX_SUCCESS);
           m.erase(key(k));
         }
         for (int k = 3; k < rows - 1; k += 6) {
           ASSERT_EQ(find(o, key(k)), PX_SUCCESS);
           ASSERT_EQ(px_put_alpha(o.r, 1, (key(k) + "x").c_str()), PX_SUCCESS);
           ASSERT_EQ(px_update(o.t, o.r), PX_SUCCESS);
           m[key(k) + "x"] = m[key(k)];
           m.erase(key(k));
         }
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("Grow.DB");
    std::filesystem::remove("Grow.PX");
    make_table("Grow", {{"Name", "A10"}, {"V", "S"}}, 1);
    Model m;
    {
      Open o("Grow");
      for (int k = 0; k < rows; k++) {
        ASSERT_EQ(insert_row(o, "AS", {key(k), std::to_string(k % 100)}), PX_SUCCESS);
        m[key(k)] = std::to_string(k % 100);
      }
    }
    std::vector<std::string> want;
    Open o("Grow");
    c.change(o, m);
    for (const auto &[k, v] : m)
      want.push_back(k + "|" + v);
    EXPECT_EQ(all_rows(o, "AS"), want);
    RECORDNUMBER n = 0;
    ASSERT_EQ(find(o, key(2999)), PX_SUCCESS); /* found by key wherever it is kept */
    ASSERT_EQ(px_current_recno(o.t, &n), PX_SUCCESS);
    EXPECT_EQ(size_t(n), size_t(std::distance(m.begin(), m.find(key(2999)))) + 1);
    o.close();
    EXPECT_EQ(pxlib_rows("Grow.DB", "Grow.PX", true), want);
    Open again("Grow");
    EXPECT_EQ(all_rows(again, "AS"), want);
  }
}

/* A child rewrites the table again and again, alternating two sets of
** rows, and is killed at some moment; the table then holds one set whole. */
TEST_F(Files, AWriterKilledAnyTimeLeavesTheOldOrTheNewRows) {
  make_table("Safe", {{"K", "S"}, {"V", "A40"}}, 1);
  const int rows = 3000;
  {
    Open o("Safe");
    for (int k = 0; k < rows; k++)
      ASSERT_EQ(insert_row(o, "SA", {std::to_string(k), "pass 1"}), PX_SUCCESS);
  }
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      for (int pass = 0;; pass++) {
        TABLEHANDLE t;
        RECORDHANDLE r;
        if (px_open_table("Safe", &t, 0, 0) || px_open_record(t, &r))
          _exit(1);
        while (px_first(t) == PX_SUCCESS)
          px_delete_record(t);
        std::string v = "pass " + std::to_string(pass % 2);
        for (int k = 0; k < rows; k++)
          if (px_put_short(r, 1, int16_t(k)) || px_put_alpha(r, 2, v.c_str()) || px_insert(t, r))
            _exit(1);
        /* Tell the parent the save is about to start. */
        if (write(ready[1], "w", 1) != 1 || px_close_table(t))
          _exit(1);
      }
    }
    close(ready[1]);
    /* Let it finish a few writes, then kill it during a save, a little
    ** further into it each round. */
    char c;
    for (int i = 0; i <= round % 3; i++)
      ASSERT_EQ(read(ready[0], &c, 1), 1);
    usleep(useconds_t(round * 400));
    kill(child, SIGKILL);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed by itself";

    Open o("Safe");
    RECORDNUMBER n = 0;
    ASSERT_EQ(px_record_count(o.t, &n), PX_SUCCESS);
    ASSERT_EQ(n, rows);
    ASSERT_EQ(px_first(o.t), PX_SUCCESS);
    std::string first = current_row(o, "SA");
    std::string v = first.substr(first.find('|') + 1);
    EXPECT_TRUE(v == "pass 0" || v == "pass 1") << v;
    int k = 0;
    do
      ASSERT_EQ(current_row(o, "SA"), std::to_string(k++) + "|" + v);
    while (px_next(o.t) == PX_SUCCESS);
    EXPECT_EQ(k, rows);
  }
}

/* A save that runs out of room part way (a file size limit stands in for
** a full disk) fails, leaves the old files whole, and keeps the table open
** with its rows so that a later close can still save them. */
TEST_F(Files, ASaveThatFailsPartWayLeavesTheOldFiles) {
  make_table("Full", {{"K", "S"}, {"V", "A100"}}, 1);
  Open o("Full");
  for (int k = 0; k < 100; k++)
    ASSERT_EQ(insert_row(o, "SA", {std::to_string(k), "old"}), PX_SUCCESS);
  o.close();
  std::vector<std::string> old_rows = pxlib_rows("Full.DB", "Full.PX", true);
  ASSERT_EQ(old_rows.size(), 100u);

  TABLEHANDLE t;
  RECORDHANDLE r;
  ASSERT_EQ(px_open_table("Full", &t, 0, 0), PX_SUCCESS);
  ASSERT_EQ(px_open_record(t, &r), PX_SUCCESS);
  for (int k = 100; k < 3000; k++) {
    ASSERT_EQ(px_put_short(r, 1, int16_t(k)), PX_SUCCESS);
    ASSERT_EQ(px_put_alpha(r, 2, "new"), PX_SUCCESS);
    ASSERT_EQ(px_insert(t, r), PX_SUCCESS);
  }
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  PXCODE rc = px_close_table(t);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(rc, PXERR_WRITE);
  EXPECT_EQ(pxlib_rows("Full.DB", "Full.PX", true), old_rows);
  RECORDNUMBER n = 0;
  ASSERT_EQ(px_record_count(t, &n), PX_SUCCESS); /* still open */
  EXPECT_EQ(n, 3000);
  ASSERT_EQ(px_close_table(t), PX_SUCCESS);
  EXPECT_EQ(pxlib_rows("Full.DB", "Full.PX", true).size(), 3000u);
}



/* A table whose file numbers every block it can, at the biggest block size,
** refuses one row more before anything is written, naming itself and the
** limit. The file is made as the engine would leave it, the blocks before
** the last one left as holes: opening reads only the index, and the insert
** only the last block. */
TEST_F(Files, ATableAtTheBlockLimitRefusesARowAndWritesNothing) {
  std::vector<std::string> names{"K"}, types{"N"};
  for (int i = 1; i <= 15; i++) {
    names.push_back("F" + std::to_string(i));
    types.push_back("A255");
  }
  std::vector<const char *> np, tp;
  for (size_t i = 0; i < names.size(); i++) {
    np.push_back(names[i].c_str());
    tp.push_back(types[i].c_str());
  }
  std::vector<pxe::Field> fields;
  ASSERT_EQ(pxe::make_fields(16, np.data(), tp.data(), fields), PX_SUCCESS);
  pxe::Table t(fields, 1);
  const size_t per = (32 * 1024 - 6) / size_t(t.recsize), blocks = 0xFFFF;
  ASSERT_EQ(per, 8u);
  auto key = [](size_t row) {
    std::string k(8, '\0');
    pxe::put_double(k.data(), double(row));
    return k;
  };
  for (size_t n = 1; n <= blocks; n++) {
    pxe::Block b;
    b.number = uint16_t(n);
    b.count = per;
    b.first = key((n - 1) * per);
    t.blocks.push_back(std::move(b));
  }
  t.clear_counts();
  t.source.kb = 32;
  pxe::Block &last = t.blocks.back();
  for (size_t k = 0; k < per; k++)
    last.rows += key((blocks - 1) * per + k) + std::string(size_t(t.recsize) - 8, '\0');
  std::string header = pxe::build_header(t, "Full", pxe::DbShape{32, blocks, 1, uint16_t(blocks)});
  std::string px;
  ASSERT_EQ(pxe::build_px(t, "Full", pxe::block_entries(t), px), PX_SUCCESS);
  {
    std::ofstream db("Full.DB", std::ios::binary);
    db << header;
    db.seekp(std::streamoff(header.size() + (blocks - 1) * 32 * 1024));
    db << pxe::build_block(t, last, 0, uint16_t(blocks - 1));
    std::ofstream("Full.PX", std::ios::binary) << px;
  }
  auto files = [] {
    std::map<std::string, std::pair<uintmax_t, std::string>> out;
    for (const auto &e : std::filesystem::directory_iterator(".")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::string head(64 * 1024, '\0');
      in.read(head.data(), std::streamsize(head.size()));
      out[e.path().filename().string()] = {e.file_size(), head};
    }
    return out;
  };
  auto before = files();

  Open o("Full");
  RECORDNUMBER n = 0;
  ASSERT_EQ(px_record_count(o.t, &n), PX_SUCCESS);
  EXPECT_EQ(n, RECORDNUMBER(blocks * per));
  ASSERT_EQ(px_put_number(o.r, 1, double(blocks * per)), PX_SUCCESS);
  EXPECT_EQ(px_insert(o.t, o.r), PXERR_TABLEFULL);
  EXPECT_STREQ(px_error_text(PXERR_TABLEFULL),
               "Table Full is full: a table holds at most 65535 blocks of 32 KB, 524280 records "
               "of its size");
  /* The rows there still read, the last one too. */
  ASSERT_EQ(px_goto(o.t, n), PX_SUCCESS);
  ASSERT_EQ(px_read_record(o.t, o.r), PX_SUCCESS);
  double k = 0;
  ASSERT_EQ(px_get_number(o.r, 1, &k), PX_SUCCESS);
  EXPECT_EQ(k, double(blocks * per - 1));
  o.close();
  EXPECT_EQ(files(), before);
}

/* Names match without regard to case by the platform's one rule: an exact
** name wins, otherwise the first match in byte order. The engine and the
** text files' reader must pick the same file, or a table and what is said
** about it would be two different files. */
TEST_F(Files, OfSeveralSpellingsTheEngineOpensThePlatformsChoice) {
  struct Case {
    std::vector<const char *> stems; /* each gets a table whose one row is its stem */
    const char *asked, *opened;
  };
  const std::vector<Case> cases = {
      {{"pick", "PICK", "Pick"}, "pICK", "PICK"},
      {{"pick", "PiCk"}, "PICK", "PiCk"},
      {{"pick", "PICK"}, "pick", "pick"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked);
    for (const auto &e : std::filesystem::directory_iterator("."))
      std::filesystem::remove(e.path());
    for (const char *stem : c.stems) {
      make_table("Tmp", {{"Name", "A10"}}, 1);
      {
        Open o("Tmp");
        ASSERT_EQ(insert_row(o, "A", {stem}), PX_SUCCESS);
      }
      std::filesystem::rename("Tmp.DB", std::string(stem) + ".DB");
      std::filesystem::rename("Tmp.PX", std::string(stem) + ".PX");
    }
    EXPECT_EQ(dos_find_file((std::string(c.asked) + ".DB").c_str()), std::string(c.opened) + ".DB");
    Open o(c.asked);
    EXPECT_EQ(all_rows(o, "A"), std::vector<std::string>{c.opened});
  }
}

} // namespace
