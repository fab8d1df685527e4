/*
** seed_tables DIR: writes tables the engine makes into DIR as the first
** inputs of the table target: keyed and unkeyed, every field type, blank
** and filled fields, and enough rows for several data blocks; and the
** repository's own tables, made by the manager from the meta-schema, with
** rows of a small schema in them.
*/
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "engine/pxengine.h"

namespace {

bool make(const char *name, int16_t nfields, const char *const *names, const char *const *types,
          int16_t keys, int rows) {
  if (px_create_table(name, nfields, names, types) != PX_SUCCESS) return false;
  if (keys > 0) {
    FIELDNUMBER key[8];
    for (int16_t i = 0; i < keys; i++) key[i] = FIELDNUMBER(i + 1);
    if (px_add_key(name, keys, key, 0) != PX_SUCCESS) return false;
  }
  TABLEHANDLE t;
  RECORDHANDLE r;
  if (px_open_table(name, &t, 0, 0) != PX_SUCCESS || px_open_record(t, &r) != PX_SUCCESS)
    return false;
  for (int i = 0; i < rows; i++) {
    for (int16_t f = 0; f < nfields; f++) {
      FIELDNUMBER fld = FIELDNUMBER(f + 1);
      char kind = types[f][0];
      if (i % 7 == 3 && f >= keys) {
        px_put_blank(r, fld);
      } else if (kind == 'A') {
        px_put_alpha(r, fld, ("row" + std::to_string(i)).c_str());
      } else if (kind == 'S') {
        px_put_short(r, fld, int16_t(i - 50));
      } else if (kind == 'D') {
        PXDATE d;
        px_encode_date(int16_t(1 + i % 12), int16_t(1 + i % 28), int16_t(1990 + i % 30), &d);
        px_put_date(r, fld, d);
      } else {
        px_put_number(r, fld, i * 1.25);
      }
    }
    if (px_insert(t, r) != PX_SUCCESS) return false;
  }
  return px_close_table(t) == PX_SUCCESS;
}

/* Rows of each repository table, column by column. */
bool fill_repository() {
  using Row = std::vector<std::pair<const char *, std::string>>;
  const std::vector<std::pair<const char *, std::vector<Row>>> tables = {
      {"DBCtl", {{{"DBName", DBM_REPOSITORY_TITLE}, {"luSchID", "2"}}}},
      {"Schema", {{{"SchID", "1"}, {"SchName", "SALES"}, {"FileName", "SALES"}},
                  {{"SchID", "2"}, {"SchName", "STOCK"}, {"FileName", "STOCK"}}}},
      {"Table", {{{"SchID", "1"}, {"TblName", "CUSTOMER"}, {"ColCnt", "2"}, {"KeyCnt", "1"},
                  {"TblQvlID", "CUST"}, {"Text", "Who buys"}},
                 {{"SchID", "1"}, {"TblName", "ORDER"}, {"ColCnt", "2"}, {"KeyCnt", "1"},
                  {"TblQvlID", "ORD"}, {"Text", ""}}}},
      {"Column", {{{"SchID", "1"}, {"TblName", "CUSTOMER"}, {"ColID", "1"}, {"KeyID", "1"},
                   {"DataID", "1"}, {"ColName", "CustNo"}, {"DataType", "S"}, {"Text", "Number"}},
                  {{"SchID", "1"}, {"TblName", "ORDER"}, {"ColID", "2"}, {"KeyID", "0"},
                   {"DataID", "2"}, {"ColName", "CustNo"}, {"DataType", "S"}, {"Text", ""}}}},
      {"Relship", {{{"SchID", "1"}, {"RelName", "Places"}, {"P_TblName", "CUSTOMER"},
                    {"C_TblName", "ORDER"}, {"Strn", "0"}, {"RelType", "om"}, {"Proc", ""}}}},
      {"MKey", {{{"SchID", "1"}, {"RelName", "Places"}, {"P_KeyID", "1"}, {"C_KeyID", "2"}}}},
  };
  for (const auto &[table, rows] : tables) {
    USAGE u{};
    if (!dbm_open(table, &u)) return false;
    for (const Row &row : rows) {
      for (const auto &[column, value] : row)
        if (!dbm_put(&u, column, value.c_str())) return false;
      if (!dbm_insert(&u)) return false;
    }
    if (!dbm_close(&u)) return false;
  }
  return dbm_commit() == 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 || chdir(argv[1]) != 0 ||
      dbm_init(QUARVEL_SOURCE_DIR "/app/REP_MDDL.SCD", [](int16_t) {}) != 1) {
    fprintf(stderr, "usage: seed_tables DIR\n");
    return 2;
  }
  const char *names[] = {"Name", "Seq", "Day", "Size", "Cost"};
  const char *types[] = {"A12", "S", "D", "N", "$"};
  bool ok = make("Keyed", 5, names, types, 2, 40) && make("Plain", 5, names, types, 0, 5) &&
            make("Empty", 2, names, types, 1, 0) && make("Blocks", 2, names, types, 1, 300);
  ok = ok && dbm_generate() && fill_repository();
  ok = dbm_term() == 1 && ok;
  /* The index files are not inputs: a table reads without them. */
  for (const char *px : {"Keyed.PX", "Empty.PX", "Blocks.PX", "DBCtl.PX", "Schema.PX", "Table.PX",
                         "Column.PX", "Relship.PX", "MKey.PX"})
    unlink(px);
  return ok ? 0 : 1;
}
