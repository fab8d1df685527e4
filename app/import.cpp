/*
** Schema import: reads a runtime schema file, as the compiler writes it,
** into the repository tables and gives the schema the next schema number.
**
** The repository core does the work (dbm/repository.h), the same as for
** qvl import: the file comes in whole or not at all. Here its result is
** shown: a warning for a file that is no schema, or whose schema the
** repository cannot use (naming the line and what is wrong), "incomplete"
** when a line was refused (the manager's error box has named it), and the schema
** added to the open selection lists when it came in.
*/
#include "app/repapp.h"

#include "platform/dostext.h"

FILE *openRecordFile(const char *fileName, const char *unopenable) {
  long markLine = 0;
  FILE *file = dos_open_records(fileName, &markLine);
  if (file == nullptr && markLine > 0)
    messageBox(boxWarning, "\003 Text after the end-of-file mark\n\003 in line %ld of '%s'",
               markLine, fileName);
  else if (file == nullptr)
    messageBox(unopenable, boxInformation);
  return file;
}

void showUnfit(const DBM_SCHEMA_FAULT &fault) {
  messageBox(boxWarning, "\003 Invalid Schema Definition File\n\003 %s:\n\003 %s",
             dbm_schema_fault_place(fault).c_str(), fault.what.c_str());
}

void importSchema() {
  char fileName[80] = "*.SCD";
  if (runModalDialog(new TFileDialog("*.SCD", "Import Schema", "~N~ame",
                                     fdOpenButton, 100),
                     fileName) == cmCancel)
    return;
  FILE *file = openRecordFile(fileName, "\003unable to open SCHEMA file");
  if (file == nullptr) return;
  RepoSchema schema;
  DBM_SCHEMA_FAULT unfit;
  RepoStatus status = repo_import(file, schema, nullptr, &unfit);
  fclose(file);
  if (status == REPO_FAILED) return;
  if (status == REPO_UNFIT) {
    showUnfit(unfit);
    messageBox("\003 Schema IMPORT incomplete", boxWarning);
    return;
  }
  if (schema.number.empty()) messageBox("\003 Invalid Schema Definition File", boxWarning);
  if (status == REPO_REFUSED) {
    messageBox("\003 Schema IMPORT incomplete", boxWarning);
    return;
  }
  if (status == REPO_DONE) {
    selectSchema(schema);
    announceListChange(listAdded, cmImportSchema);
  }
  messageBox("\003 Schema IMPORT complete", boxInformation);
}
