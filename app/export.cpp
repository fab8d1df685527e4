/*
** Schema export: writes the selected schema out again, either in source
** form, a .SCH file the compiler reads unchanged, or in runtime form, the
** record lines of the schema and its dependent rows as a .SCD file.
**
** The source form is laid out the way a designer writes it by hand, so
** that an exported schema can be edited and compiled again; the runtime
** form is the database manager's own record-line export. Both only read
** the repository. A file that could not be written whole is reported as
** incomplete rather than as output.
*/
#include "app/repapp.h"

#include <cstring>

#include "platform/dostext.h"

const char *relTypeName(const char *relType) {
  if (strcmp(relType, "om") == 0) return "one_to_many";
  if (strcmp(relType, "oo") == 0) return "one_to_one";
  if (strcmp(relType, "mm") == 0) return "many_to_many";
  messageBox(boxInformation, "Relationship type '%s' is invalid", relType);
  return "invalid_rel_type";
}

std::string keyColumnName(const char *schemaId, const char *table,
                          const char *keyId) {
  if (!dbm_open("Column", &keyColumnUsage)) return "text retrieval failure";
  dbm_set_value(&keyColumnUsage, "SchID", schemaId);
  dbm_set_value(&keyColumnUsage, "TblName", table);
  dbm_set_value(&keyColumnUsage, "ColID", keyId);
  std::string name = "Invalid Column Name";
  if (dbm_find(&keyColumnUsage)) {
    char column[256];
    name = std::string(table) + "." + dbm_get(&keyColumnUsage, "ColName", column);
  }
  dbm_close(&keyColumnUsage);
  return name;
}

/* Finds the Schema row of schemaId; tells the user when there is none. */
static bool findSchema(const std::string &schemaId) {
  dbm_set_value(&schemaUsage, "SchID", schemaId.c_str());
  if (dbm_find(&schemaUsage)) return true;
  messageBox(boxInformation, "\003 Unable to complete opetation\n\003 SCHEMA ID = '%s'",
             schemaId.c_str());
  return false;
}

/* Asks for the output file, offering the schema's file name with ext;
** the created file, or nullptr when cancelled or not creatable. */
static FILE *createExportFile(const char *ext, char (&fileName)[80]) {
  char stem[256];
  snprintf(fileName, sizeof fileName, "%s.%s",
           dbm_get(&schemaUsage, "FileName", stem), ext);
  if (runModalDialog(new TFileDialog(fileName, "Runtime Schema File", "~N~ame",
                                     fdOpenButton, 100),
                     fileName) == cmCancel)
    return nullptr;
  FILE *file = dos_open_write(fileName);
  if (file == nullptr)
    messageBox(boxInformation, "\003 Unable to open SCHEMA file\n\003 '%s'", fileName);
  return file;
}

/* Closes the file and reports the export: as output when everything was
** written, as incomplete otherwise. */
static void finishExport(FILE *file, bool written, const std::string &schemaId,
                         const char *form, const char *fileName) {
  if (ferror(file)) written = false;
  if (fclose(file) != 0) written = false;
  if (written)
    messageBox(boxInformation,
               "\003 Schema '%s' has been output\n\003 in %s FORM to file '%s'",
               schemaId.c_str(), form, fileName);
  else
    messageBox(boxWarning, "\003 Schema EXPORT incomplete\n\003 file '%s'", fileName);
}

static void writeColumns(FILE *file) {
  char name[256], type[256], key[256], data[256], text[256];
  dbm_migrate(&columnUsage);
  while (dbm_find(&columnUsage)) {
    dbm_get(&columnUsage, "KeyID", key);
    dbm_get(&columnUsage, "DataID", data);
    std::string transfer = strcmp(data, "0") != 0 ? std::string("_T") + data : "   ";
    fprintf(file, "\n        %-12s  (%s)   \t%s  %s,\t%s",
            dbm_get(&columnUsage, "ColName", name),
            dbm_get(&columnUsage, "DataType", type),
            strcmp(key, "0") != 0 ? "_K" : "  ", transfer.c_str(),
            dbm_get(&columnUsage, "Text", text));
  }
  dbm_clear_values(&columnUsage);
}

