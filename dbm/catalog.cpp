/*
** Loading the catalog and the services every operation of the manager
** shares.
**
** dbm_init reads a runtime schema file into the record store "qvl_dbms":
** the TBLR and COLR lines become tables and their columns, the RELR and
** KEYR lines relationships and their migrated keys. The engine is then
** started with limits derived from the number of tables. Everything the
** manager later does finds tables and columns here, by name, and addresses
** engine fields by the column numbers stored here.
**
** The record reader takes a line whole, however long, so a long description
** text or record line is never cut short on its way through a file; its
** fields go into the tables only when they fit their columns whole.
**
** dbm_init is for the repository's own meta-schema and refuses one that
** does not describe the repository (metacheck.cpp); dbm_init_catalog loads
** a catalog of any tables.
*/
#include "dbm/catalog.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/fileengine.h"
#include "platform/dostext.h"

bool dbm_catalog_open;
bool dbm_held;
DbCtlImg dbm_dbctl;
int16_t dbm_pending_flag;
int16_t dbm_last_report;

static DBM_ERRPROC dbm_errproc;
static TableEngine *dbm_engine_in_use;
static std::string dbm_problem_line;
/* What the run started by the last dbm_init does; kept for the engine's
** restarts (dbm_leave). */
static DBM_RUN dbm_run = DBM_CHANGES;

static const char DBM_IDENT[] = "QUARVEL REPOSITORY DATABASE MANAGER";

/* The store's declarations. The file list is copied afresh for every
** dbm_init, because dmopen records its handles in it. */
static const FILLST dbm_files_decl[] = {
    {0, "PXA", 0, (int16_t)0x8304, 0x180, {0, 0, 0}, PXA_LEN},
    {0, "PXB", 0, (int16_t)0x8304, 0x180, {0, 0, 0}, PXB_LEN},
    {0, "PXC", 0, (int16_t)0x8304, 0x180, {0, 0, 0}, PXC_LEN},
    {0, "PXD", 0, (int16_t)0x8304, 0x180, {0, 0, 0}, PXD_LEN},
    {1, nullptr, 0, 0, 0, {0, 0, 0}, 0},
};
static FILLST dbm_files[sizeof dbm_files_decl / sizeof dbm_files_decl[0]];

static RTYP dbm_types[] = {
    {0, 0, 0},   {8, FILE_PXA, 2},  {16, FILE_PXB, 6}, {24, FILE_PXB, 2},
    {32, FILE_PXB, 4}, {40, FILE_PXD, 2}, {64, FILE_PXC, 3}, {72, FILE_PXA, 2},
};

static STYP dbm_sets[] = {
    {0, 0, 0, 0, 0},
    {1, 1, 0, 2, 1}, {2, 1, 0, 2, 1},  /* tables of the catalog */
    {2, 2, 0, 3, 1}, {3, 1, 0, 3, 1},  /* columns of a table */
    {2, 3, 0, 4, 1}, {4, 1, 0, 4, 1},  /* relationships, table as parent */
    {2, 4, 0, 4, 2}, {4, 2, 0, 4, 2},  /* relationships, table as child */
    {4, 3, 0, 5, 1}, {5, 1, 0, 5, 1},  /* keys of a relationship */
    {2, 5, 0, 6, 1}, {6, 1, 0, 6, 1},  /* usages of a table */
    {6, 2, 0, 7, 1}, {7, 1, 0, 7, 1},  /* values of a usage */
};

unsigned long dbm_report_count;

void dbm_report(int16_t code) {
  dbm_report_count++;
  dbm_last_report = code;
  if (dbm_errproc != nullptr) dbm_errproc(code);
}

void dbm_copy(char *field, std::size_t width, const char *text) {
  std::strncpy(field, text, width - 1);
  field[width - 1] = '\0';
}

bool dbm_plain_number(const char *text, long &value) {
  const bool minus = *text == '-';
  const char *digits = text + minus;
  long n = 0;
  int k = 0;
  for (; k < 10 && digits[k] >= '0' && digits[k] <= '9'; k++) n = n * 10 + (digits[k] - '0');
  if (k == 0 || k == 10) return false;
  value = minus ? -n : n;
  return true;
}

