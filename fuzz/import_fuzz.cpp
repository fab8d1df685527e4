/*
** The repository's readers of record lines on arbitrary files: the schema
** import (the check of the schema, then an SCHR line, table, column,
** relationship and key lines)
** and the database restore (the DBCtl line, then schema after schema),
** through the repository core qvlrep and qvl share, into a repository
** generated at start-up.
** Each reader's changes are rolled back, so every input meets the same
** fresh repository.
*/
#include <filesystem>

#include "dbm/dbm.h"
#include "dbm/repository.h"
#include "fuzz/fuzzdir.h"
#include "platform/dostext.h"

namespace {

void ignore_error(int16_t) {}

void import_schema(FILE *file) {
  RepoSchema schema;
  repo_import(file, schema);
}

void restore_database(FILE *file) {
  RepoRestored restored;
  repo_restore(file, restored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_enter_scratch_dir();
  std::filesystem::copy_file(QUARVEL_SOURCE_DIR "/app/REP_MDDL.SCD", "REP_MDDL.SCD");
  USAGE control{};
  if (!dbm_init("REP_MDDL.SCD", ignore_error) || !dbm_generate() ||
      !dbm_open("DBCtl", &control) || !dbm_put(&control, "DBName", DBM_REPOSITORY_TITLE) ||
      !dbm_put(&control, "luSchID", "0") || !dbm_insert(&control) || !dbm_close(&control) ||
      !dbm_commit()) {
    fprintf(stderr, "quarvel fuzz: cannot set up the repository\n");
    abort();
  }
  /* Stop the manager as qvlrep does before it exits, so that what it
  ** still holds is given back. */
  atexit([] { dbm_term(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!fuzz_write_file("IN.SCD", data, size)) return 0;
  for (void (*reader)(FILE *) : {import_schema, restore_database}) {
    long markLine;
    FILE *file = dos_open_records("IN.SCD", &markLine);
    if (!file) return 0;
    reader(file);
    fclose(file);
    dbm_rollback();
  }
  return 0;
}
