/*
** One connection to the repository's PostgreSQL server, through libpq.
**
** Everything the server engine says to the server goes through here, so
** the rules hold in one place: values travel only as parameters of
** prepared statements or as COPY data, never inside SQL text; the only
** text spliced into statements is identifiers, quoted by pg_quote_ident;
** a password never reaches a message (the connection is shown by
** pg_conninfo_shown); and every failure becomes one PgFault whose kind
** says what the user can do about it and whose text says what happened,
** with the server's own words and the statement that drew them.
**
** Text is exchanged in LATIN1, so that every byte of a stored value comes
** back as the same byte whatever the database's encoding: the repository
** keeps bytes, as its files do.
*/
#ifndef QUARVEL_ENGINE_PGCONN_H
#define QUARVEL_ENGINE_PGCONN_H

#include <libpq-fe.h>

#include <map>
#include <string>
#include <vector>

/* Why a call to the server failed. */
enum class PgFaultKind {
  NONE,
  CONNECT,    /* no connection could be made */
  REFUSED,    /* the server refused a statement */
  LOST,       /* the connection broke; nothing of the transaction stays */
  STANDBY,    /* the server is a read-only standby */
  READ_ONLY,  /* the role may only read the repository */
  CONFLICT    /* another user changed the same rows at the same time */
};

struct PgFault {
  PgFaultKind kind = PgFaultKind::NONE;
  std::string text; /* the whole message, never with a password in it */
};

/* The connection string as it may be shown: its settings as key=value,
** the password left out; a string libpq cannot read is not echoed. */
std::string pg_conninfo_shown(const std::string &conninfo);

/* "name" with every " doubled: an identifier whatever it holds. */
std::string pg_quote_ident(const std::string &name);

/* The rows of one statement; cleared when it goes. */
class PgRows {
 public:
  PgRows() = default;
  ~PgRows() { PQclear(res_); }
  PgRows(const PgRows &) = delete;
  PgRows &operator=(const PgRows &) = delete;
  int count() const { return res_ ? PQntuples(res_) : 0; }
  bool null(int row, int col) const { return PQgetisnull(res_, row, col) != 0; }
  const char *at(int row, int col) const { return PQgetvalue(res_, row, col); }
  void take(PGresult *res) {
    PQclear(res_);
    res_ = res;
  }

 private:
  PGresult *res_ = nullptr;
};

/* A statement with $1, $2... for its values; what names it in messages
** ("insert into \"Schema\""). Prepared on first use, once per connection. */
struct PgStatement {
  std::string what;
  std::string sql;
};

/* A parameter value; null for SQL NULL. */
using PgParams = std::vector<const char *>;

class PgConn {
 public:
  PgConn() = default;
  ~PgConn() { close(); }
  PgConn(const PgConn &) = delete;
  PgConn &operator=(const PgConn &) = delete;

  /* application names the program in the server's list of sessions. */
  bool connect(const std::string &conninfo, const char *application);
  void close();
  bool connected() const { return conn_ != nullptr; }
  const PgFault &fault() const { return fault_; }
  void clear_fault() { fault_ = PgFault(); }
  /* A failure found before anything reached the server, or on another
  ** connection; the first one stays, as with the server's own. */
  void fail(PgFaultKind kind, const std::string &text);

  /* A statement without values (transaction control, DDL whose names are
  ** quoted); rows, when given, receive what it returns. */
  bool exec(const std::string &what, const std::string &sql, PgRows *rows = nullptr);
  /* A prepared statement with its values. */
  bool run(const PgStatement &st, const PgParams &params, PgRows *rows = nullptr);

  /* Statements sent without waiting for each one's answer; flush_batch
  ** waits for every answer and fails with the first statement that
  ** failed (the server then skipped the rest of the batch). */
  bool batch(const PgStatement &st, const PgParams &params);
  bool flush_batch();
  int batched() const { return batched_; }

  /* COPY ... FROM STDIN with rows in COPY's text form (pg_copy_field). */
  bool copy_in(const std::string &what, const std::string &sql, const std::string &data);

  /* The server's session state. */
  bool in_transaction() const;
  /* Whether the server is a hot standby, as it told at connection. */
  bool standby() const;

 private:
  bool prepared(const PgStatement &st, std::string &name);
  bool check(PGresult *res, const std::string &what, PgRows *rows);

  PGconn *conn_ = nullptr;
  std::string shown_;
  std::map<std::string, std::string> statements_; /* sql -> prepared name */
  std::vector<std::string> batch_what_;
  int batched_ = 0;
  PgFault fault_;
};

/* One field of a COPY text row: NULL as \N, the rest escaped. */
void pg_copy_field(std::string &row, const char *value);

#endif
