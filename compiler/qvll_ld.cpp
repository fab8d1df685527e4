/*
** The model builders, called from the parser's rule actions.
**
** The parser fills the current-record buffers field by field; these
** functions create the records from them, link them into their sets and
** resolve the table and column names that relationships and key
** migrations refer to. A name that does not resolve is reported and the
** compilation goes on: it is a fault in the schema, not in its syntax.
** Each such report, and each name cut to its field, is also noted as a
** warning for the diagnostics.
**
** Names are resolved through two indexes instead of walking the schema's
** tables, and a table's columns, for every lookup: a schema of thousands of
** tables would otherwise spend nearly all its time there. They give what
** the walk gives: names compare exactly, and since tables and columns are
** only ever appended and never renamed, the first record of a name stays
** the one the walk would meet first. The buffers are left as the walk left
** them, the last record of the chain after a miss.
**
** An owner is written back only where its links changed (the store does
** that as it links the first member in); the table's counts reach its
** record when the parser finishes the table. Nothing reads an owner from
** the store in between, so writing it after every member bought nothing.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/qvll.h"
#include "lang/lex.h"

namespace qvll {
namespace {

/* From a key to the first record entered under it, in one array with
** open addressing: a schema has a column per record, and a map node per
** column costs more to build and free than the lookups it serves. A slot
** holds the key in its low 40 bits (never 0) and the record number above;
** a free slot is 0. An index that ran out of memory gives up for good and
** leaves every lookup to the walk.
**
** A key is a group (its upper 24 bits) and a name within it (the lower
** 16), and a key's home is its group's place plus a few slots for the
** name: the columns of one table are entered one after another and looked
** up together, and so land in one or two cache lines instead of one miss
** each across an array of megabytes. */
class RecordIndex {
 public:
  static constexpr int32_t kMissing = -1, kUnknown = -2;

  /* The record entered under key, kMissing, or kUnknown after giving up. */
  int32_t find(uint64_t key) const {
    if (gave_up_) return kUnknown;
    if (slots_.empty()) return kMissing;
    for (size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == 0) return kMissing;
      if ((slots_[i] & kKeyBits) == key) return static_cast<int32_t>(slots_[i] >> kKeyWidth);
    }
  }
  /* Enter pos under key, unless the key has a record already. */
  void add(uint64_t key, uint32_t pos) {
    if (gave_up_) return;
    if (2 * (used_ + 1) > slots_.size() && !grow()) return;
    size_t i = home(key);
    for (; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
      if ((slots_[i] & kKeyBits) == key) return;
    slots_[i] = key | static_cast<uint64_t>(pos) << kKeyWidth;
    used_++;
  }
  void clear() {
    std::vector<uint64_t>().swap(slots_);
    used_ = 0;
    gave_up_ = false;
  }

  /* Record numbers take the top 24 bits, room for the store's 23. */
  static constexpr int kKeyWidth = 40;
  static constexpr uint64_t kKeyBits = (1ull << kKeyWidth) - 1;
  static constexpr int kNameWidth = 16;
  static constexpr uint64_t kNameSpread = 31; /* slots a group's names spread over */

 private:
  std::vector<uint64_t> slots_;  /* a power of two long, at most half used */
  size_t used_ = 0;
  bool gave_up_ = false;

  size_t home(uint64_t key) const {
    uint64_t group = key >> kNameWidth;
    size_t place = static_cast<size_t>((group * 0x9E3779B97F4A7C15ull) >> 32);
    return (place + (key & kNameSpread)) & (slots_.size() - 1);
  }
  bool grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    try {
      slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
    } catch (const std::bad_alloc &) {
      std::vector<uint64_t>().swap(old);
      gave_up_ = true;
      return false;
    }
    used_ = 0;
    for (uint64_t s : old)
      if (s != 0) add(s & kKeyBits, static_cast<uint32_t>(s >> kKeyWidth));
    return true;
  }
};

/* The key of a name of len bytes within table number table, or among the
** schema's tables when table is kSchemaTables: for a column the table's
** record number itself is the group, for a table the name's own hash is.
** FNV-1a, its top bits (the best mixed) taken. Different names can share
** a key, so a hit is only taken once the record shows the very name; a
** column record does not show its table, so no two tables may share a
** group, and a record number (23 bits) fills the group's 24 bits without
** a hash. */
constexpr uint32_t kSchemaTables = UINT32_MAX;

