/*
** Many clients on one server repository at once, and clients that go
** away in the middle: 16 processes importing while readers list, the
** session of an import ended by the server or the server stopped under
** it, and clients killed with SIGKILL at seeded moments, after each of
** which the repository is whole as it was before or after the command.
*/
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <iostream>
#include <thread>

#include "server_run.h"

namespace {

/* "FILE: schema N" lines of an import: file -> number. */
void numbersOf(const std::string &out, std::map<std::string, std::string> &numbers) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.rfind(": schema ");
    if (at != std::string::npos) numbers[line.substr(0, at)] = line.substr(at + 9);
  }
}

/* What an export of a file's schema must be: the file, numbered. */
std::string numbered(const std::string &file, const std::string &number) {
  std::string text = read_file(file);
  size_t end = text.find(";;\r\n");
  return text.substr(0, end) + ";" + number + ";\r\n" + text.substr(end + 4);
}

}  // namespace

TEST_F(ServerTest, SixteenProcessesImportTenSchemasEachWhileReadersSeeOnlyWholeSchemas) {
  TempDir work;
  std::string w = work.path().string();
  qvlAtOk(w, pg.conninfo(), {"generate"});
  constexpr int WORKERS = 16, EACH = 10, TABLES = 6;
  for (int p = 0; p < WORKERS; p++)
    for (int k = 0; k < EACH; k++)
      writeSchema(work.file("S" + std::to_string(p) + "_" + std::to_string(k) + ".scd"),
                  "S" + std::to_string(p) + "_" + std::to_string(k), TABLES);

  std::vector<std::string> outputs(WORKERS), failures;
  std::mutex failed;
  std::atomic<bool> importing{true};
  std::vector<std::thread> workers;
  for (int p = 0; p < WORKERS; p++)
    workers.emplace_back([&, p] {
      for (int k = 0; k < EACH; k++) {
        RunResult r = qvlAt(w, pg.conninfo(), {"import", "S" + std::to_string(p) + "_" + std::to_string(k) + ".scd"});
        outputs[p] += r.out;
        if (r.status != 0 || !r.err.empty()) {
          std::lock_guard<std::mutex> hold(failed);
          failures.push_back(r.err);
        }
      }
    });
  /* Every schema a reader sees has all its tables and relationships. */
  std::vector<std::string> torn;
  int lists = 0;
  std::thread reader([&] {
    while (importing) {
      RunResult r = qvlAt(w, pg.conninfo(), {"list"});
      lists++;
      std::istringstream in(r.out);
      for (std::string line; std::getline(in, line);)
        if (line.size() < 4 || line.substr(line.size() - 4) != "\t6\t5") torn.push_back(line);
      if (r.status != 0) torn.push_back(r.err);
    }
  });
  for (std::thread &t : workers) t.join();
  importing = false;
  reader.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(torn, std::vector<std::string>{});
  EXPECT_GT(lists, 0);

  std::map<std::string, std::string> numbers;
  for (const std::string &out : outputs) numbersOf(out, numbers);
  ASSERT_EQ(numbers.size(), static_cast<size_t>(WORKERS * EACH));
  std::set<std::string> distinct;
  for (const auto &[file, number] : numbers) distinct.insert(number);
  EXPECT_EQ(distinct.size(), numbers.size());
  std::istringstream list(qvlAtOk(w, pg.conninfo(), {"list"}));
  int listed = 0;
  for (std::string line; std::getline(list, line);) listed++;
  EXPECT_EQ(listed, WORKERS * EACH);
  for (const auto &[file, number] : numbers)
    EXPECT_EQ(qvlAtOk(w, pg.conninfo(), {"export", number, "--runtime"}), numbered(work.file(file), number))
        << file;
}

/* The repository's rows without the control row (whose count of numbers
** given out moves outside the runs) and without schema number's rows. */
std::vector<std::string> rowsWithout(std::vector<std::string> rows, const std::string &number) {
  std::vector<std::string> out;
  for (size_t i = 0; i < rows.size(); i++) {
    if (i == 1 || (!number.empty() && rows[i].rfind("(" + number + ",", 0) == 0)) continue;
    out.push_back(rows[i]);
  }
  return out;
}

