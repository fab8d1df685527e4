/*
** qvl serve as a process on a port of its own choosing on 127.0.0.1: its
** pages in headless Chromium, its JSON and statuses through an HTTP
** client, commits of other qvl processes seen at the next request while
** it holds no lock, one committed state at a time while a commit runs or
** dies, and a stream of bad requests that it answers and outlives.
*/
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <random>

#include "platform/dirlock.h"
#include "tests/web/serve_run.h"

namespace {

// Starts qvl serve as a separate process for each test of the fixture and judges it only from
// outside: pages through Chromium, JSON and statuses through an HTTP client, malformed bytes
// through a plain socket. Other qvl processes change the same repository directory meanwhile, and
// the lists the server gives are compared with what they committed. SetUp builds the repository
// before it launches the server, and every request goes to the port the server announced. The
// plain functions further down make the large import and the raw exchanges. The last test needs no
// server, since there the command has to refuse its arguments.
class Serve : public WebRepositoryTest {
 protected:
  void SetUp() override {
    // The base must go first, because the server is started on the repository directory it
    // prepares.
    WebRepositoryTest::SetUp();
    server = std::make_unique<Server>(repo.path());
    // Port 0 is what Server leaves when it read no address. A fatal failure in SetUp keeps the
    // test body from running, so the bodies use the port unchecked.
    ASSERT_NE(server->port, 0) << "qvl serve said no address";
    ASSERT_EQ(server->url.rfind("http://127.0.0.1:", 0), 0u) << server->url;
  }
  httplib::Result get(const std::string &path) { return http_get(server->port, path); }
  /* The numbers /api/schemas lists. */
  std::vector<std::string> numbers() {
    auto r = get("/api/schemas");
    // Without an answer this records a failure and returns an empty list instead of reading an
    // absent result, so a polling loop can go on.
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    std::vector<std::string> out;
    if (!r) return out;
    for (const Json &s : json_parse(r->body).items) out.push_back(s["number"].s);
    return out;
  }

  // Destroyed before the base part of the fixture, so the process is stopped and its exit status
  // checked before the base's own members go.
  std::unique_ptr<Server> server;
};

TEST_F(Serve, PagesInTheBrowserShowTheSchemasAndTheSearch) {
  Browser browser;
  ASSERT_TRUE(browser.ok());
  ASSERT_TRUE(browser.open(server->url));
  Json listed = browser.eval("[...document.querySelectorAll('ul.schemas a')].map(a => [a.textContent, a.getAttribute('href')])");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0][0].s, "SALES");
  EXPECT_EQ(listed[2][0].s, HOSTILE_SCHEMA);
  EXPECT_EQ(listed[2][1].s, "/schemas/3");

  // The announced url ends in a slash, so paths are appended without one, while get() takes them
  // with it.
  ASSERT_TRUE(browser.open(server->url + "schemas/1"));
  Json tables = browser.eval(PAGE_TABLES);
  ASSERT_EQ(tables.size(), models[0].tables.size());
  EXPECT_EQ(strings(browser.eval(broken_links("section.table a, .picture svg g.node > a"))),
            std::vector<std::string>{});
  EXPECT_EQ(browser.eval("document.querySelectorAll('.picture svg g.node > a').length").n,
            static_cast<double>(models[0].tables.size()));

  /* The search box asks the server. */
  browser.eval("document.querySelector('form.search input').value = 'cust_i';"
               "document.querySelector('form.search').submit()");
  // The old page is already complete, so the path must be awaited too; the path alone could match
  // before the results are parsed.
  ASSERT_TRUE(browser.until("location.pathname === '/search' && document.readyState === 'complete'"));
  EXPECT_TRUE(browser.eval("[...document.querySelectorAll('#results a')].some(a => a.textContent === "
                           "'CUSTOMER.CUST_ID' && a.getAttribute('href') === '/schemas/1#t-CUSTOMER')").b);
  ASSERT_TRUE(browser.open(server->url + "search?q=catalogue"));
  EXPECT_TRUE(browser.eval("[...document.querySelectorAll('#results a')].some(a => a.textContent === 'PRODUCT')").b);

  /* Hostile names on the served page and in its JSON, as the browser reads them. */
  ASSERT_TRUE(browser.open(server->url + "schemas/3"));
  EXPECT_EQ(browser.eval("document.querySelector('h1').textContent").s, HOSTILE_SCHEMA);
  // The served page has no script of its own, so a count above 0 would mean that a stored name had
  // become an element.
  EXPECT_EQ(browser.eval("document.scripts.length").n, 0);
  EXPECT_EQ(browser.eval("document.querySelectorAll('b, i, s').length").n, 0);
  EXPECT_EQ(browser.eval("document.querySelector('svg g.node > title').textContent").s, HOSTILE_TABLE);
  // The browser shows a JSON answer as text in the body, so the script parses that text again
  // before the names are compared.
  ASSERT_TRUE(browser.open(server->url + "api/schemas/3"));
  Json schema = browser.eval("JSON.parse(document.body.textContent)");
  EXPECT_EQ(schema["name"].s, HOSTILE_SCHEMA);
  EXPECT_EQ(schema["tables"][0]["name"].s, HOSTILE_TABLE);
  EXPECT_EQ(schema["tables"][0]["text"].s, HOSTILE_TEXT);
  EXPECT_EQ(schema["tables"][0]["columns"][0]["name"].s, HOSTILE_COLUMN);
  EXPECT_EQ(schema["relationships"][0]["name"].s, HOSTILE_RELATIONSHIP);
  ASSERT_TRUE(browser.open(server->url + "api/search?q=bold"));
  Json found = browser.eval("JSON.parse(document.body.textContent)");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"].s, HOSTILE_COLUMN);
  EXPECT_EQ(found[0]["text"].s, HOSTILE_COLUMN_TEXT);
}

