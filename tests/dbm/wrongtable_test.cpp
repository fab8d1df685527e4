/*
** Tables that are well formed but not the ones the meta-schema describes:
** another table's file, fields swapped, renamed or retyped, another key, a
** header that does not end on its unit. Each is refused at open with a
** text naming the file and what differs, and no file changes. A table laid
** out as before the number columns were widened is no such table: it opens
** and is brought to the declared layout.
*/
#include "dbm_fixture.h"
#include "engine/pxengine.h"

#include <map>

namespace {

/* Every file of the directory with its bytes. */
std::map<std::string, std::string> snapshot() {
  std::map<std::string, std::string> files;
  for (const auto &e : std::filesystem::directory_iterator("."))
    files[e.path().filename().string()] = read_file(e.path().string());
  return files;
}

void replace_table(const char *name, const std::vector<std::pair<const char *, const char *>> &fields,
                   int16_t nkeys) {
  std::vector<const char *> names, types;
  for (const auto &[n, t] : fields) {
    names.push_back(n);
    types.push_back(t);
  }
  std::vector<FIELDNUMBER> key;
  for (int16_t i = 1; i <= nkeys; i++) key.push_back(i);
  ASSERT_EQ(test_engine().delete_table(name), PX_SUCCESS);
  ASSERT_EQ(test_engine().create_table(name, int16_t(names.size()), names.data(), types.data()),
            PX_SUCCESS);
  ASSERT_EQ(test_engine().add_key(name, nkeys, key.data()), PX_SUCCESS);
}

} // namespace

TEST(WrongTables, RefusedAtOpenWithWhatDiffers) {
  FILES_ONLY();
  struct Case {
    const char *what;
    std::function<void()> make;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"another table's file",
       [] { std::filesystem::copy_file("Relship.DB", "Schema.DB",
                                       std::filesystem::copy_options::overwrite_existing); },
       "Table file damaged: Schema.DB: it has 7 fields where the meta-schema has 3"},
      {"two fields' types swapped",
       [] { replace_table("Schema", {{"SchID", "S"}, {"SchName", "A24"}, {"FileName", "A64"}}, 1); },
       "Table file damaged: Schema.DB: field 2 (SchName) is of type A24 where the meta-schema "
       "has A64"},
      {"a field renamed",
       [] { replace_table("Schema", {{"SchID", "S"}, {"SchNam", "A64"}, {"FileName", "A24"}}, 1); },
       "Table file damaged: Schema.DB: field 2 is SchNam where the meta-schema has SchName"},
      {"fields in another order",
       [] { replace_table("Schema", {{"SchID", "S"}, {"FileName", "A24"}, {"SchName", "A64"}}, 1); },
       "Table file damaged: Schema.DB: field 2 is FileName where the meta-schema has SchName"},
      {"a type changed",
       [] { replace_table("Schema", {{"SchID", "A5"}, {"SchName", "A64"}, {"FileName", "A24"}}, 1); },
       "Table file damaged: Schema.DB: field 1 (SchID) is of type A5 where the meta-schema has S"},
      {"another key",
       [] { replace_table("Schema", {{"SchID", "S"}, {"SchName", "A64"}, {"FileName", "A24"}}, 2); },
       "Table file damaged: Schema.DB: its key has 2 fields where the meta-schema has 1"},
      {"a header that ends off its unit",
       [] {
         std::string db = read_file("Schema.DB");
         db[2] = char(0xFF); /* header size 2047, little-endian at offset 2 */
         db[3] = char(0x07);
         write_file("Schema.DB", db);
       },
       "Table file damaged: Schema.DB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    in_child([&c] {
      generate_repository();
      USAGE u{};
      ASSERT_EQ(dbm_open("Schema", &u), 1);
      insert(&u, {{"SchID", "1"}, {"SchName", "SALES"}});
      ASSERT_EQ(dbm_term(), 1);
      ASSERT_EQ(test_engine().start(EngineStart{}), PX_SUCCESS);
      c.make();
      ASSERT_EQ(test_engine().stop(), PX_SUCCESS);
      const auto before = snapshot();

      g_errors.clear();
      ASSERT_EQ(dbm_init("REP_MDDL.SCD", record_error), 1);
      std::string report;
      ASSERT_EQ(dbm_recover(report), 1);
      EXPECT_EQ(dbm_open("Schema", &u), 0);
      EXPECT_EQ(g_errors, std::vector<int16_t>{PXERR_DAMAGED});
      EXPECT_EQ(std::string(dbm_error_text(PXERR_DAMAGED)), c.text);
      EXPECT_EQ(row_count("Table"), 0); /* the other tables still serve */
      EXPECT_EQ(dbm_term(), 1);
      EXPECT_TRUE(snapshot() == before) << "a file changed";
    });
  }
}

