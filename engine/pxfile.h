/*
** The table engine's files: finding a table's files in the current
** directory, reading a .DB into memory, and writing a table as a whole new
** .DB and .PX set that replaces the old one atomically.
*/
#ifndef QUARVEL_ENGINE_PXFILE_H
#define QUARVEL_ENGINE_PXFILE_H

#include <memory>
#include <string>

#include "engine/pxtable.h"

namespace pxe {

/* Table names become file names in the current directory, so anything that
** could reach another directory or a hidden file is refused. */
bool valid_table_name(const char *name);

/* The names a table's files have, or get when first written: an existing
** file whose name matches without regard to case keeps its name. */
struct TableFiles {
  std::string db, px;
  bool exists; /* the .DB is there */
};
TableFiles table_files(const std::string &name);

/* Read the table in db; 0 or an error code. A damaged file is refused
** with PXERR_DAMAGED, one the engine cannot read with PXERR_READ, and its
** name goes into that code's message. */
int16_t load_table(const std::string &db, std::unique_ptr<Table> &out);
/* The file (and what is wrong with it) that the message of PXERR_DAMAGED
** or PXERR_READ names from now on. */
void name_refused_file(int16_t code, const std::string &what);

/* Write t as files f (the .PX only for a keyed table; a stale one of an
** un-keyed table is removed): its changed blocks where they are, under the
** table's rollback journal (pxjournal.h), or, when its file must take
** another shape, as a whole new set of files that replaces the old one;
** then t may stand for a new table object read from them. Either way every
** change reaches the files or none does. */
int16_t save_table(std::unique_ptr<Table> &t, const std::string &name, const TableFiles &f);
/* A new empty table of these fields as files f. */
int16_t create_files(const std::vector<Field> &fields, const std::string &name,
                     const TableFiles &f);
/* PXERR_TABLEFULL, its message naming the table and the limit of a
** record of recsize bytes. */
int16_t table_full(const std::string &name, int recsize);

/* Make the current directory's entries durable: a rename, creation or
** removal is only there for sure after this. */
bool sync_directory();

/* Remove both files of a table (a held journal of it taken back first). */
int16_t remove_table(const TableFiles &f);

} // namespace pxe

#endif
