/*
** Schemas named on the command line, read into models.
**
** A source file is compiled in this process, with the compiler's own
** steps: the record store opened, the parser run over the file, the
** runtime schema file's record lines written into memory and read back as
** the model. So a .sch, the .scd that qvll makes of it and the schema
** imported from that .scd give the same model. The compiler prints its
** messages as qvll does, onto standard error here, where they cannot mix
** with the picture or the list on standard output. A source that does not
** compile is a schema qvl cannot use: exit status 2. "-" names standard
** input, taken as schema source unless it begins with a record line.
*/
#include "cli/schemas.h"
#include "dbm/schemafile.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "compiler/compile.h"
#include "lang/lex.h"

namespace {

bool hasExtension(const std::string &path, const char *ext) {
  size_t n = strlen(ext);
  return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

/* Standard input, saved whole into a file of its own the first time "-"
** is named, so it is read once and every reader can open it by name (and
** seek in it); removed when the program ends. */
struct SavedInput {
  std::string path;
  ~SavedInput() {
    if (!path.empty()) unlink(path.c_str());
  }
} savedInput;

bool saveStandardInput() {
  if (!savedInput.path.empty()) return true;
  const char *tmp = getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvl-stdin-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  bool ok = true;
  char buf[8192];
  for (size_t n; (n = fread(buf, 1, sizeof buf, stdin)) > 0;)
    ok = ok && write(fd, buf, n) == static_cast<ssize_t>(n);
  ok = close(fd) == 0 && ok && !ferror(stdin);
  savedInput.path = name;
  return ok;
}

/* Record files begin with their control row or their schema line; any
** other text is schema source. */
bool holdsSource(const std::string &path) {
  char head[4] = {0, 0, 0, 0};
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  std::string tag(head, n);
  return tag != "SCHR" && tag != "RDBC";
}

/* The model of a schema source file, or QVL_USAGE when it does not compile. */
int compileSource(const QvlInput &in, Model &m) {
  std::string records, error;
  if (int status = qvl_compile(in, records)) return status;
  if (!model_read_records(records, m, error)) {
    qvl_say(in.shown + ": " + error);
    return QVL_FAILED;
  }
  return QVL_OK;
}

int readFile(const std::string &name, Model &m) {
  QvlInput in;
  if (!qvl_input(name, in)) return QVL_FAILED;
  if (in.source) return compileSource(in, m);
  std::string error;
  if (!model_read_file(in.path, m, error)) {
    /* The reader names the file it opened. */
    if (error.compare(0, in.path.size(), in.path) == 0) error = in.shown + error.substr(in.path.size());
    qvl_say(error);
    return QVL_FAILED;
  }
  return QVL_OK;
}

}  // namespace

bool qvl_input(const std::string &name, QvlInput &in) {
  if (name != "-") {
    in = {name, name, hasExtension(name, ".sch")};
    return true;
  }
  if (!saveStandardInput()) {
    qvl_say("standard input cannot be read");
    return false;
  }
  in = {"standard input", savedInput.path, holdsSource(savedInput.path)};
  return true;
}

int qvl_compile(const QvlInput &in, std::string &records) {
  FILE *source = lex_open(in.path.c_str());
  if (source == nullptr) {
    qvl_say(in.shown + ": cannot be opened");
    return QVL_FAILED;
  }
  char *text = nullptr;
  size_t size = 0;
  /* Opened first: without it the compiler would write a file of its own. */
  FILE *memory = open_memstream(&text, &size);
  int16_t status = 1;
  if (memory) {
    fflush(stdout);
    qvll_set_messages(stderr);
    qvll_parse(source, LEVEL_EXTENDED);
    status = qvll_finish(memory);
    qvll_set_messages(stdout);
    if (fclose(memory) != 0) status = 1;
  }
  records.clear();
  if (status == 0) records.assign(text, size);
  free(text);
  fclose(source);
  if (status != 0) {
    qvl_say(in.shown + ": the schema source does not compile");
    return QVL_USAGE;
  }
  return QVL_OK;
}

int qvl_read_schemas(const std::vector<std::string> &names, std::vector<Model> &models) {
  models.assign(names.size(), Model());
  if (!qvl_enter_directory()) return QVL_USAGE;
  bool numbers = false;
  for (size_t i = 0; i < names.size(); i++) {
    if (qvl_schema_number(names[i])) {
      numbers = true;
      continue;
    }
    if (int status = readFile(names[i], models[i])) return status;
  }
  if (!numbers) return QVL_OK;
  return qvl_with_repository([&]() {
    for (size_t i = 0; i < names.size(); i++) {
      if (!qvl_schema_number(names[i])) continue;
      qvl_context("schema " + names[i]);
      std::string error;
      if (!model_read_repository(names[i], models[i], error) || qvl_errors()) {
        if (!qvl_errors()) qvl_say(error);
        return QVL_FAILED;
      }
    }
    return QVL_OK;
  });
}
