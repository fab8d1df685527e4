/*
** qvl's batch commands as a process: on a repository that qvlrep made
** and against the files qvlrep wrote (byte for byte), on a repository of
** its own, through failures that must leave the repository as it was,
** usage errors, the directory lock, and the progress bar on a terminal.
*/
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "qvl_run.h"
#include "tests/support/directory_state.h"
#include "tests/support/faulty_schemas.h"
#include "tests/app/scenario.h"

/* Builds a repository with qvlrep itself: generated, SALES imported, and
** its exports and a backup written by qvlrep's own commands, then
** committed. Leaves the compiled file as compiled.scd. */
static void qvlrepRepository(Scenario &scenario) {
  ASSERT_EQ(scenario.run([] {
    compileSales();
    fs::copy_file("SALES.scd", "compiled.scd");
    auto app = startApp();
    generate(*app);
    importFile(*app, "SALES.scd");
    pick(kbAltE, 's');
    app->runPending();
    for (ushort button : {kbAltR, kbAltS}) {
      term().key(button);
      term().key(kbEnter);
      expectBox("Information", {" Schema '1' has been output"});
      app->runPending();
    }
    pick(kbAltD, 'b');
    chooseFile("QVLREP.BAK");
    expectBox("Information", {" Database has been backed up"});
    app->runPending();
    EXPECT_EQ(dbm_commit(), 1);
    dbm_term();
  }), 0);
}

