/*
** The repository server connection: connecting, prepared statements,
** batches in libpq's pipeline mode, COPY, and the one place where a
** failure is sorted into its kind and given its message.
**
** A failure's kind comes from the connection's state and the server's
** SQLSTATE, never from the wording of a message: a broken connection, or
** a failure the server gave no state for, is LOST whatever was said
** last; 25006 (a change in a read-only
** transaction) is STANDBY; 42501 (no privilege) is READ_ONLY; a
** serialization failure, a deadlock or a lock that cannot be had in time
** is CONFLICT.
*/
#include "engine/pgconn.h"

#include <cstring>
#include <memory>

namespace {

/* A statement's result, cleared on every path. */
struct ResultDeleter {
  void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

/* libpq's messages end in newlines and may span lines: one line of text. */
std::string one_line(const char *text) {
  std::string out;
  bool space = false;
  for (const char *p = text ? text : ""; *p; p++) {
    bool blank = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
    if (blank) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += *p;
  }
  return out;
}

/* SQLSTATEs with a kind of their own. */
struct StateKind {
  const char *sqlstate;
  PgFaultKind kind;
};
constexpr StateKind STATE_KINDS[] = {
    {"25006", PgFaultKind::STANDBY},   {"42501", PgFaultKind::READ_ONLY},
    {"40001", PgFaultKind::CONFLICT},  {"40P01", PgFaultKind::CONFLICT},
    {"55P03", PgFaultKind::CONFLICT},  {"57P01", PgFaultKind::LOST},
    {"57P02", PgFaultKind::LOST},      {"57P03", PgFaultKind::LOST},
};

PgFaultKind kind_of(const char *sqlstate) {
  /* Only the server gives a state: a failure without one is the
  ** connection's, such as the server gone before it could answer. */
  if (!sqlstate) return PgFaultKind::LOST;
  for (const StateKind &s : STATE_KINDS)
    if (std::strcmp(s.sqlstate, sqlstate) == 0) return s.kind;
  return PgFaultKind::REFUSED;
}

}  // namespace

std::string pg_conninfo_shown(const std::string &conninfo) {
  char *error = nullptr;
  PQconninfoOption *opts = PQconninfoParse(conninfo.c_str(), &error);
  if (!opts) {
    /* libpq's message quotes the text it could not read, which may be
    ** a password: say only that it could not be read. */
    PQfreemem(error);
    return "(a connection string that cannot be read)";
  }
  std::string shown;
  for (PQconninfoOption *o = opts; o->keyword; o++) {
    if (!o->val || !*o->val || std::strcmp(o->keyword, "password") == 0) continue;
    shown += (shown.empty() ? "" : " ") + std::string(o->keyword) + "=" + o->val;
  }
  PQconninfoFree(opts);
  return shown;
}

std::string pg_quote_ident(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void pg_copy_field(std::string &row, const char *value) {
  if (!row.empty()) row += '\t';
  if (!value) {
    row += "\\N";
    return;
  }
  for (const char *p = value; *p; p++) {
    switch (*p) {
      case '\\': row += "\\\\"; break;
      case '\t': row += "\\t"; break;
      case '\n': row += "\\n"; break;
      case '\r': row += "\\r"; break;
      default: row += *p;
    }
  }
}

bool PgConn::connect(const std::string &conninfo, const char *application) {
  close();
  clear_fault();
  shown_ = pg_conninfo_shown(conninfo);
  char *error = nullptr;
  PQconninfoOption *opts = PQconninfoParse(conninfo.c_str(), &error);
  PQfreemem(error);
  if (!opts) {
    fail(PgFaultKind::CONNECT, "cannot connect to the repository server: " + shown_);
    return false;
  }
  PQconninfoFree(opts);
  /* Later entries win: the program's name unless the string names one,
  ** and always the encoding that keeps bytes as they are. */
  const char *keys[] = {"application_name", "dbname", "client_encoding", nullptr};
  const char *values[] = {application, conninfo.c_str(), "LATIN1", nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (PQstatus(conn_) == CONNECTION_OK) {
    /* The server's notices ("schema already exists, skipping") are its
    ** small talk; its errors come back as results. */
    PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
    return true;
  }
  {
    std::string why = one_line(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    fail(PgFaultKind::CONNECT, "cannot connect to the repository server (" + shown_ + "): " + why);
    return false;
  }
}

void PgConn::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  statements_.clear();
  batch_what_.clear();
  batched_ = 0;
}

void PgConn::fail(PgFaultKind kind, const std::string &text) {
  /* The first failure is the one to tell; what follows it is its echo. */
  if (fault_.kind != PgFaultKind::NONE) return;
  fault_.kind = kind;
  fault_.text = text;
}

/* Whether res is a success; otherwise the fault it means. */
bool PgConn::check(PGresult *res, const std::string &what, PgRows *rows) {
  ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN) {
    if (rows) rows->take(res);
    else PQclear(res);
    return true;
  }
  const char *sqlstate = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string primary = res ? one_line(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) : "";
  std::string detail = res ? one_line(PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL)) : "";
  PgFaultKind kind = PQstatus(conn_) == CONNECTION_BAD ? PgFaultKind::LOST : kind_of(sqlstate);
  /* A read-only transaction on a primary is a role's setting, not a
  ** standby's: the server tells which it is at every change. */
  if (kind == PgFaultKind::STANDBY && !standby()) kind = PgFaultKind::READ_ONLY;
  if (primary.empty()) {
    /* libpq's own account: its first line says it, the rest is advice. */
    std::string text = PQerrorMessage(conn_);
    primary = one_line(text.substr(0, text.find('\n')).c_str());
  }
  PQclear(res);
  switch (kind) {
    case PgFaultKind::LOST:
      fail(kind, "the connection to the repository server was lost: " + primary);
      break;
    case PgFaultKind::STANDBY:
      fail(kind, "the repository server is a read-only standby (" + shown_ + ")");
      break;
    case PgFaultKind::READ_ONLY:
      fail(kind, "read-only access to the repository: " + primary);
      break;
    case PgFaultKind::CONFLICT:
      fail(kind, "changed by another user at the same time (" + what + ": " + primary + ")");
      break;
    default:
      fail(kind, "the repository server refused " + what + ": " + primary +
                     (detail.empty() ? "" : " (" + detail + ")"));
  }
  return false;
}

bool PgConn::exec(const std::string &what, const std::string &sql, PgRows *rows) {
  if (!flush_batch()) return false;
  return check(PQexec(conn_, sql.c_str()), what, rows);
}

bool PgConn::prepared(const PgStatement &st, std::string &name) {
  auto at = statements_.find(st.sql);
  if (at != statements_.end()) {
    name = at->second;
    return true;
  }
  name = "q" + std::to_string(statements_.size() + 1);
  if (!check(PQprepare(conn_, name.c_str(), st.sql.c_str(), 0, nullptr), st.what, nullptr))
    return false;
  statements_[st.sql] = name;
  return true;
}

bool PgConn::run(const PgStatement &st, const PgParams &params, PgRows *rows) {
  std::string name;
  if (!flush_batch() || !prepared(st, name)) return false;
  return check(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), params.data(),
                              nullptr, nullptr, 0),
               st.what, rows);
}

