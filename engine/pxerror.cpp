/*
** The message of every engine code. Each code has a text of its own, so a
** message box tells the user exactly which failure it was; a damaged file
** is named as well, since the user has to find it to restore it.
*/
#include "engine/pxengine.h"

#include <string>

#include "engine/pxfile.h"

// Turns an engine code into text through one switch, where most codes map to a fixed literal.
// Three messages live in file-wide strings instead, because their wording depends on which table
// failed. Code that meets such a failure stores the detail first, and a later lookup by code alone
// picks it up. Until then the general wording set here is what a caller sees.
static std::string damaged_text = "Table file damaged", unreadable_text = "Cannot read table",
                   full_text = "Table is full";

// Callers may pass any result, even PX_SUCCESS as read_table does: a code outside these three
// changes nothing. Each string keeps only the latest failure of its kind and is not reset by a
// later success. PXERR_DAMAGED with "STOCK.DB" gives "Table file damaged: STOCK.DB".
void pxe::name_refused_file(int16_t code, const std::string &what) {
  if (code == PXERR_DAMAGED)
    damaged_text = "Table file damaged: " + what;
  else if (code == PXERR_READ)
    unreadable_text = "Cannot read table: " + what;
  else if (code == PXERR_TABLEFULL)
    full_text = what;
}

const char *px_error_text(PXCODE code) {
  switch (code) {
  case PX_SUCCESS: return "No error";
  case PXERR_NOTSTARTED: return "Table engine not started";
  case PXERR_STARTED: return "Table engine already started";
  case PXERR_BADLIMIT: return "Engine limit out of range";
  case PXERR_BADARG: return "Invalid argument";
  case PXERR_BADNAME: return "Invalid table name";
  case PXERR_NOTABLE: return "Table does not exist";
  case PXERR_TABLEEXISTS: return "Table already exists";
  case PXERR_TABLEOPEN: return "Table is open";
  case PXERR_BADFIELDCOUNT: return "Invalid number of fields";
  case PXERR_BADFIELDNAME: return "Invalid or duplicate field name";
  case PXERR_BADFIELDTYPE: return "Invalid field type";
  case PXERR_RECORDTOOBIG: return "Record too large";
  case PXERR_BADKEY: return "Invalid primary key";
  case PXERR_TOOMANYTABLES: return "Too many open tables";
  case PXERR_TOOMANYRECORDS: return "Too many record buffers";
  case PXERR_BADTABLEHANDLE: return "Invalid table handle";
  case PXERR_BADRECORDHANDLE: return "Invalid record handle";
  case PXERR_WRONGTABLE: return "Record buffer belongs to another table";
  case PXERR_BADFIELD: return "Invalid field number";
  case PXERR_FIELDTYPE: return "Wrong type for field";
  case PXERR_ALPHATOOLONG: return "Text too long for field";
  case PXERR_BUFFERTOOSMALL: return "Buffer too small for text";
  case PXERR_BADNUMBER: return "Invalid number";
  case PXERR_NOCURRENT: return "No current record";
  case PXERR_EMPTYTABLE: return "Table is empty";
  case PXERR_ENDOFTABLE: return "End of table";
  case PXERR_STARTOFTABLE: return "Start of table";
  case PXERR_OUTOFRANGE: return "Record number out of range";
  case PXERR_KEYVIOL: return "Key violation";
  case PXERR_NOTFOUND: return "Record not found";
  case PXERR_BADDATE: return "Invalid date";
  // Points into a string that the next name_refused_file with this code rewrites, so copy the text
  // to keep it; the same holds for the damaged and full messages.
  case PXERR_READ: return unreadable_text.c_str();
  case PXERR_WRITE: return "Cannot write table";
  case PXERR_NOMEMORY: return "Out of memory";
  case PXERR_INTERNAL: return "Internal table engine error";
  case PXERR_DAMAGED: return damaged_text.c_str();
  case PXERR_TABLEFULL: return full_text.c_str();
  case PXERR_READONLY: return "Repository opened for reading only";
  // Keeps the result non-null for a number outside the list.
  default: return "Unknown engine error";
  }
}