TEST(QvlBatch, ReadsWhatQvlrepStoredAndWritesWhatQvlrepWrites) {
  Scenario scenario;
  qvlrepRepository(scenario);
  std::string dir = scenario.dir.string();
  std::string runtime = readFile(scenario.file("SALES.SCD")), source = readFile(scenario.file("SALES.SCH")),
              backup = readFile(scenario.file("QVLREP.BAK"));
  ASSERT_NE(runtime.find("SCHR;SALES;SALES;1;\r\n"), std::string::npos);

  /* On qvlrep's repository. */
  EXPECT_EQ(qvlOk(dir, {"list"}), "1\tSALES\tSALES\t6\t6\n");
  EXPECT_EQ(qvlOk(dir, {"list", "--json"}),
            "[\n  {\"number\": 1, \"name\": \"SALES\", \"file\": \"SALES\", \"tables\": 6, "
            "\"relationships\": 6}\n]\n");
  EXPECT_EQ(qvlOk(dir, {"export", "1", "--runtime"}), runtime);
  EXPECT_EQ(qvlOk(dir, {"export", "1", "--source"}), source);
  EXPECT_EQ(qvlOk(dir, {"export", "--source", "-o", scenario.file("again.sch"), "1"}), "");
  EXPECT_EQ(readFile(scenario.file("again.sch")), source);
  /* Written under a private temporary name, the file still gets the mode
  ** any new file gets. */
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(scenario.file("again.sch").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(qvlOk(dir, {"backup", scenario.file("qvl.bak")}), "");
  EXPECT_EQ(readFile(scenario.file("qvl.bak")), backup);

  /* A repository of qvl's own holds the same rows. */
  TempDir own;
  qvlOk(own.path(), {"generate"});
  EXPECT_EQ(qvlOk(own.path(), {"import", scenario.file("compiled.scd")}),
            scenario.file("compiled.scd") + ": schema 1\n");
  EXPECT_EQ(qvlOk(own.path(), {"export", "1", "--runtime"}), runtime);
  EXPECT_EQ(qvlOk(own.path(), {"export", "1", "--source"}), source);
  EXPECT_EQ(qvlOk(own.path(), {"backup", own.file("own.bak")}), "");
  EXPECT_EQ(read_file(own.file("own.bak")), backup);
  EXPECT_EQ(qvlOk(own.path(), {"sql", "1"}), qvlOk(dir, {"sql", "1"}));

  /* qvlrep's backup restored by qvl gives qvlrep's backup again. */
  qvlOk(own.path(), {"flush", "--yes"});
  EXPECT_EQ(qvlOk(own.path(), {"restore", scenario.file("QVLREP.BAK")}),
            scenario.file("QVLREP.BAK") + ": schema 1\n");
  qvlOk(own.path(), {"backup", own.file("restored.bak")});
  EXPECT_EQ(read_file(own.file("restored.bak")), backup);
}

/* Numbers, deletion, flush, drop and restore as qvlrep's commands have
** them: numbers never given out twice, flush starting again at 1, a
** backup restored giving the same backup. */
TEST(QvlBatch, MaintenanceCommands) {
  TempDir dir;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  compileIn(dir, "sales.sch");
  std::string scd = dir.file("SALES.scd");
  const std::string &d = dir.path().string();
  EXPECT_EQ(qvlOk(d, {"generate"}), "");
  EXPECT_EQ(qvlOk(d, {"import", scd, scd}), scd + ": schema 1\n" + scd + ": schema 2\n");
  EXPECT_EQ(qvlOk(d, {"delete", "1"}), "");
  EXPECT_EQ(qvlOk(d, {"import", scd}), scd + ": schema 3\n");
  EXPECT_EQ(qvlOk(d, {"list"}), "2\tSALES\tSALES\t6\t6\n3\tSALES\tSALES\t6\t6\n");
  qvlOk(d, {"backup", dir.file("a.bak")});
  std::string backup = read_file(dir.file("a.bak"));
  EXPECT_EQ(backup.substr(0, 35), "RDBC;QUARVEL SCHEMA REPOSITORY;3;\r\n");

  EXPECT_EQ(qvlOk(d, {"flush", "--yes"}), "");
  EXPECT_EQ(qvlOk(d, {"list"}), "");
  EXPECT_EQ(qvlOk(d, {"import", scd}), scd + ": schema 1\n");
  EXPECT_EQ(qvlOk(d, {"flush", "--yes"}), "");
  EXPECT_EQ(qvlOk(d, {"restore", dir.file("a.bak")}),
            dir.file("a.bak") + ": schema 2\n" + dir.file("a.bak") + ": schema 3\n");
  qvlOk(d, {"backup", dir.file("b.bak")});
  EXPECT_EQ(read_file(dir.file("b.bak")), backup);

  EXPECT_EQ(qvlOk(d, {"drop", "--yes"}), "");
  RunResult gone = qvl(d, {"list"});
  EXPECT_EQ(gone.status, 2);
  EXPECT_EQ(gone.err, "qvl: the repository in '" + d + "' is not generated (qvl generate makes it)\n");
  EXPECT_EQ(qvlOk(d, {"generate"}), "");
  EXPECT_EQ(qvlOk(d, {"list"}), "");
}

/* The commands that only read open the repository for reading: each
** leaves every file of it as it was (no backup, marker or manifest
** written, nothing flushed), and still does its work. */
TEST(QvlBatch, CommandsThatOnlyReadLeaveEveryFileAsItWas) {
  TempDir dir, out;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  compileIn(dir, "sales.sch");
  const std::string &d = dir.path().string();
  qvlOk(d, {"generate"});
  qvlOk(d, {"import", dir.file("SALES.scd"), dir.file("SALES.scd")});
  /* Each with what it makes: a file outside the repository, or output. */
  struct Case {
    std::vector<std::string> args;
    std::string made;
  } cases[] = {
      {{"list"}, ""},
      {{"list", "--json"}, ""},
      {{"export", "1", "--runtime", "-o", out.file("x.scd")}, out.file("x.scd")},
      {{"export", "2", "--source", "-o", out.file("x.sch")}, out.file("x.sch")},
      {{"sql", "1"}, ""},
      {{"sql", "2", "--dialect", "sqlite"}, ""},
      {{"diagram", "1", "-o", out.file("x.dot")}, out.file("x.dot")},
      {{"backup", out.file("a.bak")}, out.file("a.bak")},
      {{"doc", "1", "-o", out.file("site")}, out.file("site")},
  };
  DirectoryState before = directory_state(d);
  for (const Case &c : cases) {
    std::string printed = qvlOk(d, c.args);
    EXPECT_TRUE(c.made.empty() ? !printed.empty() : fs::exists(c.made)) << c.args[0];
    EXPECT_EQ(directory_state(d), before) << c.args[0];
  }
  /* Schemas the same: exit 0, nothing to say. */
  EXPECT_EQ(qvlOk(d, {"diff", "1", "2"}), "");
  EXPECT_EQ(directory_state(d), before);
}

/* SchID is a short: the repository that has given out 32767 says so, and
** the refused import leaves nothing behind. */
TEST(QvlBatch, TheLastSchemaNumberIsSaidInWords) {
  TempDir dir;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  compileIn(dir, "sales.sch");
  std::string scd = dir.file("SALES.scd");
  const std::string &d = dir.path().string();
  qvlOk(d, {"generate"});
  write_file(dir.file("last.bak"), "RDBC;QUARVEL SCHEMA REPOSITORY;32766;\r\n");
  qvlOk(d, {"restore", dir.file("last.bak")});
  EXPECT_EQ(qvlOk(d, {"import", scd}), scd + ": schema 32767\n");
  RunResult refused = qvl(d, {"import", scd});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "qvl: " + scd + ": NO SCHEMA NUMBER LEFT: THE REPOSITORY HAS GIVEN OUT ITS LAST, 32767\n");
  EXPECT_EQ(qvlOk(d, {"list"}), "32767\tSALES\tSALES\t6\t6\n");
}

