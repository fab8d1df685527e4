/*
** The commands over the repository as a whole and over stored schemas:
** generate, drop, flush, list, import, delete, backup and restore.
**
** They are qvlrep's commands of the same names: both programs call the
** repository core (dbm/repository.h), so the tables end up with the same
** rows and the files with the same lines. Here the results become exit
** statuses and lines on standard error; a command that fails is rolled
** back whole (a script must be able to trust exit status 0), except a
** restore, which keeps the schemas it brought back, as qvlrep does, and
** names the ones it could not.
*/
#include <cstdlib>
#include <map>

#include "cli/qvl.h"
#include "cli/schemas.h"
#include "dbm/repository.h"
#include "platform/dostext.h"
#include "platform/escape.h"

static USAGE schemaUse, tableUse, relshipUse;

static std::string get(USAGE *u, const char *column) {
  char buf[256];
  return dbm_get(u, column, buf);
}

/* A command that takes exactly --yes: the ones that delete everything. */
static bool confirmed(const Args &args, const char *command) {
  if (args.size() == 1 && args[0] == "--yes") return true;
  qvl_usage(std::string(command) + " deletes every schema; say --yes to mean it");
  return false;
}

int qvl_generate(const Args &args) {
  if (!args.empty()) return qvl_usage("generate takes no arguments");
  return repo_generate() == REPO_DONE ? QVL_OK : QVL_FAILED;
}

int qvl_drop(const Args &args) {
  if (!confirmed(args, "drop")) return QVL_USAGE;
  return repo_drop() == REPO_DONE ? QVL_OK : QVL_FAILED;
}

/* The tables as they are become the committed state again, after the
** start said they were changed outside or a damaged backup was kept. */
int qvl_accept_tables(const Args &args) {
  if (!args.empty()) return qvl_usage("accept-tables takes no arguments");
  return dbm_accept_tables() && dbm_commit() ? QVL_OK : QVL_FAILED;
}

int qvl_flush(const Args &args) {
  if (!confirmed(args, "flush")) return QVL_USAGE;
  return repo_flush() == REPO_DONE ? QVL_OK : QVL_FAILED;
}

/* The rows of a child table under each schema. An engine that counts
** where the rows are counts them for every schema at once, grouped by the
** schema number that leads the child's key, so a list costs the same
** however many schemas there are; otherwise a key migration from the
** current schema row finds them schema by schema. */
class ChildCounts {
 public:
  explicit ChildCounts(USAGE *child) : child_(child) {}
  bool start() { return !(grouped_ = dbm_counts_by_key()) || dbm_count_groups(child_, groups_); }
  int of(const std::string &schema) {
    if (grouped_) {
      auto found = groups_.find(schema);
      return found == groups_.end() ? 0 : found->second;
    }
    int32_t n = 0;
    dbm_migrate(child_);
    dbm_count(child_, n);
    dbm_clear_values(child_);
    return n;
  }

 private:
  USAGE *child_;
  bool grouped_ = false;
  std::map<std::string, int32_t> groups_;
};

int qvl_list(const Args &args) {
  bool json = args.size() == 1 && args[0] == "--json";
  if (!args.empty() && !json) return qvl_usage("list takes only --json");
  if (!dbm_open_all({{"Schema", &schemaUse}, {"Table", &tableUse}, {"Relship", &relshipUse}}))
    return QVL_FAILED;
  ChildCounts tableCounts(&tableUse), relshipCounts(&relshipUse);
  if (!tableCounts.start() || !relshipCounts.start()) return QVL_FAILED;
  std::string out = json ? "[" : "";
  int n = 0;
  while (dbm_find(&schemaUse)) {
    std::string number = get(&schemaUse, "SchID"), name = get(&schemaUse, "SchName"),
                file = get(&schemaUse, "FileName");
    int tables = tableCounts.of(number), relationships = relshipCounts.of(number);
    if (json)
      out += std::string(n ? "," : "") + "\n  {\"number\": " + number + ", \"name\": " +
             json_quoted(name, JsonPlace::document) + ", \"file\": " + json_quoted(file, JsonPlace::document) + ", \"tables\": " +
             std::to_string(tables) + ", \"relationships\": " + std::to_string(relationships) + "}";
    else
      out += number + "\t" + name + "\t" + file + "\t" + std::to_string(tables) + "\t" +
             std::to_string(relationships) + "\n";
    n++;
  }
  if (json) out += n ? "\n]\n" : "]\n";
  if (qvl_errors()) return QVL_FAILED;
  fputs(out.c_str(), stdout);
  return QVL_OK;
}

int qvl_delete(const Args &args) {
  if (args.size() != 1 || !qvl_schema_number(args[0])) return qvl_usage("delete takes a schema number");
  qvl_context("schema " + args[0]);
  RepoStatus status = repo_delete_schema(args[0]);
  if (status == REPO_NO_SCHEMA) qvl_say("no schema " + args[0]);
  return status == REPO_DONE ? QVL_OK : QVL_FAILED;
}

