/*
** qvl serve over a repository on a PostgreSQL server the test starts: the
** pages show the server's schemas, and a commit of another qvl at the
** next request.
*/
#include "tests/support/pg_server.h"
#include "tests/web/serve_run.h"

namespace {

TEST(ServeOnAServer, ShowsTheServersSchemasAndEachCommit) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  TempDir dir;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  compileIn(dir, "sales.sch");
  std::vector<std::string> on = {"--server", pg.conninfo()};
  auto at = [&](std::vector<std::string> args) {
    args.insert(args.begin(), on.begin(), on.end());
    return qvlOk(dir.path(), args);
  };
  at({"generate"});
  at({"import", "SALES.scd"});
  Server server(dir.path(), pg.conninfo());
  ASSERT_NE(server.port, 0);
  auto list = http_get(server.port, "/api/schemas");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->status, 200) << list->body;
  Json schemas = json_parse(list->body);
  ASSERT_EQ(schemas.size(), 1u);
  EXPECT_EQ(schemas[0]["name"].s, "SALES");
  EXPECT_EQ(schemas[0]["tables"].n, 6);
  /* No directory lock is taken on a server: the directory holds none. */
  EXPECT_FALSE(fs::exists(dir.file("SALES.DB")));

  at({"import", "SALES.scd"});
  EXPECT_EQ(json_parse(http_get(server.port, "/api/schemas")->body).size(), 2u);
  auto page = http_get(server.port, "/schemas/2");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("id=\"t-CUSTOMER\""), std::string::npos);
  EXPECT_EQ(http_get(server.port, "/schemas/3")->status, 404);
}

}  // namespace