TEST_F(Serve, AnswersWithTheRightStatuses) {
  // A well-formed number without a schema, 99, gives 404, while x, -1 and the ten-digit 1234567890
  // give 400. Errors are HTML even under /api. The type is compared as a prefix, so a charset may
  // follow it.
  const struct {
    const char *path;
    int status;
    const char *type; /* the start of the Content-Type */
  } CASES[] = {
      {"/", 200, "text/html"},
      {"/schemas/2", 200, "text/html"},
      {"/api/schemas", 200, "application/json"},
      {"/api/schemas/1", 200, "application/json"},
      {"/search?q=region", 200, "text/html"},
      {"/api/search?q=region", 200, "application/json"},
      {"/quarvel.css", 200, "text/css"},
      {"/schemas/99", 404, "text/html"},
      {"/api/schemas/99", 404, "text/html"},
      {"/nothing/here", 404, "text/html"},
      {"/schemas/x", 400, "text/html"},
      {"/schemas/1234567890", 400, "text/html"},
      {"/api/schemas/-1", 400, "text/html"},
      {"/search?q=%00", 400, "text/html"},
  };
  for (const auto &c : CASES) {
    auto r = get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->get_header_value("Content-Type").rfind(c.type, 0), 0u) << c.path;
  }
  auto missing = get("/schemas/99");
  EXPECT_NE(missing->body.find("There is no schema 99 in the repository."), std::string::npos);
  httplib::Client client("127.0.0.1", server->port);
  auto posted = client.Post("/api/schemas", "{}", "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
  /* The API's list is the list qvl gives. */
  Json list = json_parse(get("/api/schemas")->body);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["name"].s, models[1].name);
  EXPECT_EQ(list[1]["file"].s, "SALESDB");
  EXPECT_EQ(list[1]["tables"].n, static_cast<double>(models[1].tables.size()));
}

TEST_F(Serve, ShowsACommitAtTheNextRequestAndHoldsNoLock) {
  EXPECT_EQ(numbers(), (std::vector<std::string>{"1", "2", "3"}));
  /* Another qvl works on the repository while the server runs: the
  ** server holds no lock. */
  qvlOk(repo.path(), {"import", "SALES.scd"});
  // Importing the same file again adds a schema under a new number; it does not replace number 1.
  EXPECT_EQ(numbers(), (std::vector<std::string>{"1", "2", "3", "4"}));
  Browser browser;
  ASSERT_TRUE(browser.open(server->url));
  EXPECT_EQ(browser.eval("document.querySelectorAll('ul.schemas a').length").n, 4);
  qvlOk(repo.path(), {"delete", "2"});
  browser.eval("location.reload()");
  // Before the reload takes effect the old document is complete as well, but it has 4 links; the
  // count of 3 tells the new page from it.
  ASSERT_TRUE(browser.until("document.readyState === 'complete' && "
                            "document.querySelectorAll('ul.schemas a').length === 3"));
  EXPECT_EQ(get("/schemas/2")->status, 404);

  /* While another program holds the lock, the server still answers with
  ** what was last committed. */
  std::string error;
  ASSERT_TRUE(dirlock_take(repo.path(), "test", error)) << error;
  // Status 2 from another qvl proves the lock is really held, which gives the server's answer on
  // the next line its meaning. Both checks are non-fatal, so the release below is still reached.
  EXPECT_EQ(qvl(repo.path(), {"list"}).status, 2);
  EXPECT_EQ(numbers(), (std::vector<std::string>{"1", "3", "4"}));
  dirlock_release();
}

