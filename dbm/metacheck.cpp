/*
** The check of the repository's meta-schema at start-up.
**
** The application names its six tables and their columns by text and
** moves their rows as record lines, so a meta-schema that is empty, cut
** short or otherwise broken would not fail at once: it would start with a
** catalog the application cannot work on, and the first import would store
** rows with blank fields. So dbm_init compares the catalog it loaded with
** what the application relies on and refuses it, naming the first thing
** that is wrong: the tables with their identifiers, the columns the
** application names with their record-line positions, kinds and widths,
** the layout the manager's operations assume (columns in order, the key
** columns first, transfer numbers without a gap), the keys rows are found
** by, and the relationships the application walks, in their order, with
** the values they migrate.
**
** The tables of a schema's physical layer came later than the other six,
** and the continuations of its long texts later again: a meta-schema may
** declare all of one generation or none, and a later generation only
** beside the one before; a repository generated before them lacks them
** until its first change (dbm_later_table, dbm_complete).
*/
#include <cstdlib>
#include <string>
#include <vector>

#include "dbm/catalog.h"

namespace {

/* A column the application names. dseq is its record-line position; 0
** for a migrated column, which needs none, and ANY for one that may take
** either position the table has. text: the least width of an alpha
** column; 0 for a number, which must read back as decimal digits. */
constexpr int ANY = -1;
struct Needed {
  const char *name;
  int dseq;
  int text;
};

struct NeededTable {
  const char *name, *id;
  int fields;  /* record-line positions, numbered 1 to fields */
  std::vector<Needed> columns;
  std::vector<const char *> key;  /* the key exactly, when the application finds rows by it */
  int later = 0;                  /* 0: always there; 1: the physical layer's tables; 2: its continuations */
};

const NeededTable repository_tables[] = {
    {"DBCtl", "RDBC", 2,
     {{"DBName", ANY, sizeof DBM_REPOSITORY_TITLE - 1}, {"luSchID", ANY, 0}}, {}},
    {"Schema", "SCHR", 3, {{"SchID", 3, 0}, {"SchName", 1, 64}, {"FileName", 2, 24}}, {"SchID"}},
    {"Table", "TBLR", 5, {{"TblName", 1, 9}, {"TblQvlID", 4, 4}, {"Text", 5, 81}}, {}},
    {"Column", "COLR", 6,
     {{"SchID", 0, 0}, {"TblName", 0, 9}, {"ColID", 1, 0}, {"KeyID", 2, 0}, {"DataID", 3, 0},
      {"ColName", 4, 25}, {"DataType", 5, 6}, {"Text", 6, 80}},
     {"SchID", "TblName", "ColID"}},
    {"Relship", "RELR", 6,
     {{"RelName", 1, 32}, {"P_TblName", 2, 9}, {"C_TblName", 3, 9}, {"RelType", 5, 2}}, {}},
    {"MKey", "KEYR", 2, {{"P_KeyID", 1, 0}, {"C_KeyID", 2, 0}}, {}},
    {"TblPhys", "TBLP", 1, {{"SchID", 0, 0}, {"TblName", 0, 9}, {"FullName", 1, 128}},
     {"SchID", "TblName"}, 1},
    {"ColPhys", "COLP", 3,
     {{"SchID", 0, 0}, {"TblName", 0, 9}, {"ColID", 0, 0}, {"FullName", 1, 128}, {"NotNull", 2, 0},
      {"DefaultExpr", 3, 255}},
     {"SchID", "TblName", "ColID"}, 1},
    {"ColType", "COLT", 2,
     {{"SchID", 0, 0}, {"TblName", 0, 9}, {"ColID", 0, 0}, {"TypeSeq", 0, 0}, {"Dialect", 1, 6},
      {"SqlType", 2, 128}},
     {"SchID", "TblName", "ColID", "TypeSeq"}, 1},
    {"TblIndex", "IDXR", 6,
     {{"SchID", 0, 0}, {"TblName", 0, 9}, {"IdxSeq", 1, 0}, {"IdxKind", 2, 2}, {"IdxName", 3, 64},
      {"IdxColumns", 4, 255}, {"Method", 5, 16}, {"WhereExpr", 6, 255}},
     {"SchID", "TblName", "IdxSeq"}, 1},
    {"TblCheck", "CHKR", 3,
     {{"SchID", 0, 0}, {"TblName", 0, 9}, {"ChkSeq", 1, 0}, {"ChkName", 2, 64}, {"CheckExpr", 3, 255}},
     {"SchID", "TblName", "ChkSeq"}, 1},
    {"RelPhys", "RELP", 3,
     {{"SchID", 0, 0}, {"RelName", 0, 32}, {"FullName", 1, 64}, {"OnDelete", 2, 11}, {"OnUpdate", 3, 11}},
     {"SchID", "RelName"}, 1},
    {"TblText", "TXTC", 3,
     {{"SchID", 0, 0}, {"TblName", 0, 9}, {"TextSeq", 0, 0}, {"LineTag", 1, 4}, {"LineSeq", 2, 0},
      {"Part", 3, 255}},
     {"SchID", "TblName", "TextSeq"}, 2},
};
constexpr std::size_t TABLE_COUNT = sizeof repository_tables / sizeof repository_tables[0];

/* The relationships, parent and child, in the order the parent lists
** them: the tree operations follow that order, so a table's record lines
** come as TBLR, TBLP, its columns (each COLR with its COLP and COLT
** lines), IDXR, CHKR, TXTC, and a relationship's as RELR, RELP, KEYR. The
** first four are the application's own walk; the rest carry the
** physical layer and migrate the parent's whole key. */
const char *const repository_relationships[][2] = {
    {"Schema", "Table"},     {"Schema", "Relship"},  {"Table", "TblPhys"},
    {"Table", "Column"},     {"Table", "TblIndex"},  {"Table", "TblCheck"},
    {"Table", "TblText"},    {"Column", "ColPhys"},  {"Column", "ColType"},
    {"Relship", "RelPhys"},
    {"Relship", "MKey"}};

struct Loaded {
  TableImg t;
  std::vector<ColumnImg> columns;
};

const ColumnImg *column(const Loaded &l, const char *name) {
  for (const ColumnImg &c : l.columns)
    if (std::string(c.Name) == name) return &c;
  return nullptr;
}

std::string table_label(const NeededTable &n) { return std::string("table ") + n.name + " (" + n.id + ")"; }

/* What is wrong with one table's own layout and columns; empty when nothing. */
std::string table_problem(const NeededTable &n, const Loaded &l) {
  std::string label = table_label(n);
  if (std::string(l.t.ScdID) != n.id) return label + " has the identifier " + l.t.ScdID;
  if (l.columns.size() != l.t.ColCnt)
    return label + " has " + std::to_string(l.columns.size()) + " columns where its TBLR line says " +
           std::to_string(l.t.ColCnt);
  if (l.t.KeyCnt == 0 || l.t.KeyCnt > l.t.ColCnt) return label + " has no valid key";
  std::vector<int> taken(n.fields + 1, 0);
  for (std::size_t i = 0; i < l.columns.size(); i++) {
    const ColumnImg &c = l.columns[i];
    std::string col = label + ", column " + c.Name;
    if (c.Cseq != i + 1) return col + " is not column " + std::to_string(i + 1);
    if (c.Kseq != (i < l.t.KeyCnt ? c.Cseq : 0))
      return col + ": the key columns must be the first " + std::to_string(l.t.KeyCnt);
    char kind = static_cast<char>(c.Dtype[0] | 0x20);
    if (kind != 'a' && kind != 'n' && kind != 's' && kind != 'd' && c.Dtype[0] != '$')
      return col + " has the unknown data type " + c.Dtype;
    if (c.Dseq > n.fields || (c.Dseq != 0 && taken[c.Dseq]++))
      return col + " has the record-line position " + std::to_string(c.Dseq);
  }
  for (int k = 1; k <= n.fields; k++)
    if (!taken[k]) return label + " has no column at record-line position " + std::to_string(k);
  for (const Needed &want : n.columns) {
    const ColumnImg *c = column(l, want.name);
    std::string col = label + ", column " + want.name;
    if (c == nullptr) return label + " has no column " + want.name;
    if (want.dseq != ANY && c->Dseq != want.dseq)
      return col + " is at record-line position " + std::to_string(c->Dseq) + ", not " +
             std::to_string(want.dseq);
    if (want.dseq == ANY && c->Dseq == 0) return col + " is not in the record lines";
    char kind = static_cast<char>(c->Dtype[0] | 0x20);
    bool number = kind == 'n' || kind == 's' || c->Dtype[0] == '$';
    if (want.text == 0 && !number) return col + " is no number";
    if (want.text > 0 && (kind != 'a' || std::atoi(c->Dtype + 1) < want.text))
      return col + " does not hold " + std::to_string(want.text) + " characters";
  }
  if (!n.key.empty()) {
    bool same = n.key.size() == l.t.KeyCnt;
    for (std::size_t i = 0; same && i < n.key.size(); i++)
      same = std::string(l.columns[i].Name) == n.key[i];
    if (!same) {
      std::string key;
      for (const char *k : n.key) key += (key.empty() ? "" : ", ") + std::string(k);
      return label + " must have the key " + key;
    }
  }
  return "";
}

/* The KEY pairs of a relationship. */
std::vector<KEY> keys_of(RELATION &r) {
  std::vector<KEY> keys;
  KEY k;
  for (int16_t s = dmgetnxt(SET_KEYS, &r, &k); s; s = dmgetnxt(s, &k, &k)) keys.push_back(k);
  return keys;
}

/* The column of the child that a pair of r fills from parent column
** pcseq; 0 when none does. */
uint16_t migrated_into(const std::vector<KEY> &keys, uint16_t pcseq) {
  for (const KEY &k : keys)
    if (k.Pkseq == pcseq) return k.Ckseq;
  return 0;
}

/* The index of a relationship of the list; the list's size when none. */
std::size_t relationship_index(const std::string &parent, const std::string &child) {
  std::size_t k = 0;
  for (const auto &rel : repository_relationships) {
    if (parent == rel[0] && child == rel[1]) return k;
    k++;
  }
  return k;
}

}  // namespace

