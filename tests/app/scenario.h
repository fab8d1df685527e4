/*
** Scenario tests of qvlrep: the real application on the in-memory screen,
** in a fresh directory with the real REP_MDDL.SCD and real Paradox tables.
**
** The application is one object per process, the database manager keeps
** process-wide state and the record store hands out only 20 memory-file
** handles per process (dbm_init takes 4), so every scenario runs in a
** child process of its own. The directory outlives the child, so the
** parent can look at what a scenario left behind (an exit status 1 from
** a failed start-up, files written).
*/
#ifndef QUARVEL_TESTS_APP_SCENARIO_H
#define QUARVEL_TESTS_APP_SCENARIO_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/repapp.h"
#include "app/schlist.h"
#include "platform/dostext.h"

namespace fs = std::filesystem;

inline std::string sourcePath(const std::string &rel) {
  return std::string(QUARVEL_SOURCE_DIR) + "/" + rel;
}

inline std::string binProgram(const char *name) {
  const char *bin = std::getenv("QUARVEL_BIN");
  return std::string(bin ? bin : QUARVEL_BIN_DIR) + "/" + name;
}

inline std::string readFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string &name, const std::string &bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

/* The lines of a DOS text file, CR LF taken off. */
inline std::vector<std::string> fileLines(const std::string &name) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(name));
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

