/*
** A throw-away PostgreSQL server for tests: initdb and pg_ctl from the
** Debian package, a data folder in a fresh temporary directory, a unix
** socket in that folder and no TCP port, stopped and removed when the
** object goes. initdb refuses to run as root, so under root the server
** runs as the unprivileged user "nobody", who gets the folder.
**
** The superuser "quarvel" is trusted on the socket: nothing but the
** test's own processes can reach a socket inside a private temporary
** folder. Every other role signs in with its password (scram-sha-256),
** so a test of passwords goes through real authentication.
**
** A second server can be made a hot standby of the first
** (pg_basebackup -R, streaming replication over the primary's socket).
** A test can stop and start a server and end sessions by their program
** name, to cut connections from under a client.
*/
#ifndef QUARVEL_TESTS_SUPPORT_PG_SERVER_H
#define QUARVEL_TESTS_SUPPORT_PG_SERVER_H

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class PgServer {
 public:
  PgServer() {
    if (!makeDir()) return;
    std::string data = dir_ + "/data";
    if (run({binDir() + "/initdb", "-D", data, "-U", "quarvel", "--auth=trust", "-E", "UTF8",
             "--locale=C", "--no-sync"}) != 0)
      return;
    writeFile(data + "/pg_hba.conf",
              "local all quarvel trust\n"
              "local replication quarvel trust\n"
              "local all all scram-sha-256\n");
    running_ = start();
  }

  /* A hot standby of primary, streaming from it. */
  struct StandbyOf {
    const PgServer &primary;
  };
  explicit PgServer(StandbyOf of) {
    const PgServer &primary = of.primary;
    if (!primary.running_ || !makeDir()) return;
    if (run({binDir() + "/pg_basebackup", "-D", dir_ + "/data", "-R", "-X", "stream", "-h",
             primary.dir_, "-U", "quarvel", "--no-sync"}) != 0)
      return;
    running_ = start();
  }

  ~PgServer() {
    if (running_) run({binDir() + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  PgServer(const PgServer &) = delete;
  PgServer &operator=(const PgServer &) = delete;

  bool running() const { return running_; }
  std::string log() const;

  /* The folder that holds the server's socket. */
  const std::string &socketDir() const { return dir_; }

  std::string conninfo(const std::string &db = "postgres") const {
    return "host=" + dir_ + " user=quarvel dbname=" + db;
  }
  std::string conninfo(const std::string &db, const std::string &user,
                       const std::string &password) const {
    return "host=" + dir_ + " user=" + user + " password=" + password + " dbname=" + db;
  }

  /* A server stopped at once (its sessions cut, as in a crash) and
  ** started again on the same folder. */
  bool stop() {
    if (!running_) return true;
    running_ = run({binDir() + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}) != 0;
    return !running_;
  }
  bool restart() {
    if (!running_) running_ = start();
    return running_;
  }

  /* A role that signs in with password; "" or the server's message. */
  std::string createRole(const std::string &name, const std::string &password) const {
    return exec("postgres", "CREATE ROLE " + name + " LOGIN PASSWORD '" + password + "'");
  }

  /* Ends every session of the program named application; how many. */
  int terminate(const std::string &application) const {
    std::vector<std::string> r = rows(
        "postgres", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                    "application_name = '" + application + "' AND pid <> pg_backend_pid()");
    return r.size() == 1 ? std::atoi(r[0].c_str()) : -1;
  }

  /* Waits (up to half a minute) until no session of the program named
  ** application is left: a killed client's session may still be
  ** finishing what it was sent. */
  bool quiet(const std::string &application) const {
    for (int i = 0; i < 600; i++) {
      std::vector<std::string> r = rows("postgres", "SELECT count(*) FROM pg_stat_activity WHERE "
                                                    "application_name = '" + application + "'");
      if (r.size() == 1 && r[0] == "0") return true;
      usleep(50 * 1000);
    }
    return false;
  }

  /* Whether this standby has replayed everything primary wrote so far,
  ** waiting up to half a minute for it. */
  bool caughtUp(const PgServer &primary) const {
    std::vector<std::string> lsn = primary.rows("postgres", "SELECT pg_current_wal_lsn()");
    if (lsn.size() != 1 || lsn[0].rfind("ERROR", 0) == 0) return false;
    for (int i = 0; i < 600; i++) {
      std::vector<std::string> r =
          rows("postgres", "SELECT pg_last_wal_replay_lsn() >= '" + lsn[0] + "'::pg_lsn");
      if (r.size() == 1 && r[0] == "t") return true;
      usleep(50 * 1000);
    }
    return false;
  }

  /* Runs sql (one or more statements) in database db; "" on success,
  ** else the server's message. */
  std::string exec(const std::string &db, const std::string &sql) const {
    PGconn *c = PQconnectdb(conninfo(db).c_str());
    std::string error;
    if (PQstatus(c) != CONNECTION_OK) {
      error = PQerrorMessage(c);
    } else {
      PGresult *r = PQexec(c, sql.c_str());
      ExecStatusType s = PQresultStatus(r);
      if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
      PQclear(r);
      /* A script whose transaction failed leaves it aborted; say so. */
      if (error.empty() && PQtransactionStatus(c) == PQTRANS_INERROR) error = "transaction aborted";
    }
    PQfinish(c);
    return error;
  }

  /* The rows of a query, each row's values joined by "|". */
  std::vector<std::string> rows(const std::string &db, const std::string &sql) const {
    std::vector<std::string> out;
    PGconn *c = PQconnectdb(conninfo(db).c_str());
    PGresult *r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
      for (int i = 0; i < PQntuples(r); i++) {
        std::string row;
        for (int j = 0; j < PQnfields(r); j++) row += (j ? "|" : "") + std::string(PQgetvalue(r, i, j));
        out.push_back(row);
      }
    else
      out.push_back(std::string("ERROR: ") + PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(c);
    return out;
  }

 private:
  /* The newest installed server's programs. */
  static std::string binDir() {
    std::string best;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
      if (std::filesystem::exists(e.path() / "bin" / "initdb") && e.path().string() > best)
        best = e.path().string();
    return best.empty() ? "/usr/bin" : best + "/bin";
  }

  bool makeDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quarvel-pg-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return false;
    dir_ = tmpl;
    if (getuid() == 0) {
      passwd *pw = getpwnam("nobody");
      if (!pw) return false;
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      if (chown(dir_.c_str(), uid_, gid_) != 0) return false;
    }
    return true;
  }

  bool start() const {
    std::string options = "-c listen_addresses='' -c unix_socket_directories='" + dir_ +
                          "' -c fsync=off";
    return run({binDir() + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-o", options,
                "-w", "start"}) == 0;
  }

  /* A file the server's user can read. */
  void writeFile(const std::string &path, const std::string &text) const {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
    if (uid_ != 0 && chown(path.c_str(), uid_, gid_) != 0) return;
  }

  /* Runs a server program as the server's user, its output into the log. */
  int run(const std::vector<std::string> &argv) const {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      std::string log = dir_ + "/setup.log";
      if (!freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(126);
      if (uid_ != 0 && (setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(126);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool running_ = false;
};

inline std::string PgServer::log() const {
  std::string text;
  for (const char *name : {"/setup.log", "/log"}) {
    FILE *f = fopen((dir_ + name).c_str(), "r");
    if (!f) continue;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
  }
  return text;
}

#endif
