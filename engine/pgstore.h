/*
** The repository's rows on the server: what the server engine asks of
** PostgreSQL, by table and key, inside one open transaction.
**
** Rows are read by a prefix of their key or next to a given key, in key
** order, so reading one schema costs what that schema holds, not what the
** repository holds. Changes go out in batches: inserted rows of tables
** that are some relationship's child travel as COPY data, updates and
** deletes as pipelined statements, all sent before the next read,
** savepoint or commit. A row of a table that is nobody's child (a schema,
** the control row) goes at once, so a key that is already taken is
** refused where it is inserted; its children cannot collide with rows of
** others, their parent being new, and collisions among themselves are
** caught here from the keys this transaction inserted.
**
** The transaction begins with the first statement (REPEATABLE READ, so a
** command sees one state of the repository) and waits for no other
** user's locks for long: a row someone else is changing is a CONFLICT at
** once.
*/
#ifndef QUARVEL_ENGINE_PGSTORE_H
#define QUARVEL_ENGINE_PGSTORE_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/pgconn.h"
#include "engine/tabledef.h"

/* A row as the server gives it: each field's text, or nothing for NULL. */
using PgField = std::optional<std::string>;
using PgRow = std::vector<PgField>;

/* Rows read together: contiguous in key order, with what lies beside
** them (rows before the first, counted up to 2; whether any follow). */
struct PgRun {
  std::vector<PgRow> rows;
  int before = 0;
  bool after = false;
};

class PgStore {
 public:
  bool connect(const std::string &conninfo, const char *application);
  void use(const std::string &schema, const TableSetDef &tables);
  void close();
  bool connected() const { return conn_.connected(); }
  const PgFault &fault() const { return conn_.fault(); }
  void clear_fault() { conn_.clear_fault(); }
  bool standby() const { return conn_.standby(); }
  const std::string &schema() const { return schema_; }
  /* The layout of a table: from the catalog, or as created in the run. */
  const TableDef *table(const std::string &name) const;

  /* Whole tables. create makes it without a key; add_key gives it its
  ** primary key and the foreign keys of relationships whose other table
  ** is there with its key. */
  bool exists(const std::string &table, bool &present);
  bool create(const TableDef &table);
  bool add_key(const std::string &table, int keys);
  bool drop(const std::string &table);
  bool empty(const std::string &table);
  bool copy(const std::string &source, const std::string &target);
  /* The number of rows whose first key fields equal prefix (every row
  ** for an empty prefix), counted up to limit when it is above 0. */
  bool count(const std::string &table, const PgRow &prefix, long limit, long &rows);
  /* The number of rows for each value of the first field, in no
  ** particular order. */
  bool count_groups(const std::string &table, std::vector<std::pair<PgField, long>> &groups);

  /* Every row whose first key fields equal prefix (all rows for an
  ** empty prefix). */
  bool run_of(const std::string &table, const PgRow &prefix, PgRun &run);
  /* The one row right after (forward) or right before key, if any. */
  bool beside(const std::string &table, const PgRow &key, bool forward, PgRun &run);
  /* The first row, after key when given, whose field fld (from 1) is value. */
  bool field_match(const std::string &table, int fld, const PgField &value, const PgRow *after,
                   PgRun &run);
  /* The row at position 0 or 1 from the top, or the last (position -1). */
  bool at_position(const std::string &table, int position, PgRun &run);
  /* The first row whose key is key or after it, else the last row. */
  bool nearest(const std::string &table, const PgRow &key, PgRun &run);

  bool insert(const std::string &table, const PgRow &row, bool &key_taken);
  /* The row whose key is old's key becomes row. */
  bool update(const std::string &table, const PgRow &old, const PgRow &row);
  bool remove(const std::string &table, const PgRow &row);

  /* The number after field fld (from 1) of the row whose first field is
  ** key, and after floor. Outside the transaction, committed at once,
  ** unless this transaction has written that table itself (then the row
  ** is its). */
  bool take_number(const std::string &table, const std::string &key, int fld, long floor, long &number);

  /* Everything sent and answered; false with the first refusal. */
  bool sync();
  bool savepoint();
  bool release();
  bool undo();
  bool commit();
  bool rollback();

 private:
  bool begin();
  bool missing(const std::string &name);
  bool is_child(const std::string &table) const;
  bool read(const TableDef &t, const PgStatement &st, const PgParams &params, PgRun &run);
  bool flush_copies();
  void forget_run();

  PgConn conn_, side_;
  std::string conninfo_, schema_, application_;
  std::map<std::string, TableDef> tables_;
  std::vector<RelationDef> relations_;
  int savepoints_ = 0;
  std::map<std::string, std::string> copies_;          /* table -> COPY rows waiting */
  std::map<std::string, std::set<std::string>> keys_;  /* table -> keys inserted in the run */
  std::set<std::string> written_;                      /* tables written in the run */
};

#endif