/* A fresh directory with REP_MDDL.SCD; body runs in a child process
** there, on the in-memory screen of 80 by 25. */
class Scenario {
 public:
  Scenario() {
    std::string tmpl = (fs::temp_directory_path() / "qvlrep-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    fs::copy_file(sourcePath("app/REP_MDDL.SCD"), dir / "REP_MDDL.SCD");
  }
  ~Scenario() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  /* The child's exit status: 0 when it passed every expectation. */
  int run(const std::function<void()> &body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(3);
      TScreen::useBackend(std::make_unique<TMemoryBackend>(80, 25));
      /* Nothing may unwind into the parent's test runner from here. */
      try {
        body();
      } catch (const std::exception &e) {
        ADD_FAILURE() << "exception in the scenario: " << e.what();
      }
      std::fflush(nullptr);
      _exit(::testing::Test::HasFailure() ? 2 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string file(const std::string &name) const { return (dir / name).string(); }
  fs::path dir;
};

/* A test whose body runs as a scenario and must pass there. */
#define APP_SCENARIO(suite, name)                                        \
  static void suite##_##name##_body();                                   \
  TEST(suite, name) {                                                    \
    Scenario scenario;                                                   \
    EXPECT_EQ(scenario.run(suite##_##name##_body), 0) << "see the failures above"; \
  }                                                                      \
  static void suite##_##name##_body()

/* ---- inside a scenario ---------------------------------------------- */

inline TMemoryBackend &term() { return *TScreen::memory(); }

inline bool onScreen(const std::string &text) { return term().find(text).x >= 0; }

/* The application after its start-up; the about box, left without input,
** is closed by the framework's Esc. */
inline std::unique_ptr<TRepositoryApp> startApp() {
  auto app = std::make_unique<TRepositoryApp>();
  app->runPending();
  return app;
}

/* Opens a submenu with its Alt key and chooses an item by its hot key. */
inline void pick(ushort altKey, char hot) {
  term().key(altKey);
  term().key(ushort(hot));
}

/* At this point of the script a message box with this title and these
** lines stands on the screen; key answers it. */
inline void expectBox(const std::string &title, const std::vector<std::string> &lines,
                      ushort key = kbEnter) {
  term().then([title, lines] {
    std::string screen = term().screenText();
    EXPECT_TRUE(onScreen(" " + title + " ")) << "box title " << title << " in\n" << screen;
    for (const std::string &l : lines)
      EXPECT_TRUE(onScreen(l)) << "box line '" << l << "' in\n" << screen;
  });
  term().key(key);
}

/* Types a name into a file dialog and ends it with Enter. */
inline void chooseFile(const std::string &name) {
  term().key(kbCtrlY);   /* empty the input line first */
  term().text(name);
  term().key(kbEnter);
}

/* Every row of a repository table as its record line, in key order; only
** those of one schema when schemaId is given. */
inline std::vector<std::string> rows(const char *table, const char *schemaId = nullptr) {
  USAGE u{};
  std::vector<std::string> lines;
  if (!dbm_open(table, &u)) {
    ADD_FAILURE() << "table " << table << " does not open";
    return lines;
  }
  if (schemaId) dbm_set_value(&u, "SchID", schemaId);
  FILE *f = dos_open_write("rows.tmp");
  while (dbm_find(&u)) dbm_export_record(&u, f);
  fclose(f);
  dbm_close(&u);
  lines = fileLines("rows.tmp");
  fs::remove("rows.tmp");
  return lines;
}

/* Runs a program with arguments, standard input from /dev/null and
** standard output into out; the exit status. */
inline int runProgram(const std::vector<std::string> &argv, const std::string &out) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout)) _exit(126);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Compiles source (a .sch file in the current directory) with the real
** qvll. */
inline void compile(const std::string &source) {
  ASSERT_EQ(runProgram({binProgram("qvll"), source}, "qvll.out"), 0) << readFile("qvll.out");
}

/* examples/sales.sch compiled here: SALES.scd, schema SALES. */
inline void compileSales() {
  fs::copy_file(sourcePath("examples/sales.sch"), "example.sch");
  compile("example.sch");
  ASSERT_TRUE(fs::exists("SALES.scd"));
}

/* Commands most scenarios need, run to their end. */
inline void generate(TRepositoryApp &app) {
  pick(kbAltD, 'g');
  expectBox("Information", {" Database GENERATION complete"});
  app.runPending();
}

/* The lines of a file with one tag. */
inline std::vector<std::string> tagged(const std::vector<std::string> &lines, const std::string &tag) {
  std::vector<std::string> out;
  for (const std::string &l : lines)
    if (l.compare(0, tag.size(), tag) == 0) out.push_back(l);
  return out;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

/* A runtime schema file as its SCHR line and its table and relationship
** groups, each group one text: the order rule aside, two files with the
** same groups hold the same schema. */
struct SchemaGroups {
  std::string schema;
  std::vector<std::string> tables, relships;
  friend bool operator==(const SchemaGroups &, const SchemaGroups &) = default;
};

inline SchemaGroups groupsOf(const std::vector<std::string> &lines) {
  SchemaGroups g;
  std::vector<std::string> *current = nullptr;
  for (const std::string &l : lines) {
    std::string tag = l.substr(0, 4);
    if (tag == "SCHR") {
      g.schema = l;
    } else if (tag == "TBLR" || tag == "RELR") {
      current = tag == "TBLR" ? &g.tables : &g.relships;
      current->push_back(l);
    } else if (current) {
      current->back() += "\n" + l;
    }
  }
  std::sort(g.tables.begin(), g.tables.end());
  std::sort(g.relships.begin(), g.relships.end());
  return g;
}

inline std::ostream &operator<<(std::ostream &os, const SchemaGroups &g) {
  os << g.schema << "\n";
  for (const std::string &t : g.tables) os << t << "\n";
  for (const std::string &r : g.relships) os << r << "\n";
  return os;
}

inline void importFile(TRepositoryApp &app, const std::string &name) {
  pick(kbAltI, 's');
  chooseFile(name);
  expectBox("Information", {" Schema IMPORT complete"});
  app.runPending();
}

/* A schema of one table with one column, imported from a small file. */
inline void importSmallSchema(TRepositoryApp &app, const std::string &name) {
  writeFile("ONE.SCD", "SCHR;" + name + ";ONE;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n");
  importFile(app, "ONE.SCD");
}

/* The selection dialogs open on the desktop, bottom first. */
inline std::vector<TSchemaListDialog *> listDialogs() {
  std::vector<TSchemaListDialog *> found;
  for (TView *v : TProgram::deskTop->children())
    if (auto *d = dynamic_cast<TSchemaListDialog *>(v)) found.push_back(d);
  return found;
}

/* The items of a selection dialog's list. */
inline std::vector<std::string> listItems(TSchemaListDialog *d) {
  std::vector<std::string> items;
  TStringCollection *c = d->list->list();
  for (int i = 0; i < c->getCount(); i++) items.push_back(c->at(i));
  return items;
}

#endif
