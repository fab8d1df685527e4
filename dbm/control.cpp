/*
** The repository's control row: the one DBCtl row, whose DBName is the
** repository title line and whose luSchID is the last schema number given
** out. qvlrep and qvl both write it after Generate and Flush and number
** imported schemas from it, so it is written and read here, once.
*/
#include <cctype>
#include <cstdio>

#include "dbm/catalog.h"

int16_t dbm_write_control_row() {
  USAGE dbc;
  if (!dbm_open("DBCtl", &dbc)) return 0;
  dbm_put(&dbc, "DBName", DBM_REPOSITORY_TITLE);
  dbm_put(&dbc, "luSchID", "0");
  int16_t inserted = dbm_insert(&dbc) == 1;
  dbm_close(&dbc);
  return inserted;
}

/* On an engine that many runs share at once, the number is taken outside
** the run, so that imports never wait for each other's commits. */
static int16_t take_shared_number(USAGE *u) {
  TableImg t;
  ColumnImg c;
  if (!dbm_find_table("DBCtl", t) || !dbm_column_named(t, "luSchID", c)) return 0;
  int32_t number = 0;
  PXCODE rc = dbm_engine().take_number(t.Name, DBM_REPOSITORY_TITLE, static_cast<FIELDNUMBER>(c.Cseq),
                                       &number);
  if (rc != PX_SUCCESS) {
    dbm_report(rc);
    return 0;
  }
  return dbm_put(u, "SchID", std::to_string(number).c_str());
}

int16_t dbm_assign_schema_number(USAGE *u) {
  if (dbm_engine().shared()) return take_shared_number(u);
  USAGE dbc;
  if (!dbm_open("DBCtl", &dbc)) return 0;
  int16_t assigned = 0;
  dbm_set_value(&dbc, "DBName", DBM_REPOSITORY_TITLE);
  if (dbm_find(&dbc)) {
    char last[256];
    dbm_get(&dbc, "luSchID", last);
    long number = 0;
    /* Nine digits at most: more cannot be a schema number anyway. */
    for (const char *p = last; isdigit((unsigned char)*p) && p - last < 9; p++)
      number = number * 10 + (*p - '0');
    char next[24];
    snprintf(next, sizeof next, "%ld", number + 1);
    assigned = dbm_put(&dbc, "luSchID", next) && dbm_put(u, "SchID", next) && dbm_update(&dbc);
  }
  dbm_clear_values(&dbc);
  dbm_close(&dbc);
  return assigned;
}