/* The number columns were shorts before; such a table opens with its
** values as numbers and is written in the new layout at the commit. */
TEST(WrongTables, AnEarlierLayoutOfOursIsWidened) {
  const std::vector<std::string> meta = {"SCHR;X;X;;", "TBLR;T;2;1;T;;", "COLR;1;1;1;K;N;;",
                                         "COLR;2;0;2;V;N;;", "TBLR;U;1;1;U;;", "COLR;1;1;1;K;S;;"};
  in_child([&] {
    write_file("META.SCD", dos_lines(meta));
    ASSERT_EQ(test_engine().start(EngineStart{}), PX_SUCCESS);
    const char *names[] = {"K", "V"}, *types[] = {"S", "S"};
    const FIELDNUMBER key[] = {1};
    ASSERT_EQ(test_engine().create_table("T", 2, names, types), PX_SUCCESS);
    ASSERT_EQ(test_engine().add_key("T", 1, key), PX_SUCCESS);
    TABLEHANDLE t;
    RECORDHANDLE r;
    ASSERT_EQ(test_engine().open_table("T", &t), PX_SUCCESS);
    ASSERT_EQ(test_engine().open_record(t, &r), PX_SUCCESS);
    for (int16_t k : {-300, 2, 1000}) {
      ASSERT_EQ(test_engine().put_short(r, 1, k), PX_SUCCESS);
      ASSERT_EQ(test_engine().put_short(r, 2, int16_t(k * 3)), PX_SUCCESS);
      ASSERT_EQ(test_engine().insert(t, r), PX_SUCCESS);
    }
    ASSERT_EQ(test_engine().close_table(t), PX_SUCCESS);
    ASSERT_EQ(test_engine().stop(), PX_SUCCESS);

    ASSERT_EQ(dbm_init_catalog("META.SCD", record_error), 1);
    USAGE u{};
    ASSERT_EQ(dbm_open("T", &u), 1);
    EXPECT_EQ(find_all(&u, {"K", "V"}), (std::vector<std::string>{"-300,-900", "2,6", "1000,3000"}));
    insert(&u, {{"K", "100000"}, {"V", "1.5"}}); /* beyond a short */
    ASSERT_EQ(dbm_close(&u), 1);
    ASSERT_EQ(dbm_commit(), 1);
    ASSERT_EQ(dbm_term(), 1);
    EXPECT_EQ(g_errors, std::vector<int16_t>());

    ASSERT_EQ(dbm_init_catalog("META.SCD", record_error), 1);
    ASSERT_EQ(dbm_open("T", &u), 1);
    EXPECT_EQ(find_all(&u, {"K", "V"}),
              (std::vector<std::string>{"-300,-900", "2,6", "1000,3000", "100000,1.5"}));
    ASSERT_EQ(dbm_term(), 1);
    if (on_files) {
      /* The file itself now has number fields. */
      ASSERT_EQ(px_start(), PX_SUCCESS);
      TABLEHANDLE h;
      ASSERT_EQ(px_open_table("T", &h, 0, 0), PX_SUCCESS);
      std::vector<EngineField> fields;
      int16_t nkeys;
      ASSERT_EQ(px_table_fields(h, fields, &nkeys), PX_SUCCESS);
      EXPECT_EQ(fields[0].type + fields[1].type, "NN");
      px_stop();
    }
  });
}
