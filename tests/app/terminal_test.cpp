/*
** End-to-end runs of the qvlrep program in a real terminal: tmux gives it
** an 80 by 25 screen, keys go in with send-keys and the screen comes back
** with capture-pane. Each run has a tmux server of its own (-L), in a
** fresh directory with REP_MDDL.SCD and the example compiled by qvll.
**
** Waiting for a text polls the screen until it shows up; a run that never
** gets there fails after a generous limit, which is no timing assertion.
*/
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pg_server.h"
#include "tests/tools/process.h"

static std::string binProgram(const char *name) {
  const char *bin = std::getenv("QUARVEL_BIN");
  return std::string(bin ? bin : QUARVEL_BIN_DIR) + "/" + name;
}

static std::string readFile(const fs::path &name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/* Runs argv in dir and gives its standard output and exit status. */
static int run(const std::vector<std::string> &argv, const fs::path &dir, std::string *out = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    if (!freopen("/dev/null", "w", stderr)) _exit(126);
    close(fds[0]);
    close(fds[1]);
    if (!freopen("/dev/null", "r", stdin) || chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The shell command that runs qvlrep under tmux: environment goes before
** the program (for example "TERM=linux" or "-u TERM"), args after it; its
** standard error goes to the file stderr, its exit status to status. */
static std::string qvlrepCommand(const std::string &environment = "", const std::string &args = "",
                                 const std::string &program = binProgram("qvlrep")) {
  return "env " + environment + " " + program + " " + args + " 2>stderr; echo $? > status";
}

/* One tmux server with a command, qvlrep by default, in its only window. */
class Terminal {
 public:
  explicit Terminal(const fs::path &dir, const std::string &command = qvlrepCommand())
      : dir(dir), socket("qvlrep-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++)) {
    started = tmux({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir.string(), command}) == 0;
  }
  ~Terminal() { tmux({"kill-server"}); }

  int tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket, "-f", "/dev/null"});
    return run(args, dir);
  }
  void keys(const std::vector<std::string> &k) {
    std::vector<std::string> args = {"send-keys", "-t", "0"};
    args.insert(args.end(), k.begin(), k.end());
    tmux(args);
  }
  std::string screen(bool attributes = false) {
    std::string text;
    std::vector<std::string> args = {"tmux", "-L", socket, "capture-pane", "-p", "-t", "0"};
    if (attributes) args.push_back("-e");
    run(args, dir, &text);
    return text;
  }
  /* Polls until the screen shows text. */
  bool waitFor(const std::string &text) {
    for (auto until = deadline(); std::chrono::steady_clock::now() < until;) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "never saw '" << text << "' on\n" << screen();
    return false;
  }
  /* Polls until the program has ended; its exit status. The shell makes
  ** the file before it writes the number into it, so wait for the line. */
  int exitStatus() {
    std::string s = waitForLine("status");
    return s.empty() ? -1 : std::stoi(s);
  }
  /* Polls until the shell has written a whole line to the file (it exists,
  ** empty, from the moment its redirection opens it); what it holds. */
  std::string waitForLine(const char *name) {
    std::string s;
    for (auto until = deadline();
         std::chrono::steady_clock::now() < until && (s = readFile(dir / name)).find('\n') == std::string::npos;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return s;
  }
  /* How long a wait may take: a run under sanitizers on a machine busy
  ** with parallel builds can take many times its usual second. */
  static std::chrono::steady_clock::time_point deadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(120);
  }

  fs::path dir;
  std::string socket;
  bool started = false;
  static inline int serial = 0;
};

class QvlrepTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qvlrep-tmux-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    fs::copy_file(std::string(QUARVEL_SOURCE_DIR) + "/app/REP_MDDL.SCD", dir / "REP_MDDL.SCD");
    fs::copy_file(std::string(QUARVEL_SOURCE_DIR) + "/examples/sales.sch", dir / "example.sch");
    ASSERT_EQ(run({binProgram("qvll"), "example.sch"}, dir), 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

/* The line of an attribute capture that holds text, and the escape
** sequence in force where text starts on it. */
static std::string attributeBefore(const std::string &capture, const std::string &text) {
  size_t at = capture.find(text);
  if (at == std::string::npos) return "";
  size_t esc = capture.rfind("\033[", at);
  return esc == std::string::npos ? "" : capture.substr(esc, capture.find('m', esc) - esc);
}

TEST_F(QvlrepTerminal, GenerateImportExportCommitThenStartAgain) {
  {
    Terminal t(dir);
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor("Quarvel Schema Repository"));
    t.keys({"Enter"});
    t.keys({"M-d", "g"});
    ASSERT_TRUE(t.waitFor("Database GENERATION complete"));
    t.keys({"Enter"});
    t.keys({"M-i", "s"});
    ASSERT_TRUE(t.waitFor("Import Schema"));
    t.keys({"C-y", "SALES.scd", "Enter"});
    ASSERT_TRUE(t.waitFor("Schema IMPORT complete"));
    t.keys({"Enter"});
    t.keys({"M-e", "s"});
    ASSERT_TRUE(t.waitFor("SALES - 1"));
    t.keys({"M-s"});
    ASSERT_TRUE(t.waitFor("Runtime Schema File"));
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("in SOUCRE FORM to file 'SALES.SCH'"));
    t.keys({"Enter"});
    t.keys({"M-r"});
    ASSERT_TRUE(t.waitFor("Runtime Schema File"));
    t.keys({"C-y", "COPY.SCD", "Enter"});
    ASSERT_TRUE(t.waitFor("in RUNTIME FORM to file 'COPY.SCD'"));
    t.keys({"Enter", "Escape"});
    t.keys({"M-x"});
    ASSERT_TRUE(t.waitFor("Commit Changes to Database ?"));
    t.keys({"y"});
    EXPECT_EQ(t.exitStatus(), 0);
  }
  EXPECT_NE(readFile(dir / "SALES.SCH").find("_TABLE = REGION"), std::string::npos);
  EXPECT_EQ(readFile(dir / "COPY.SCD").substr(0, 21), "SCHR;SALES;SALES;1;\r\n");
  for (const auto &f : fs::directory_iterator(dir))
    EXPECT_EQ(f.path().filename().string().find("_BAK"), std::string::npos) << f.path();

  /* The committed repository is found: Generate shows greyed, unlike
  ** Flush, and the schema is in the lists. */
  fs::remove(dir / "status");
  Terminal t(dir);
  ASSERT_TRUE(t.waitFor("Quarvel Schema Repository"));
  t.keys({"Enter"});
  t.keys({"M-d"});
  ASSERT_TRUE(t.waitFor("Generate"));
  std::string capture = t.screen(true);
  ASSERT_NE(attributeBefore(capture, "lush"), "");
  EXPECT_NE(attributeBefore(capture, "enerate"), attributeBefore(capture, "lush")) << capture;
  t.keys({"Escape"});
  t.keys({"M-m", "d"});
  EXPECT_TRUE(t.waitFor("SALES - 1"));
  t.keys({"Escape", "M-x"});
  ASSERT_TRUE(t.waitFor("Commit Changes to Database ?"));
  t.keys({"n"});
  EXPECT_EQ(t.exitStatus(), 0);
}

/* A start-up the meta-schema ends: the two boxes, then exit status 1. */
static void expectStartUpRefused(Terminal &t) {
  ASSERT_TRUE(t.started);
  ASSERT_TRUE(t.waitFor("QUARVEL ERROR"));
  t.keys({"Enter"});
  ASSERT_TRUE(t.waitFor("EXITING Repository Application"));
  t.keys({"Enter"});
  EXPECT_EQ(t.exitStatus(), 1);
}

/* Without a copy in the directory or beside the program, the copy built
** into the program serves: a build anywhere starts. */
TEST_F(QvlrepTerminal, MetaSchemaIsFoundWithoutACopyOnDisk) {
  fs::remove(dir / "REP_MDDL.SCD");
  Terminal t(dir);
  ASSERT_TRUE(t.started);
  ASSERT_TRUE(t.waitFor("Quarvel Schema Repository"));
  t.keys({"Enter", "M-x"});
  EXPECT_EQ(t.exitStatus(), 0);
  EXPECT_FALSE(fs::exists(dir / "REP_MDDL.SCD"));
}

