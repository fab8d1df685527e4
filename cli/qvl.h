/*
** qvl, the repository from the shell: what its commands share.
**
** Every command that works on the repository runs between qvl_open and
** qvl_close: the directory's lock, the manager started on the meta-schema
** and brought back to a committed state, and at the end one commit when
** the command succeeded or one rollback when it failed, so a command is
** all or nothing. The manager reports its failures through one error
** procedure, which prints them with the place the command is at and counts
** them, so a command can tell a search that found nothing from one that
** failed.
**
** Exit statuses: 0 success, 1 the command failed, 2 a usage error or a
** repository that cannot be used.
*/
#ifndef QUARVEL_CLI_QVL_H
#define QUARVEL_CLI_QVL_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "platform/outfile.h"

enum { QVL_OK = 0, QVL_FAILED = 1, QVL_USAGE = 2 };

/* Prints "qvl: " and the message on standard error. */
void qvl_say(const std::string &message);

/* Where the command is ("FILE: line 3", "schema 2"): the manager's errors
** are printed after it. */
void qvl_context(const std::string &where);

/* A line for standard output once the command's changes are committed:
** what an import or a restore did is true only after that. */
void qvl_report(const std::string &line);

/* The manager's errors reported since the command began. */
int qvl_errors();

/* A command that fails but has changes worth keeping (a restore that
** brought back all but some schemas) has them committed all the same. */
void qvl_keep_changes();

/* One command line's arguments after the command word. */
using Args = std::vector<std::string>;

/* The commands over the repository; each returns an exit status and runs
** inside qvl_open/qvl_close. */
int qvl_generate(const Args &args);
int qvl_drop(const Args &args);
int qvl_flush(const Args &args);
int qvl_accept_tables(const Args &args);
int qvl_list(const Args &args);
int qvl_import(const Args &args);
int qvl_delete(const Args &args);
int qvl_backup(const Args &args);
int qvl_restore(const Args &args);
int qvl_export(const Args &args);
int qvl_sql(const Args &args);

/* reverse reads a live database and needs no repository. */
int qvl_reverse(const Args &args);

/* diagram and diff read their schemas from files or from the repository. */
int qvl_diagram(const Args &args);
int qvl_diff(const Args &args);

/* check compiles schema sources without writing and prints diagnostics. */
int qvl_check(const Args &args);

/* For commands that need the repository for some of their arguments
** only: -C's directory made current first, as opening the repository
** would, so that file names mean the same either way (false, and said,
** when it cannot be); then run with the repository open, as a command
** over it runs. */
bool qvl_enter_directory();
int qvl_with_repository(const std::function<int()> &run);

/* A usage error: the message, then a pointer to --help; QVL_USAGE. */
int qvl_usage(const std::string &message);

/* A schema number as the repository keeps them: 1 to 9 digits. */
bool qvl_schema_number(const std::string &text);

/* The value after an option such as -o; false (and a usage message) when
** it is missing. i is moved onto the value. */
bool qvl_option_value(const Args &args, size_t &i, std::string &value);

/* Output of a command: a file written whole or not at all, or standard
** output (no name, or "-") written at the end; platform/outfile.h says how
** each kind of target is written. As DOS text (CR LF) for what the
** repository writes, plain for SQL. */
class QvlOutput {
 public:
  QvlOutput(const std::string &path, bool dosText);
  FILE *file() const { return out_.file(); }
  /* Puts the output in place; false (and said) when it could not be
  ** written. Without finish the output is thrown away. */
  bool finish();

 private:
  std::string name_;
  OutputFile out_;
};

/* The one-line progress bar on standard error while long work runs, when
** standard error is a terminal; nothing otherwise. */
class QvlProgress {
 public:
  QvlProgress(const std::string &what, long total);
  ~QvlProgress();
  /* done of total reached. */
  void at(long done);

 private:
  std::string what_;
  long total_, done_ = 0;
  int shown_ = -1;
  bool on_;
};

#endif
