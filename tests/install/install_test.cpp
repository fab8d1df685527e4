/*
** The installation as a user gets it: this build installed into a fresh
** prefix with cmake --install, every program found in bin and answering
** --version, the manual pages, the meta-schema and the documentation where
** they belong, and the installed qvlrep finding that meta-schema when
** started in a directory that has none (under tmux, since it needs a
** terminal). Then the Debian package cpack makes of the build: its Depends,
** its stripped programs working from the unpacked package, and packaging
** that stops when the tools that compute the Depends are missing. The
** tools all come with scripts/setup.sh, so a missing one fails the test.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_in.h"

namespace {

/* Standard output of a shell command line. */
std::string shell(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
      out.append(buf, n);
    pclose(p);
  }
  return out;
}

class Install : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quarvel-install-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    top = tmpl;
    /* Two levels down, so that nothing of the source tree lies beside it. */
    prefix = top / "x" / "prefix";
    RunResult r =
        run_from(CMAKE_COMMAND, {"--install", QUARVEL_BUILD_DIR, "--prefix", prefix.string()},
                 "/dev/null");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  void TearDown() override { fs::remove_all(top); }
  fs::path top, prefix;
};

TEST_F(Install, ProgramsManualPagesMetaSchemaAndDocumentationLandInThePrefix) {
  std::vector<std::string> programs;
  for (const auto &e : fs::directory_iterator(prefix / "bin"))
    programs.push_back(e.path().filename().string());
  for (const char *p : {"qvll", "qvlrep", "lexdump"})
    EXPECT_NE(std::find(programs.begin(), programs.end(), p), programs.end()) << p;
  for (const std::string &p : programs) {
    RunResult r = run_from((prefix / "bin" / p).string(), {"--version"}, "/dev/null");
    EXPECT_EQ(r.status, 0) << p;
    EXPECT_EQ(r.out.rfind(p + " ", 0), 0u) << p << ": " << r.out;
  }
  for (const char *p : {"qvll", "qvlrep", "lexdump"})
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / (std::string(p) + ".1"))) << p;
  for (const auto &e : fs::directory_iterator(std::string(QUARVEL_SOURCE_DIR) + "/man"))
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / e.path().filename())) << e.path();
  std::string meta = read_file((prefix / "share/quarvel/REP_MDDL.SCD").string());
  EXPECT_FALSE(meta.empty());
  EXPECT_EQ(meta, read_file(source_file("app/REP_MDDL.SCD")));
  fs::path doc = prefix / "share/doc/quarvel";
  EXPECT_EQ(read_file((doc / "README.md").string()), read_file(source_file("README.md")));
  EXPECT_EQ(read_file((doc / "copyright").string()), read_file(source_file("packaging/copyright")));
  for (const auto &e : fs::directory_iterator(source_file("examples")))
    EXPECT_EQ(read_file((doc / "examples" / e.path().filename()).string()), read_file(e.path()))
        << e.path();
}

