/*
** The commands that write a stored schema out, and reverse, which reads a
** live database in: export (source or runtime form, the bytes qvlrep's
** export writes), sql (the DDL of a dialect) and reverse (schema source
** from a SQLite file or a PostgreSQL schema, with a summary on standard
** error of what the language could not carry; --strict makes that a
** failure).
*/
#include "cli/qvl.h"
#include "cli/schemas.h"
#include "dbm/repository.h"
#include "dbm/schemafile.h"
#include "sql/sql.h"

/* N and -o FILE of export and sql, with one more option that takes a
** value (--dialect) or is a flag (--source, --runtime). */
struct SchemaArgs {
  std::string number, output, dialect = "postgresql", form;
};

static bool parseSchemaArgs(const Args &args, SchemaArgs &a, bool forSql) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &arg = args[i];
    if (arg == "-o") {
      if (!qvl_option_value(args, i, a.output)) return false;
    } else if (forSql && arg == "--dialect") {
      if (!qvl_option_value(args, i, a.dialect)) return false;
    } else if (!forSql && (arg == "--source" || arg == "--runtime") && a.form.empty()) {
      a.form = arg;
    } else if (a.number.empty() && (qvl_schema_number(arg) || (forSql && (arg == "-" || arg[0] != '-')))) {
      a.number = arg;
    } else {
      qvl_usage("unexpected argument '" + arg + "'");
      return false;
    }
  }
  if (a.number.empty()) {
    qvl_usage("a schema number is needed");
    return false;
  }
  if (!forSql && a.form.empty()) {
    qvl_usage("export needs --source or --runtime");
    return false;
  }
  return true;
}

int qvl_export(const Args &args) {
  SchemaArgs a;
  if (!parseSchemaArgs(args, a, false)) return QVL_USAGE;
  QvlOutput out(a.output, true);
  if (!out.file()) return QVL_FAILED;
  qvl_context("schema " + a.number);
  std::vector<std::string> warnings;
  RepoStatus status =
      repo_export(a.number, a.form == "--source" ? REPO_SOURCE : REPO_RUNTIME, out.file(), &warnings);
  for (const std::string &w : warnings) qvl_say("schema " + a.number + ": " + w);
  if (status == REPO_NO_SCHEMA) qvl_say("no schema " + a.number);
  if (status != REPO_DONE) return QVL_FAILED;
  return out.finish() ? QVL_OK : QVL_FAILED;
}

int qvl_sql(const Args &args) {
  SchemaArgs a;
  SqlDialect dialect;
  if (!parseSchemaArgs(args, a, true)) return QVL_USAGE;
  if (!sql_dialect_named(a.dialect, dialect))
    return qvl_usage("unknown dialect '" + a.dialect + "' (" + sql_dialect_names() + ")");
  /* A stored schema, or a schema file: read as diagram and diff read theirs. */
  std::vector<Model> models;
  if (int status = qvl_read_schemas({a.number}, models)) return status;
  std::string script, error;
  if (!sql_ddl(models[0], dialect, script, error)) {
    qvl_say((qvl_schema_number(a.number) ? "schema " : "") + a.number + ": " + error);
    return QVL_FAILED;
  }
  QvlOutput out(a.output, false);
  if (!out.file()) return QVL_FAILED;
  fputs(script.c_str(), out.file());
  return out.finish() ? QVL_OK : QVL_FAILED;
}

int qvl_reverse(const Args &args) {
  std::string sqlite, postgresql, schema = "public", output;
  bool schemaGiven = false, strict = false;
  for (size_t i = 0; i < args.size(); i++) {
    bool ok = true;
    if (args[i] == "--sqlite" && sqlite.empty() && postgresql.empty()) ok = qvl_option_value(args, i, sqlite);
    else if (args[i] == "--postgresql" && sqlite.empty() && postgresql.empty())
      ok = qvl_option_value(args, i, postgresql);
    else if (args[i] == "--schema") ok = schemaGiven = qvl_option_value(args, i, schema);
    else if (args[i] == "-o") ok = qvl_option_value(args, i, output);
    else if (args[i] == "--strict") strict = true;
    else return qvl_usage("unexpected argument '" + args[i] + "'");
    if (!ok) return QVL_USAGE;
  }
  if (sqlite.empty() == postgresql.empty())
    return qvl_usage("reverse reads one database: --sqlite FILE or --postgresql CONNINFO");
  if (schemaGiven && postgresql.empty()) return qvl_usage("--schema is for --postgresql");
  SqlCatalog catalog;
  std::string error;
  bool read = sqlite.empty() ? sql_read_postgresql(postgresql, schema, catalog, error)
                             : sql_read_sqlite(sqlite, catalog, error);
  if (!read) {
    qvl_say(error);
    return QVL_FAILED;
  }
  std::string from = sqlite.empty() ? "schema " + schema : sqlite;
  std::vector<std::string> notes, losses;
  Model m = sql_fit_catalog(catalog, notes, losses);
  for (const std::string &n : notes) qvl_say(from + ": " + n);
  if (m.tables.empty()) {
    qvl_say(from + ": no tables to read");
    return QVL_FAILED;
  }
  /* What the source cannot write is lost too. */
  std::vector<std::string> unwritten;
  std::string source = model_source(m, &unwritten);
  for (const std::string &w : unwritten) losses.push_back(w);
  for (const std::string &l : losses) qvl_say(from + ": not carried: " + l);
  if (strict && !losses.empty()) return QVL_FAILED;
  QvlOutput out(output, true);
  if (!out.file()) return QVL_FAILED;
  fputs(source.c_str(), out.file());
  return out.finish() ? QVL_OK : QVL_FAILED;
}
