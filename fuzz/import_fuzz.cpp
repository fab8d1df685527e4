/*
** The repository's readers of record lines on arbitrary files: the schema
** import (an SCHR line, then table, column, relationship and key lines)
** and the database restore (the DBCtl line, then schema after schema),
** with the calls qvlrep makes, into a repository generated at start-up.
** Each reader's changes are rolled back, so every input meets the same
** fresh repository.
*/
#include <filesystem>

#include "app/repapp.h"
#include "dbm/dbm.h"
#include "fuzz/fuzzdir.h"
#include "platform/dostext.h"

namespace {

void ignore_error(int16_t) {}

bool open_all(std::initializer_list<std::pair<const char *, USAGE *>> usages) {
  for (const auto &[table, u] : usages)
    if (!dbm_open(table, u)) return false;
  return true;
}

void import_schema(FILE *file) {
  if (open_all({{"Schema", &schemaUsage}, {"Table", &tableUsage}, {"Column", &columnUsage},
                {"Relship", &relshipUsage}, {"MKey", &mkeyUsage}}) &&
      dbm_import_record(&schemaUsage, "SCHR", file, assignSchemaNumber))
    readSchemaBody(file);
  dbm_close_all();
}

void restore_database(FILE *file) {
  if (open_all({{"DBCtl", &dbcUsage}, {"Schema", &schemaUsage}, {"Table", &tableUsage},
                {"Column", &columnUsage}, {"Relship", &relshipUsage}, {"MKey", &mkeyUsage}}) &&
      dbm_find(&dbcUsage)) {
    dbm_delete(&dbcUsage);
    dbm_reset(&dbcUsage);
    if (dbm_import_record(&dbcUsage, "RDBC", file, nullptr))
      while (dbm_import_record(&schemaUsage, "SCHR", file, nullptr)) readSchemaBody(file);
  }
  dbm_close_all();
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