/* Started in an empty directory, the installed qvlrep loads the installed
** meta-schema: the about box comes up, and it ends with status 0. */
TEST_F(Install, InstalledQvlrepFindsItsMetaSchemaFromAnotherDirectory) {
  ASSERT_FALSE(shell("command -v tmux").empty()) << "no tmux (scripts/setup.sh installs it)";
  fs::path work = top / "work";
  fs::create_directory(work);
  std::string tmux = "tmux -L quarvel-install-" + std::to_string(getpid()) + " -f /dev/null ";
  std::string command = (prefix / "bin/qvlrep").string() + " 2>stderr; echo $? > status";
  shell(tmux + "new-session -d -x 80 -y 25 -c " + work.string() + " '" + command + "'");
  std::string screen;
  for (int i = 0; i < 300 && screen.find("Quarvel Schema Repository") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = shell(tmux + "capture-pane -p -t 0");
  }
  EXPECT_NE(screen.find("Quarvel Schema Repository"), std::string::npos) << screen;
  shell(tmux + "send-keys -t 0 Enter M-x");
  for (int i = 0; i < 300 && !fs::exists(work / "status"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  shell(tmux + "kill-server 2>/dev/null");
  std::ifstream status(work / "status");
  int code = -1;
  status >> code;
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(work / "REP_MDDL.SCD"));
}

/* Which meta-schema the installed qvl takes: the repository directory's
** own copy, else the installed one, else the one built into it. A damaged
** copy shows which was taken: the start refuses it by name. */
TEST_F(Install, MetaSchemaOfTheDirectoryThenTheInstalledOneThenTheBuiltInOne) {
  const std::string damaged = "TBLR;DBCtl;2;1;RDBC;;\r\n";
  fs::path installed = prefix / "share/quarvel/REP_MDDL.SCD";
  const std::string good = read_file(installed.string());
  const struct {
    const char *what;
    bool own_damaged;
    const char *installed;  /* "good", "damaged" or "none" */
    const char *refused;    /* the file named in the refusal (under top when a path), or none */
  } cases[] = {
      {"installed", false, "good", nullptr},
      {"own damaged", true, "good", "REP_MDDL.SCD"},
      {"installed damaged", false, "damaged", "x/prefix/share/quarvel/REP_MDDL.SCD"},
      {"none on disk", false, "none", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::path work = top / "work";
    fs::remove_all(work);
    fs::create_directory(work);
    if (c.own_damaged) write_file((work / "REP_MDDL.SCD").string(), damaged);
    fs::remove(installed);
    if (std::string(c.installed) != "none")
      write_file(installed.string(), std::string(c.installed) == "good" ? good : damaged);
    RunResult r = run_in(work.string(), (prefix / "bin/qvl").string(), {"generate"});
    if (c.refused) {
      EXPECT_EQ(r.status, 2) << r.err;
      std::string named = std::string(c.refused).find('/') == std::string::npos
                              ? c.refused : (top / c.refused).string();
      EXPECT_EQ(r.err.rfind(named + ": the first line is not an SCHR line\n", 0), 0u) << r.err;
      EXPECT_FALSE(fs::exists(work / "DBCtl.DB"));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(fs::exists(work / "DBCtl.DB"));
    }
  }
}

/* cpack -G DEB of this build into out, with env put before the command
** (environment settings) and args after it; cpack's output, and in deb
** the package made, or an empty path. */
std::string make_package(const fs::path &out, fs::path &deb, const std::string &env = "",
                         const std::string &args = "") {
  std::string cpack = (fs::path(CMAKE_COMMAND).parent_path() / "cpack").string();
  std::string log = shell(env + " " + cpack + " -G DEB --config " + QUARVEL_BUILD_DIR +
                          "/CPackConfig.cmake -B " + out.string() + " " + args + " 2>&1");
  deb.clear();
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(out, ec))
    if (e.path().extension() == ".deb") deb = e.path();
  return log;
}

/* The tools the Debian package is made with, each with its Debian package. */
struct PackagingTool {
  const char *tool, *package;
};
const PackagingTool packaging_tools[] = {
    {"dpkg-shlibdeps", "dpkg-dev"}, {"file", "file"}, {"dpkg-deb", "dpkg"}, {"readelf", "binutils"}};

class Package : public Install {
protected:
  void SetUp() override {
    Install::SetUp();
    for (const PackagingTool &t : packaging_tools)
      ASSERT_FALSE(shell(std::string("command -v ") + t.tool).empty())
          << "no " << t.tool << " (install " << t.package << "; scripts/setup.sh does)";
    std::string log = make_package(top / "package", deb);
    ASSERT_FALSE(deb.empty()) << log;
  }
  fs::path deb;
};

/* The package's Depends names the package of every library that an
** installed program asks for itself (its NEEDED entries). */
TEST_F(Package, DependsOnEveryLibraryTheProgramsNeed) {
  std::string depends = shell("dpkg-deb -f " + deb.string() + " Depends");
  std::vector<std::string> packages;
  std::istringstream list(depends);
  for (std::string item; std::getline(list, item, ',');) {
    std::istringstream words(item);
    std::string name;
    words >> name;
    packages.push_back(name);
  }
  for (const char *p : {"libncursesw6", "libc6"})
    EXPECT_NE(std::find(packages.begin(), packages.end(), p), packages.end()) << depends;

  for (const auto &e : fs::directory_iterator(prefix / "bin")) {
    std::string program = e.path().string();
    std::istringstream needed(
        shell("readelf -d " + program + " | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'"));
    for (std::string lib; std::getline(needed, lib);) {
      /* dpkg knows a merged-/usr library by the path it was packaged
      ** under, which may be the one ldd shows or the link's target. */
      std::string owner = shell("l=$(ldd " + program + " | awk '$1 == \"" + lib +
                                "\" {print $3}'); { dpkg -S \"$l\" || dpkg -S \"$(readlink -f \"$l\")\"; }"
                                " 2>/dev/null | head -1 | cut -d: -f1");
      if (owner.empty())
        owner = shell("dpkg -S '*/" + lib + "' 2>/dev/null | head -1 | cut -d: -f1");
      while (!owner.empty() && owner.back() == '\n')
        owner.pop_back();
      ASSERT_FALSE(owner.empty()) << lib;
      EXPECT_NE(std::find(packages.begin(), packages.end(), owner), packages.end())
          << e.path().filename() << " needs " << lib << " of " << owner << "; Depends: " << depends;
    }
  }
}

/* Unpacked, the package holds every installed file, its programs without
** symbols or debugging sections, and works from where it lies: qvll
** compiles a shipped example, qvl generates a repository in an empty
** directory with the package's meta-schema and imports the schema. */
TEST_F(Package, HoldsStrippedProgramsAndDocumentationThatWorkUnpacked) {
  fs::path root = top / "unpacked";
  ASSERT_EQ(shell("dpkg-deb -x " + deb.string() + " " + root.string() + " && echo ok"), "ok\n");
  fs::path usr = root / "usr";
  for (const auto &e : fs::recursive_directory_iterator(prefix)) {
    if (!e.is_regular_file()) continue;
    EXPECT_TRUE(fs::exists(usr / fs::relative(e.path(), prefix))) << e.path();
  }
  for (const auto &e : fs::directory_iterator(usr / "bin")) {
    std::string sections = shell("readelf -S -W " + e.path().string());
    EXPECT_NE(sections.find(".text"), std::string::npos) << e.path();
    for (const char *s : {".symtab", ".debug_info", ".debug_line"})
      EXPECT_EQ(sections.find(s), std::string::npos) << e.path() << " keeps " << s;
  }
  fs::path work = top / "work";
  fs::create_directory(work);
  fs::copy_file(usr / "share/doc/quarvel/examples/sales.sch", work / "sales.sch");
  RunResult compiled = run_in(work.string(), (usr / "bin/qvll").string(), {"sales.sch"});
  ASSERT_EQ(compiled.status, 0) << compiled.out;
  std::string qvl = (usr / "bin/qvl").string();
  RunResult generated = run_in(work.string(), qvl, {"generate"});
  ASSERT_EQ(generated.status, 0) << generated.err;
  RunResult imported = run_in(work.string(), qvl, {"import", "SALES.scd"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  RunResult listed = run_in(work.string(), qvl, {"list"});
  EXPECT_EQ(listed.out.rfind("1\tSALES\tSALES\t", 0), 0u) << listed.out << listed.err;
  EXPECT_FALSE(fs::exists(work / "REP_MDDL.SCD"));
}

/* A package whose Depends cannot be computed would install and then fail
** to start, so without either tool that computes it cpack makes no package
** and names the tool and where it comes from. The tool is hidden by a
** PATH of every other program, and by an empty system prefix, which cpack
** would otherwise search too. */
TEST(Packaging, StopsWithoutTheToolsThatComputeItsDepends) {
  TempDir dir;
  const fs::path &top = dir.path();
  for (const PackagingTool &t : {packaging_tools[0], packaging_tools[1]}) {
    SCOPED_TRACE(t.tool);
    fs::path bin = top / (std::string("path-without-") + t.tool);
    fs::create_directories(bin);
    for (const char *dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
      std::error_code ec;
      for (const auto &e : fs::directory_iterator(dir, ec)) {
        fs::path link = bin / e.path().filename();
        if (e.path().filename() != t.tool && !fs::exists(fs::symlink_status(link)))
          fs::create_symlink(e.path(), link);
      }
    }
    fs::path deb;
    std::string log = make_package(top / (std::string("package-without-") + t.tool), deb,
                                   "PATH=" + bin.string(),
                                   "-D CMAKE_SYSTEM_PREFIX_PATH=" + (top / "none").string());
    EXPECT_TRUE(deb.empty()) << log;
    EXPECT_NE(log.find(std::string(t.tool) + " not found"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("install ") + t.package), std::string::npos) << log;
  }
}

}  // namespace
