/*
** Tests of the console services in a temporary directory of their own:
** the schema source listing, its paging at a terminal, the screen clear
** and the command interpreter.
*/
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/tools/process.h"

namespace {

/* Run the test body with the current directory in a fresh TempDir. */
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(old_); }
  TempDir dir_;
  fs::path old_;
};

using SchemaSources = InTempDir;

TEST_F(SchemaSources, MatchWithoutRegardToCaseAndSortSo) {
  for (const char *name : {"b.sch", "A.SCH", "c.Sch", "sales.sch.bak", "sch", ".sch", "notes.txt", "a.scd"})
    write_file(name, "");
  fs::create_directory("D.SCH");
  EXPECT_EQ(schema_source_files(), (std::vector<std::string>{"A.SCH", "b.sch", "c.Sch", "D.SCH"}));
}

/* Piped output is the plain list: no clear sequence, no pager prompt. */
TEST_F(SchemaSources, PipedListIsPlain) {
  for (int i = 0; i < 60; i++) write_file("s" + std::to_string(100 + i) + ".sch", "");
  testing::internal::CaptureStdout();
  console_clear();
  console_list_schema_sources();
  std::string out = testing::internal::GetCapturedStdout();
  std::string want;
  for (int i = 0; i < 60; i++) want += "s" + std::to_string(100 + i) + ".sch\n";
  EXPECT_EQ(out, want);
}

/* At a terminal of five rows the list stops after four names until a key
** is pressed, and the screen clear is sent. */
TEST_F(SchemaSources, TerminalListGoesOneScreenfulAtATime) {
  for (const char *name : {"a.sch", "b.sch", "c.sch", "d.sch", "e.sch", "f.sch"}) write_file(name, "");
  winsize ws = {};
  ws.ws_row = 5;
  ws.ws_col = 80;
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    console_clear();
    console_list_schema_sources();
    fputs("END\n", stdout);
    fflush(stdout);
    _exit(0);
  }
  std::string seen;
  EXPECT_TRUE(read_until(master, seen, "-- More --")) << seen;
  EXPECT_EQ(seen, "\033[H\033[2Ja.sch\r\nb.sch\r\nc.sch\r\nd.sch\r\n-- More --");
  ASSERT_EQ(write(master, "\n", 1), 1);
  EXPECT_TRUE(read_until(master, seen, "END")) << seen;
  EXPECT_NE(seen.find("e.sch\r\nf.sch\r\nEND"), std::string::npos) << seen;
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  close(master);
}

/* COMSPEC first, then SHELL; an empty variable counts as unset. */
TEST(CommandInterpreter, ComspecElseShellElseNone) {
  struct Case {
    const char *comspec, *shell, *want;
  };
  const Case cases[] = {
    {"/bin/dosish", "/bin/bash", "/bin/dosish"},
    {nullptr, "/bin/bash", "/bin/bash"},
    {"", "/bin/bash", "/bin/bash"},
    {nullptr, nullptr, ""},
  };
  std::string comspec = getenv("COMSPEC") ? getenv("COMSPEC") : "";
  std::string shell = getenv("SHELL") ? getenv("SHELL") : "";
  for (const Case &c : cases) {
    c.comspec ? setenv("COMSPEC", c.comspec, 1) : unsetenv("COMSPEC");
    c.shell ? setenv("SHELL", c.shell, 1) : unsetenv("SHELL");
    EXPECT_EQ(command_interpreter(), c.want) << (c.comspec ? c.comspec : "-") << " " << (c.shell ? c.shell : "-");
  }
  EXPECT_FALSE(run_command_interpreter()); /* neither set: none runs */
  setenv("COMSPEC", comspec.c_str(), 1);
  setenv("SHELL", shell.c_str(), 1);
}

using RunInterpreter = InTempDir;

/* The interpreter runs as a program of its own, and the caller waits for it. */
TEST_F(RunInterpreter, RunsComspecAndWaits) {
  write_file("shell.sh", "#!/bin/sh\nsleep 0.2\necho ran > ran.txt\n");
  fs::permissions("shell.sh", fs::perms::owner_all);
  std::string comspec = getenv("COMSPEC") ? getenv("COMSPEC") : "";
  setenv("COMSPEC", (dir_.path() / "shell.sh").c_str(), 1);
  EXPECT_TRUE(run_command_interpreter());
  EXPECT_EQ(read_file("ran.txt"), "ran\n");
  setenv("COMSPEC", (dir_.path() / "missing").c_str(), 1);
  EXPECT_FALSE(run_command_interpreter());
  comspec.empty() ? unsetenv("COMSPEC") : setenv("COMSPEC", comspec.c_str(), 1);
}

}  // namespace
