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
#include <cstdlib>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/schemafile.h"

static USAGE schemaUse, tableUse, columnUse, relshipUse, mkeyUse;
static USAGE tblpUse, colpUse, coltUse, idxrUse, chkrUse, relpUse;
static bool physical; /* the physical layer's usages are open */

static std::string get(USAGE *u, const char *column) {
  char buf[256];
  return dbm_get(u, column, buf);
}

static int number(USAGE *u, const char *column) { return atoi(get(u, column).c_str()); }

/* The rows of a physical table that belong to the parent row current
** now, each handed to take. */
template <class Take>
static void children(USAGE *u, Take take) {
  if (!physical) return;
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
}

static void readColumnFacts(ModelColumn &c) {
  children(&colpUse, [&] {
    c.fullName = get(&colpUse, "FullName");
    c.notNull = get(&colpUse, "NotNull") == "1";
    c.defaultExpr = get(&colpUse, "DefaultExpr");
  });
  children(&coltUse, [&] { c.sqlTypes.push_back({get(&coltUse, "Dialect"), get(&coltUse, "SqlType")}); });
}

static void readTables(Model &m) {
  dbm_migrate(&tableUse);
  while (dbm_find(&tableUse)) {
    ModelTable t{get(&tableUse, "TblName"), get(&tableUse, "TblQvlID"), get(&tableUse, "Text"), {}};
    dbm_migrate(&columnUse);
    while (dbm_find(&columnUse)) {
      t.columns.push_back({number(&columnUse, "ColID"), number(&columnUse, "KeyID"),
                           number(&columnUse, "DataID"), get(&columnUse, "ColName"),
                           get(&columnUse, "DataType"), get(&columnUse, "Text")});
      readColumnFacts(t.columns.back());
    }
    dbm_clear_values(&columnUse);
    readTableFacts(t);
    m.tables.push_back(std::move(t));
  }
  dbm_clear_values(&tableUse);
}

static void readRelationships(Model &m) {
  dbm_migrate(&relshipUse);
  while (dbm_find(&relshipUse)) {
    ModelRelationship r{get(&relshipUse, "RelName"), get(&relshipUse, "RelType"),
                        get(&relshipUse, "P_TblName"), get(&relshipUse, "C_TblName"),
                        number(&relshipUse, "Strn"), get(&relshipUse, "Proc"), {}};
    children(&relpUse, [&] {
      r.fullName = get(&relpUse, "FullName");
      r.onDelete = get(&relpUse, "OnDelete");
      r.onUpdate = get(&relpUse, "OnUpdate");
    });
    dbm_migrate(&mkeyUse);
    while (dbm_find(&mkeyUse))
      r.keys.push_back({number(&mkeyUse, "P_KeyID"), number(&mkeyUse, "C_KeyID")});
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
  physical = dbm_table_there("TBLP") == 1;
  if (physical)
    uses.insert(uses.end(), {{"TblPhys", &tblpUse}, {"ColPhys", &colpUse}, {"ColType", &coltUse},
                             {"TblIndex", &idxrUse}, {"TblCheck", &chkrUse}, {"RelPhys", &relpUse}});
  size_t opened = 0;
  while (opened < uses.size() && dbm_open(uses[opened].table, uses[opened].usage)) opened++;
  bool found = false;
  if (opened == uses.size()) {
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
