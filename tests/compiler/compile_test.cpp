/*
** Compilations in one process, one after another, as qvl and the fuzz
** target run them: each must give what qvll run on its own gives (its
** messages, its status, its runtime schema bytes), so nothing of one
** compilation may reach the next: not the lexer's buffered input, not the
** line count, not a failed parse's status.
*/
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/compile.h"
#include "lang/lex.h"
#include "run.h"

namespace {

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Result {
  int status;
  std::string out;  /* what qvll prints after its banner */
  std::string scd;  /* the runtime schema file's bytes, "" when none */
  std::string err;  /* standard error */
};

/* name compiled in dir by this process, standard output caught in a file,
** the runtime schema file written where qvll writes it. */
Result compile_here(const TempDir &dir, const std::string &name, const std::string &scd) {
  std::string cwd = std::filesystem::current_path();
  EXPECT_EQ(chdir(dir.path().c_str()), 0);
  fflush(stdout);
  fflush(stderr);
  int saved = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
  EXPECT_TRUE(freopen("out.txt", "w", stdout) != nullptr);
  EXPECT_TRUE(freopen("err.txt", "w", stderr) != nullptr);
  FILE *source = lex_open(name.c_str());
  EXPECT_TRUE(source != nullptr);
  int16_t parsed = qvll_parse(source);
  if (parsed != QVLL_GAVE_UP) printf("Parsing Completed, Return %d\n", parsed);
  Result r{qvll_finish(nullptr), "", "", ""};
  fclose(source);
  fflush(stdout);
  fflush(stderr);
  dup2(saved, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved);
  close(saved_err);
  r.out = dir.read("out.txt");
  r.err = dir.read("err.txt");
  r.scd = dir.read(scd);
  std::filesystem::remove(dir.path() + "/" + scd);
  EXPECT_EQ(chdir(cwd.c_str()), 0);
  return r;
}

Result compile_by_qvll(const TempDir &dir, const std::string &name, const std::string &scd) {
  RunResult run = run_qvll(dir, {name});
  const std::string banner = "\nQuarvel DBMS Schema Interface, Version 2.0\n";
  EXPECT_EQ(run.out.substr(0, banner.size()), banner);
  Result r{run.status, run.out.substr(std::min(run.out.size(), banner.size())), dir.read(scd),
           run.err};
  std::filesystem::remove(dir.path() + "/" + scd);
  return r;
}

TEST(CompileInProcess, EachOfASequenceGivesWhatQvllGives) {
  TempDir dir;
  dir.write("sales.sch", read_all(EXAMPLES_DIR "/sales.sch"));
  dir.write("salesdb.sch", read_all(EXAMPLES_DIR "/SALESDB.sch"));
  /* A syntax error the parser recovers from, on line 13, the schema's
  ** relationship naming a table that does not exist; and a source that
  ** ends in the middle of a table. */
  const std::string header = "QVL_SCHEMA\n_DATABASE_NAME = SALES\n_SCHEMA_FILE = T\n";
  const std::string tables =
      "_TABLE = CUSTOMER\n_QVL_ID = CUST\n_COLUMNS:\nCUSTNO (N) _K\n"
      "_TABLE = ORDERS\n_QVL_ID = ORD\n_COLUMNS:\nORDERNO (N) _K\nCUSTNO (N)\n";
  dir.write("recovers.sch", header + tables +
                                "_RELATIONSHIP = R\n_type = one_to_many\n_from = CUSTOMER\n"
                                "_to = NOPE\nX\n_Migrates:\nCUSTOMER.CUSTNO TO ORDERS.CUSTNO\n"
                                "ENDSCHEMA\n");
  dir.write("clean.sch", header + tables + "ENDSCHEMA\n");
  /* Sources where qvll stops at once: an error alternative's message, and
  ** a token too long for the scanner's buffer (its message on standard
  ** error). The compilation returns, and the next one starts clean. */
  dir.write("gives_up.sch", header + "_TABLE = T\n_QVL_ID = T\n_COLUMNS:\nC (X30)\nENDSCHEMA\n");
  dir.write("overlong.sch", header + "_TABLE = " + std::string(20000, 'T') + "\n");
  /* More than five: each compilation opens the store's four memory files
  ** out of twenty, so the sixth only works if the last gave them back. */
  const std::string sources[][2] = {
      {"recovers.sch", "T.scd"}, {"sales.sch", "SALES.scd"},   {"gives_up.sch", "T.scd"},
      {"recovers.sch", "T.scd"}, {"clean.sch", "T.scd"},       {"overlong.sch", "T.scd"},
      {"salesdb.sch", "SALESDB.scd"}, {"sales.sch", "SALES.scd"}, {"gives_up.sch", "T.scd"},
      {"clean.sch", "T.scd"},    {"recovers.sch", "T.scd"},
  };
  bool failed = false, written = false, stopped = false;
  for (const auto &[name, scd] : sources) {
    SCOPED_TRACE(name);
    Result want = compile_by_qvll(dir, name, scd);
    Result got = compile_here(dir, name, scd);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.scd, want.scd);
    EXPECT_EQ(got.err, want.err);
    failed |= want.status != 0;
    written |= !want.scd.empty();
    stopped |= want.out.find("Parsing Completed") == std::string::npos;
  }
  /* The sequence is worth something only if it mixes every outcome. */
  EXPECT_TRUE(failed && written && stopped);
}

}  // namespace