/* A big schema for a commit that takes a while. */
std::string big_scd(int tables) {
  // One schema line, then four lines for each table: 600 tables make 1 + 600 * 4 = 2401 lines.
  std::string out = "SCHR;BIG;BIG;;\r\n";
  for (int t = 0; t < tables; t++) {
    std::string name = "T" + std::to_string(t);
    out += "TBLR;" + name + ";3;1;T" + std::to_string(t % 1000) + ";\"table " + name + "\";\r\n";
    for (int c = 1; c <= 3; c++)
      out += "COLR;" + std::to_string(c) + ";" + (c == 1 ? "1" : "0") + ";" + std::to_string(c) +
             ";C" + std::to_string(c) + ";A10;\"column\";\r\n";
  }
  return out;
}

TEST_F(Serve, ShowsOneCommittedStateWhileACommitRunsOrDies) {
  write_file(repo.file("BIG.scd"), big_scd(600));
  const std::vector<std::string> before = {"1", "2", "3"};
  /* The import's number is the next one given out: a killed import may
  ** have used one up. */
  auto committed = [&](const std::vector<std::string> &seen) {
    // The fourth number is left open: 1, 2, 3, 5 passes, while 1, 2, 4 or an empty list fails.
    return seen == before || (seen.size() == 4 && std::equal(before.begin(), before.end(), seen.begin()));
  };
  std::mt19937 random(20261225);
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Rounds 1 and 3 kill the writer, rounds 0 and 2 let it finish.
    bool killed = round % 2 == 1;
    pid_t writer = fork();
    if (writer == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string qvl = bin_program("qvl");
      execl(qvl.c_str(), qvl.c_str(), "-C", repo.path().c_str(), "import", "BIG.scd",
            static_cast<char *>(nullptr));
      // Reached only if execl fails; it ends the forked copy before it can go on running the tests
      // or destroy the fixture's server.
      _exit(127);
    }
    // The delay is 0 to 399 ms. The fixed seed repeats the same delays in each run, though where
    // they hit the import still varies.
    auto stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 400);
    int st = 0;
    // waitpid gives 0 while the writer runs and reaps it once it has ended. Until then its pid
    // cannot be reused, so repeating the kill hits no other process. A writer that finishes before
    // stop_at is not killed.
    for (int asked = 0; waitpid(writer, &st, WNOHANG) == 0 && asked < 2000; asked++) {
      if (killed && std::chrono::steady_clock::now() >= stop_at) kill(writer, SIGKILL);
      std::vector<std::string> seen = numbers();
      EXPECT_TRUE(committed(seen)) << "a state half committed: " << seen.size();
    }
    // After the limit of 2000 requests this waits for the writer to end; if the loop has already
    // reaped it, the call returns at once. Either way the import is over before the two lists are
    // compared.
    waitpid(writer, &st, 0);
    /* What the server shows now is what the next program finds. */
    std::vector<std::string> shown = numbers();
    RunResult listed = qvl(repo.path(), {"list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::string expected;
    // Rebuilds the tab-separated lines of qvl list from the JSON. The counts are doubles, and
    // without the cast 600 would print as 600.000000.
    for (const Json &s : json_parse(get("/api/schemas")->body).items)
      expected += s["number"].s + "\t" + s["name"].s + "\t" + s["file"].s + "\t" +
                  std::to_string(static_cast<int>(s["tables"].n)) + "\t" +
                  std::to_string(static_cast<int>(s["relationships"].n)) + "\n";
    EXPECT_EQ(listed.out, expected);
    EXPECT_TRUE(committed(shown));
    // Brings the repository back to three schemas for the next round. The number is taken from the
    // list because it differs from round to round.
    if (shown.size() == 4) qvlOk(repo.path(), {"delete", shown[3]});
  }
}

/* A whole HTTP answer: its head and as much body as it announced. */
bool complete(const std::string &reply) {
  size_t head = reply.find("\r\n\r\n");
  // Until the blank line arrives the answer is unfinished, but 1048576 bytes without one end the
  // reading.
  if (head == std::string::npos) return reply.size() >= 1 << 20;
  size_t length = reply.find("Content-Length: ");
  // A match beyond the head belongs to the body. With no announced length, the head alone counts
  // as the whole answer.
  if (length == std::string::npos || length > head) return true;
  // 4 skips the blank line and 16 the header's name: with the head ending at 100 and a length of
  // 50, the answer is whole at 154 bytes.
  return reply.size() >= head + 4 + strtoul(reply.c_str() + length + 16, nullptr, 10);
}

