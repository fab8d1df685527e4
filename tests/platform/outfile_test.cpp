/*
** Tests of the output files: a table of targets (regular files, symlinks,
** a FIFO with a reader, the null and full devices reached through links
** made here, a name that differs in case from an existing file) with what
** ends up where, and output thrown away or failing. The devices are only
** ever reached through links in the test's own directory.
*/
#include "platform/outfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/process.h"

namespace {

const std::string kOutput = "SCHR;SALES;SALES;1;\nTBLR;CUSTOMER;3;1;CUST;;\n";
const std::string kDosOutput = "SCHR;SALES;SALES;1;\r\nTBLR;CUSTOMER;3;1;CUST;;\r\n";

/* Every name in dir and below it, sorted, so that a temporary left behind
** or a link turned into a file shows. */
std::vector<std::string> names(const TempDir &dir) {
  std::vector<std::string> found;
  for (const auto &e : fs::recursive_directory_iterator(dir.path()))
    found.push_back(e.path().lexically_relative(dir.path()).string() +
                    (fs::is_symlink(e.symlink_status()) ? "@" : ""));
  std::sort(found.begin(), found.end());
  return found;
}

mode_t modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

struct Target {
  const char *name;
  std::function<void(const TempDir &)> setup;
  const char *written; /* the name given to open */
  std::vector<std::string> after; /* names in the directory afterwards */
  std::function<void(const TempDir &)> check;
};

const std::vector<Target> kTargets = {
    {"NewFile", [](const TempDir &) {}, "out.scd", {"out.scd"},
     [](const TempDir &d) {
       EXPECT_EQ(read_file(d.file("out.scd")), kDosOutput);
       EXPECT_EQ(modeOf(d.file("out.scd")), newFileMode());
     }},
    {"RegularFileKeepsItsMode",
     [](const TempDir &d) {
       write_file(d.file("out.scd"), "old\r\n");
       chmod(d.file("out.scd").c_str(), 0640);
     },
     "out.scd", {"out.scd"},
     [](const TempDir &d) {
       EXPECT_EQ(read_file(d.file("out.scd")), kDosOutput);
       EXPECT_EQ(modeOf(d.file("out.scd")), 0640u);
     }},
    {"SymlinkToAFileReplacesTheFile",
     [](const TempDir &d) {
       fs::create_directory(d.file("real"));
       write_file(d.file("real/kept.scd"), "old\r\n");
       fs::create_symlink("real/kept.scd", d.file("link.scd"));
     },
     "link.scd", {"link.scd@", "real", "real/kept.scd"},
     [](const TempDir &d) {
       EXPECT_EQ(read_file(d.file("real/kept.scd")), kDosOutput);
       EXPECT_EQ(fs::read_symlink(d.file("link.scd")), "real/kept.scd");
     }},
    {"LinkToALinkToAFile",
     [](const TempDir &d) {
       fs::create_directory(d.file("real"));
       write_file(d.file("real/kept.scd"), "old\r\n");
       fs::create_symlink("kept.scd", d.file("real/inner.scd"));
       fs::create_symlink("real/inner.scd", d.file("outer.scd"));
     },
     "outer.scd", {"outer.scd@", "real", "real/inner.scd@", "real/kept.scd"},
     [](const TempDir &d) { EXPECT_EQ(read_file(d.file("real/kept.scd")), kDosOutput); }},
    {"DanglingSymlinkCreatesItsFile",
     [](const TempDir &d) { fs::create_symlink("made.scd", d.file("link.scd")); }, "link.scd",
     {"link.scd@", "made.scd"},
     [](const TempDir &d) { EXPECT_EQ(read_file(d.file("made.scd")), kDosOutput); }},
    {"DevNullThroughALink",
     [](const TempDir &d) { fs::create_symlink("/dev/null", d.file("null")); }, "null", {"null@"},
     [](const TempDir &d) {
       EXPECT_EQ(fs::read_symlink(d.file("null")), "/dev/null");
       EXPECT_TRUE(fs::is_character_file("/dev/null"));
     }},
    {"NameDifferingInCaseIsAnotherFile",
     [](const TempDir &d) { write_file(d.file("sales.sch"), "/* mine */\n"); }, "SALES.SCH",
     {"SALES.SCH", "sales.sch"},
     [](const TempDir &d) {
       EXPECT_EQ(read_file(d.file("sales.sch")), "/* mine */\n");
       EXPECT_EQ(read_file(d.file("SALES.SCH")), kDosOutput);
     }},
};

void PrintTo(const Target &t, std::ostream *os) { *os << t.name; }

class OutputTarget : public ::testing::TestWithParam<Target> {};

TEST_P(OutputTarget, WhatEndsUpWhere) {
  TempDir dir;
  GetParam().setup(dir);
  OutputFile out;
  ASSERT_TRUE(out.open(dir.file(GetParam().written), true)) << strerror(errno);
  fputs(kOutput.c_str(), out.file());
  ASSERT_TRUE(out.commit()) << strerror(errno);
  EXPECT_EQ(names(dir), GetParam().after);
  GetParam().check(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputTarget, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target> &info) { return info.param.name; });

/* A FIFO stays a FIFO and its reader gets the whole output; the alarm only
** ends the run should a side hang. */
TEST(OutputFile, FifoWithAReaderIsWrittenInPlace) {
  TempDir dir;
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_file(fifo); });
  alarm(30);
  OutputFile out;
  ASSERT_TRUE(out.open(fifo, false));
  fputs(kOutput.c_str(), out.file());
  EXPECT_TRUE(out.commit());
  reader.join();
  alarm(0);
  EXPECT_EQ(got, kOutput);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names(dir), std::vector<std::string>{"pipe"});
}

