/*
** Schemas named on the command line, read into models.
**
** A source file is compiled in this process, with the compiler's own
** steps: the record store opened, the parser run over the file, the
** runtime schema file's record lines written into memory and read back as
** the model. So a .sch, the .scd that qvll makes of it and the schema
** imported from that .scd give the same model. The compiler prints its
** messages as qvll does, onto standard error here, where they cannot mix
** with the picture or the list on standard output. Most syntax errors
** make the compiler end the program on the spot; for qvl that is a schema
** it cannot use, so the exit status becomes 2 there too.
**
** Files are read before the repository is opened, so that a compilation
** that ends the program leaves no repository half used.
*/
#include "cli/schemas.h"
#include "dbm/schemafile.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "compiler/compile.h"
#include "platform/dostext.h"

namespace {

/* The source being compiled; empty between compilations. */
std::string compiling;

void endOfCompilation() {
  if (compiling.empty()) return;
  fflush(stdout);
  qvl_say(compiling + ": the schema source does not compile");
  _exit(QVL_USAGE);
}

bool hasExtension(const std::string &path, const char *ext) {
  size_t n = strlen(ext);
  return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

/* Standard output onto standard error while the compiler prints, and back. */
class CompilerMessages {
 public:
  CompilerMessages() {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~CompilerMessages() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

/* The model of a schema source file, or QVL_USAGE when it does not compile. */
int compileSource(const std::string &path, Model &m) {
  static bool guarded = false;
  FILE *source = dos_open_read(path.c_str());
  if (source == nullptr) {
    qvl_say(path + ": cannot be opened");
    return QVL_FAILED;
  }
  if (!guarded) guarded = atexit(endOfCompilation) == 0;
  char *text = nullptr;
  size_t size = 0;
  /* Opened first: without it the compiler would write a file of its own. */
  FILE *memory = open_memstream(&text, &size);
  int16_t status = 1;
  if (memory) {
    CompilerMessages messages;
    compiling = path;
    qvll_parse(source);
    compiling.clear();
    status = qvll_finish(memory);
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
