/*
** The clauses of the extended level, from the parser's actions to the
** physical records beside the model: each clause waits, with the place of
** its first word, until the record it belongs to is made; then it is
** checked against the place it stands at and its texts against their
** fields, and stored. A fault is reported the way a syntax error is, with
** its line, and noted with its line and column for the diagnostics; it
** makes the compilation fail (nothing is written) but the parse goes on,
** so that every fault of a source shows in one run.
*/
#include "compiler/physical.h"

#include <cstring>
#include <strings.h>
#include <deque>
#include <unordered_map>

#include "compiler/diagnostics.h"
#include "lang/clauses.h"
#include "lang/parse.h"
#include "model/model.h"

namespace qvll {
namespace {

/* The three places a clause list can stand at. */
enum { AT_TABLE = 1, AT_COLUMN = 2, AT_RELATIONSHIP = 4 };

struct Place {
  unsigned bit;
  const char *called;
  size_t full_name_width;  /* TBLP, COLP and RELP hold names of different widths */
};
const Place places[] = {
    {AT_TABLE, "a table", 128},
    {AT_COLUMN, "a column", 128},
    {AT_RELATIONSHIP, "a relationship", 64},
};

const Place &place_of(unsigned bit) {
  for (const Place &p : places)
    if (p.bit == bit) return p;
  return places[0];
}

/* What each clause is called, where it may stand, whether it may be given
** more than once at one place; in ClauseKind's order. */
struct KindRule {
  const char *words;
  unsigned places;
  bool once;
};
const KindRule kinds[] = {
    {"NAME", AT_TABLE | AT_COLUMN | AT_RELATIONSHIP, true},
    {"SQL", AT_COLUMN, true},
    {"PG", AT_COLUMN, true},
    {"SQLITE", AT_COLUMN, true},
    {"NOT NULL", AT_COLUMN, true},
    {"NULL", AT_COLUMN, true},
    {"DEFAULT", AT_COLUMN, true},
    {"UNIQUE", AT_TABLE, false},
    {"UNIQUE INDEX", AT_TABLE, false},
    {"INDEX", AT_TABLE, false},
    {"CHECK", AT_TABLE, false},
    {"ON DELETE", AT_RELATIONSHIP, true},
    {"ON UPDATE", AT_RELATIONSHIP, true},
    {"AUTOINCREMENT", AT_COLUMN, true},
};
static_assert(sizeof kinds / sizeof kinds[0] == CL_AUTOINCREMENT + 1, "a rule per clause kind");

/* The index kinds' codes in IDXR lines. */
const char *index_code(ClauseKind kind) {
  switch (kind) {
    case CL_UNIQUE: return "UC";
    case CL_UNIQUE_INDEX: return "UI";
    default: return "IX";
  }
}

/* One text of a clause, as written, with the field it goes to. */
struct Value {
  const char *what;  /* "type", "name" */
  std::string text;  /* a quoted text with its quotes, a name, or "" when not given */
  size_t width;
  int line = 0, column = 0;
};

struct Where {
  int line, column;
};

struct IndexColumn {
  std::string name;
  Where at;
};

struct Pending {
  ClauseKind kind;
  Where at;  /* its first word */
  std::vector<Value> values;
  std::vector<IndexColumn> columns;
};

std::vector<Pending> pending;
std::vector<IndexColumn> index_columns;  /* of the index being read */

/* The index columns of the table being defined, checked when its columns
** are all known. */
struct TableIndexColumn {
  std::string clause;  /* "INDEX ix_city" */
  IndexColumn column;
};
std::vector<TableIndexColumn> table_index_columns;

std::unordered_map<uint32_t, TBLPHYS> tables;
std::unordered_map<uint32_t, COLPHYS> columns;
std::unordered_map<uint32_t, RELPHYS> relationships;

template <typename T>
const T *find_phys(const std::unordered_map<uint32_t, T> &map, LINK self) {
  auto it = map.find(dm_recno(self));
  return it != map.end() ? &it->second : nullptr;
}

/* The texts clause_join made, for the whole compilation (the parser holds
** them as it holds the lexer's), each with the place of its first part. */
struct Joined {
  std::string text;
  Where at;
};
std::deque<Joined> joined;
std::unordered_map<const char *, const Joined *> joined_at;

Where where_of(const char *token_text) {
  auto j = joined_at.find(token_text);
  if (j != joined_at.end()) return j->second->at;
  Where w{0, 0};
  clause_where(token_text, &w.line, &w.column);
  return w;
}

/* A quoted text without its quotes; false when it lost its closing one. */
bool inner_text(const std::string &quoted, std::string &inner) {
  if (quoted.size() < 2 || quoted.back() != '"') return false;
  inner = quoted.substr(1, quoted.size() - 2);
  return true;
}

void fault(Where at, const std::string &message) {
  say("\nClause Error: Line %3d\nInput: %s\n", at.line, message.c_str());
  note_error(at.line, at.column, message);
  exval = 1;
}

/* A value's text as its field takes it, into out; false after a fault. */
bool take(const Pending &p, const Value &v, size_t width, std::string &out) {
  const std::string &t = v.text;
  const std::string words = std::string("'") + kinds[p.kind].words + "'";
  Where at{v.line ? v.line : p.at.line, v.line ? v.column : p.at.column};
  out = t;
  if (!t.empty() && t[0] == '"') {
    /* The lexer keeps 255 characters of a text; a longer one lost its
    ** closing quote there. */
    if (t.size() < 2 || t.back() != '"') {
      fault(at, std::string("the ") + v.what + " of " + words +
                    " is longer than the 253 characters a text can hold");
      return false;
    }
    out = t.substr(1, t.size() - 2);
    if (out.empty()) {
      fault(at, std::string("the ") + v.what + " of " + words + " is an empty text");
      return false;
    }
  }
  if (out.size() > width) {
    fault(at, std::string("the ") + v.what + " of " + words + " has " +
                  std::to_string(out.size()) + " characters, more than the " +
                  std::to_string(width) + " of its field");
    return false;
  }
  return true;
}

Pending &add_pending(ClauseKind kind, const char *word) {
  pending.push_back({kind, where_of(word), {}, {}});
  return pending.back();
}

void add_value(Pending &p, const char *what, const char *text, size_t width, bool located) {
  Value v{what, text, width};
  if (located && *text) {
    Where w = where_of(text);
    v.line = w.line;
    v.column = w.column;
  }
  p.values.push_back(v);
}

/* Where the table's AUTOINCREMENT stands; line 0 when it has none. */
Where autoincrement_at{0, 0};

/* The type SQLite gets is its own, else the one for every dialect. */
bool integer_in_sqlite(const COLPHYS &c) {
  const std::string *type = nullptr;
  for (const auto &[dialect, t] : c.Types)
    if (dialect == "SQLITE" || (dialect == "SQL" && type == nullptr)) type = &t;
  return type != nullptr && strcasecmp(type->c_str(), "INTEGER") == 0;
}

std::string table_name() { return std::string(Ctbl.Name, strnlen(Ctbl.Name, sizeof Ctbl.Name)); }

/* The clauses given so far, for the record of the place at: t, c or r,
** the one that place has. */
void apply(unsigned at, TBLPHYS *t, COLPHYS *c, RELPHYS *r) {
  const Place &place = place_of(at);
  bool seen[CL_AUTOINCREMENT + 1] = {};
  for (const Pending &p : pending) {
    const KindRule &k = kinds[p.kind];
    const std::string words = std::string("'") + k.words + "'";
    if (!(k.places & at)) {
      fault(p.at, words + " belongs to " + place_of(k.places).called + ", not to " + place.called);
      continue;
    }
    if (k.once && seen[p.kind]) {
      fault(p.at, words + " is given twice");
      continue;
    }
    seen[p.kind] = true;
    std::vector<std::string> v(p.values.size());
    bool ok = true;
    for (size_t i = 0; i < p.values.size(); i++) {
      size_t width = p.kind == CL_FULL_NAME ? place.full_name_width : p.values[i].width;
      ok = take(p, p.values[i], width, v[i]) && ok;
    }
    if (!ok) continue;
    switch (p.kind) {
      case CL_FULL_NAME: (t ? t->FullName : c ? c->FullName : r->FullName) = v[0]; break;
      case CL_SQL_TYPE:
      case CL_PG_TYPE:
      case CL_SQLITE_TYPE: c->Types.emplace_back(k.words, v[0]); break;
      case CL_NOT_NULL:
        if (c->Null) fault(p.at, words + " contradicts 'NULL'");
        else c->NotNull = true;
        break;
      /* Outside the key a column takes NULL anyway; the word would say nothing. */
      case CL_NULL:
        if (Ccol.Kseq == 0) fault(p.at, words + " belongs to a key column");
        else if (c->NotNull) fault(p.at, words + " contradicts 'NOT NULL'");
        else c->Null = true;
        break;
      case CL_DEFAULT: c->Default = v[0]; break;
      case CL_UNIQUE:
      case CL_UNIQUE_INDEX:
      case CL_INDEX: {
        std::string names, clause = k.words + (v[0].empty() ? "" : " " + v[0]);
        for (const IndexColumn &col : p.columns) names += (names.empty() ? "" : " ") + col.name;
        if (names.size() > 255) {
          fault(p.at, "the columns of " + words + " take " + std::to_string(names.size()) +
                          " characters, more than the 255 of their field");
          continue;
        }
        for (const IndexColumn &col : p.columns) table_index_columns.push_back({clause, col});
        t->Indexes.push_back({index_code(p.kind), v[0], names, v.size() > 1 ? v[1] : "",
                              v.size() > 2 ? v[2] : ""});
        break;
      }
      case CL_CHECK: t->Checks.push_back({v[0], v[1]}); break;
      case CL_ON_DELETE: r->OnDelete = v[0]; break;
      case CL_ON_UPDATE: r->OnUpdate = v[0]; break;
      /* SQLite takes it only at a rowid key, "INTEGER PRIMARY KEY"; the
      ** table's other key columns are known at its end. */
      case CL_AUTOINCREMENT:
        if (Ccol.Kseq != 1) fault(p.at, words + " belongs to a table's first key column");
        else {
          c->Autoincrement = true;
          autoincrement_at = p.at;
        }
        break;
    }
  }
  pending.clear();
}

}  // namespace

const TBLPHYS *tbl_phys(const TABLE &t) { return find_phys(tables, t.links[0]); }
const COLPHYS *col_phys(const COLUMN &c) { return find_phys(columns, c.links[0]); }
const RELPHYS *rel_phys(const RELATION &r) { return find_phys(relationships, r.links[0]); }

void phys_forget() {
  joined.clear();
  joined_at.clear();
  pending.clear();
  index_columns.clear();
  table_index_columns.clear();
  tables.clear();
  columns.clear();
  relationships.clear();
}

void clause(ClauseKind kind, const char *word, const char *text, const char *name) {
  Pending &p = add_pending(kind, word);
  switch (kind) {
    case CL_FULL_NAME: add_value(p, "name", text, 128, true); break;
    case CL_SQL_TYPE:
    case CL_PG_TYPE:
    case CL_SQLITE_TYPE: add_value(p, "type", text, 128, true); break;
    case CL_DEFAULT: add_value(p, "expression", text, MODEL_MAX_EXPRESSION, true); break;
    case CL_CHECK:
      add_value(p, "name", name, 64, true);
      add_value(p, "expression", text, MODEL_MAX_EXPRESSION, true);
      break;
    /* The action is one of the grammar's words, never faulty. */
    case CL_ON_DELETE:
    case CL_ON_UPDATE: add_value(p, "action", text, 11, false); break;
    default: break;
  }
}

char *clause_join(const char *first, const char *second) {
  std::string a, b;
  bool whole = inner_text(first, a) && inner_text(second, b);
  Joined &j = joined.emplace_back(Joined{"\"" + a + b + (whole ? "\"" : ""), where_of(first)});
  joined_at[j.text.c_str()] = &j;
  return j.text.data();
}

void clause_index_column(const char *name, bool first) {
  if (first) index_columns.clear();
  index_columns.push_back({name, where_of(name)});
}

void clause_index(ClauseKind kind, const char *word, const char *name, const char *method,
                  const char *where) {
  Pending &p = add_pending(kind, word);
  add_value(p, "name", name, 64, true);
  if (kind != CL_UNIQUE) {
    add_value(p, "method", method, 16, true);
    add_value(p, "predicate", where, MODEL_MAX_EXPRESSION, true);
  }
  p.columns.swap(index_columns);
  index_columns.clear();
}

void clauses_of_table() {
  /* A table the parse never finished leaves nothing for this one. */
  table_index_columns.clear();
  autoincrement_at = {0, 0};
  if (pending.empty()) return;
  apply(AT_TABLE, &tables[dm_recno(Ctbl.links[0])], nullptr, nullptr);
}

void clauses_of_column() {
  if (pending.empty()) return;
  COLPHYS &c = columns[dm_recno(Ccol.links[0])];
  apply(AT_COLUMN, nullptr, &c, nullptr);
  if (c.Autoincrement && !integer_in_sqlite(c)) {
    fault(autoincrement_at, "'AUTOINCREMENT' needs the SQLite type \"INTEGER\" (SQLITE or SQL)");
    c.Autoincrement = false;
    autoincrement_at = {0, 0};
  }
}

void clauses_of_relationship() {
  if (pending.empty()) return;
  apply(AT_RELATIONSHIP, nullptr, nullptr, &relationships[dm_recno(Crel.links[0])]);
}

void table_indexes_complete() {
  if (autoincrement_at.line != 0 && Ctbl.KeyCnt != 1)
    fault(autoincrement_at, "'AUTOINCREMENT' needs a table of one key column, and table " + table_name() +
                                " has " + std::to_string(Ctbl.KeyCnt));
  autoincrement_at = {0, 0};
  for (const TableIndexColumn &ic : table_index_columns)
    if (!find_table_column(ic.column.name.c_str()))
      fault(ic.column.at, "'" + ic.clause + "' names column '" + ic.column.name +
                              "', which table " + table_name() + " does not have");
  table_index_columns.clear();
}

}  // namespace qvll
