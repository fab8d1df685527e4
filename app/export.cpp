/*
** Schema export: writes the selected schema out again, either in source
** form, a .SCH file the compiler reads unchanged, or in runtime form, the
** record lines of the schema and its dependent rows as a .SCD file.
**
** The source form is laid out the way a designer writes it by hand, so
** that an exported schema can be edited and compiled again; the runtime
** form is the database manager's own record-line export. Both only read
** the repository. A file is replaced only by a whole export
** (platform/outfile.h); one that could not be written whole keeps what it
** had and is reported as incomplete rather than as output.
*/
#include "app/repapp.h"

#include "model/model.h"
#include "platform/outfile.h"

/* Finds the Schema row of schemaId; tells the user when there is none. */
static bool findSchema(const std::string &schemaId) {
  dbm_set_value(&schemaUsage, "SchID", schemaId.c_str());
  if (dbm_find(&schemaUsage)) return true;
  messageBox(boxInformation, "\003 Unable to complete opetation\n\003 SCHEMA ID = '%s'",
             schemaId.c_str());
  return false;
}

/* Asks for the output file, offering the schema's file name with ext, and
** starts the output to it; false when cancelled or not creatable. */
static bool createExportFile(const char *ext, char (&fileName)[80], OutputFile &out) {
  char stem[256];
  snprintf(fileName, sizeof fileName, "%s.%s",
           dbm_get(&schemaUsage, "FileName", stem), ext);
  if (runModalDialog(new TFileDialog(fileName, "Runtime Schema File", "~N~ame",
                                     fdOpenButton, 100),
                     fileName) == cmCancel)
    return false;
  if (out.open(fileName, true)) return true;
  messageBox(boxInformation, "\003 Unable to open SCHEMA file\n\003 '%s'", fileName);
  return false;
}

/* Puts the file in place and reports the export as output when everything
** was written; otherwise the file keeps what it had and the export is
** reported as incomplete. */
static void finishExport(OutputFile &out, bool written, const std::string &schemaId,
                         const char *form, const char *fileName) {
  if (written && out.commit())
    messageBox(boxInformation,
               "\003 Schema '%s' has been output\n\003 in %s FORM to file '%s'",
               schemaId.c_str(), form, fileName);
  else
    messageBox(boxWarning, "\003 Schema EXPORT incomplete\n\003 file '%s'", fileName);
}

/* The source form through the model's writer, which is also qvl's: one
** layout for both programs. An unknown relationship type is told in a
** box of its own and written as "invalid_rel_type". */
static bool writeSource(FILE *file, const std::string &schemaId) {
  Model schema;
  std::string error;
  if (!model_read_repository(schemaId, schema, error)) return false;
  std::vector<std::string> warnings;
  fputs(model_source(schema, &warnings).c_str(), file);
  for (const std::string &w : warnings) messageBox(boxInformation, "%s", w.c_str());
  return true;
}

void exportSource() {
  std::string schemaId = schemaIdOf(schemaSelection);
  if (!dbm_open("Schema", &schemaUsage)) return;
  char fileName[80];
  OutputFile out;
  if (findSchema(schemaId) && createExportFile("SCH", fileName, out)) {
    bool written = writeSource(out.file(), schemaId);
    finishExport(out, written, schemaId, "SOUCRE", fileName);
  }
  dbm_clear_values(&schemaUsage);
  dbm_close(&schemaUsage);
}

void exportRuntime() {
  std::string schemaId = schemaIdOf(schemaSelection);
  if (!dbm_open("Schema", &schemaUsage)) return;
  char fileName[80];
  OutputFile out;
  if (findSchema(schemaId) && createExportFile("SCD", fileName, out)) {
    bool written = dbm_export_tree(&schemaUsage, out.file()) == 1;
    finishExport(out, written, schemaId, "RUNTIME", fileName);
  }
  dbm_clear_values(&schemaUsage);
  dbm_close(&schemaUsage);
}
