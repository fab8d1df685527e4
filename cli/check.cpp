/*
** qvl check: schema sources compiled in this process without writing
** anything, their faults printed the way compilers print them, so that a
** person and an editor can go straight to each one:
**
**   orders.sch:12:6: error: expected a column data type (A, D or N), found 'X'
**   orders.sch:20:10: warning: table name 'CUSTOMERS' is cut to 8 ...
**
** on standard error, or as one JSON array on standard output with --json.
** Errors are syntax errors; warnings are what the compiler lets pass but
** the schema will not keep: names cut to their field, relationships and
** key migrations naming what is not there, texts that no record line can
** carry. --strict makes every warning an error. qvll's own console
** messages are not shown here. "-" is standard input, named "standard
** input" in the diagnostics.
*/
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/qvl.h"
#include "cli/schemas.h"
#include "compiler/compile.h"
#include "lang/lex.h"
#include "platform/escape.h"

namespace {

struct Options {
  bool strict = false, json = false;
  std::vector<std::string> files;
};

/* The diagnostics of name; false (and said) when it cannot be read. */
bool diagnose(const std::string &name, FILE *nowhere, std::string &shown,
              std::vector<Diagnostic> &out) {
  QvlInput in;
  if (!qvl_input(name, in)) return false;
  shown = in.shown;
  FILE *source = lex_open(in.path.c_str());
  if (!source) {
    qvl_say(in.shown + ": cannot be opened: " + strerror(errno));
    return false;
  }
  qvll_set_messages(nowhere);
  qvll_parse(source, LEVEL_EXTENDED);
  qvll_finish(nowhere);
  qvll_set_messages(stdout);
  fclose(source);
  out = qvll_diagnostics();
  std::stable_sort(out.begin(), out.end(), [](const Diagnostic &a, const Diagnostic &b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return true;
}

std::string severity(const Diagnostic &d, bool strict) {
  return d.error || strict ? "error" : "warning";
}

}  // namespace

int qvl_check(const Args &args) {
  Options o;
  for (const std::string &a : args) {
    if (a == "--strict") o.strict = true;
    else if (a == "--json") o.json = true;
    else if (a.size() > 1 && a[0] == '-') return qvl_usage("unknown option '" + a + "'");
    else o.files.push_back(a);
  }
  if (o.files.empty()) return qvl_usage("check needs a schema source file");
  if (!qvl_enter_directory()) return QVL_USAGE;
  /* The record lines are written, so that a write fault shows, into
  ** nothing; so are the compiler's console messages. */
  FILE *nowhere = fopen("/dev/null", "w");
  if (!nowhere) {
    qvl_say(std::string("cannot open /dev/null: ") + strerror(errno));
    return QVL_USAGE;
  }
  bool unreadable = false, failed = false;
  std::string json;
  for (const std::string &path : o.files) {
    std::vector<Diagnostic> found;
    std::string shown;
    if (!diagnose(path, nowhere, shown, found)) {
      unreadable = true;
      continue;
    }
    for (const Diagnostic &d : found) {
      std::string kind = severity(d, o.strict);
      failed |= kind == "error";
      if (o.json) {
        json += std::string(json.empty() ? "[\n" : ",\n") + "  {\"file\": " +
                json_quoted(shown, JsonPlace::document) + ", \"line\": " + std::to_string(d.line) +
                ", \"column\": " + std::to_string(d.column) + ", \"severity\": \"" + kind +
                "\", \"message\": " + json_quoted(d.message, JsonPlace::document) + "}";
      } else {
        fprintf(stderr, "%s:%d:%d: %s: %s\n", shown.c_str(), d.line, d.column, kind.c_str(),
                d.message.c_str());
      }
    }
  }
  fclose(nowhere);
  if (o.json) fputs(json.empty() ? "[]\n" : (json + "\n]\n").c_str(), stdout);
  if (unreadable) return QVL_USAGE;
  return failed ? QVL_FAILED : QVL_OK;
}