/* A copy beside the program comes before the built-in one, so a damaged
** one ends the start-up: the boxes, exit status 1, and on standard error
** the file and what is wrong with it. */
TEST_F(QvlrepTerminal, DamagedMetaSchemaBesideTheProgramEndsWithStatusOne) {
  fs::remove(dir / "REP_MDDL.SCD");
  fs::create_directories(dir / "x/bin");
  fs::create_directories(dir / "x/share/quarvel");
  fs::copy_file(binProgram("qvlrep"), dir / "x/bin/qvlrep");
  write_file((dir / "x/share/quarvel/REP_MDDL.SCD").string(), "TBLR;DBCtl;2;1;RDBC;;\r\n");
  Terminal t(dir, qvlrepCommand("", "", (dir / "x/bin/qvlrep").string()));
  expectStartUpRefused(t);
  std::string err = readFile(dir / "stderr");
  EXPECT_NE(err.find(fs::canonical(dir).string() +
                     "/x/share/quarvel/REP_MDDL.SCD: the first line is not an SCHR line"),
            std::string::npos)
      << err;
}

/* qvlrep DIR works on the repository in DIR, wherever it is started. */
TEST_F(QvlrepTerminal, RepositoryDirectoryFromTheCommandLine) {
  fs::create_directory(dir / "elsewhere");
  Terminal t(dir / "elsewhere", qvlrepCommand("", dir.string()));
  ASSERT_TRUE(t.started);
  ASSERT_TRUE(t.waitFor("Quarvel Schema Repository"));
  t.keys({"Enter", "M-d", "g"});
  ASSERT_TRUE(t.waitFor("Database GENERATION complete"));
  t.keys({"Enter", "M-x"});
  ASSERT_TRUE(t.waitFor("Commit Changes to Database ?"));
  t.keys({"y"});
  EXPECT_EQ(t.exitStatus(), 0);
  EXPECT_TRUE(fs::exists(dir / "DBCtl.DB"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere/DBCtl.DB"));
}

/* Keys reach the program as tmux sends them, whatever the terminal
** description knows of them: Home, End and Del edit the file dialog's
** input line, and sequences without a key of ours (F1 as xterm sends it
** under TERM=linux, an unknown "~" key) neither close the dialog, nor
** press its buttons, nor type anything. */
TEST_F(QvlrepTerminal, EditingKeysAndUnknownSequencesInTheFileDialogUnderEveryTerm) {
  for (const char *term : {"xterm-256color", "linux", "vt100"}) {
    SCOPED_TRACE(term);
    fs::path here = dir / term;
    fs::create_directory(here);
    fs::copy_file(dir / "REP_MDDL.SCD", here / "REP_MDDL.SCD");
    Terminal t(here, qvlrepCommand(std::string("TERM=") + term));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor("Quarvel Schema Repository"));
    t.keys({"Enter", "M-d", "g"});
    ASSERT_TRUE(t.waitFor("Database GENERATION complete"));
    t.keys({"Enter", "M-i", "s"});
    ASSERT_TRUE(t.waitFor("Import Schema"));
    t.keys({"C-y", "abc", "Home", "1", "End", "2", "Home", "DC"});
    ASSERT_TRUE(t.waitFor("abc2"));
    t.tmux({"send-keys", "-t", "0", "-H", "1b", "4f", "50"});       /* ESC O P */
    t.tmux({"send-keys", "-t", "0", "-H", "1b", "5b", "39", "39", "7e"}); /* ESC [ 9 9 ~ */
    t.keys({"3"});
    ASSERT_TRUE(t.waitFor("3abc2"));
    std::string screen = t.screen();
    EXPECT_NE(screen.find("Import Schema"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("99~"), std::string::npos) << screen;
    t.keys({"Escape"});
    t.keys({"M-x"});
    ASSERT_TRUE(t.waitFor("Commit Changes to Database ?"));
    t.keys({"n"});
    EXPECT_EQ(t.exitStatus(), 0);
  }
}

/* A TERM that is unset, unknown or cannot move the cursor is refused by
** name before the terminal is touched: its settings are as they were. */
TEST_F(QvlrepTerminal, UnusableTermIsRefusedByName) {
  const struct {
    const char *environment;
    const char *message;
  } cases[] = {
      {"-u TERM", "qvlrep: TERM is not set; set it to the terminal's type, for example TERM=xterm\n"},
      {"TERM=nosuch-terminal",
       "qvlrep: TERM='nosuch-terminal' is a terminal type this system does not know\n"},
      {"TERM=dumb", "qvlrep: TERM='dumb' names a terminal that cannot move the cursor\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.environment);
    for (const char *f : {"status", "before", "after"}) fs::remove(dir / f);
    Terminal t(dir, "stty -g > before; " + qvlrepCommand(c.environment) + "; stty -g > after");
    ASSERT_TRUE(t.started);
    EXPECT_EQ(t.exitStatus(), 1);
    std::string after = t.waitForLine("after");
    EXPECT_EQ(readFile(dir / "stderr"), c.message);
    EXPECT_EQ(after, readFile(dir / "before"));
  }
}

/* Without a terminal the flags are answered and a start is refused at once,
** with nothing written to standard output; so are arguments it cannot use. */
TEST_F(QvlrepTerminal, CommandLineWithoutATerminal) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string outStart, err;
  } cases[] = {
      {{}, 1, "", "qvlrep: needs a terminal: standard input and output must not be redirected\n"},
      {{"--help"}, 0, "Usage: qvlrep [DIR]\n", ""},
      {{"-h"}, 0, "Usage: qvlrep [DIR]\n", ""},
      {{"--version"}, 0, "qvlrep (Quarvel) 2.", ""},
      {{"nosuch"}, 1, "", "qvlrep: cannot use directory 'nosuch': No such file or directory\n"},
      {{"a", "b"}, 1, "", "qvlrep: unknown arguments; qvlrep --help tells the usage\n"},
      {{"--bogus"}, 1, "", "qvlrep: unknown arguments; qvlrep --help tells the usage\n"},
  };
  for (const auto &c : cases) {
    RunResult r = run_from(binProgram("qvlrep"), c.args, "/dev/null");
    std::string what = c.args.empty() ? "no arguments" : c.args[0];
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    if (c.outStart.empty())
      EXPECT_EQ(r.out, "") << what;
    else
      EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << what;
  }
}

/* What is wrong with a broken meta-schema stays on the terminal once the
** full screen is gone. */
TEST_F(QvlrepTerminal, BrokenMetaSchemaSaysWhatIsWrong) {
  std::string meta = readFile(dir / "REP_MDDL.SCD");
  std::ofstream(dir / "REP_MDDL.SCD", std::ios::binary) << meta.substr(0, 700);
  /* Standard error on the terminal, and the window kept to read it. */
  Terminal t(dir, binProgram("qvlrep") + "; echo $? > status; sleep 60");
  expectStartUpRefused(t);
  EXPECT_TRUE(t.waitFor("REP_MDDL.SCD: no table Column (COLR)"));
}

/* qvl on the repository of the server pg, run in dir. */
static int qvlOnServer(const PgServer &pg, const fs::path &dir, std::vector<std::string> args,
                       std::string *out = nullptr) {
  args.insert(args.begin(), {binProgram("qvl"), "--server", pg.conninfo()});
  return run(args, dir, out);
}

/* qvlrep on a repository server whose connection goes: the error box
** says so, nothing of the run's pending import is committed, and qvlrep
** offers to connect again (a new run from the committed state) or to
** leave with exit status 1. */
TEST_F(QvlrepTerminal, ALostServerConnectionIsToldAndOffersToConnectAgainOrLeave) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  ASSERT_EQ(qvlOnServer(pg, dir, {"generate"}), 0);
  ASSERT_EQ(qvlOnServer(pg, dir, {"import", "SALES.scd"}), 0);
  Terminal t(dir, qvlrepCommand("", "--server '" + pg.conninfo() + "'"));
  ASSERT_TRUE(t.started);
  ASSERT_TRUE(t.waitFor("Quarvel Schema Repository"));
  t.keys({"Enter", "M-i", "s"});
  ASSERT_TRUE(t.waitFor("Import Schema"));
  t.keys({"C-y", "SALES.scd", "Enter"});
  ASSERT_TRUE(t.waitFor("Schema IMPORT complete"));
  t.keys({"Enter"});
  ASSERT_GT(pg.terminate("qvlrep"), 0);
  t.keys({"M-m", "c"});
  ASSERT_TRUE(t.waitFor("Commit Changes to Database ?"));
  t.keys({"y"});
  ASSERT_TRUE(t.waitFor("QUARVEL ERROR"));
  EXPECT_NE(t.screen().find("connection to the repository server was lost"), std::string::npos)
      << t.screen();
  t.keys({"Enter"});
  ASSERT_TRUE(t.waitFor("COMMIT action incomplete"));
  t.keys({"Enter"});
  ASSERT_TRUE(t.waitFor("Connect again?"));
  std::string list;
  EXPECT_EQ(qvlOnServer(pg, dir, {"list"}, &list), 0);
  EXPECT_EQ(list, "1\tSALES\tSALES\t6\t6\n") << "the lost run's import was committed";

  /* Connected again: the committed state, and the program goes on. */
  t.keys({"y"});
  t.keys({"M-m", "d"});
  ASSERT_TRUE(t.waitFor("SALES - 1"));
  EXPECT_EQ(t.screen().find("SALES - 2"), std::string::npos) << t.screen();
  t.keys({"Escape"});

  /* The server gone: the same offer, and leaving ends the program. */
  ASSERT_TRUE(pg.stop());
  t.keys({"M-m", "d"});
  ASSERT_TRUE(t.waitFor("QUARVEL ERROR"));
  t.keys({"Enter"});
  ASSERT_TRUE(t.waitFor("Connect again?"));
  t.keys({"n"});
  EXPECT_EQ(t.exitStatus(), 1);
}

