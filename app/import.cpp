/*
** Schema import: reads a runtime schema file, as the compiler writes it,
** into the repository tables and gives the schema the next schema number.
**
** The database manager does the work line by line: each record line goes
** to the table its tag names, and the key of the parent row inserted last
** is migrated into it, so the order of the lines decides where a row
** belongs. The reading loop below accepts the compiler's order (all table
** groups, then the relationship groups) as well as relationships right
** after a table's columns; the restore command reads each schema of a
** backup file with the same loop.
*/
#include "app/repapp.h"

#include "platform/dostext.h"

/* The fill procedure for the SCHR line: the next number from the DBCtl
** row goes into the row being imported and back into DBCtl. Without the
** DBCtl row the schema keeps the number of its line. */
void assignSchemaNumber(USAGE *u) { dbm_assign_schema_number(u); }

/* One line into u; false when the next line is not one for it, or after a
** line was refused, which ends the reading (refused tells which). */
static bool importLine(USAGE *u, const char *tag, FILE *file, bool &refused) {
  if (refused) return false;
  if (dbm_import_record(u, tag, file, nullptr)) return true;
  refused = dbm_line_fault().code != 0;
  return false;
}

/* After the SCHR line: table groups, each followed by its columns and then
** by any relationship groups. Reading stops at the first line that fits
** nowhere, leaving the rest of the file unread, and at a line the database
** manager refused (it has shown why): false then. */
bool readSchemaBody(FILE *file) {
  bool refused = false;
  while (importLine(&tableUsage, "TBLR", file, refused)) {
    while (importLine(&columnUsage, "COLR", file, refused)) {
    }
    while (importLine(&relshipUsage, "RELR", file, refused)) {
      while (importLine(&mkeyUsage, "KEYR", file, refused)) {
      }
    }
  }
  return !refused;
}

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

void importSchema() {
  char fileName[80] = "*.SCD";
  if (runModalDialog(new TFileDialog("*.SCD", "Import Schema", "~N~ame",
                                     fdOpenButton, 100),
                     fileName) == cmCancel)
    return;
  FILE *file = openRecordFile(fileName, "\003unable to open SCHEMA file");
  if (file == nullptr) return;
  if (!dbm_open_all({{"Schema", &schemaUsage}, {"Table", &tableUsage},
                   {"Column", &columnUsage}, {"Relship", &relshipUsage},
                   {"MKey", &mkeyUsage}})) {
    fclose(file);
    return;
  }
  /* The file comes in whole or not at all: a line refused or out of place
  ** takes back every row of it, and the schema number with them. */
  std::string previousSelection = schemaSelection;
  unsigned long failures = dbm_failures();
  dbm_savepoint();
  bool schemaRead = dbm_import_record(&schemaUsage, "SCHR", file, assignSchemaNumber) == 1;
  bool complete;
  if (!schemaRead) {
    complete = dbm_line_fault().code == 0;
    messageBox("\003 Invalid Schema Definition File", boxWarning);
  } else {
    selectSchemaOf(&schemaUsage);
    complete = readSchemaBody(file) && dbm_import_end(file);
  }
  dbm_close_all();
  fclose(file);
  if (!complete || dbm_failures() != failures) {
    dbm_undo();
    snprintf(schemaSelection, selectionSize, "%s", previousSelection.c_str());
    messageBox("\003 Schema IMPORT incomplete", boxWarning);
    return;
  }
  dbm_release();
  if (schemaRead) announceListChange(listAdded, cmImportSchema);
  messageBox("\003 Schema IMPORT complete", boxInformation);
}