/* The leading decimal digits of a text, with optional sign, in 16 bits. */
static int16_t short_of(const char *text) {
  long v;
  if (!dbm_plain_number(text, v)) v = std::strtol(text, nullptr, 10);
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

/* The end of the decimal number at the start of p: digits with an
** optional sign, fraction and exponent; p itself when there is none.
** strtod alone would also take hexadecimal, "inf" and "nan", which no one
** writes as a number here and the engine would refuse or store as
** nonsense. */
static const char *scan_number(const char *p) {
  const char *start = p;
  if (*p == '+' || *p == '-') p++;
  const char *mant = p;
  while (std::isdigit(static_cast<unsigned char>(*p))) p++;
  if (*p == '.') p++;
  while (std::isdigit(static_cast<unsigned char>(*p))) p++;
  if (p == mant || (p == mant + 1 && *mant == '.')) return start;
  if (*p == 'e' || *p == 'E') {
    const char *e = p + 1;
    if (*e == '+' || *e == '-') e++;
    if (std::isdigit(static_cast<unsigned char>(*e))) {
      while (std::isdigit(static_cast<unsigned char>(*e))) e++;
      p = e;
    }
  }
  return p;
}

/* The leading decimal number of a text, 0 when there is none. */
static double number_of(const char *text) {
  const char *p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  const char *end = scan_number(p);
  if (end == p) return 0;
  return std::strtod(std::string(p, end).c_str(), nullptr);
}

bool dbm_find_table(const char *name, TableImg &t) {
  if (dbm_catalog_open && (dmgeteqe(SET_TABLES, &dbm_dbctl, &t, t.Name, name) ||
                           dmgeteqe(SET_TABLES, &dbm_dbctl, &t, t.ScdID, name)))
    return true;
  dbm_report(DBM_META_TABLE_ID);
  return false;
}

/* Each table's columns in catalog order, by the table's record number,
** taken from the store at the first lookup after the catalog was loaded:
** reads and searches look columns up for every field of every row, and a
** walk through the table's set each time cost more than the rows. The
** catalog's columns stay as loaded until the next load, which forgets
** them. */
static std::vector<std::vector<ColumnImg>> dbm_column_lists;
unsigned long dbm_catalog_loads;

static const std::vector<ColumnImg> &columns_in_catalog(TableImg &t) {
  static const std::vector<ColumnImg> none;
  if (t.links[0].type != REC_TABLE) return none;
  uint32_t n = dm_recno(t.links[0]);
  if (n >= dbm_column_lists.size()) dbm_column_lists.resize(n + 1);
  std::vector<ColumnImg> &cols = dbm_column_lists[n];
  if (cols.empty()) {
    ColumnImg c;
    for (int16_t s = dmgetnxt(SET_COLUMNS, &t, &c); s; s = dmgetnxt(s, &c, &c)) cols.push_back(c);
  }
  return cols;
}

bool dbm_column_named(TableImg &t, const char *name, ColumnImg &c) {
  for (const ColumnImg &col : columns_in_catalog(t))
    if (std::strcmp(col.Name, name) == 0) {
      c = col;
      return true;
    }
  dbm_report(DBM_COLUMN_ID);
  return false;
}

bool dbm_column_numbered(TableImg &t, uint16_t cseq, ColumnImg &c) {
  for (const ColumnImg &col : columns_in_catalog(t))
    if (col.Cseq == cseq) {
      c = col;
      return true;
    }
  return false;
}

bool dbm_key_column(TableImg &t, uint16_t kseq) {
  for (const ColumnImg &col : columns_in_catalog(t))
    if (col.Kseq == kseq) return true;
  return false;
}

const std::vector<ColumnImg> &dbm_columns_of(TableImg &t) { return columns_in_catalog(t); }

bool dbm_usage_of(const USAGE *block, USAGE &u, TableImg &t) {
  const LINK id = block->links[0];
  if (dbm_catalog_open && id.type == REC_USAGE && id.eocf == 0 &&
      dmread(FILE_PXC, id.pos, &u) == (int16_t)PXC_LEN &&
      std::memcmp(&u.links[0], &id, sizeof id) == 0 && dmgetown(SET_USAGES, &u, &t) == 1)
    return true;
  dbm_report(DBM_USAGE);
  return false;
}

void dbm_usage_save(USAGE *block, USAGE &u) {
  dmupdrec(&u);
  std::memcpy(block, &u, sizeof u);
}

bool dbm_table_exists(const char *name, bool &exists) {
  int16_t flag = 0;
  PXCODE rc = dbm_engine().table_exists(name, &flag);
  exists = flag != 0;
  if (rc == PX_SUCCESS) return true;
  dbm_report(rc);
  return false;
}

/* Field kinds, by the first letter of the column's data type. */
enum FieldKind { KIND_NONE, KIND_NUMBER, KIND_SHORT, KIND_ALPHA, KIND_DATE };

static FieldKind kind_of(const COLUMN &c) {
  switch (c.Dtype[0]) {
    case 'n': case 'N': case '$': return KIND_NUMBER;
    case 's': case 'S': return KIND_SHORT;
    case 'a': case 'A': return KIND_ALPHA;
    case 'd': case 'D': return KIND_DATE;
    default: return KIND_NONE;
  }
}

/* The decimal digits of u, as "%d" and "%g" write a whole number. */
static void write_digits(unsigned long u, char *text) {
  char digits[20];
  int len = 0;
  do digits[len++] = static_cast<char>('0' + u % 10); while ((u /= 10) != 0);
  while (len > 0) *text++ = digits[--len];
  *text = '\0';
}

/* A number as "%g" writes it. Nearly every number stored is a small whole
** one (a column or key position), which "%g" writes as its digits; those
** are written here directly, since formatting a double costs more than
** reading the row. Everything else, -0 and negative numbers included,
** goes to snprintf. */
static void write_number(double v, char text[256]) {
  if (!(v >= 0 && v < 1e6 && !std::signbit(v) && v == static_cast<double>(static_cast<long>(v)))) {
    std::snprintf(text, 256, "%g", v);
    return;
  }
  write_digits(static_cast<unsigned long>(v), text);
}

/* A short as "%d" writes it, for the same reason. */
static void write_short(int16_t v, char text[256]) {
  if (v < 0) *text++ = '-';
  write_digits(static_cast<unsigned long>(v < 0 ? -static_cast<long>(v) : v), text);
}

bool dbm_read_field(int32_t rhndl, const COLUMN &c, char text[256]) {
  RECORDHANDLE rh = dbm_handle(rhndl);
  FIELDNUMBER fld = static_cast<FIELDNUMBER>(c.Cseq);
  PXCODE rc = PX_SUCCESS;
  text[0] = '\0';
  switch (kind_of(c)) {
    case KIND_NUMBER: {
      double v;
      rc = dbm_engine().get_number(rh, fld, &v);
      if (rc == PX_SUCCESS && v != PX_BLANK_NUMBER) write_number(v, text);
      break;
    }
    case KIND_SHORT: {
      int16_t v;
      rc = dbm_engine().get_short(rh, fld, &v);
      if (rc == PX_SUCCESS && v != PX_BLANK_SHORT) write_short(v, text);
      break;
    }
    case KIND_ALPHA:
      rc = dbm_engine().get_alpha(rh, fld, 256, text);
      break;
    case KIND_DATE: {
      PXDATE d;
      int16_t m, day, y;
      rc = dbm_engine().get_date(rh, fld, &d);
      if (rc == PX_SUCCESS && d != PX_BLANK_DATE) {
        rc = dbm_engine().decode_date(d, &m, &day, &y);
        if (rc == PX_SUCCESS) std::snprintf(text, 256, "%d/%d/%d", m, day, y);
      }
      break;
    }
    case KIND_NONE:
      dbm_report(DBM_UNKNOWN_TYPE);
      return false;
  }
  if (rc == PX_SUCCESS) return true;
  text[0] = '\0';
  dbm_report(rc);
  return false;
}

bool dbm_write_field(int32_t rhndl, const COLUMN &c, const char *text) {
  RECORDHANDLE rh = dbm_handle(rhndl);
  FIELDNUMBER fld = static_cast<FIELDNUMBER>(c.Cseq);
  PXCODE rc = PX_SUCCESS;
  switch (kind_of(c)) {
    case KIND_NUMBER:
      rc = dbm_engine().put_number(rh, fld, number_of(text));
      break;
    case KIND_SHORT:
      rc = dbm_engine().put_short(rh, fld, short_of(text));
      break;
    case KIND_ALPHA:
      rc = dbm_engine().put_alpha(rh, fld, text);
      break;
    case KIND_DATE: {
      int m = 0, d = 0, y = 0;
      PXDATE date;
      std::sscanf(text, "%2d/%2d/%4d", &m, &d, &y);
      rc = dbm_engine().encode_date(static_cast<int16_t>(m), static_cast<int16_t>(d),
                          static_cast<int16_t>(y), &date);
      if (rc == PX_SUCCESS) rc = dbm_engine().put_date(rh, fld, date);
      break;
    }
    case KIND_NONE:
      dbm_report(DBM_UNKNOWN_TYPE);
      return false;
  }
  if (rc == PX_SUCCESS) return true;
  dbm_report(rc);
  return false;
}

int16_t dbm_store_field(int32_t rhndl, const COLUMN &c, const std::string &text) {
  RECORDHANDLE rh = dbm_handle(rhndl);
  FIELDNUMBER fld = static_cast<FIELDNUMBER>(c.Cseq);
  FieldKind kind = kind_of(c);
  if (kind == KIND_NONE) return DBM_UNKNOWN_TYPE;
  /* An empty text leaves the field blank; a number column outside the key
  ** takes 0 from it, as the field conversions have always given. A key
  ** column stays blank, so a key that nothing fills (no fill procedure,
  ** no migrated value) is refused as empty rather than stored as 0. */
  if (text.empty() && c.Kseq != 0) return dbm_engine().put_blank(rh, fld);
  if (text.empty() && kind == KIND_SHORT) return dbm_engine().put_short(rh, fld, 0);
  if (text.empty() && kind == KIND_NUMBER) return dbm_engine().put_number(rh, fld, 0);
  if (text.empty()) return dbm_engine().put_blank(rh, fld);
  const char *p = text.c_str();
  const char *end = p + text.size();
  switch (kind) {
    case KIND_ALPHA: {
      PXCODE rc = dbm_engine().put_alpha(rh, fld, p);
      return rc == PXERR_ALPHATOOLONG ? int16_t(DBM_LINE_TOO_LONG) : rc;
    }
    case KIND_SHORT: {
      const char *q = p + (*p == '+' || *p == '-');
      if (q == end || std::strspn(q, "0123456789") != static_cast<std::size_t>(end - q))
        return DBM_LINE_NOT_NUMBER;
      /* -32768 is the engine's blank, so it is no value a line can give. */
      long v = std::strtol(p, nullptr, 10);
      if (v < -32767 || v > 32767) return DBM_LINE_RANGE;
      return dbm_engine().put_short(rh, fld, static_cast<int16_t>(v));
    }
    case KIND_NUMBER: {
      if (scan_number(p) != end) return DBM_LINE_NOT_NUMBER;
      double v = std::strtod(p, nullptr);
      if (!std::isfinite(v) || v == PX_BLANK_NUMBER) return DBM_LINE_RANGE;
      return dbm_engine().put_number(rh, fld, v);
    }
    case KIND_DATE: {
      /* Month, day and year as the field reads back: 1-2, 1-2 and 1-4
      ** digits between two "/", nothing else. */
      int n[3] = {0, 0, 0};
      const int most[3] = {2, 2, 4};
      for (int i = 0; i < 3; i++) {
        int digits = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && digits < most[i]) {
          n[i] = n[i] * 10 + (*p++ - '0');
          digits++;
        }
        if (digits == 0 || (i < 2 ? *p++ != '/' : p != end)) return DBM_LINE_DATE;
      }
      PXDATE date;
      PXCODE rc = dbm_engine().encode_date(static_cast<int16_t>(n[0]), static_cast<int16_t>(n[1]),
                                 static_cast<int16_t>(n[2]), &date);
      if (rc == PXERR_BADDATE) return DBM_LINE_DATE;
      return rc == PX_SUCCESS ? dbm_engine().put_date(rh, fld, date) : rc;
    }
    case KIND_NONE:
      break;
  }
  return DBM_UNKNOWN_TYPE;
}

