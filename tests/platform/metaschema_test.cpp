/*
** Tests of the meta-schema lookup: the repository directory's own copy,
** found without regard to case, comes first; where there is none the copy
** built into the program is offered, and it reads as a file with the bytes
** of the source tree's REP_MDDL.SCD. (The copy installed beside a program
** is tried with the programs themselves, in the installation tests.)
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dostext.h"
#include "platform/metaschema.h"
#include "tests/tools/process.h"

namespace {

/* What the manager reads of a meta-schema: the file as DOS text. */
std::string text_of(const std::string &path) {
  FILE *f = dos_open_read(path.c_str());
  if (f == nullptr) return "(does not open)";
  std::string text;
  for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
  fclose(f);
  return text;
}

TEST(MetaSchema, TheDirectorysOwnCopyElseTheBuiltInOne) {
  std::string source = text_of(std::string(QUARVEL_SOURCE_DIR) + "/app/REP_MDDL.SCD");
  ASSERT_NE(source.find("TBLR;DBCtl;"), std::string::npos);
  const struct {
    const char *own;  /* the directory's copy, or none */
    const char *found_name;  /* the file found in the directory, or none */
  } cases[] = {{nullptr, nullptr}, {"REP_MDDL.SCD", "REP_MDDL.SCD"}, {"rep_mddl.scd", "rep_mddl.scd"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.own ? c.own : "no copy");
    TempDir dir;
    if (c.own) write_file(dir.file(c.own), "SCHR;OWN;OWN;;\r\n");
    std::vector<std::string> looked;
    std::string found = find_meta_schema(dir.path().string(), &looked);
    ASSERT_FALSE(found.empty());
    if (c.found_name) {
      EXPECT_EQ(found, dir.file(c.found_name));
      EXPECT_EQ(text_of(found), "SCHR;OWN;OWN;;\n");
    } else {
      EXPECT_EQ(looked.front(), dir.file("REP_MDDL.SCD"));
      EXPECT_EQ(found, looked.back()) << "the built-in copy is the last place";
      EXPECT_EQ(text_of(found), source);
    }
  }
}

}  // namespace
