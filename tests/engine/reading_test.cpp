/*
** The engine in a run that only reads: every call that would change a
** table or its files is refused, reads go on as ever, and the directory
** is left byte for byte and time for time as it was.
*/
#include <functional>

#include "fixture.h"
#include "tests/support/directory_state.h"

namespace {

class Reading : public EngineTest {};

TEST_F(Reading, EveryChangeIsRefusedAndNothingIsWritten) {
  make_table("T", {{"K", "S"}, {"V", "A10"}}, 1);
  make_table("U", {{"K", "S"}}, 0);
  {
    Open o("T");
    ASSERT_EQ(insert_row(o, "SA", {"1", "one"}), PX_SUCCESS);
    ASSERT_EQ(insert_row(o, "SA", {"2", "two"}), PX_SUCCESS);
  }
  ASSERT_EQ(px_retain(1), PX_SUCCESS);
  auto before = directory_state();
  ASSERT_EQ(px_reading(1), PX_SUCCESS);

  Open o("T");
  ASSERT_EQ(px_first(o.t), PX_SUCCESS);
  const char *names[] = {"K"}, *types[] = {"S"};
  FIELDNUMBER key[] = {1};
  struct Case {
    const char *what;
    std::function<PXCODE()> call;
  } cases[] = {
      {"create", [&] { return px_create_table("N", 1, names, types); }},
      {"add key", [&] { return px_add_key("U", 1, key, 0); }},
      {"delete table", [&] { return px_delete_table("U"); }},
      {"empty table", [&] { return px_empty_table("T"); }},
      {"copy", [&] { return px_copy_table("T", "C"); }},
      {"link", [&] { return px_link_table("T", "C"); }},
      {"insert", [&] { return insert_row(o, "SA", {"3", "three"}); }},
      {"update", [&] {
         put_text(o.r, 2, 'A', "uno");
         return px_update(o.t, o.r);
       }},
      {"delete record", [&] { return px_delete_record(o.t); }},
  };
  for (const Case &c : cases) EXPECT_EQ(c.call(), PXERR_READONLY) << c.what;
  EXPECT_EQ(all_rows(o, "SA"), (std::vector<std::string>{"1|one", "2|two"}));
  o.close();
  EXPECT_EQ(px_flush(), PX_SUCCESS);
  EXPECT_EQ(directory_state(), before);
  EXPECT_STREQ(px_error_text(PXERR_READONLY), "Repository opened for reading only");

  /* The next start changes again. */
  ASSERT_EQ(px_stop(), PX_SUCCESS);
  ASSERT_EQ(px_start(), PX_SUCCESS);
  Open again("T");
  EXPECT_EQ(insert_row(again, "SA", {"3", "three"}), PX_SUCCESS);
}

} // namespace