/* Meta-schema lines into catalog records. */
static void load_tables(FILE *f) {
  RecordLine line;
  while (dbm_read_line("TBLR", f, line)) {
    TableImg t{};
    dbm_copy(t.Name, sizeof t.Name, line.fields[1].c_str());
    t.ColCnt = static_cast<uint16_t>(short_of(line.fields[2].c_str()));
    t.KeyCnt = static_cast<uint16_t>(short_of(line.fields[3].c_str()));
    dbm_copy(t.ScdID, sizeof t.ScdID, line.fields[4].c_str());
    dmcrerec(REC_TABLE, &t);
    dminsprv(SET_TABLES, &dbm_dbctl, &t);
    while (dbm_read_line("COLR", f, line)) {
      ColumnImg c{};
      c.Cseq = static_cast<uint16_t>(short_of(line.fields[1].c_str()));
      c.Kseq = static_cast<uint16_t>(short_of(line.fields[2].c_str()));
      c.Dseq = static_cast<uint16_t>(short_of(line.fields[3].c_str()));
      dbm_copy(c.Name, sizeof c.Name, line.fields[4].c_str());
      dbm_copy(c.Dtype, sizeof c.Dtype, line.fields[5].c_str());
      dmcrerec(REC_COLUMN, &c);
      dminsprv(SET_COLUMNS, &t, &c);
    }
  }
}