static void writeKeyPairs(FILE *file, const char *schemaId, const char *from,
                          const char *to) {
  char fromKey[256], toKey[256];
  dbm_migrate(&mkeyUsage);
  while (dbm_find(&mkeyUsage)) {
    std::string pair =
        keyColumnName(schemaId, from, dbm_get(&mkeyUsage, "P_KeyID", fromKey)) +
        "\t TO \t" + keyColumnName(schemaId, to, dbm_get(&mkeyUsage, "C_KeyID", toKey));
    fprintf(file, "\n        %s", pair.c_str());
  }
  dbm_clear_values(&mkeyUsage);
}

static void writeSource(FILE *file, const char *schemaId) {
  char a[256], b[256];
  fprintf(file, "QVL_SCHEMA\n");
  fprintf(file, "_DATABASE_NAME\t= %s\n", dbm_get(&schemaUsage, "SchName", a));
  fprintf(file, "_SCHEMA_FILE\t= %s\n", dbm_get(&schemaUsage, "FileName", a));
  dbm_migrate(&tableUsage);
  while (dbm_find(&tableUsage)) {
    fprintf(file, "\n\n_TABLE = %-10s\t\t%s", dbm_get(&tableUsage, "TblName", a),
            dbm_get(&tableUsage, "Text", b));
    fprintf(file, "\n    _QVL_ID = %s", dbm_get(&tableUsage, "TblQvlID", a));
    fprintf(file, "\n    _COLUMNS:");
    writeColumns(file);
  }
  fprintf(file, "\n\n");
  dbm_migrate(&relshipUsage);
  while (dbm_find(&relshipUsage)) {
    char from[256], to[256];
    dbm_get(&relshipUsage, "P_TblName", from);
    dbm_get(&relshipUsage, "C_TblName", to);
    fprintf(file, "\n\n_RELATIONSHIP = %-31s", dbm_get(&relshipUsage, "RelName", a));
    fprintf(file, "\n    _type\t= %s", relTypeName(dbm_get(&relshipUsage, "RelType", b)));
    fprintf(file, "\n    _from\t= %s", from);
    fprintf(file, "\n    _to  \t= %s", to);
    fprintf(file, "\n    _Migrates:");
    writeKeyPairs(file, schemaId, from, to);
  }
  dbm_clear_values(&tableUsage);
  dbm_clear_values(&relshipUsage);
  fprintf(file, "\n\nENDSCHEMA\n");
}

void exportSource() {
  std::string schemaId = schemaIdOf(schemaSelection);
  if (!openUsages({{"Schema", &schemaUsage}, {"Table", &tableUsage},
                   {"Column", &columnUsage}, {"Relship", &relshipUsage},
                   {"MKey", &mkeyUsage}}))
    return;
  char fileName[80];
  FILE *file;
  if (findSchema(schemaId) && (file = createExportFile("SCH", fileName)) != nullptr) {
    writeSource(file, schemaId.c_str());
    finishExport(file, true, schemaId, "SOUCRE", fileName);
  }
  dbm_close_all();
}

void exportRuntime() {
  std::string schemaId = schemaIdOf(schemaSelection);
  if (!dbm_open("Schema", &schemaUsage)) return;
  char fileName[80];
  FILE *file;
  if (findSchema(schemaId) && (file = createExportFile("SCD", fileName)) != nullptr) {
    bool written = dbm_export_tree(&schemaUsage, file) == 1;
    finishExport(file, written, schemaId, "RUNTIME", fileName);
  }
  dbm_clear_values(&schemaUsage);
  dbm_close(&schemaUsage);
}
