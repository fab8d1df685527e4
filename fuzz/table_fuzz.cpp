/*
** The engine on an arbitrary table file: opening it (the .DB alone is
** enough), then reading every record's every field by type, walking back
** and searching by key, the way the manager reads tables. The same bytes
** then stand as one of the repository's own tables (which one, the
** input's size decides), read through the manager: the tables the seeds
** give of the meta-schema's layout, mutated, meet the check of a table's
** fields against the meta-schema and the record lines of an export.
*/
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dbm/dbm.h"
#include "engine/pxengine.h"
#include "fuzz/fuzzdir.h"

namespace {

/* Read each field of the current record through the getter of its type;
** the others refuse it with a code. */
void read_fields(RECORDHANDLE r) {
  for (FIELDNUMBER f = 1;; f++) {
    int16_t blank;
    if (px_field_blank(r, f, &blank) != PX_SUCCESS) return;
    char text[256];
    int16_t s;
    double n;
    PXDATE d;
    int16_t month, day, year;
    if (px_get_alpha(r, f, sizeof text, text) != PX_SUCCESS && px_get_short(r, f, &s) != PX_SUCCESS &&
        px_get_number(r, f, &n) != PX_SUCCESS && px_get_date(r, f, &d) == PX_SUCCESS)
      px_decode_date(d, &month, &day, &year);
  }
}

const char *const REPOSITORY_TABLES[] = {"DBCtl", "Schema", "Table", "Column", "Relship", "MKey"};
FILE *nowhere;

/* Every record of the repository table name, as an export writes it. */
void read_as_repository_table(const char *name, const uint8_t *data, size_t size) {
  px_delete_table(name); /* the engine would take its loaded copy again */
  if (!fuzz_write_file((std::string(name) + ".DB").c_str(), data, size)) return;
  USAGE u{};
  if (!dbm_open(name, &u)) return;
  for (int n = 0; n < 100000 && dbm_find(&u); n++) dbm_export_record(&u, nowhere);
  dbm_close(&u);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_enter_scratch_dir();
  nowhere = std::fopen("/dev/null", "w");
  if (nowhere == nullptr ||
      dbm_init(QUARVEL_SOURCE_DIR "/app/REP_MDDL.SCD", [](int16_t) {}) != 1)
    abort();
  atexit([] { dbm_term(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  unlink("T.PX");
  if (!fuzz_write_file("T.DB", data, size)) return 0;
  TABLEHANDLE t;
  if (px_open_table("T", &t, 0, 0) != PX_SUCCESS) {
    read_as_repository_table(REPOSITORY_TABLES[size % 6], data, size);
    return 0;
  }
  RECORDHANDLE r;
  if (px_open_record(t, &r) == PX_SUCCESS) {
    RECORDNUMBER count = 0;
    px_record_count(t, &count);
    for (PXCODE rc = px_first(t); rc == PX_SUCCESS; rc = px_next(t)) {
      if (px_read_record(t, r) == PX_SUCCESS) read_fields(r);
    }
    /* Back to the first record, then look its key up again. */
    while (px_previous(t) == PX_SUCCESS) {
    }
    if (px_first(t) == PX_SUCCESS && px_read_record(t, r) == PX_SUCCESS)
      px_search_key(t, r, 1, PX_SEARCH_FIRST);
    px_close_record(r);
  }
  px_close_table(t);
  read_as_repository_table(REPOSITORY_TABLES[size % 6], data, size);
  return 0;
}