/* Answers piling up unread would at last stop the server writing them
** and so stop it reading: a batch is sent and read back in pieces. */
constexpr int BATCH_PIECE = 500;

bool PgConn::batch(const PgStatement &st, const PgParams &params) {
  std::string name;
  if (statements_.count(st.sql) == 0 && !flush_batch()) return false;
  if (!prepared(st, name)) return false;
  if (!PQenterPipelineMode(conn_))
    return check(nullptr, st.what, nullptr);
  if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(params.size()), params.data(),
                           nullptr, nullptr, 0)) {
    /* Nothing went out: what was sent before still has answers to read. */
    flush_batch();
    return check(nullptr, st.what, nullptr);
  }
  batch_what_.push_back(st.what);
  batched_++;
  return batched_ % BATCH_PIECE != 0 || flush_batch();
}

bool PgConn::flush_batch() {
  if (!conn_) {
    fail(PgFaultKind::LOST, "the connection to the repository server was lost: not connected");
    return false;
  }
  if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF) return true;
  bool ok = PQpipelineSync(conn_) == 1;
  if (!ok) check(nullptr, "a batch of statements", nullptr);
  /* Each statement's answer, then its end; after a refusal the server
  ** answers the rest as skipped, and they are read all the same. */
  for (size_t i = 0; ok && i < batch_what_.size(); i++) {
    PGresult *res = PQgetResult(conn_);
    if (!res) {
      ok = check(nullptr, batch_what_[i], nullptr);
      break;
    }
    if (PQresultStatus(res) == PGRES_PIPELINE_ABORTED) PQclear(res);
    else ok = check(res, batch_what_[i], nullptr) && fault_.kind == PgFaultKind::NONE;
    while ((res = PQgetResult(conn_)) != nullptr) PQclear(res);
    if (!ok) {
      for (i++; i < batch_what_.size(); i++)
        while ((res = PQgetResult(conn_)) != nullptr) PQclear(res);
      break;
    }
  }
  if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQgetResult(conn_)); /* the sync */
  batch_what_.clear();
  if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF && !PQexitPipelineMode(conn_) && ok)
    ok = check(nullptr, "a batch of statements", nullptr);
  return ok && fault_.kind == PgFaultKind::NONE;
}

bool PgConn::copy_in(const std::string &what, const std::string &sql, const std::string &data) {
  if (!flush_batch() || !check(PQexec(conn_, sql.c_str()), what, nullptr)) return false;
  bool sent = PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1;
  if (PQputCopyEnd(conn_, sent ? nullptr : "the rows could not be sent") != 1)
    return check(nullptr, what, nullptr);
  bool ok = true;
  for (PGresult *res; (res = PQgetResult(conn_)) != nullptr;) ok = check(res, what, nullptr) && ok;
  return ok;
}

bool PgConn::in_transaction() const {
  return conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

bool PgConn::standby() const {
  const char *hot_standby = conn_ ? PQparameterStatus(conn_, "in_hot_standby") : nullptr;
  return hot_standby && std::strcmp(hot_standby, "on") == 0;
}