uint64_t fnv1a(const unsigned char *p, size_t len) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < len; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t name_key(const char *name, size_t len, uint32_t table) {
  uint64_t h = fnv1a(reinterpret_cast<const unsigned char *>(name), len);
  uint64_t key;
  if (table == kSchemaTables) {
    key = h >> (64 - RecordIndex::kKeyWidth);
  } else {
    static_assert(DM_MAX_RECORDS <= 1ull << (RecordIndex::kKeyWidth - RecordIndex::kNameWidth),
                  "every table's record number is a group of its own");
    key = static_cast<uint64_t>(table) << RecordIndex::kNameWidth | h >> (64 - RecordIndex::kNameWidth);
  }
  return key != 0 ? key : 1;
}

/* The first table of each name; the first column of each name per table. */
RecordIndex table_at, column_at;

/* Read the record at pos of type into buf, as the walk's last step did. */
bool read_at(int16_t type, uint32_t pos, void *buf) {
  return dmread(rtyptab[type].file, pos, buf) == static_cast<int16_t>(dmfl[rtyptab[type].file].rlen);
}

/* Copy into a fixed field of width w: no terminator when src fills it (the
** next field's zero byte ends it), the rest zero-filled; what names it in
** the warning when src is cut. */
void take_field(const char *what, char *dst, const char *src, unsigned w) {
  size_t n = strnlen(src, w + 1u);
  if (n > w) {
    note_cut(what, src, w);
    n = w;
  }
  memcpy(dst, src, n);
  memset(dst + n, 0, w - n);
}

/* A record the store could not create. A record file holds at most
** DM_MAX_RECORDS records; a schema that needs more cannot be modelled, and
** going on would write a wrong runtime schema file, so the compilation
** gives up here: false, after saying so. */
bool too_large() {
  say("\nSchema too large for the record store\n");
  int line, column;
  lex_where(nullptr, &line, &column);
  note_error(line, column, "the schema is too large for the record store");
  return false;
}

/* Create a record from buf. */
bool create_record(int16_t type, void *buf) { return dmcrerec(type, buf) >= 0 || too_large(); }

/* Create a record from buf as the last member of owner's set; linked tells
** whether it joined the set. */
bool create_member(int16_t type, void *buf, int16_t set, void *owner, bool &linked) {
  int16_t joined = 0;
  bool created = dmcreins(type, buf, set, owner, &joined) >= 0;
  linked = joined > 0;
  return created || too_large();
}

/* Find the first member named name of set from owner, as dmgeteqe would,
** through the index entry under key; the record lands in to, whose name
** field is field. A miss leaves the set's last member in to, as the walk
** did. */
bool find_member(const RecordIndex &index, uint64_t key, int16_t set, void *owner, void *to,
                 const char *field, const char *name) {
  int32_t pos = index.find(key);
  if (pos == RecordIndex::kUnknown) return dmgeteqe(set, owner, to, field, name) != 0;
  if (pos == RecordIndex::kMissing) {
    dmgetlst(set, owner, to);
    return false;
  }
  if (read_at(styptab[set].mrec, static_cast<uint32_t>(pos), to) && strcmp(field, name) == 0)
    return true;
  /* Another name with the same key: the walk tells. */
  return dmgeteqe(set, owner, to, field, name) != 0;
}

/* Find the schema's first table named name; it lands in Ctbl. */
bool find_table(const char *name) {
  return find_member(table_at, name_key(name, strlen(name), kSchemaTables), ST_SCHEMA_TABLES, &Cdbc, &Ctbl,
                     Ctbl.Name, name);
}

/* Find the first column named col of the table in Ctbl; it lands in Ccol. */
bool find_column(const char *col) {
  return find_member(column_at, name_key(col, strlen(col), dm_recno(Ctbl.links[0])), ST_TABLE_COLUMNS,
                     &Ctbl, &Ccol, Ccol.Name, col);
}

}  // namespace

bool find_table_column(const char *col) { return find_column(col); }

bool copy_cut(char *dst, const char *src, unsigned max) {
  size_t n = strnlen(src, max + 1u);
  bool cut = n > max;
  if (cut) n = max;
  memcpy(dst, src, n);
  dst[n] = 0;
  return cut;
}

void take_cut(const char *what, char *dst, const char *src, unsigned max) {
  if (copy_cut(dst, src, max)) note_cut(what, src, max);
}

