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
** compile is a schema qvl cannot use: exit status 2.
*/
#include "cli/schemas.h"
#include "dbm/schemafile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "compiler/compile.h"
#include "lang/lex.h"

namespace {

bool hasExtension(const std::string &path, const char *ext) {
  size_t n = strlen(ext);
  return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

/* The model of a schema source file, or QVL_USAGE when it does not compile. */
int compileSource(const std::string &path, Model &m) {
  FILE *source = lex_open(path.c_str());
  if (source == nullptr) {
    qvl_say(path + ": cannot be opened");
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
    qvll_parse(source);
    status = qvll_finish(memory);
    qvll_set_messages(stdout);
    if (fclose(memory) != 0) status = 1;
  }
  std::string records;
  if (status == 0) records.assign(text, size);
  free(text);
  fclose(source);
  std::string error;
  if (status != 0) {
    qvl_say(path + ": the schema source does not compile");
    return QVL_USAGE;
  }
  if (!model_read_records(records, m, error)) {
    qvl_say(path + ": " + error);
    return QVL_FAILED;
  }
  return QVL_OK;
}

int readFile(const std::string &path, Model &m) {
  if (hasExtension(path, ".sch")) return compileSource(path, m);
  std::string error;
  if (!model_read_file(path, m, error)) {
    qvl_say(error);
    return QVL_FAILED;
  }
  return QVL_OK;
}

}  // namespace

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