int qvl_backup(const Args &args) {
  if (args.size() != 1) return qvl_usage("backup takes the name of the file to write");
  QvlOutput out(args[0], true);
  if (!out.file()) return QVL_FAILED;
  if (repo_backup(out.file()) != REPO_DONE) return QVL_FAILED;
  return out.finish() ? QVL_OK : QVL_FAILED;
}

/* ---- reading record lines in ----------------------------------------- */

/* The progress of the file being read, by its position. */
static QvlProgress *progress;
static void lineRead(long position) { progress->at(position); }

/* A file of record lines, opened once for the core to read; nullptr (and
** said) when it does not open or has text after its end-of-file mark. */
static FILE *openRecords(const QvlInput &in, long &size) {
  long markLine = 0;
  FILE *f = dos_open_records(in.path.c_str(), &markLine);
  if (!f) {
    qvl_say(in.shown + (markLine ? ": line " + std::to_string(markLine) + ": " + DOS_TEXT_AFTER_EOF
                                 : std::string(": cannot be opened")));
    return nullptr;
  }
  size = 0;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  rewind(f);
  return f;
}

/* A file to import: opened when its turn comes; schema source is
** compiled into its record lines first, all of it before the repository
** opens, since the compiler and the manager share the record store. */
struct ImportFile {
  QvlInput in;
  std::string records;
};

/* The record lines of a compiled source, as a stream the core reads like a
** runtime schema file. */
static FILE *openCompiled(std::string &records, long &size) {
  std::string lines;
  for (char c : records)
    if (c != '\r') lines += c;
  records.swap(lines);
  size = static_cast<long>(records.size());
  return fmemopen(records.data(), records.size(), "r");
}

/* One runtime schema file, or compiled schema source, as the next schema. */
static bool importFile(ImportFile &file) {
  const QvlInput &in = file.in;
  long size = 0;
  FILE *f = in.source ? openCompiled(file.records, size) : openRecords(in, size);
  if (!f) return false;
  qvl_context(in.shown);
  QvlProgress shown("importing " + in.shown, size);
  progress = &shown;
  RepoSchema schema;
  DBM_SCHEMA_FAULT unfit;
  RepoStatus status = repo_import(f, schema, lineRead, &unfit);
  fclose(f);
  if (status == REPO_NOT_A_SCHEMA)
    qvl_say(in.shown + ": line 1: not a runtime schema file (no SCHR line first)");
  if (status == REPO_UNFIT) qvl_say(in.shown + ": " + dbm_schema_fault_text(unfit));
  if (status != REPO_DONE) return false;
  qvl_report(in.shown + ": schema " + schema.number);
  return true;
}

int qvl_import(const Args &args) {
  if (args.empty()) return qvl_usage("import takes one or more runtime schema or schema source files");
  if (!qvl_enter_directory()) return QVL_USAGE;
  std::vector<ImportFile> files(args.size());
  for (size_t i = 0; i < args.size(); i++) {
    if (!qvl_input(args[i], files[i].in)) return QVL_FAILED;
    if (files[i].in.source && qvl_compile(files[i].in, files[i].records) != QVL_OK) return QVL_FAILED;
  }
  return qvl_with_repository([&]() {
    for (ImportFile &f : files)
      if (!importFile(f)) return QVL_FAILED;
    return QVL_OK;
  });
}

int qvl_restore(const Args &args) {
  if (args.size() != 1) return qvl_usage("restore takes the name of a backup file");
  QvlInput in;
  if (!qvl_input(args[0], in)) return QVL_FAILED;
  const std::string &path = in.shown;
  long size;
  FILE *f = openRecords(in, size);
  if (!f) return QVL_FAILED;
  qvl_context(path);
  QvlProgress shown("restoring " + path, size);
  progress = &shown;
  RepoRestored restored;
  RepoStatus status = repo_restore(f, restored, lineRead);
  fclose(f);
  for (const RepoSchema &s : restored.schemas) qvl_report(path + ": schema " + s.number);
  for (const DBM_SCHEMA_FAULT &fault : restored.unfit)
    qvl_say(path + ": " + dbm_schema_fault_text(fault));
  switch (status) {
    case REPO_DONE:
      return QVL_OK;
    case REPO_NOT_A_BACKUP:
      qvl_say(path + ": not a repository backup file: no control row first");
      break;
    case REPO_NO_CONTROL_ROW:
      qvl_say("the repository has no control row to restore over");
      break;
    case REPO_INCOMPLETE:
      qvl_keep_changes();
      if (!restored.missing.empty()) qvl_say(path + ": schemas not restored: " + restored.missing);
      break;
    default:
      break;
  }
  return QVL_FAILED;
}