/* Standard output gets the output at commit, after what was printed
** before, and nothing when it is thrown away. */
TEST(OutputFile, StandardOutputAtTheEndOnly) {
  TempDir dir;
  std::string captured = dir.file("stdout");
  fflush(stdout);
  int saved = dup(1);
  FILE *capture = fopen(captured.c_str(), "w");
  ASSERT_NE(capture, nullptr);
  dup2(fileno(capture), 1);
  {
    OutputFile dropped;
    ASSERT_TRUE(dropped.openStandardOutput(false));
    fputs("never\n", dropped.file());
  }
  OutputFile out;
  ASSERT_TRUE(out.openStandardOutput(true));
  fputs(kOutput.c_str(), out.file());
  printf("first\n");
  bool committed = out.commit();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  fclose(capture);
  EXPECT_TRUE(committed);
  EXPECT_EQ(read_file(captured), "first\n" + kDosOutput);
}

/* Output thrown away, a write that fails and a target that cannot be one:
** each leaves the directory as it was. */
TEST(OutputFile, FailuresLeaveTheTargetAsItWas) {
  TempDir dir;
  write_file(dir.file("out.scd"), "old\r\n");
  fs::create_directory(dir.file("sub"));
  fs::create_symlink("/dev/full", dir.file("full"));
  fs::create_symlink("loop", dir.file("loop"));
  const std::vector<std::string> before = names(dir);
  {
    OutputFile out;
    ASSERT_TRUE(out.open(dir.file("out.scd"), true));
    fputs(kOutput.c_str(), out.file());
    out.discard();
    EXPECT_EQ(out.file(), nullptr);
  }
  {
    OutputFile out; /* never committed */
    ASSERT_TRUE(out.open(dir.file("out.scd"), true));
    fputs(kOutput.c_str(), out.file());
  }
  EXPECT_EQ(read_file(dir.file("out.scd")), "old\r\n");

  OutputFile full;
  ASSERT_TRUE(full.open(dir.file("full"), true));
  fputs(kOutput.c_str(), full.file());
  errno = 0;
  EXPECT_FALSE(full.commit());
  EXPECT_EQ(errno, ENOSPC);

  const struct {
    const char *name;
    int error;
  } refused[] = {{"sub", EISDIR}, {"missing/out.scd", ENOENT}, {"loop", ELOOP}};
  for (const auto &r : refused) {
    OutputFile out;
    errno = 0;
    EXPECT_FALSE(out.open(dir.file(r.name), true)) << r.name;
    EXPECT_EQ(errno, r.error) << r.name;
  }
  EXPECT_EQ(names(dir), before);
}

}  // namespace
