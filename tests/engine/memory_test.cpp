/*
** Running out of memory: every call that allocates is made to fail at each
** of its allocations in turn. The call must answer with a code (never let
** the exception out to its C-style caller) and, when it fails, leave the
** table as it was, so that the caller can simply try again.
*/
#include <cstdlib>
#include <functional>
#include <new>

#include "fixture.h"

/* Allocation number failAfter (from 0) after arming throws; -1: none. */
static long failAfter = -1;

void *operator new(std::size_t n) {
  if (failAfter >= 0 && failAfter-- == 0)
    throw std::bad_alloc();
  if (void *p = std::malloc(n ? n : 1))
    return p;
  throw std::bad_alloc();
}
/* The replacement new takes its memory from malloc, so free is the match;
** the compiler cannot see that across the replaced operators. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using OutOfMemory = EngineTest;

/* Runs op with the first, second, ... allocation failing until it gets
** through; after each failed attempt check sees the state, unarmed. */
void retry(const char *what, const std::function<PXCODE()> &op,
           const std::function<void()> &unchanged) {
  SCOPED_TRACE(what);
  for (long n = 0; n < 100000; n++) {
    failAfter = n;
    PXCODE rc;
    try {
      rc = op();
    } catch (...) {
      failAfter = -1;
      FAIL() << "an exception left the call at allocation " << n;
    }
    bool fired = failAfter < 0;
    failAfter = -1;
    if (!fired || rc == PX_SUCCESS) {
      EXPECT_EQ(rc, PX_SUCCESS);
      return;
    }
    ASSERT_EQ(rc, PXERR_NOMEMORY) << "at allocation " << n;
    unchanged();
  }
  FAIL() << "never got through";
}

TEST_F(OutOfMemory, EveryCallFailsWithACodeAndChangesNothing) {
  make_table("T", {{"K", "A8"}, {"V", "S"}}, 1);
  TABLEHANDLE t = 0;
  auto none_open = [] {
    TABLEHANDLE h;
    ASSERT_EQ(px_open_table("T", &h, 0, 0), PX_SUCCESS);
    ASSERT_EQ(px_close_table(h), PX_SUCCESS);
  };
  retry("open", [&] { return px_open_table("T", &t, 0, 0); }, none_open);
  ASSERT_EQ(px_close_table(t), PX_SUCCESS);
  Open o("T");
  t = o.t;
  RECORDHANDLE extra = 0;
  retry("record", [&] { return px_open_record(t, &extra); }, [] {});
  EXPECT_EQ(px_close_record(extra), PX_SUCCESS);
  RECORDHANDLE r = o.r;
  auto rows_are = [&](std::vector<std::string> want) {
    return [&o, want] { EXPECT_EQ(all_rows(o, "AS"), want); };
  };

  for (const char *k : {"b", "d", "f"}) {
    std::vector<std::string> before = all_rows(o, "AS");
    retry("insert", [&] {
      put_text(r, 1, 'A', k); /* short texts: no allocation of their own */
      put_text(r, 2, 'S', "1");
      return px_insert(t, r);
    }, rows_are(before));
  }
  RECORDNUMBER at = 0;
  EXPECT_EQ(px_current_recno(t, &at), PX_SUCCESS);
  EXPECT_EQ(at, 3);

  /* A new key moves the row; a failure must not lose it. */
  retry("update", [&] {
    PXCODE rc = px_goto(t, 1);
    put_text(r, 1, 'A', "z");
    return rc ? rc : px_update(t, r);
  }, rows_are({"b|1", "d|1", "f|1"}));
  EXPECT_EQ(all_rows(o, "AS"), (std::vector<std::string>{"d|1", "f|1", "z|1"}));

  retry("search", [&] {
    put_text(r, 1, 'A', "f");
    return px_search_key(t, r, 1, PX_SEARCH_FIRST);
  }, [] {});
  EXPECT_EQ(current_row(o, "AS"), "f|1");

  auto no_copy = [] {
    int16_t exists = 1;
    EXPECT_EQ(px_table_exists("U", &exists), PX_SUCCESS);
    if (exists) { /* a failed copy may have written it whole, never half */
      TABLEHANDLE h;
      EXPECT_EQ(px_open_table("U", &h, 0, 0), PX_SUCCESS);
      EXPECT_EQ(px_close_table(h), PX_SUCCESS);
    }
  };
  retry("copy", [] { return px_copy_table("T", "U"); }, no_copy);
  retry("empty", [] { return px_empty_table("U"); }, [] {});
  retry("close", [&] { return px_close_table(t); },
        [&] { EXPECT_EQ(all_rows(o, "AS"), (std::vector<std::string>{"d|1", "f|1", "z|1"})); });
  o.t = 0;

  retry("create", [] {
    const char *names[] = {"A", "B"}, *types[] = {"A4", "N"};
    return px_create_table("V", 2, names, types);
  }, [] {
    int16_t exists = 1;
    EXPECT_EQ(px_table_exists("V", &exists), PX_SUCCESS);
    EXPECT_EQ(exists, 0);
  });
  const FIELDNUMBER key[] = {1};
  retry("key", [&] { return px_add_key("V", 1, key, 0); }, [] {});

  Open back("T");
  EXPECT_EQ(all_rows(back, "AS"), (std::vector<std::string>{"d|1", "f|1", "z|1"}));
  Open empty("U");
  EXPECT_TRUE(all_rows(empty, "AS").empty());
}

} // namespace