/* Raw bytes to the server; with wait, the answer that came back (within
** two seconds), otherwise nothing: the connection is dropped
** at once, as a client that goes away does. */
std::string exchange(int port, const std::string &bytes, bool wait) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  timeval limit{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // MSG_NOSIGNAL turns a connection the server has already closed into an error instead of a
  // SIGPIPE that would end the tests. Sending no bytes returns 0 and passes, so an empty request
  // is just a connect and a close.
  if (connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0 && wait) {
    char chunk[4096];
    ssize_t n;
    // Checking completeness first avoids waiting on a connection that stays open. A close or a
    // timeout ends the loop with whatever has arrived.
    while (!complete(reply) && (n = recv(fd, chunk, sizeof chunk, 0)) > 0)
      reply.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

TEST_F(Serve, AnswersAStreamOfBadRequestsAndKeepsServing) {
  const std::string END = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const struct {
    const char *what;
    std::string bytes;
    const char *status; /* the reply's status line starts so; nullptr: dropped unanswered */
  } KINDS[] = {
      {"garbage", "\x01\x02\xff\xfe garbage\r\n\r\n", "HTTP/1.1 400"},
      {"no version", "GET /\r\n\r\n", "HTTP/1.1 400"},
      {"a path out of the tree", "GET /../../../../etc/passwd" + END, "HTTP/1.1 404"},
      {"escaped dots", "GET /%2e%2e/%2e%2e/etc/passwd" + END, "HTTP/1.1 404"},
      {"dots into a schema", "GET /schemas/..%2f..%2fetc" + END, "HTTP/1.1 40"},
      {"the stylesheet's folder", "GET /quarvel.css/../../etc/passwd" + END, "HTTP/1.1 404"},
      {"a NUL in the path", std::string("GET /sch\0emas/1", 16) + END, "HTTP/1.1 40"},
      {"bad escapes", "GET /search?q=%zz%4" + END, "HTTP/1.1 200"},
      {"a huge query", "GET /search?q=" + std::string(5000, 'a') + END, "HTTP/1.1 400"},
      {"an unknown method", "BREW /pot" + END, "HTTP/1.1 400"},
      {"a body too big", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\nxx", nullptr},
      {"an endless line", "GET /" + std::string(100000, 'x'), nullptr},
      {"half a request", "GET / HT", nullptr},
      {"nothing", "", nullptr},
  };
  const int ROUNDS = 200;  // 14 kinds: 2800 requests
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int sent = 0;
  // The deadline is looked at only between rounds. If it cuts the run short, the count of 200 * 14
  // = 2800 below fails.
  for (int round = 0; round < ROUNDS && std::chrono::steady_clock::now() < deadline; round++) {
    for (const auto &k : KINDS) {
      std::string reply = exchange(server->port, k.bytes, k.status != nullptr);
      sent++;
      if (k.status == nullptr) continue;
      // An empty reply fails here too, so a refused connection or a silent server is noticed.
      EXPECT_EQ(reply.rfind(k.status, 0), 0u) << k.what << ": " << reply.substr(0, 40);
      EXPECT_EQ(reply.find("root:"), std::string::npos) << k.what;
      // Stops at the first failure, since later rounds would repeat it up to 200 times.
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_EQ(sent, ROUNDS * static_cast<int>(std::size(KINDS)));
  // The server was started once, in SetUp, so a normal page here shows that the same process
  // outlived the stream.
  auto r = get("/schemas/1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("<h1>SALES</h1>"), std::string::npos);
}

TEST(ServeCommand, RefusesABadAddress) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    const char *message;
  } CASES[] = {
      {{"serve", "--listen", "8040"}, "qvl: --listen takes ADDR:PORT, such as 127.0.0.1:8040\n"},
      {{"serve", "--listen", "127.0.0.1:99999"}, "qvl: --listen takes ADDR:PORT, such as 127.0.0.1:8040\n"},
      {{"serve", "--listen"}, "qvl: --listen needs a value\n"},
      {{"serve", "now"}, "qvl: unexpected argument 'now'\n"},
  };
  for (const auto &c : CASES) {
    RunResult r = qvl(dir.path(), c.args);
    EXPECT_EQ(r.status, 2);
    // Only the first line of the error output is compared. Without a newline, npos + 1 wraps to 0
    // and the empty string fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
  }
}

}  // namespace