/* -o - is standard output; a symlink is followed and stays a link; the
** null device, reached through a link made here, stays a device; a file
** whose name differs only in case is left alone. */
TEST(QvlBatch, OutputGoesExactlyWhereItIsNamed) {
  TempDir dir;
  const std::string &d = dir.path().string();
  write_file(dir.file("one.scd"), "SCHR;ONE;ONE;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n");
  qvlOk(d, {"generate"});
  qvlOk(d, {"import", dir.file("one.scd")});
  std::string runtime = qvlOk(d, {"export", "1", "--runtime"}), source = qvlOk(d, {"export", "1", "--source"});
  qvlOk(d, {"backup", dir.file("plain.bak")});
  std::string backup = read_file(dir.file("plain.bak"));
  EXPECT_EQ(qvlOk(d, {"export", "1", "--runtime", "-o", "-"}), runtime);
  EXPECT_EQ(qvlOk(d, {"backup", "-"}), backup);
  EXPECT_EQ(qvlOk(d, {"diagram", "1", "-o", "-"}).rfind("<?xml", 0), 0u);

  fs::create_directory(dir.file("kept"));
  fs::create_symlink("kept/real.bak", dir.file("link.bak"));
  fs::create_symlink("/dev/null", dir.file("null"));
  write_file(dir.file("one.sch"), "/* the designer's own */\n");
  EXPECT_EQ(qvlOk(d, {"backup", dir.file("link.bak")}), "");
  EXPECT_EQ(qvlOk(d, {"sql", "1", "-o", dir.file("null")}), "");
  EXPECT_EQ(qvlOk(d, {"export", "1", "--source", "-o", dir.file("ONE.SCH")}), "");
  EXPECT_TRUE(fs::is_symlink(dir.file("link.bak")));
  EXPECT_EQ(read_file(dir.file("kept/real.bak")), backup);
  EXPECT_TRUE(fs::is_symlink(dir.file("null")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(read_file(dir.file("one.sch")), "/* the designer's own */\n");
  EXPECT_EQ(read_file(dir.file("ONE.SCH")), source);
}

/* A command that fails stores nothing: the repository's backup before and
** after is the same to the byte, and the next number is still the next. */
TEST(QvlBatch, FailingCommandsLeaveTheRepositoryAsItWas) {
  TempDir dir;
  const std::string &d = dir.path().string();
  write_file(dir.file("good.scd"), "SCHR;G;G;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n");
  write_file(dir.file("misplaced.scd"), "SCHR;M;M;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\nKEYR;1;1;\r\n");
  write_file(dir.file("twice.scd"),
             "SCHR;W;W;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\nTBLR;T;1;1;U;;\r\nCOLR;1;1;0;K;N;;\r\n");
  write_file(dir.file("nobackup.bak"), "SCHR;G;G;1;\r\n");
  write_file(dir.file("long.scd"), "SCHR;L;L;;\r\nTBLR;T;1;1;LONGNAME;;\r\nCOLR;1;1;0;K;N;;\r\n");
  write_file(dir.file("cut.scd"), "SCHR;C;C;;\r\nTBLR;T;1;1;T;;\r\n\x1a" "COLR;1;1;0;K;N;;\r\n");
  qvlOk(d, {"generate"});
  qvlOk(d, {"import", dir.file("good.scd")});
  qvlOk(d, {"backup", dir.file("before.bak")});
  std::string before = read_file(dir.file("before.bak"));
  write_file(dir.file("cut.bak"), before + "\x1a\r\n");
  std::string markLine = std::to_string(std::count(before.begin(), before.end(), '\n') + 1);

  /* err is the whole of standard error, or its beginning where the rest
  ** is the engine's own text. */
  struct Case {
    std::vector<std::string> args;
    std::string err;
    bool whole;
  } cases[] = {
      {{"import", dir.file("good.scd"), dir.file("misplaced.scd")},
       "qvl: " + dir.file("misplaced.scd") + ": line 4: KEYR: RECORD LINE OUT OF PLACE\n", true},
      {{"import", dir.file("good.scd"), dir.file("twice.scd")}, "qvl: " + dir.file("twice.scd") + ": line 4: ", false},
      {{"import", dir.file("good.scd"), dir.file("long.scd")},
       "qvl: " + dir.file("long.scd") + ": line 2: TBLR TblQvlID: FIELD LONGER THAN ITS COLUMN\n", true},
      {{"import", dir.file("good.scd"), dir.file("none.scd")}, "qvl: " + dir.file("none.scd") + ": cannot be opened\n", true},
      {{"import", dir.file("good.scd"), dir.file("cut.scd")},
       "qvl: " + dir.file("cut.scd") + ": line 3: text after the end-of-file mark\n", true},
      {{"diagram", dir.file("cut.scd")},
       "qvl: " + dir.file("cut.scd") + ": line 3: text after the end-of-file mark\n", true},
      {{"sql", dir.file("cut.scd")},
       "qvl: " + dir.file("cut.scd") + ": line 3: text after the end-of-file mark\n", true},
      {{"restore", dir.file("before.bak")}, "qvl: " + dir.file("before.bak") + ": line 2: ", false},
      {{"restore", dir.file("cut.bak")},
       "qvl: " + dir.file("cut.bak") + ": line " + markLine + ": text after the end-of-file mark\n", true},
      {{"restore", dir.file("nobackup.bak")},
       "qvl: " + dir.file("nobackup.bak") + ": not a repository backup file: no control row first\n", true},
      {{"generate"}, "qvl: " + std::string(dbm_error_text(DBM_DUPLICATE_TABLE)) + "\n", true},
      {{"delete", "7"}, "qvl: no schema 7\n", true},
      {{"export", "7", "--runtime"}, "qvl: no schema 7\n", true},
      {{"export", "7", "--source", "-o", dir.file("x.sch")}, "qvl: no schema 7\n", true},
      {{"sql", "7"}, "qvl: no schema 7\n", true},
  };
  for (const Case &c : cases) {
    RunResult r = qvl(d, c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "");
    if (c.whole) EXPECT_EQ(r.err, c.err);
    else EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    qvlOk(d, {"backup", dir.file("after.bak")});
    EXPECT_EQ(read_file(dir.file("after.bak")), before) << c.args[0];
  }
  EXPECT_FALSE(fs::exists(dir.file("x.sch")));
  EXPECT_EQ(qvlOk(d, {"import", dir.file("good.scd")}), dir.file("good.scd") + ": schema 2\n");
}

/* A schema no clean compilation writes is refused with its line and what
** is wrong, by import and by restore, and nothing of it is stored. */
TEST(QvlBatch, FaultySchemasAreRefusedWithTheirLine) {
  TempDir dir;
  const std::string &d = dir.path().string();
  write_file(dir.file("sound.scd"), faultySchemaText({"Sound", 1, "SCHR;F;F;;", ""}));
  qvlOk(d, {"generate"});
  qvlOk(d, {"import", dir.file("sound.scd")});
  qvlOk(d, {"backup", dir.file("before.bak")});
  const std::string before = read_file(dir.file("before.bak"));
  const long beforeLines = std::count(before.begin(), before.end(), '\n');
  for (const FaultySchema &c : faultySchemas()) {
    SCOPED_TRACE(c.name);
    std::string file = dir.file(std::string(c.name) + ".scd");
    write_file(file, faultySchemaText(c));
    RunResult r = qvl(d, {"import", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvl: " + file + ": " + c.fault + "\n");
    qvlOk(d, {"backup", dir.file("after.bak")});
    EXPECT_EQ(read_file(dir.file("after.bak")), before);
  }
  /* In a backup file the line counts from the file's first; the schema
  ** is left out, the others come back. */
  const FaultySchema &columnFault = *std::find_if(faultySchemas().begin(), faultySchemas().end(),
                                                  [](const FaultySchema &c) { return c.line == 4; });
  std::string faulty = faultySchemaText(columnFault);
  faulty.replace(0, faulty.find('\r'), "SCHR;F;F;2;");
  write_file(dir.file("faulty.bak"), before + faulty);
  qvlOk(d, {"flush", "--yes"});
  RunResult r = qvl(d, {"restore", dir.file("faulty.bak")});
  EXPECT_EQ(r.status, 1);
  std::string fault = columnFault.fault;
  EXPECT_EQ(r.err, "qvl: " + dir.file("faulty.bak") + ": line " + std::to_string(beforeLines + 4) +
                       fault.substr(fault.find(':')) + "\nqvl: " + dir.file("faulty.bak") +
                       ": schemas not restored: 2\n");
  qvlOk(d, {"backup", dir.file("after.bak")});
  EXPECT_EQ(read_file(dir.file("after.bak")), before);
}

TEST(QvlBatch, UsageErrorsAndUnusableRepositories) {
  TempDir dir, empty;
  const std::string &d = dir.path().string();
  qvlOk(d, {"generate"});
  /* Argument mistakes end with the pointer to --help; a repository that
  ** cannot be used is named. */
  const std::string help = "Try 'qvl --help'.\n";
  struct Case {
    std::string dir;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {d, {}, "qvl: no command given\n" + help},
      {d, {"frob"}, "qvl: unknown command 'frob'\n" + help},
      {d, {"export", "1"}, "qvl: export needs --source or --runtime\n" + help},
      {d, {"export", "--source"}, "qvl: a schema number is needed\n" + help},
      {d, {"delete", "1x"}, "qvl: delete takes a schema number\n" + help},
      {d, {"sql", "1", "--dialect", "oracle"}, "qvl: unknown dialect 'oracle' (postgresql or sqlite)\n" + help},
      {d, {"sql", "1", "-o"}, "qvl: -o needs a value\n" + help},
      {d, {"flush"}, "qvl: flush deletes every schema; say --yes to mean it\n" + help},
      {d, {"drop", "now"}, "qvl: drop deletes every schema; say --yes to mean it\n" + help},
      {d, {"list", "--all"}, "qvl: list takes only --json\n" + help},
      {d, {"reverse", "--sqlite", "a", "--postgresql", "b"}, "qvl: unexpected argument '--postgresql'\n" + help},
      {d, {"reverse"}, "qvl: reverse reads one database: --sqlite FILE or --postgresql CONNINFO\n" + help},
      {empty.path(), {"list"},
       "qvl: the repository in '" + empty.path().string() + "' is not generated (qvl generate makes it)\n"},
      {dir.file("none"), {"list"},
       "qvl: the repository directory '" + dir.file("none") + "' does not exist\n"},
      {dir.file("none/deeper"), {"list"},
       "qvl: the repository directory '" + dir.file("none/deeper") + "' does not exist\n"},
  };
  for (const Case &c : cases) {
    RunResult r = qvl(c.dir, c.args);
    EXPECT_EQ(r.status, 2) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.err, c.err);
    /* A refused command leaves no trace in the directory, not even its lock. */
    EXPECT_FALSE(fs::exists(fs::path(c.dir) / "QUARVEL.LCK")) << r.err;
  }
  RunResult usage = run_with_input(bin_program("qvl"), {"--help"}, "");
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out.rfind("Usage: qvl [-C DIR] COMMAND [ARGS]\n", 0), 0u) << usage.out;
  EXPECT_EQ(run_with_input(bin_program("qvl"), {"--version"}, "").out, "qvl (Quarvel) 2.0\n");
}

/* One program at a time: while a qvl holds the directory (an import
** waiting on a pipe for its file), another is refused with exit 2 and a
** message naming the directory, and gets in once the first is done. */
TEST(QvlBatch, TheLockKeepsASecondProgramOut) {
  TempDir dir;
  const std::string &d = dir.path().string();
  qvlOk(d, {"generate"});
  std::string fifo = dir.file("slow.scd");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunResult first;
  std::string before = read_file(dir.file("QUARVEL.LCK"));
  std::thread holder([&] { first = qvl(d, {"import", fifo}); });
  /* The holder writes its name and pid into the lock file once it has it. */
  for (int i = 0; i < 500 && read_file(dir.file("QUARVEL.LCK")) == before; i++) usleep(10000);
  RunResult second = qvl(d, {"list"});
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.err.find("'" + d + "'"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("in use"), std::string::npos) << second.err;
  /* Without a reader on the pipe opening it fails rather than waiting, so
  ** a holder that is gone cannot hang the test; one that has yet to open
  ** its file gets a few seconds. */
  int pipe = -1;
  for (int i = 0; i < 1000 && pipe < 0; i++)
    if ((pipe = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) usleep(10000);
  EXPECT_GE(pipe, 0) << "the holder is not reading its file";
  std::string lines = "SCHR;S;S;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n";
  if (pipe >= 0) {
    EXPECT_EQ(write(pipe, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(pipe);
  }
  holder.join();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(qvlOk(d, {"list"}), "1\tS\tS\t1\t0\n");
}

/* A qvl killed at any moment of an import leaves the repository, at the
** next start, as it was before the import or with all of it: the
** repository's backups of both dirs compare equal to one or the other. */
TEST(QvlBatch, KilledImportLeavesACommittedState) {
  std::string big = "SCHR;BIG;BIG;;\r\n";
  for (int t = 0; t < 3000; t++)
    big += "TBLR;T" + std::to_string(t) + ";2;1;T;;\r\nCOLR;1;1;0;K;N;;\r\nCOLR;2;0;1;V;A10;\"v\";\r\n";
  std::string small = "SCHR;S;S;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n";
  auto prepared = [&](const TempDir &dir) {
    write_file(dir.file("big.scd"), big);
    write_file(dir.file("small.scd"), small);
    qvlOk(dir.path(), {"generate"});
    qvlOk(dir.path(), {"import", "small.scd"});
  };
  TempDir whole;
  prepared(whole);
  qvlOk(whole.path(), {"backup", "before.bak"});
  auto start = std::chrono::steady_clock::now();
  qvlOk(whole.path(), {"import", "big.scd"});
  /* The kills fall anywhere in a run as long as this one, and a little after. */
  long span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() * 5 / 4;
  qvlOk(whole.path(), {"backup", "after.bak"});
  std::string before = read_file(whole.file("before.bak")), after = read_file(whole.file("after.bak"));

  std::srand(20261223);
  for (int run = 0; run < 8; run++) {
    TempDir dir;
    prepared(dir);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      std::string program = bin_program("qvl"), c = "-C", d = dir.path().string(), i = "import", f = "big.scd";
      char *argv[] = {program.data(), c.data(), d.data(), i.data(), f.data(), nullptr};
      execv(program.c_str(), argv);
      _exit(127);
    }
    usleep(static_cast<useconds_t>(std::rand() % span));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    RunResult r = qvl(dir.path(), {"backup", "now.bak"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string now = read_file(dir.file("now.bak"));
    EXPECT_TRUE(now == before || now == after) << "run " << run << ": " << now.substr(0, 200);
  }
}

/* qvlrep holds its directory for its whole run: a qvl started while it
** runs is refused with the directory and the holder named, and gets in
** once qvlrep has ended. */
TEST(QvlBatch, RefusedWhileQvlrepRuns) {
  Scenario scenario;
  std::string dir = scenario.dir.string();
  ASSERT_EQ(scenario.run([dir] {
    auto app = startApp();
    generate(*app);
    RunResult r = qvl(dir, {"list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("'" + dir + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qvlrep"), std::string::npos) << r.err;
    EXPECT_EQ(dbm_commit(), 1);
    dbm_term();
  }), 0);
  EXPECT_EQ(qvlOk(dir, {"list"}), "");
}

/* Runs qvl with standard error on a terminal; what the terminal got. */
static std::string onTerminal(const std::vector<std::string> &args, int &status) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    std::vector<char *> argv{const_cast<char *>(bin_program("qvl").c_str())};
    std::string program = bin_program("qvl");
    argv[0] = program.data();
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return seen;
}

/* A long import shows its bar on a terminal, and leaves the line clean;
** on a file or pipe there is nothing (the other tests see an empty
** standard error). */
TEST(QvlBatch, ProgressBarOnATerminalOnly) {
  TempDir dir;
  std::string lines = "SCHR;BIG;BIG;;\r\n";
  for (int t = 0; t < 2000; t++)
    lines += "TBLR;T" + std::to_string(t) + ";1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n";
  write_file(dir.file("big.scd"), lines);
  qvlOk(dir.path(), {"generate"});
  int status = -1;
  std::string seen = onTerminal({"-C", dir.path(), "import", dir.file("big.scd")}, status);
  EXPECT_EQ(status, 0) << seen;
  EXPECT_NE(seen.find("\rqvl: importing " + dir.file("big.scd") + " ["), std::string::npos) << seen;
  EXPECT_NE(seen.find("] 100%"), std::string::npos);
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K");
  EXPECT_EQ(qvlOk(dir.path(), {"list"}), "1\tBIG\tBIG\t2000\t0\n");
}

/* A table file changed by another program: every command says so, reads
** go on, changes are refused naming the ways out, until accept-tables. */
TEST(QvlBatch, TablesChangedOutsideAreHeldUntilAccepted) {
  TempDir dir;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  compileIn(dir, "sales.sch");
  std::string scd = dir.file("SALES.scd");
  qvlOk(dir.path(), {"generate"});
  qvlOk(dir.path(), {"import", scd});
  std::string db = read_file(dir.file("Schema.DB"));
  size_t at = db.rfind("SALES");
  ASSERT_NE(at, std::string::npos);
  db[at] = 's';
  std::ofstream(dir.file("Schema.DB"), std::ios::binary) << db;
  const std::string said = "qvl: changed outside Quarvel since the last commit: Schema.DB\n";
  RunResult list = qvl(dir.path(), {"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err.substr(0, said.size()), said);
  EXPECT_NE(list.out.find("sALES"), std::string::npos);
  RunResult import = qvl(dir.path(), {"import", scd});
  EXPECT_NE(import.status, 0);
  EXPECT_NE(import.err.find("qvl accept-tables"), std::string::npos) << import.err;
  EXPECT_EQ(qvl(dir.path(), {"accept-tables"}).status, 0);
  RunResult again = qvl(dir.path(), {"import", scd});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
}

/* Saves of large tables write the index blocks that changed and cut it
** where it shrank, and the manifest follows what they wrote: with every
** file's time moved after each command, so that the next start reads and
** checksums them all, nothing is reported changed outside. A schema of
** 2,100 tables gives Column, MKey and Relship indexes of several blocks. */
TEST(QvlBatch, LargeIndexesSavedInPartsKeepTheManifestTrue) {
  TempDir dir;
  std::string scd;
  for (int i = 1; i <= 2100; i++) /* identifiers are at most T999 */
    scd += "TBLR;T" + std::to_string(i) + ";2;1;T" + std::to_string(i % 1000) +
           ";;\r\nCOLR;1;1;1;ID;N;;\r\nCOLR;2;0;2;PARENT;N;;\r\n";
  for (int i = 1; i < 2100; i++)
    scd += "RELR;R" + std::to_string(i) + ";T" + std::to_string(i) + ";T" +
           std::to_string(i + 1) + ";0;om;;\r\nKEYR;1;2;\r\n";
  write_file(dir.file("BIG.scd"), "SCHR;BIG;BIG;;\r\n" + scd);
  auto movedTimesListClean = [&](const char *after) {
    SCOPED_TRACE(after);
    for (const auto &e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file())
        fs::last_write_time(e.path(), fs::last_write_time(e.path()) + std::chrono::seconds(5));
    qvlOk(dir.path(), {"list"});
  };
  qvlOk(dir.path(), {"generate"});
  qvlOk(dir.path(), {"import", dir.file("BIG.scd")});
  movedTimesListClean("the first import");
  std::string exported = qvlOk(dir.path(), {"export", "1", "--runtime", "-o", "-"});
  qvlOk(dir.path(), {"import", dir.file("BIG.scd")});
  movedTimesListClean("an import that grows the indexes");
  qvlOk(dir.path(), {"delete", "2"});
  movedTimesListClean("a delete that shrinks them");
  EXPECT_EQ(qvlOk(dir.path(), {"export", "1", "--runtime", "-o", "-"}), exported);
  qvlOk(dir.path(), {"delete", "1"});
  movedTimesListClean("a delete that empties them");
}

/* A schema number is never given out twice, whatever the control row
** says: a restore whose control row lags behind its schemas is mended,
** and an import after it takes the number above every stored one. */
TEST(QvlBatch, NumbersStayAboveEveryStoredNumber) {
  TempDir dir;
  const std::string &d = dir.path().string();
  const std::string table = "TBLR;T;1;1;T;;\r\nCOLR;1;1;0;K;N;;\r\n";
  write_file(dir.file("a.scd"), "SCHR;A;A;;\r\n" + table);
  write_file(dir.file("lagging.bak"), "RDBC;QUARVEL SCHEMA REPOSITORY;0;\r\nSCHR;X;X;7;\r\n" + table);
  qvlOk(d, {"generate"});
  EXPECT_EQ(qvlOk(d, {"import", dir.file("a.scd")}), dir.file("a.scd") + ": schema 1\n");
  qvlOk(d, {"backup", dir.file("old.bak")});
  EXPECT_EQ(qvlOk(d, {"import", dir.file("a.scd")}), dir.file("a.scd") + ": schema 2\n");

  /* The older backup: its schema 1 is there already, its control row says
  ** 1 while 2 is in use. */
  RunResult older = qvl(d, {"restore", dir.file("old.bak")});
  EXPECT_EQ(older.status, 1);
  EXPECT_NE(older.err.find("schemas not restored: 1"), std::string::npos) << older.err;
  qvlOk(d, {"backup", dir.file("now.bak")});
  EXPECT_EQ(read_file(dir.file("now.bak")).substr(0, 35), "RDBC;QUARVEL SCHEMA REPOSITORY;2;\r\n");
  EXPECT_EQ(qvlOk(d, {"import", dir.file("a.scd")}), dir.file("a.scd") + ": schema 3\n");

  qvlOk(d, {"flush", "--yes"});
  EXPECT_EQ(qvlOk(d, {"restore", dir.file("lagging.bak")}), dir.file("lagging.bak") + ": schema 7\n");
  EXPECT_EQ(qvlOk(d, {"import", dir.file("a.scd")}), dir.file("a.scd") + ": schema 8\n");
  EXPECT_EQ(qvlOk(d, {"list"}), "7\tX\tX\t1\t0\n8\tA\tA\t1\t0\n");
}

/* Schema source wherever a schema is read, and "-" for standard input:
** each way in stores the same rows and gives the same SQL as the runtime
** schema file qvll writes. */
TEST(QvlBatch, SourceAndStandardInputWhereverASchemaIsRead) {
  TempDir dir;
  const std::string &d = dir.path().string();
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  compileIn(dir, "sales.sch");
  std::string scd = dir.file("SALES.scd"), sch = dir.file("sales.sch");
  qvlOk(d, {"generate"});
  EXPECT_EQ(qvlOk(d, {"import", scd}), scd + ": schema 1\n");
  std::string runtime = qvlOk(d, {"export", "1", "--runtime"});
  /* A file keeps the source's order of tables; the repository its keys'. */
  std::string sql = qvlOk(d, {"sql", scd});
  EXPECT_NE(sql, qvlOk(d, {"sql", "1"}));
  auto withInput = [&](const std::vector<std::string> &args, const std::string &input) {
    std::vector<std::string> all = {"-C", d};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = run_with_input(bin_program("qvl"), all, input);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.out;
  };
  struct Case {
    std::vector<std::string> args;
    std::string input, out;
  } cases[] = {
      {{"import", sch}, "", sch + ": schema 2\n"},
      {{"import", "-"}, read_file(scd), "standard input: schema 3\n"},
      {{"import", "-"}, read_file(sch), "standard input: schema 4\n"},
      {{"sql", sch}, "", sql},
      {{"sql", "-"}, read_file(sch), sql},
      {{"sql", "-"}, read_file(scd), sql},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(withInput(c.args, c.input) == c.out) << c.args[0] << " " << c.args[1];
  for (const char *n : {"2", "3", "4"}) {
    std::string again = qvlOk(d, {"export", n, "--runtime"});
    EXPECT_EQ(again.substr(again.find("\r\n")), runtime.substr(runtime.find("\r\n"))) << n;
  }
  qvlOk(d, {"backup", dir.file("all.bak")});
  qvlOk(d, {"flush", "--yes"});
  EXPECT_EQ(withInput({"restore", "-"}, read_file(dir.file("all.bak"))),
            "standard input: schema 1\nstandard input: schema 2\nstandard input: schema 3\n"
            "standard input: schema 4\n");
  RunResult broken = run_with_input(bin_program("qvl"), {"-C", d, "import", "-"}, "QVL_SCHEMA\nnonsense\n");
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("qvl: standard input: the schema source does not compile"), std::string::npos)
      << broken.err;
}

/* Transfer and sequence numbers up to 65535, as the compiler writes them,
** go in and come back out; a repository generated before they were wide
** enough still opens and works with the numbers it can hold. */
TEST(QvlBatch, TransferNumbersUpTo65535) {
  TempDir dir, old;
  const std::string &d = dir.path().string();
  write_file(dir.file("wide.sch"), "QVL_SCHEMA\n_DATABASE_NAME\t= WIDE\n_SCHEMA_FILE\t= WIDE\n\n"
                                   "_TABLE = T\n    _QVL_ID = T\n    _COLUMNS:\n"
                                   "        K  (N)  _K  _T40000,\n        V  (A10)  _T65535,\n\nENDSCHEMA\n");
  compileIn(dir, "wide.sch");
  std::string scd = read_file(dir.file("WIDE.scd"));
  ASSERT_NE(scd.find("COLR;1;1;40000;K;N;"), std::string::npos) << scd;
  qvlOk(d, {"generate"});
  qvlOk(d, {"import", dir.file("WIDE.scd")});
  std::string runtime = qvlOk(d, {"export", "1", "--runtime"});
  EXPECT_NE(runtime.find("COLR;1;1;40000;K;N;;\r\n"), std::string::npos) << runtime;
  EXPECT_NE(runtime.find("COLR;2;0;65535;V;A10;;\r\n"), std::string::npos) << runtime;

  /* The old meta-schema declared them as short numbers. */
  std::string meta = read_file(source_file("app/REP_MDDL.SCD")), narrow = meta;
  for (const char *c : {"ColID", "KeyID", "DataID", "P_KeyID", "C_KeyID"})
    narrow.replace(narrow.find(std::string(c) + ";N;"), strlen(c) + 3, std::string(c) + ";S;");
  write_file(old.file("REP_MDDL.SCD"), narrow);
  qvlOk(old.path(), {"generate"});
  write_file(old.file("REP_MDDL.SCD"), meta);
  write_file(old.file("small.scd"), "SCHR;S;S;;\r\nTBLR;T;1;1;T;;\r\nCOLR;1;1;7;K;N;;\r\n");
  EXPECT_EQ(qvlOk(old.path(), {"import", old.file("small.scd")}), old.file("small.scd") + ": schema 1\n");
  EXPECT_NE(qvlOk(old.path(), {"export", "1", "--runtime"}).find("COLR;1;1;7;K;N;;\r\n"), std::string::npos);
}
