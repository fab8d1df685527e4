/*
** The commands over the repository as a whole and over stored schemas:
** generate, drop, flush, list, import, delete, backup and restore.
**
** They do what qvlrep's commands of the same names do, through the same
** database manager calls, so the tables end up with the same rows and the
** files with the same lines. Where qvlrep stops quietly (a line that fits
** nowhere, a row that does not go in), a command here fails instead and
** the whole command is rolled back: a script must be able to trust exit
** status 0. Files to import or restore are read once, whole, and checked
** by the model's strict reader, so a file that does not fit is refused
** with the number of its first bad line before anything is stored; the
** manager then reads the very text that was checked, from memory.
*/
#include <cstdlib>

#include "cli/qvl.h"
#include "model/model.h"
#include "platform/dostext.h"

static USAGE dbcUse, schemaUse, tableUse, columnUse, relshipUse, mkeyUse;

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
  if (!dbm_generate() || !dbm_write_control_row()) return QVL_FAILED;
  return QVL_OK;
}

int qvl_drop(const Args &args) {
  if (!confirmed(args, "drop")) return QVL_USAGE;
  return dbm_drop() ? QVL_OK : QVL_FAILED;
}

int qvl_flush(const Args &args) {
  if (!confirmed(args, "flush")) return QVL_USAGE;
  return dbm_flush() && dbm_write_control_row() ? QVL_OK : QVL_FAILED;
}

/* The rows a key migration from the current parent row finds. */
static int countChildren(USAGE *child) {
  int n = 0;
  dbm_migrate(child);
  while (dbm_find(child)) n++;
  dbm_clear_values(child);
  return n;
}