bool dbm_repository_catalog;

bool dbm_later_table(const TableImg &t) {
  if (!dbm_repository_catalog) return false;
  for (const NeededTable &n : repository_tables)
    if (n.later && std::string(t.Name) == n.name) return true;
  return false;
}

std::string dbm_repository_problem() {
  std::vector<Loaded> loaded(TABLE_COUNT);
  std::vector<bool> present(TABLE_COUNT, false);
  /* Per generation, one table present and one missing, if any. */
  constexpr int GENERATIONS = 3;
  const NeededTable *later_present[GENERATIONS] = {}, *later_missing[GENERATIONS] = {};
  for (std::size_t i = 0; i < TABLE_COUNT; i++) {
    const NeededTable &n = repository_tables[i];
    present[i] = dmgeteqe(SET_TABLES, &dbm_dbctl, &loaded[i].t, loaded[i].t.Name, n.name) != 0;
    if (!present[i] && !n.later) return "no " + table_label(n);
    if (n.later) (present[i] ? later_present : later_missing)[n.later] = &n;
    if (!present[i]) continue;
    loaded[i].columns = dbm_columns_of(loaded[i].t);
    std::string problem = table_problem(n, loaded[i]);
    if (!problem.empty()) return problem;
  }
  for (int g = 1; g < GENERATIONS; g++) {
    const NeededTable *before = g > 1 ? later_missing[g - 1] : nullptr;
    if (later_present[g] && (later_missing[g] || before))
      return table_label(*later_present[g]) + " needs " + table_label(later_missing[g] ? *later_missing[g] : *before) +
             " beside it";
  }
  auto index_of = [&](const std::string &name) -> std::size_t {
    for (std::size_t i = 0; i < TABLE_COUNT; i++)
      if (present[i] && name == repository_tables[i].name) return i;
    return TABLE_COUNT;
  };

  /* Among these tables, each parent's relationships in order, and no others. */
  const std::size_t rel_count = sizeof repository_relationships / sizeof repository_relationships[0];
  std::vector<std::vector<KEY>> keys(rel_count);
  for (std::size_t p = 0; p < TABLE_COUNT; p++) {
    if (!present[p]) continue;
    std::vector<std::string> want, have;
    for (const auto &rel : repository_relationships)
      if (rel[0] == std::string(repository_tables[p].name) && index_of(rel[1]) != TABLE_COUNT)
        want.push_back(rel[1]);
    RELATION r;
    for (int16_t s = dmgetnxt(SET_PARENT_OF, &loaded[p].t, &r); s; s = dmgetnxt(s, &r, &r)) {
      TableImg child;
      if (!dmgetown(SET_CHILD_OF, &r, &child) || index_of(child.Name) == TABLE_COUNT) continue;
      have.push_back(child.Name);
      std::size_t k = relationship_index(repository_tables[p].name, child.Name);
      if (k < rel_count) keys[k] = keys_of(r);
    }
    if (have != want) {
      std::string list;
      for (const std::string &c : want) list += (list.empty() ? "" : ", ") + c;
      return std::string("table ") + repository_tables[p].name + " must be the parent of " +
             (list.empty() ? "no table" : list) + ", in this order";
    }
  }
  auto rel_of = [](const char *parent, const char *child) { return relationship_index(parent, child); };
  auto not_migrated = [&](std::size_t k, const char *what) {
    return std::string("the relationship from ") + repository_relationships[k][0] + " to " +
           repository_relationships[k][1] + " does not migrate " + what;
  };

  /* The values each relationship migrates: the schema number all the way
  ** down, the table name into Column, the relationship name into MKey. */
  const Loaded &schema = loaded[index_of("Schema")], &table = loaded[index_of("Table")];
  const Loaded &column_t = loaded[index_of("Column")], &relship = loaded[index_of("Relship")];
  const std::size_t sch_tables = rel_of("Schema", "Table"), sch_rels = rel_of("Schema", "Relship");
  const std::size_t tbl_cols = rel_of("Table", "Column"), rel_keys = rel_of("Relship", "MKey");
  uint16_t sch = column(schema, "SchID")->Cseq;
  uint16_t tbl_sch = migrated_into(keys[sch_tables], sch), rel_sch = migrated_into(keys[sch_rels], sch);
  struct Pair {
    std::size_t rel;
    uint16_t from, into;  /* into 0: any column of the child */
    const char *what;
  } pairs[] = {
      {sch_tables, sch, 0, "the schema number"},
      {sch_rels, sch, 0, "the schema number"},
      {tbl_cols, tbl_sch, column(column_t, "SchID")->Cseq, "the schema number"},
      {tbl_cols, column(table, "TblName")->Cseq, column(column_t, "TblName")->Cseq, "the table name"},
      {rel_keys, rel_sch, 0, "the schema number"},
      {rel_keys, column(relship, "RelName")->Cseq, 0, "the relationship name"},
  };
  for (const Pair &p : pairs) {
    uint16_t into = p.from == 0 ? 0 : migrated_into(keys[p.rel], p.from);
    if (into == 0 || (p.into != 0 && into != p.into)) return not_migrated(p.rel, p.what);
  }
  /* The physical layer's rows hang on their parent's whole key: its key
  ** columns, in order, are the leading key columns of the child. */
  for (std::size_t k = 0; k < rel_count; k++) {
    std::size_t parent = index_of(repository_relationships[k][0]);
    std::size_t child = index_of(repository_relationships[k][1]);
    if (parent == TABLE_COUNT || child == TABLE_COUNT || !repository_tables[child].later) continue;
    for (uint16_t i = 1; i <= loaded[parent].t.KeyCnt; i++)
      if (migrated_into(keys[k], i) != i || i > loaded[child].t.KeyCnt)
        return not_migrated(k, "the parent's key into the leading key columns");
  }
  for (std::size_t k = 0; k < rel_count; k++) {
    std::size_t parent = index_of(repository_relationships[k][0]);
    std::size_t child = index_of(repository_relationships[k][1]);
    if (parent == TABLE_COUNT || child == TABLE_COUNT) continue;
    for (const KEY &key : keys[k])
      if (key.Pkseq > loaded[parent].t.ColCnt || key.Ckseq == 0 || key.Ckseq > loaded[child].t.ColCnt)
        return std::string("the relationship from ") + repository_relationships[k][0] + " to " +
               repository_relationships[k][1] + " names a column that is not there";
  }
  return "";
}
