/*
** The check of a schema's record lines before they are imported.
**
** The record-line import stores any line whose fields fit their columns,
** but the repository needs more than that from a schema: the source export
** must give back a file the compiler takes, and the SQL and the diagrams
** follow its references. So before the first line of a schema is stored,
** its lines are read once and held to what the compiler writes after a
** clean compilation: a plain file name, valid data types, counts that
** agree with the lines that follow, column and key numbers in sequence,
** relationship types the language knows, and every table and column a
** relationship names present in the schema. The physical layer's lines
** stand right after the line they belong to and say what the language
** can: known dialects, index kinds and actions, indexes on columns the
** table has, indexes and checks numbered in order, continuations of a
** line the table has. The first line at
** fault, in line order, is the one reported; the reading loop that
** follows refuses lines out of place and fields that do not fit as it
** always has.
*/
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbm/schemacheck.h"

#include "dbm/catalog.h"
#include "dbm/recread.h"
#include "dbm/schemafile.h"
#include "platform/dostext.h"

namespace {

struct Col {
  long line;
  long seq, key;
  bool seqKnown, keyKnown;
};

struct Tbl {
  long line;
  std::string name;
  long columns, keys;
  bool columnsKnown, keysKnown;
  std::vector<Col> cols;
  std::set<std::string> names;  /* of its columns */
  long indexes = 0, checks = 0;
  std::set<std::string> continuable;  /* "COLP;3", "CHKR;1": its lines a TXTC may continue */
};

/* Where a physical line may stand: right after one of these tags. */
struct Placement {
  const char *tag;
  std::vector<std::string> after;
  const char *otherwise;
};
const Placement placements[] = {
    {"TBLP", {"TBLR"}, "no TBLR line right before it"},
    {"COLP", {"COLR"}, "no COLR line right before it"},
    {"COLT", {"COLR", "COLP", "COLT"}, "no COLR or COLP line right before it"},
    {"IDXR", {"COLR", "COLP", "COLT", "IDXR"}, "not after the columns of a table"},
    {"CHKR", {"COLR", "COLP", "COLT", "IDXR", "CHKR"}, "not after a table's columns and indexes"},
    {"TXTC", {"COLR", "COLP", "COLT", "IDXR", "CHKR", "TXTC"}, "not after a table's columns, indexes and checks"},
    {"RELP", {"RELR"}, "no RELR line right before it"},
};

/* For a physical tag, why it cannot stand after prev; nullptr when it can
** or when tag is none of them. */
const char *misplaced(const std::string &tag, const std::string &prev) {
  for (const Placement &p : placements)
    if (tag == p.tag) {
      for (const std::string &a : p.after)
        if (prev == a) return nullptr;
      return p.otherwise;
    }
  return nullptr;
}

struct KeyPair {
  long line;
  long from, to;
  bool known;
};

struct Rel {
  long line;
  std::string from, to;
  std::vector<KeyPair> keys;
};

/* A field as a number: "" is 0, as the manager stores it. false for a text
** that is no decimal number, which the manager itself refuses. */
bool numberOf(const std::string &text, long &value) {
  value = 0;
  if (text.empty()) return true;
  size_t i = text[0] == '-' || text[0] == '+';
  if (i == text.size() || text.size() > 10 ||
      text.find_first_not_of("0123456789", i) != std::string::npos)
    return false;
  value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

/* A data type the language has: "A" with a length of 1 to 5 digits, not
** 0; "N"; "D"; in either letter case. */
bool validType(const std::string &type) {
  if (type == "N" || type == "n" || type == "D" || type == "d") return true;
  if (type.size() < 2 || type.size() > 6 || (type[0] != 'A' && type[0] != 'a')) return false;
  if (type.find_first_not_of("0123456789", 1) != std::string::npos) return false;
  return std::strtol(type.c_str() + 1, nullptr, 10) > 0;
}

/* The repository column that takes field k of a tag's lines. */
std::string columnAt(const char *tag, int k) {
  TableImg t;
  ColumnImg c;
  if (dbm_catalog_open && dmgeteqe(SET_TABLES, &dbm_dbctl, &t, t.ScdID, tag) &&
      dmgeteqi(SET_COLUMNS, &t, &c, &c.Dseq, static_cast<uint16_t>(k)))
    return c.Name;
  return "";
}

/* Keeps the fault of the earliest line. */
struct Faults {
  DBM_SCHEMA_FAULT first;
  bool any = false;
  void add(long line, const char *tag, int field, const std::string &what) {
    if (any && first.line <= line) return;
    any = true;
    first.line = line;
    first.tag = tag;
    first.column = field ? columnAt(tag, field) : "";
    first.what = what;
  }
};

/* The tables by name, the first of a name winning as in the compiler's
** lookups, each with its column numbers. */
using TableIndex = std::map<std::string, std::pair<const Tbl *, std::set<long>>>;

TableIndex indexOf(const std::vector<Tbl> &tables) {
  TableIndex index;
  for (const Tbl &t : tables) {
    auto [at, added] = index.try_emplace(t.name, &t, std::set<long>{});
    if (!added) continue;
    for (const Col &c : t.cols)
      if (c.seqKnown) at->second.second.insert(c.seq);
  }
  return index;
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

/* "1 column", "2 columns". */
std::string counted(long n, const char *one, const char *more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

/* Counts and numbers of one table against its COLR lines. */
void checkTable(const Tbl &t, Faults &f) {
  long n = static_cast<long>(t.cols.size()), keyed = 0;
  std::set<long> seqs, keys;
  for (const Col &c : t.cols) {
    if (c.seqKnown && (c.seq < 1 || c.seq > n || !seqs.insert(c.seq).second))
      f.add(c.line, "COLR", 1,
            "column number " + std::to_string(c.seq) + " is not one of 1 to " + std::to_string(n) +
                " once each");
    if (!c.keyKnown || c.key == 0) continue;
    keyed++;
    if (c.key < 0 || (t.keysKnown && c.key > t.keys) || !keys.insert(c.key).second)
      f.add(c.line, "COLR", 2,
            "key position " + std::to_string(c.key) + " is not one of 1 to " +
                std::to_string(t.keys) + " once each");
  }
  if (t.columnsKnown && t.columns != n)
    f.add(t.line, "TBLR", 2,
          "table " + t.name + " says " + counted(t.columns, "column", "columns") + ", " +
              counted(n, "COLR line follows", "COLR lines follow"));
  if (t.keysKnown && t.keys != keyed)
    f.add(t.line, "TBLR", 3,
          "table " + t.name + " says " + counted(t.keys, "key column", "key columns") + ", " +
              counted(keyed, "column has a key position", "columns have a key position"));
}

/* The tables a relationship joins, and the columns of its key pairs. */
void checkRelationship(const TableIndex &tables, const Rel &r, Faults &f) {
  auto from = tables.find(r.from), to = tables.find(r.to);
  if (from == tables.end()) f.add(r.line, "RELR", 2, "no table " + quoted(r.from) + " in the schema");
  if (to == tables.end()) f.add(r.line, "RELR", 3, "no table " + quoted(r.to) + " in the schema");
  for (const KeyPair &k : r.keys) {
    if (!k.known) continue;
    if (from != tables.end() && !from->second.second.count(k.from))
      f.add(k.line, "KEYR", 1, "table " + r.from + " has no column " + std::to_string(k.from));
    if (to != tables.end() && !to->second.second.count(k.to))
      f.add(k.line, "KEYR", 2, "table " + r.to + " has no column " + std::to_string(k.to));
  }
}

/* The next line of file split as a line of its tag: the tag, or "" at the
** end of the file. */
std::string nextLine(FILE *file, RecordLine &line) {
  if (!dbm_read_line("", file, line)) return "";
  std::string tag = line.text.substr(0, 4);
  dbm_split_line(tag.c_str(), line.text, line);
  return tag.empty() ? "?" : tag;
}

/* The number of the line that begins at start, counted by reading the
** file from its beginning: only a schema at fault needs it. */
long lineAt(FILE *file, long start) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return 0;
  long n = 1;
  for (long pos = 0; pos < start; pos++) {
    int ch = std::getc(file);
    if (ch == EOF) break;
    if (ch == '\n') n++;
  }
  return n;
}

}  // namespace

int16_t dbm_check_schema(FILE *file, DBM_SCHEMA_FAULT &fault) {
  fault = DBM_SCHEMA_FAULT{};
  long start = std::ftell(file);
  RecordLine line;
  if (start < 0 || !dbm_read_line("SCHR", file, line)) {
    std::fseek(file, start, SEEK_SET);
    return 1;
  }
  /* Lines are counted from the SCHR line, 0, until a fault needs the
  ** number in the file. */
  long lineNo = 0;
  Faults f;
  fault.schema = line.field(3);
  if (dos_plain_name(line.field(2)) != line.field(2))
    f.add(lineNo, "SCHR", 2,
          quoted(line.field(2)) + " is not a plain file name");
  std::vector<Tbl> tables;
  std::vector<Rel> rels;
  std::set<std::string> dialects;  /* of the column's COLT lines so far */
  std::string prev = "SCHR";
  for (std::string tag; (tag = nextLine(file, line)) != ""; prev = tag) {
    lineNo++;
    auto v = [&line](size_t k) -> const std::string & { return line.field(k); };
    if (tag == "SCHR") break;
    if (const char *why = misplaced(tag, prev)) {
      f.add(lineNo, tag.c_str(), 0, why);
      continue;
    }
    if (tag == "COLR") dialects.clear();
    if (tag == "COLP" && (v(2).size() != 1 || v(2)[0] < '0' || v(2)[0] > '5'))
      f.add(lineNo, "COLP", 2, quoted(v(2)) + " is not 0 to 5");
    if (!tables.empty()) {
      Tbl &t = tables.back();
      if (tag == "COLP" && !t.cols.empty()) t.continuable.insert("COLP;" + std::to_string(t.cols.back().seq));
      if (tag == "IDXR" || tag == "CHKR") t.continuable.insert(tag + ";" + v(1));
      if (tag == "TXTC" && !t.continuable.count(v(1) + ";" + v(2)))
        f.add(lineNo, "TXTC", 1, "table " + t.name + " has no " + quoted(v(1) + " " + v(2)) + " line to continue");
      if (tag == "TXTC" && v(3).empty()) f.add(lineNo, "TXTC", 3, "an empty continuation");
    }
    if (tag == "COLT") {
      if (!dbm_dialect_known(v(1)))
        f.add(lineNo, "COLT", 1, quoted(v(1)) + " is not a dialect (SQL, PG or SQLITE)");
      else if (!dialects.insert(v(1)).second)
        f.add(lineNo, "COLT", 1, "a second " + v(1) + " type for the column");
      if (v(2).empty()) f.add(lineNo, "COLT", 2, "an empty type");
    }
    if (tag == "IDXR" && !tables.empty()) {
      Tbl &t = tables.back();
      std::vector<std::string> names = dbm_index_columns(v(4));
      ModelIndex::Kind kind;
      if (v(1) != std::to_string(++t.indexes))
        f.add(lineNo, "IDXR", 1, "index number " + quoted(v(1)) + " is not " + std::to_string(t.indexes) + ", the next");
      if (!dbm_index_kind_of(v(2), kind))
        f.add(lineNo, "IDXR", 2, quoted(v(2)) + " is not an index kind (UC, UI or IX)");
      if (names.empty() || std::count(names.begin(), names.end(), std::string()) > 0)
        f.add(lineNo, "IDXR", 4, quoted(v(4)) + " is not column names one blank apart");
      for (const std::string &n : names)
        if (!t.names.count(n)) f.add(lineNo, "IDXR", 4, "table " + t.name + " has no column " + quoted(n));
    }
    if (tag == "CHKR" && !tables.empty()) {
      Tbl &t = tables.back();
      if (v(1) != std::to_string(++t.checks))
        f.add(lineNo, "CHKR", 1, "check number " + quoted(v(1)) + " is not " + std::to_string(t.checks) + ", the next");
      if (v(3).empty()) f.add(lineNo, "CHKR", 3, "an empty check");
    }
    if (tag == "RELP")
      for (std::size_t k : {2, 3})
        if (!dbm_action_known(v(k)))
          f.add(lineNo, "RELP", static_cast<int>(k),
                quoted(v(k)) + " is not a foreign-key action");
    if (tag == "TBLR") {
      Tbl t{lineNo, v(1), 0, 0, false, false, {}, {}, 0, 0, {}};
      t.columnsKnown = numberOf(v(2), t.columns);
      t.keysKnown = numberOf(v(3), t.keys);
      tables.push_back(t);
    } else if (tag == "COLR" && !tables.empty()) {
      Col c{lineNo, 0, 0, false, false};
      c.seqKnown = numberOf(v(1), c.seq);
      c.keyKnown = numberOf(v(2), c.key);
      long transfer;
      if (numberOf(v(3), transfer) && transfer < 0)
        f.add(lineNo, "COLR", 3, "transfer number " + v(3) + " is below 0");
      if (!validType(v(5)))
        f.add(lineNo, "COLR", 5, quoted(v(5)) + " is not a data type (A and a length, N or D)");
      tables.back().cols.push_back(c);
      tables.back().names.insert(v(4));
    } else if (tag == "RELR") {
      rels.push_back({lineNo, v(2), v(3), {}});
      if (v(5) != "om" && v(5) != "oo" && v(5) != "mm")
        f.add(lineNo, "RELR", 5, quoted(v(5)) + " is not a relationship type (om, oo or mm)");
    } else if (tag == "KEYR" && !rels.empty()) {
      KeyPair k{lineNo, 0, 0, false};
      k.known = numberOf(v(1), k.from) && numberOf(v(2), k.to);
      rels.back().keys.push_back(k);
    }
  }
  if (tables.empty()) f.add(0, "SCHR", 0, "a schema without tables");
  for (const Tbl &t : tables) checkTable(t, f);
  TableIndex index = indexOf(tables);
  for (const Rel &r : rels) checkRelationship(index, r, f);
  if (f.any) {
    std::string schema = fault.schema;
    fault = f.first;
    fault.schema = schema;
    fault.line += lineAt(file, start);
  }
  std::fseek(file, start, SEEK_SET);
  return f.any ? 0 : 1;
}

std::string dbm_schema_fault_place(const DBM_SCHEMA_FAULT &fault) {
  return "line " + std::to_string(fault.line) + ": " + fault.tag +
         (fault.column.empty() ? "" : " " + fault.column);
}

std::string dbm_schema_fault_text(const DBM_SCHEMA_FAULT &fault) {
  return dbm_schema_fault_place(fault) + ": " + fault.what;
}
