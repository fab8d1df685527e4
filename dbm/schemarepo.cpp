/*
** A model read from the repository through the database manager: the
** schema's row, its tables with their columns, its relationships with
** their key pairs, walked the way the repository's own export walks them
** (key migration from the parent row, then searches), so the rows come in
** the order of the tables' primary keys. The physical layer's rows fill
** the model's physical fields; a repository without their tables (one
** generated before them, or a meta-schema of its own from before them)
** has none.
**
** The usages are this module's own and are all closed again before it
** returns, whatever happened.
*/
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "dbm/catalog.h"
#include "dbm/dbm.h"
#include "dbm/schemafile.h"

static USAGE schemaUse, tableUse, columnUse, relshipUse, mkeyUse;
static USAGE tblpUse, colpUse, coltUse, idxrUse, chkrUse, relpUse, txtcUse;
static bool physical; /* the physical layer's usages are open */
/* The physical tables that hold a row at all: one that holds none (as for
** every schema of the standard language) is not searched again for each
** table, column and relationship. */
static std::vector<USAGE *> withRows;

static std::string get(USAGE *u, const char *column) {
  char buf[256];
  return dbm_get(u, column, buf);
}

/* A number field's text as atoi reads it. */
static int number(const std::string &text) {
  long value;
  return dbm_plain_number(text.c_str(), value) ? static_cast<int>(value) : atoi(text.c_str());
}

/* The fields each row is read for, in the order of its model's fields. */
static const char *const tableNames[] = {"TblName", "TblQvlID", "Text"};
static const char *const columnNames[] = {"ColID", "KeyID", "DataID", "ColName", "DataType", "Text"};
static const char *const relshipNames[] = {"RelName", "RelType", "P_TblName", "C_TblName", "Strn", "Proc"};
static const char *const mkeyNames[] = {"P_KeyID", "C_KeyID"};
static DBM_FIELDS tableFields{tableNames, std::size(tableNames)};
static DBM_FIELDS columnFields{columnNames, std::size(columnNames)};
static DBM_FIELDS relshipFields{relshipNames, std::size(relshipNames)};
static DBM_FIELDS mkeyFields{mkeyNames, std::size(mkeyNames)};

/* The rows of a physical table that belong to the parent row current
** now, each handed to take. */
template <class Take>
static void children(USAGE *u, Take take) {
  if (!physical || std::find(withRows.begin(), withRows.end(), u) == withRows.end()) return;
  dbm_migrate(u);
  while (dbm_find(u)) take();
  dbm_clear_values(u);
}

static void readTableFacts(ModelTable &t) {
  children(&tblpUse, [&] { t.fullName = get(&tblpUse, "FullName"); });
  children(&idxrUse, [&] {
    ModelIndex x;
    dbm_index_kind_of(get(&idxrUse, "IdxKind"), x.kind);
    x.name = get(&idxrUse, "IdxName");
    x.columns = dbm_index_columns(get(&idxrUse, "IdxColumns"));
    x.method = get(&idxrUse, "Method");
    x.where = get(&idxrUse, "WhereExpr");
    t.indexes.push_back(std::move(x));
  });
  children(&chkrUse, [&] { t.checks.push_back({get(&chkrUse, "ChkName"), get(&chkrUse, "CheckExpr")}); });
  /* The import checked that each continues a line of the table. */
  children(&txtcUse, [&] {
    model_continue_text(t, get(&txtcUse, "LineTag"), number(get(&txtcUse, "LineSeq")), get(&txtcUse, "Part"));
  });
}

static void readColumnFacts(ModelColumn &c) {
  children(&colpUse, [&] {
    c.fullName = get(&colpUse, "FullName");
    model_read_null_field(c, get(&colpUse, "NotNull"));
    c.defaultExpr = get(&colpUse, "DefaultExpr");
  });
  children(&coltUse, [&] { c.sqlTypes.push_back({get(&coltUse, "Dialect"), get(&coltUse, "SqlType")}); });
}

static void readTables(Model &m) {
  std::string tv[3], cv[6];
  /* A table's columns gather here first, so that each table's list is
  ** allocated once at its size rather than grown column by column. */
  std::vector<ModelColumn> columns;
  dbm_migrate(&tableUse);
  while (dbm_find_fields(&tableUse, tableFields, tv)) {
    ModelTable t{tv[0], tv[1], tv[2], {}};
    columns.clear();
    dbm_migrate(&columnUse);
    while (dbm_find_fields(&columnUse, columnFields, cv)) {
      columns.push_back({number(cv[0]), number(cv[1]), number(cv[2]), cv[3], cv[4], cv[5]});
      readColumnFacts(columns.back());
    }
    dbm_clear_values(&columnUse);
    t.columns.assign(std::make_move_iterator(columns.begin()), std::make_move_iterator(columns.end()));
    readTableFacts(t);
    m.tables.push_back(std::move(t));
  }
  dbm_clear_values(&tableUse);
}

static void readRelationships(Model &m) {
  std::string rv[6], kv[2];
  dbm_migrate(&relshipUse);
  while (dbm_find_fields(&relshipUse, relshipFields, rv)) {
    ModelRelationship r{rv[0], rv[1], rv[2], rv[3], number(rv[4]), rv[5], {}};
    children(&relpUse, [&] {
      r.fullName = get(&relpUse, "FullName");
      r.onDelete = get(&relpUse, "OnDelete");
      r.onUpdate = get(&relpUse, "OnUpdate");
    });
    dbm_migrate(&mkeyUse);
    while (dbm_find_fields(&mkeyUse, mkeyFields, kv)) {
      r.keys.push_back({number(kv[0]), number(kv[1])});
    }
    dbm_clear_values(&mkeyUse);
    m.relationships.push_back(std::move(r));
  }
  dbm_clear_values(&relshipUse);
}

bool model_read_repository(const std::string &number, Model &m, std::string &error) {
  m = Model();
  struct Use {
    const char *table;
    USAGE *usage;
  };
  std::vector<Use> uses = {{"Schema", &schemaUse}, {"Table", &tableUse}, {"Column", &columnUse},
                           {"Relship", &relshipUse}, {"MKey", &mkeyUse}};
  const size_t firstPhysical = uses.size();
  physical = dbm_table_there("TBLP") == 1;
  if (physical)
    uses.insert(uses.end(), {{"TblPhys", &tblpUse}, {"ColPhys", &colpUse}, {"ColType", &coltUse},
                             {"TblIndex", &idxrUse}, {"TblCheck", &chkrUse}, {"RelPhys", &relpUse}});
  if (physical && dbm_table_there("TXTC") == 1) uses.push_back({"TblText", &txtcUse});
  size_t opened = 0;
  while (opened < uses.size() && dbm_open(uses[opened].table, uses[opened].usage)) opened++;
  bool found = false;
  if (opened == uses.size()) {
    withRows.clear();
    for (size_t i = firstPhysical; i < uses.size(); i++) {
      if (dbm_find(uses[i].usage)) withRows.push_back(uses[i].usage);
      dbm_reset(uses[i].usage);
    }
    dbm_set_value(&schemaUse, "SchID", number.c_str());
    found = dbm_find(&schemaUse) == 1;
    if (found) {
      m.name = get(&schemaUse, "SchName");
      m.file = get(&schemaUse, "FileName");
      m.number = get(&schemaUse, "SchID");
      readTables(m);
      readRelationships(m);
    } else {
      error = "no schema " + number;
    }
    dbm_clear_values(&schemaUse);
  } else {
    error = std::string("the repository table ") + uses[opened].table + " cannot be opened";
  }
  while (opened > 0) dbm_close(uses[--opened].usage);
  return found;
}