TEST_F(ServerTest, AnImportWhoseSessionEndsLeavesNothingAndSaysTheConnectionWasLost) {
  TempDir work, scratch;
  std::string w = work.path().string();
  qvlAtOk(w, pg.conninfo(), {"generate"});
  writeSchema(work.file("BIG.scd"), "BIG", 4000);
  std::vector<std::string> before = rowsWithout(serverTables(pg), "");
  for (bool stopServer : {false, true}) {
    Running r = startQvl(w, pg.conninfo(), {"import", "BIG.scd"}, scratch.path().string());
    /* Once the import's transaction is open on the server, cut it. */
    bool cut = false;
    for (int i = 0; i < 4000 && !cut; i++) {
      std::vector<std::string> open = pg.rows(
          "postgres", "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'qvl' AND "
                      "xact_start IS NOT NULL AND backend_xid IS NOT NULL");
      if (open.size() == 1 && open[0] != "0") {
        cut = stopServer ? pg.stop() : pg.terminate("qvl") > 0;
        break;
      }
      usleep(1000);
    }
    ASSERT_TRUE(cut) << "the import ended before it could be cut";
    EXPECT_EQ(waitFor(r), 1);
    std::string err = read_file(r.err);
    const std::string lost = "the connection to the repository server was lost: ";
    size_t at = err.find(lost);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(lost, at + lost.size()), std::string::npos) << "said once: " << err;
    EXPECT_EQ(read_file(r.out), "");
    if (stopServer) {
      ASSERT_TRUE(pg.restart());
    }
    EXPECT_EQ(rowsWithout(serverTables(pg), ""), before);
  }
}

/* The one schema number in now that start does not have; "" if none. */
std::string newNumber(const PgServer &pg, const std::set<std::string> &start) {
  for (const std::string &n : pg.rows("postgres", "SELECT \"SchID\" FROM quarvel.\"Schema\""))
    if (!start.count(n)) return n;
  return "";
}

TEST_F(ServerTest, AClientKilledAtAnyMomentLeavesTheStateBeforeOrAfterItsCommand) {
  TempDir work, scratch;
  std::string w = work.path().string(), s = pg.conninfo();
  qvlAtOk(w, s, {"generate"});
  writeSchema(work.file("MID.scd"), "MID", 800);
  writeSchema(work.file("KEEP.scd"), "KEEP", 20);
  qvlAtOk(w, s, {"import", "KEEP.scd", "MID.scd"});
  qvlAtOk(w, s, {"backup", "two.bak"});
  std::mt19937 random(20261225);

  struct Command {
    std::vector<std::string> args;
    std::vector<std::vector<std::string>> reset; /* brings the state before back */
  };
  const Command commands[] = {
      {{"import", "MID.scd"}, {{"flush", "--yes"}, {"restore", "two.bak"}}},
      {{"delete", "2"}, {{"flush", "--yes"}, {"restore", "two.bak"}}},
      {{"restore", "two.bak"}, {{"flush", "--yes"}}},
  };
  for (const Command &c : commands) {
    for (const auto &step : c.reset) qvlAtOk(w, s, step);
    std::vector<std::string> before = serverTables(pg);
    std::vector<std::string> numbersBefore = pg.rows("postgres", "SELECT \"SchID\" FROM quarvel.\"Schema\"");
    std::set<std::string> known(numbersBefore.begin(), numbersBefore.end());
    auto t0 = std::chrono::steady_clock::now();
    qvlAtOk(w, s, c.args);
    int whole = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    /* Only an import makes a schema of a number not known before. */
    bool imports = c.args[0] == "import";
    std::string made = imports ? newNumber(pg, known) : "";
    std::vector<std::string> after = rowsWithout(serverTables(pg), made);
    std::string exported = made.empty() ? "" : qvlAtOk(w, s, {"export", made, "--runtime"});
    int kept = 0, done = 0;
    for (int round = 0; round < 8; round++) {
      for (const auto &step : c.reset) qvlAtOk(w, s, step);
      Running r = startQvl(w, s, c.args, scratch.path().string());
      usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, whole + whole / 4)(random)));
      kill(r.pid, SIGKILL);
      waitFor(r);
      ASSERT_TRUE(pg.quiet("qvl"));
      std::string number = imports ? newNumber(pg, known) : "";
      std::vector<std::string> now = rowsWithout(serverTables(pg), number);
      if (now == rowsWithout(before, "") && number.empty()) {
        kept++;
      } else if (now == after) {
        done++;
        if (!number.empty()) {
          std::string expected = "SCHR;MID;MID;" + number + exported.substr(exported.find(";\r\n"));
          EXPECT_EQ(qvlAtOk(w, s, {"export", number, "--runtime"}), expected);
        }
      } else {
        ADD_FAILURE() << c.args[0] << ": killed in round " << round << ", neither the state before nor after";
      }
    }
    EXPECT_EQ(kept + done, 8) << c.args[0];
    std::cout << c.args[0] << ": " << kept << " killed before the commit, " << done << " after\n";
  }
}