bool nu_dbc(const char *dbname, const char *fname) {
  take_cut("schema file name", Cdbc.FName, fname, sizeof Cdbc.FName - 1);
  take_cut("database name", Cdbc.Name, dbname, sizeof Cdbc.Name - 1);
  return create_record(RT_DB_CTL, &Cdbc);
}

bool nu_table(const char *name, const char *scd_id, const char *text) {
  take_field("table name", Ctbl.Name, name, sizeof Ctbl.Name);
  take_field("table text", Ctbl.Text, text, sizeof Ctbl.Text);
  take_cut("table identifier", Ctbl.ScdID, scd_id, sizeof Ctbl.ScdID - 1);
  bool linked;
  if (!create_member(RT_TABLE, &Ctbl, ST_SCHEMA_TABLES, &Cdbc, linked)) return false;
  /* A name that fills the field is ended by the zero RBcnt after it. */
  if (linked)
    table_at.add(name_key(Ctbl.Name, strnlen(Ctbl.Name, sizeof Ctbl.Name), kSchemaTables),
                 dm_recno(Ctbl.links[0]));
  return true;
}

bool nu_column() {
  bool linked;
  if (!create_member(RT_COLUMN, &Ccol, ST_TABLE_COLUMNS, &Ctbl, linked)) return false;
  if (linked)
    column_at.add(name_key(Ccol.Name, strlen(Ccol.Name), dm_recno(Ctbl.links[0])),
                  dm_recno(Ccol.links[0]));
  return true;
}

void qvll_forget_names() {
  table_at.clear();
  column_at.clear();
}

bool nu_rel(const char *name, const char *ptbl, const char *ctbl) {
  take_cut("relationship name", Crel.Name, name, sizeof Crel.Name - 1);
  if (!create_record(RT_RELATION, &Crel)) return false;
  if (!find_table(ptbl)) {
    say("\nInvalid FROM table '%s' specified in relationship '%s'\n\n", ptbl, name);
    note_warning(ptbl, std::string("relationship '") + name + "' names FROM table '" + ptbl +
                           "', which is not defined above it");
    return true;
  }
  dminsprv(ST_FROM_RELS, &Ctbl, &Crel);
  if (find_table(ctbl)) {
    dminsprv(ST_TO_RELS, &Ctbl, &Crel);
  } else {
    say("\nInvalid TO table '%s' specified in relationship '%s'\n\n", ctbl, name);
    note_warning(ctbl, std::string("relationship '") + name + "' names TO table '" + ctbl +
                           "', which is not defined above it");
  }
  return true;
}

bool nu_key() {
  bool linked;
  return create_member(RT_KEY, &Ckey, ST_REL_KEYS, &Crel, linked);
}

void set_fkey(char *tbl, const char *col, uint16_t *cseq) {
  /* Only a trailing "." goes: while the parser recovers from a missing
  ** "TO" it hands the same text over again and again. */
  size_t n = strlen(tbl);
  if (n > 0 && tbl[n - 1] == '.') tbl[n - 1] = 0;
  /* An unresolved name migrates as 0 rather than whatever the previous
  ** key migration left in Ckey. */
  *cseq = 0;
  if (!find_table(tbl)) {
    say("\nInvalid TABLE name '%s.%s' specified in key migration for relationship '%s'\n\n", tbl,
        col, Crel.Name);
    note_warning(tbl, std::string("key migration of relationship '") + Crel.Name +
                          "' names table '" + tbl + "', which is not defined above it");
    return;
  }
  if (!find_column(col)) {
    say("\nInvalid COLUMN name '%s.%s' specified in key migration for relationship '%s'\n\n",
        tbl, col, Crel.Name);
    note_warning(col, std::string("key migration of relationship '") + Crel.Name +
                          "' names column '" + tbl + "." + col + "', which table " + tbl +
                          " does not have");
    return;
  }
  *cseq = Ccol.Cseq;
}

void upd_rel(const char *rel, const char *proc, uint16_t strn) {
  for (int16_t set = dmgetnxt(ST_SCHEMA_TABLES, &Cdbc, &Ctbl); set;
       set = dmgetnxt(set, &Ctbl, &Ctbl)) {
    if (dmgeteqe(ST_FROM_RELS, &Ctbl, &Crel, Crel.Name, rel)) {
      Crel.Strn = strn;
      copy_cut(Crel.Proc, proc, sizeof Crel.Proc - 1);
      dmupdrec(&Crel);
      return;
    }
  }
}

}  // namespace qvll
