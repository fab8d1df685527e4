/*
** qvl diff: what changes from one schema to another, a line each, or with
** --sql the statements that migrate a database made by `qvl sql` from the
** first to the second. The exit status is diff's: 0 the same, 1 different,
** 2 trouble. A migration that would discard stored values is printed only
** when --allow-data-loss says so; otherwise its destructive steps are
** listed on standard error and nothing is printed (status 1).
*/
#include "cli/schemas.h"
#include "model/compare.h"
#include "sql/migrate.h"

int qvl_diff(const Args &args) {
  std::vector<std::string> schemas;
  std::string dialectName;
  bool allowLoss = false;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--allow-data-loss") {
      allowLoss = true;
    } else if (args[i] == "--sql") {
      if (!qvl_option_value(args, i, dialectName)) return QVL_USAGE;
    } else if (schemas.size() < 2) {
      schemas.push_back(args[i]);
    } else {
      return qvl_usage("unexpected argument '" + args[i] + "'");
    }
  }
  if (schemas.size() != 2) return qvl_usage("diff compares two schemas: numbers, .sch or .scd files");
  SqlDialect dialect = SQL_POSTGRESQL;
  if (!dialectName.empty() && !sql_dialect_named(dialectName, dialect))
    return qvl_usage("unknown dialect '" + dialectName + "' (" + sql_dialect_names() + ")");

  std::vector<Model> models;
  /* Any trouble is 2 here: 1 says the schemas differ. */
  if (qvl_read_schemas(schemas, models) != QVL_OK) return QVL_USAGE;
  std::vector<std::string> lines = model_compare(models[0], models[1]);
  if (lines.empty()) return QVL_OK;
  std::string text, error;
  std::vector<std::string> lost;
  if (dialectName.empty()) {
    for (const std::string &line : lines) text += line + "\n";
  } else if (!sql_migration(models[0], models[1], dialect, text, error, lost)) {
    qvl_say(error);
    return QVL_USAGE;
  }
  if (!lost.empty() && !allowLoss) {
    qvl_say("the migration discards stored values; --allow-data-loss prints it anyway:");
    for (const std::string &step : lost) fprintf(stderr, "%s\n", step.c_str());
    return 1;
  }
  QvlOutput out("", false);
  if (!out.file()) return QVL_USAGE;
  fputs(text.c_str(), out.file());
  return out.finish() ? 1 : QVL_USAGE;
}
