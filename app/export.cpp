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

#include "platform/dostext.h"
#include "platform/outfile.h"

/* The Schema row of schemaId; tells the user when there is none (a table
** that does not open has had the manager's box already). */
static bool findSchema(const std::string &schemaId, RepoSchema &schema) {
  unsigned long failures = dbm_failures();
  if (repo_find_schema(schemaId, schema)) return true;
  if (dbm_failures() == failures)
    messageBox(boxInformation, "\003 Unable to complete opetation\n\003 SCHEMA ID = '%s'",
               schemaId.c_str());
  return false;
}

/* Asks for the output file, offering the schema's file name with ext, and
** starts the output to it; false when cancelled or not creatable. Only a
** name in the current directory is offered: a stored name from before
** names were checked may hold a directory, which is left out (a name that
** is no more than that offers the wildcard). */
static bool createExportFile(const RepoSchema &schema, const char *ext, char (&fileName)[80],
                             OutputFile &out) {
  std::string stem = dos_plain_name(schema.file);
  snprintf(fileName, sizeof fileName, "%s.%s", stem.empty() ? "*" : stem.c_str(), ext);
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

/* Either form through the repository core, which is also qvl's: one
** layout for both programs. An unknown relationship type is told in a box
** of its own and written as "invalid_rel_type". */
static void exportSchema(RepoForm form, const char *ext, const char *formName) {
  std::string schemaId = schemaIdOf(schemaSelection);
  RepoSchema schema;
  char fileName[80];
  OutputFile out;
  if (!findSchema(schemaId, schema) || !createExportFile(schema, ext, fileName, out)) return;
  std::vector<std::string> warnings;
  bool written = repo_export(schemaId, form, out.file(), &warnings) == REPO_DONE;
  for (const std::string &w : warnings) messageBox(boxInformation, "%s", w.c_str());
  finishExport(out, written, schemaId, formName, fileName);
}

void exportSource() { exportSchema(REPO_SOURCE, "SCH", "SOUCRE"); }

void exportRuntime() { exportSchema(REPO_RUNTIME, "SCD", "RUNTIME"); }