static std::string jsonString(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

int qvl_list(const Args &args) {
  bool json = args.size() == 1 && args[0] == "--json";
  if (!args.empty() && !json) return qvl_usage("list takes only --json");
  if (!dbm_open_all({{"Schema", &schemaUse}, {"Table", &tableUse}, {"Relship", &relshipUse}}))
    return QVL_FAILED;
  std::string out = json ? "[" : "";
  int n = 0;
  while (dbm_find(&schemaUse)) {
    std::string number = get(&schemaUse, "SchID"), name = get(&schemaUse, "SchName"),
                file = get(&schemaUse, "FileName");
    int tables = countChildren(&tableUse), relationships = countChildren(&relshipUse);
    if (json)
      out += std::string(n ? "," : "") + "\n  {\"number\": " + number + ", \"name\": " +
             jsonString(name) + ", \"file\": " + jsonString(file) + ", \"tables\": " +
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
  if (!dbm_open("Schema", &schemaUse)) return QVL_FAILED;
  dbm_set_value(&schemaUse, "SchID", args[0].c_str());
  if (!dbm_find(&schemaUse)) {
    if (!qvl_errors()) qvl_say("no schema " + args[0]);
    return QVL_FAILED;
  }
  return dbm_delete_tree(&schemaUse) && !qvl_errors() ? QVL_OK : QVL_FAILED;
}

int qvl_backup(const Args &args) {
  if (args.size() != 1) return qvl_usage("backup takes the name of the file to write");
  QvlOutput out(args[0], true);
  if (!out.file()) return QVL_FAILED;
  if (!dbm_open_all({{"DBCtl", &dbcUse}, {"Schema", &schemaUse}})) return QVL_FAILED;
  if (dbm_find(&dbcUse)) {
    dbm_export_record(&dbcUse, out.file());
    while (dbm_find(&schemaUse)) {
      qvl_context("schema " + get(&schemaUse, "SchID"));
      dbm_export_tree(&schemaUse, out.file());
    }
  }
  if (qvl_errors()) return QVL_FAILED;
  return out.finish() ? QVL_OK : QVL_FAILED;
}

/* ---- reading record lines in ----------------------------------------- */

/* A file of record lines being read through the manager, with the number
** of the lines taken so far, for the messages and the progress bar. */
struct LineSource {
  std::string name;
  FILE *file = nullptr;
  long taken = 0;
  QvlProgress *progress = nullptr;
};

static bool takeLine(LineSource &src, USAGE *u, const char *tag, DBM_FILLPROC fill = nullptr) {
  qvl_context(src.name + ": line " + std::to_string(src.taken + 1));
  int before = qvl_errors();
  bool taken = dbm_import_record(u, tag, src.file, fill) == 1;
  /* A row that did not go in was read all the same. */
  if (taken || qvl_errors() != before) {
    src.taken++;
    src.progress->step();
  }
  return taken && qvl_errors() == before;
}

/* After the SCHR line: table groups with their columns, each followed by
** any relationship groups, as the import reads them. */
static void readSchemaBody(LineSource &src) {
  while (takeLine(src, &tableUse, "TBLR")) {
    while (takeLine(src, &columnUse, "COLR")) {
    }
    while (takeLine(src, &relshipUse, "RELR"))
      while (takeLine(src, &mkeyUse, "KEYR")) {
      }
  }
}

static bool numberAssigned;

/* The fill procedure of an imported SCHR line. */
static void assignSchemaNumber(USAGE *u) { numberAssigned = dbm_assign_schema_number(u) == 1; }

/* The whole of a file of record lines as text, read as DOS text; false
** (and said) when it does not open or has text after its end-of-file
** mark, which would otherwise be lost without a word. */
static bool readText(const std::string &path, std::string &text) {
  long markLine = 0;
  FILE *f = dos_open_records(path.c_str(), &markLine);
  if (!f) {
    qvl_say(path + (markLine ? ": line " + std::to_string(markLine) + ": " + DOS_TEXT_AFTER_EOF
                             : std::string(": cannot be opened")));
    return false;
  }
  char buf[8192];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  fclose(f);
  return true;
}

static long lineCount(const std::string &text) {
  long n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

static const std::initializer_list<DBM_TABLE_USAGE> SCHEMA_USAGES = {
    {"Schema", &schemaUse}, {"Table", &tableUse}, {"Column", &columnUse},
    {"Relship", &relshipUse}, {"MKey", &mkeyUse}};

/* One runtime schema file as the next schema. */
static bool importFile(const std::string &path) {
  std::string text, error;
  Model m;
  if (!readText(path, text)) return false;
  if (!model_read_records(text, m, error)) {
    qvl_say(path + ": " + error);
    return false;
  }
  LineSource src{path, fmemopen(text.data(), text.size(), "r")};
  if (!src.file) return false;
  QvlProgress progress("importing " + path, lineCount(text));
  src.progress = &progress;
  numberAssigned = false;
  bool ok = takeLine(src, &schemaUse, "SCHR", assignSchemaNumber);
  if (ok && !numberAssigned) {
    qvl_say(path + ": no schema number could be given out (the repository's control row is missing)");
    ok = false;
  }
  if (ok) readSchemaBody(src);
  fclose(src.file);
  if (!ok || qvl_errors()) return false;
  if (src.taken != lineCount(text)) {
    qvl_say(path + ": line " + std::to_string(src.taken + 1) + ": the repository does not take this line");
    return false;
  }
  qvl_report(path + ": schema " + get(&schemaUse, "SchID"));
  return true;
}

int qvl_import(const Args &args) {
  if (args.empty()) return qvl_usage("import takes one or more runtime schema files");
  if (!dbm_open_all(SCHEMA_USAGES)) return QVL_FAILED;
  for (const std::string &path : args)
    if (!importFile(path)) return QVL_FAILED;
  return QVL_OK;
}

/* A backup file checked before anything is stored: an RDBC line, then
** schemas in record lines. */
static bool checkBackup(const std::string &path, const std::string &text) {
  if (text.compare(0, 5, "RDBC;") != 0) {
    qvl_say(path + ": line 1: not a backup file (no RDBC line first)");
    return false;
  }
  size_t start = text.find('\n') + 1;
  int line = 2;
  while (start > 0 && start < text.size()) {
    size_t next = text.find("\nSCHR;", start);
    size_t end = next == std::string::npos ? text.size() : next + 1;
    std::string group = text.substr(start, end - start), error;
    Model m;
    if (!model_read_records(group, m, error, line)) {
      qvl_say(path + ": " + error);
      return false;
    }
    line += static_cast<int>(lineCount(group));
    start = end;
  }
  return true;
}

int qvl_restore(const Args &args) {
  if (args.size() != 1) return qvl_usage("restore takes the name of a backup file");
  const std::string &path = args[0];
  std::string text;
  if (!readText(path, text) || !checkBackup(path, text)) return QVL_FAILED;
  if (!dbm_open_all({{"DBCtl", &dbcUse}})) return QVL_FAILED;
  if (!dbm_open_all(SCHEMA_USAGES)) return QVL_FAILED;
  if (!dbm_find(&dbcUse)) {
    if (!qvl_errors()) qvl_say("the repository has no control row to restore over");
    return QVL_FAILED;
  }
  LineSource src{path, fmemopen(text.data(), text.size(), "r")};
  if (!src.file) return QVL_FAILED;
  QvlProgress progress("restoring " + path, lineCount(text));
  src.progress = &progress;
  bool ok = dbm_delete(&dbcUse) && dbm_reset(&dbcUse) && takeLine(src, &dbcUse, "RDBC");
  while (ok && takeLine(src, &schemaUse, "SCHR")) {
    readSchemaBody(src);
    qvl_report(path + ": schema " + get(&schemaUse, "SchID"));
  }
  fclose(src.file);
  if (!ok || qvl_errors()) return QVL_FAILED;
  if (src.taken != lineCount(text)) {
    qvl_say(path + ": line " + std::to_string(src.taken + 1) + ": the repository does not take this line");
    return QVL_FAILED;
  }
  return QVL_OK;
}