/* A relationship naming a table the catalog does not hold is not linked
** to that side: tree operations skip it and migration gets nothing. */
static void load_relationships(FILE *f) {
  RecordLine line;
  while (dbm_read_line("RELR", f, line)) {
    RELATION r{};
    TableImg t;
    dbm_copy(r.Name, sizeof r.Name, line.fields[1].c_str());
    r.Strn = short_of(line.fields[4].c_str());
    dbm_copy(r.Rtype, sizeof r.Rtype, line.fields[5].c_str());
    dbm_copy(r.Proc, sizeof r.Proc, line.fields[6].c_str());
    dmcrerec(REC_RELATION, &r);
    if (dmgeteqe(SET_TABLES, &dbm_dbctl, &t, t.Name, line.fields[2].c_str()))
      dminsprv(SET_PARENT_OF, &t, &r);
    if (dmgeteqe(SET_TABLES, &dbm_dbctl, &t, t.Name, line.fields[3].c_str()))
      dminsprv(SET_CHILD_OF, &t, &r);
    while (dbm_read_line("KEYR", f, line)) {
      KEY k{};
      k.Pkseq = static_cast<uint16_t>(short_of(line.fields[1].c_str()));
      k.Ckseq = static_cast<uint16_t>(short_of(line.fields[2].c_str()));
      dmcrerec(REC_KEY, &k);
      dminsprv(SET_KEYS, &r, &k);
    }
  }
}

