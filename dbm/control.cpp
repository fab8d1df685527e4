/*
** The repository's control row: the one DBCtl row, whose DBName is the
** repository title line and whose luSchID is the last schema number given
** out. qvlrep and qvl both write it after Generate and Flush and number
** imported schemas from it, so it is written and read here, once.
**
** The next number is always above every number stored, not only above
** luSchID: a backup restored from before later imports brings back a
** control row that lags behind the schemas, and a number given out twice
** would make every later import fail on the Schema key.
*/
#include <cctype>
#include <cstdint>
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

/* The leading decimal digits of a text, nine at most: more cannot be a
** schema number anyway. */
static long number_of(const char *text) {
  long number = 0;
  for (const char *p = text; isdigit((unsigned char)*p) && p - text < 9; p++)
    number = number * 10 + (*p - '0');
  return number;
}

/* The highest schema number stored; 0 when there is none. */
static long highest_schema_number() {
  USAGE s;
  if (!dbm_open("Schema", &s)) return 0;
  long highest = 0;
  char id[256];
  while (dbm_find(&s)) {
    long n = number_of(dbm_get(&s, "SchID", id));
    if (n > highest) highest = n;
  }
  dbm_close(&s);
  return highest;
}

/* The last number of the control row dbc stands on, never below the
** numbers stored. */
static long last_number(USAGE *dbc) {
  char last[256];
  long number = number_of(dbm_get(dbc, "luSchID", last));
  long highest = highest_schema_number();
  return highest > number ? highest : number;
}

/* On an engine that many runs share at once, the number is taken outside
** the run, so that imports never wait for each other's commits; it too
** is never below the numbers stored. */
static int16_t take_shared_number(USAGE *u) {
  TableImg t;
  ColumnImg c;
  if (!dbm_find_table("DBCtl", t) || !dbm_column_named(t, "luSchID", c)) return 0;
  int32_t number = 0;
  PXCODE rc = dbm_engine().take_number(t.Name, DBM_REPOSITORY_TITLE, static_cast<FIELDNUMBER>(c.Cseq),
                                       static_cast<int32_t>(highest_schema_number()), &number);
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
    char next[24];
    long number = last_number(&dbc) + 1;
    snprintf(next, sizeof next, "%ld", number);
    /* SchID is a short: past its highest value no number is left. */
    if (number > INT16_MAX)
      dbm_report(DBM_LAST_SCHEMA_NUMBER);
    else
      assigned = dbm_put(&dbc, "luSchID", next) && dbm_put(u, "SchID", next) && dbm_update(&dbc);
  }
  dbm_clear_values(&dbc);
  dbm_close(&dbc);
  return assigned;
}

int16_t dbm_mend_control_row() {
  USAGE dbc;
  if (!dbm_open("DBCtl", &dbc)) return 0;
  int16_t mended = 1;
  if (dbm_find(&dbc)) {
    char last[256];
    long stored = number_of(dbm_get(&dbc, "luSchID", last)), number = last_number(&dbc);
    if (number != stored) {
      char text[24];
      snprintf(text, sizeof text, "%ld", number);
      mended = dbm_put(&dbc, "luSchID", text) && dbm_update(&dbc);
    }
  }
  dbm_close(&dbc);
  return mended;
}