/* A role that may only read: qvlrep shows the repository, and a change
** is refused in the error box, with nothing stored and no password on
** the screen. */
TEST_F(QvlrepTerminal, AReaderOfAServerRepositoryIsRefusedChangesInTheErrorBox) {
  PgServer pg;
  ASSERT_TRUE(pg.running()) << pg.log();
  ASSERT_EQ(qvlOnServer(pg, dir, {"generate"}), 0);
  ASSERT_EQ(qvlOnServer(pg, dir, {"import", "SALES.scd"}), 0);
  ASSERT_EQ(pg.createRole("reader", "reader-secret"), "");
  ASSERT_EQ(pg.exec("postgres", "GRANT USAGE ON SCHEMA quarvel TO reader; "
                                "GRANT SELECT ON ALL TABLES IN SCHEMA quarvel TO reader"),
            "");
  Terminal t(dir, qvlrepCommand("", "--server '" + pg.conninfo("postgres", "reader", "reader-secret") + "'"));
  ASSERT_TRUE(t.started);
  ASSERT_TRUE(t.waitFor("Quarvel Schema Repository"));
  t.keys({"Enter", "M-m", "d"});
  ASSERT_TRUE(t.waitFor("SALES - 1"));
  t.keys({"Escape", "M-i", "s"});
  ASSERT_TRUE(t.waitFor("Import Schema"));
  t.keys({"C-y", "SALES.scd", "Enter"});
  ASSERT_TRUE(t.waitFor("QUARVEL ERROR"));
  std::string screen = t.screen();
  EXPECT_NE(screen.find("read-only access to the repository"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("secret"), std::string::npos) << screen;
  /* Each box after it (what the refusal left undone) gives way to the
  ** next, up to the import's own. */
  for (int box = 0; box < 3 && t.screen().find("Schema IMPORT incomplete") == std::string::npos; box++) {
    std::string before = t.screen();
    t.keys({"Enter"});
    for (auto until = Terminal::deadline(); t.screen() == before && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(t.waitFor("Schema IMPORT incomplete"));
  t.keys({"Enter", "M-x"});
  ASSERT_TRUE(t.waitFor("Commit Changes to Database ?"));
  t.keys({"n"});
  EXPECT_EQ(t.exitStatus(), 0);
  std::string list;
  EXPECT_EQ(qvlOnServer(pg, dir, {"list"}, &list), 0);
  EXPECT_EQ(list, "1\tSALES\tSALES\t6\t6\n");
}