/* Depth-first walk from a table to its children; a table met again while
** it is still on the path closes a cycle, which would make the tree
** operations run forever. */
static bool reaches_cycle(TableImg &t, std::map<uint16_t, int> &state) {
  int &st = state[t.links[0].pos];
  if (st == 1) return true;
  if (st == 2) return false;
  st = 1;
  RELATION r;
  for (int16_t s = dmgetnxt(SET_PARENT_OF, &t, &r); s; s = dmgetnxt(s, &r, &r)) {
    TableImg child;
    if (dmgetown(SET_CHILD_OF, &r, &child) && reaches_cycle(child, state)) return true;
  }
  st = 2;
  return false;
}

static bool catalog_has_cycle() {
  std::map<uint16_t, int> state;
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s; s = dmgetnxt(s, &t, &t))
    if (reaches_cycle(t, state)) return true;
  return false;
}

void dbm_use_engine(TableEngine &engine) { dbm_engine_in_use = &engine; }

/* Every field read and write asks for the engine, so the file engine, when
** none was given, is taken once rather than asked for each time. */
TableEngine &dbm_engine() {
  if (dbm_engine_in_use == nullptr) dbm_engine_in_use = &file_engine();
  return *dbm_engine_in_use;
}

int16_t dbm_start_engine() {
  int n = dmcount(SET_TABLES, &dbm_dbctl);
  if (n > 64) n = 64;
  int bufsize = 5 * n > 256 ? 256 : 5 * n;
  int records = n + n / 2 > 512 ? 512 : n + n / 2;
  EngineStart how;
  how.bufsize = static_cast<int16_t>(bufsize);
  how.tables = static_cast<int16_t>(n);
  how.records = static_cast<int16_t>(records);
  how.reading = dbm_run == DBM_READS;
  TableImg t;
  for (int16_t s = dmgetnxt(SET_TABLES, &dbm_dbctl, &t); s; s = dmgetnxt(s, &t, &t)) {
    EngineTable e{t.Name, t.ScdID, {}, static_cast<int16_t>(t.KeyCnt)};
    for (const ColumnImg &c : dbm_columns_of(t)) e.fields.push_back({c.Name, c.Dtype});
    how.catalog.push_back(e);
  }
  dbm_describe(how.definitions);
  PXCODE rc = dbm_engine().start(how);
  if (rc == PX_SUCCESS) return 1;
  dbm_report(rc);
  return 0;
}

