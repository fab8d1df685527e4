/*
** The repository's rows on the server: what the server engine asks of
** PostgreSQL, by table and key, inside one open transaction.
**
** Rows are read by a prefix of their key, in key order, so reading one
** schema costs what that schema holds, not what the repository holds.
** Changes go out in batches: inserted rows of tables that are some
** relationship's child travel as COPY data, updates and deletes as
** pipelined statements, all sent before the next read, savepoint or
** commit. A row of a table that is nobody's child (a schema, the control
** row) goes at once, so a key that is already taken is refused where it is
** inserted; its children cannot collide with rows of others, their
** parent being new, and collisions among themselves are caught here from
** the keys this transaction inserted.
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

class PgStore {
 public:
  /* Connects; schema is the database schema the tables live in. */
  bool open(const std::string &conninfo, const std::string &schema, const TableSetDef &tables,
            const char *application);
  void close();
  bool connected() const { return conn_.connected(); }
  const PgFault &fault() const { return conn_.fault(); }
  void clear_fault() { conn_.clear_fault(); }
  bool standby() const { return conn_.standby(); }

  /* Whole tables. */
  bool exists(const std::string &table, bool &present);
  bool create(const std::string &table);
  /* The foreign keys of every relationship whose tables both exist. */
  bool add_foreign_keys();
  bool drop(const std::string &table);
  bool empty(const std::string &table);
  bool count(const std::string &table, long &rows);

  /* The rows whose first key fields equal key (all rows for an empty
  ** key), in key order. */
  bool select(const std::string &table, const PgRow &key, std::vector<PgRow> &rows);
  bool insert(const std::string &table, const PgRow &row);
  /* The row whose key is old's key becomes row. */
  bool update(const std::string &table, const PgRow &old, const PgRow &row);
  bool remove(const std::string &table, const PgRow &row);
  /* Whether insert refused the last row for its key. */
  bool key_taken() const { return key_taken_; }

  /* The number after column's value in the row with key, committed at
  ** once in a transaction of its own, so that no other transaction
  ** waits for this one to end. */
  bool take_number(const std::string &table, const PgRow &key, const std::string &column,
                   long &number);

  /* Everything sent and answered; false with the first refusal. */
  bool sync();
  bool savepoint();
  bool release();
  bool undo();
  bool commit();
  bool rollback();

 private:
  const TableDef *table(const std::string &name);
  bool missing(const std::string &name);
  bool begin();
  bool is_child(const std::string &table) const;
  std::string key_text(const TableDef &t, const PgRow &row) const;
  std::string where_key(const TableDef &t, int fields, int first_param) const;
  bool flush_copies();

  PgConn conn_, side_;
  std::string conninfo_, schema_, application_;
  TableSetDef tables_;
  int savepoints_ = 0;
  bool key_taken_ = false;
  std::map<std::string, std::string> copies_;       /* table -> COPY rows waiting */
  std::map<std::string, std::set<std::string>> keys_; /* table -> keys inserted in the run */
};

#endif