/* Load a catalog; for the repository's, refuse one that does not describe
** the repository's tables, saying on standard error what is wrong. */
static int16_t load_catalog(const char *meta_schema, DBM_ERRPROC error_proc, bool repository) {
  dbm_problem_line.clear();
  if (error_proc == nullptr) return 0;
  dbm_errproc = error_proc;
  FILE *f = dos_open_read(meta_schema);
  if (f == nullptr) {
    dbm_report(DBM_META_SCHEMA);
    return 0;
  }
  std::memcpy(dbm_files, dbm_files_decl, sizeof dbm_files);
  std::vector<std::vector<ColumnImg>>().swap(dbm_column_lists);
  dbm_catalog_loads++;
  if (dmopen(dbm_files, dbm_sets, dbm_types, "qvl_dbms", (int16_t)0x8104) < 0) {
    std::fclose(f);
    dbm_report(DBM_META_SCHEMA);
    return 0;
  }
  dbm_catalog_open = true;
  dbm_repository_catalog = repository;
  dbm_pending_flag = 0;
  dbm_held = false;
  dbm_dbctl = DbCtlImg{};
  dbm_copy(dbm_dbctl.Name, sizeof dbm_dbctl.Name, DBM_IDENT);
  dmcrerec(REC_DB_CTL, &dbm_dbctl);

  RecordLine line;
  bool schema_line = dbm_read_line("SCHR", f, line);
  if (schema_line) {
    load_tables(f);
    load_relationships(f);
  }
  std::fclose(f);
  std::string problem;
  if (repository)
    problem = schema_line ? dbm_repository_problem() : "the first line is not an SCHR line";
  if (problem.empty() && catalog_has_cycle()) problem = "its relationships form a cycle";
  if (!problem.empty()) {
    dbm_problem_line = std::string(meta_schema) + ": " + problem;
    std::fprintf(stderr, "%s\n", dbm_problem_line.c_str());
    dmclose();
    dbm_catalog_open = false;
    dbm_report(DBM_META_SCHEMA);
    return 0;
  }
  return dbm_start_engine();
}

const char *dbm_meta_schema_problem() { return dbm_problem_line.c_str(); }

int16_t dbm_init(const char *meta_schema, DBM_ERRPROC error_proc, DBM_RUN run) {
  dbm_run = run;
  return load_catalog(meta_schema, error_proc, true);
}

int16_t dbm_init_catalog(const char *meta_schema, DBM_ERRPROC error_proc) {
  dbm_run = DBM_CHANGES;
  return load_catalog(meta_schema, error_proc, false);
}
