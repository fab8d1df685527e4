/*
** The table engine: keyed Paradox tables in the current directory.
**
** A table is <Name>.DB with its primary index <Name>.PX, readable by any tool
** that reads Paradox files; names are matched without regard to case. Every
** call returns a 16-bit code, 0 for success and below 5000 otherwise, with a
** message from px_error_text. Handles are 16-bit and never 0; fields are
** numbered from 1.
**
** An open table's rows are read block by block as they are needed and kept
** in primary-key order; each open table has one cursor, shared by all its
** record buffers. After an insert or update the cursor stands on that
** record; after a delete on the record before it (before the first when the
** first was deleted). Changes reach the files (the changed blocks, under a
** rollback journal) no later than when the table is closed, copied, emptied
** or deleted, or the engine stops.
*/
#ifndef QUARVEL_ENGINE_PXENGINE_H
#define QUARVEL_ENGINE_PXENGINE_H

#include <string>
#include <vector>

#include "engine/engine.h"

/* Limits that set-up keeps when given 0. The buffer size is accepted for
** the caller's sake; rows live in memory whatever it says. */
constexpr int16_t PX_DEFAULT_BUFSIZE = 32;
constexpr int16_t PX_DEFAULT_TABLES = 10;
constexpr int16_t PX_DEFAULT_RECORDS = 20;

/* Limits: 0 keeps the default; buffer size 8-256, tables 1-64, record
** buffers 1-128; the three further limits must be 0. */
PXCODE px_setup(int16_t bufsize, int16_t tables, int16_t records,
                int16_t limit4, int16_t limit5, int16_t limit6);
/* Start uses the limits of the last set-up since the previous stop, or the
** defaults. Stop saves and closes every table; a table that cannot be saved
** stays open, the engine keeps running and stop returns the code. */
PXCODE px_start();
PXCODE px_stop();

/* On (the default is off until the next start): a closed table stays
** loaded with its unsaved changes, and the next open takes it as it is.
** Its files are written by px_flush, before a copy from it, and at stop;
** a delete, a copy onto it, emptying it and adding a key act on it as they
** would on a closed table, unsaved changes dropped where its files are
** replaced. Write failures then show there, not at close. */
PXCODE px_retain(int16_t on);
/* Write every changed table, open or kept loaded; the first failure's
** code, and the tables that failed stay changed. */
PXCODE px_flush();
/* On (off at each start): the engine only reads. Every call that would
** change rows or files fails with PXERR_READONLY; a layout brought up to
** date at open (px_widen_short) stays in memory and is never written. */
PXCODE px_reading(int16_t on);
/* From px_mark on, every insert, update and delete on a loaded table is
** logged; px_undo takes them all back, newest first, and px_unmark forgets
** them. Both end the logging. px_undo fails with PXERR_INTERNAL (after
** taking back what it can) when a logged table left memory or had its
** rows replaced whole in between. */
PXCODE px_mark();
PXCODE px_undo();
PXCODE px_unmark();

PXCODE px_table_exists(const char *name, int16_t *exists);
/* Types: "A1".."A255" alpha, "N" number, "$" currency, "S" short, "D" date;
** field names 1-25 characters, unique without regard to case. An existing
** table is not replaced (PXERR_TABLEEXISTS). */
PXCODE px_create_table(const char *name, int16_t nfields, const char *const *names,
                       const char *const *types);
/* mode 0: primary index on the first nfields fields (fields lists them).
** Rows already there are sorted; a repeated key fails with PXERR_KEYVIOL.
** Add key, delete, and copying onto a table fail while it is open
** (PXERR_TABLEOPEN); an open table is emptied in place. */
PXCODE px_add_key(const char *name, int16_t nfields, const FIELDNUMBER *fields, int16_t mode);
PXCODE px_delete_table(const char *name);
PXCODE px_empty_table(const char *name);
/* The target's files become copies of the source's. A source that is not
** loaded is opened first, so a damaged table is refused, never copied. */
PXCODE px_copy_table(const char *source, const char *target);
/* The same, as links of the source's files where the file system allows:
** the target then follows every later save of the source in place. That
** is what a backup table of the repository's transaction wants, since the
** rollback journals cover both until the commit point. */
PXCODE px_link_table(const char *source, const char *target);

/* index and save_every must be 0. A table can be open once at a time; its
** cursor starts before the first record. Close also closes the table's
** record buffers; a table that cannot be saved stays open. */
PXCODE px_open_table(const char *name, TABLEHANDLE *table, int16_t index, int16_t save_every);
PXCODE px_close_table(TABLEHANDLE table);
PXCODE px_record_count(TABLEHANDLE table, RECORDNUMBER *count);
/* The fields of an open table, each its name and its type text ("A9",
** "N", "$", "S", "D"), and how many of the first form its key. */
PXCODE px_table_fields(TABLEHANDLE table, std::vector<EngineField> &fields, int16_t *nkeys);
/* Make short field fld of an open table a number field, every value kept;
** the table's record buffers start blank again. Its files follow when the
** table is next written. */
PXCODE px_widen_short(TABLEHANDLE table, FIELDNUMBER fld);

PXCODE px_open_record(TABLEHANDLE table, RECORDHANDLE *record);
PXCODE px_close_record(RECORDHANDLE record);

PXCODE px_read_record(TABLEHANDLE table, RECORDHANDLE record); /* current record into buffer */
PXCODE px_insert(TABLEHANDLE table, RECORDHANDLE record);
PXCODE px_update(TABLEHANDLE table, RECORDHANDLE record);
PXCODE px_delete_record(TABLEHANDLE table);

PXCODE px_first(TABLEHANDLE table);
PXCODE px_next(TABLEHANDLE table);
PXCODE px_previous(TABLEHANDLE table);
PXCODE px_goto(TABLEHANDLE table, RECORDNUMBER recno);          /* 1-based */
/* 1-based; PXERR_NOCURRENT (and 0) when the cursor is before the first. */
PXCODE px_current_recno(TABLEHANDLE table, RECORDNUMBER *recno);

/* Move to a record whose first nfields fields (or field fld) equal the
** buffer's; mode PX_SEARCH_FIRST or PX_SEARCH_NEXT. */
PXCODE px_search_key(TABLEHANDLE table, RECORDHANDLE record, int16_t nfields, int16_t mode);
PXCODE px_search_field(TABLEHANDLE table, RECORDHANDLE record, FIELDNUMBER fld, int16_t mode);

/* Typed field access on a record buffer. A blank field reads back as blank:
** px_field_blank tells; get of a blank alpha gives "", of a blank short,
** number or date the PX_BLANK_ values, and putting those puts a blank.
** Number access serves number and currency fields; NaN is refused. */
PXCODE px_field_blank(RECORDHANDLE record, FIELDNUMBER fld, int16_t *blank);
PXCODE px_put_blank(RECORDHANDLE record, FIELDNUMBER fld);
PXCODE px_get_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t *value);
PXCODE px_put_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t value);
PXCODE px_get_number(RECORDHANDLE record, FIELDNUMBER fld, double *value);
PXCODE px_put_number(RECORDHANDLE record, FIELDNUMBER fld, double value);
/* bufsize includes the terminating NUL; a value longer than the field fails. */
PXCODE px_get_alpha(RECORDHANDLE record, FIELDNUMBER fld, int16_t bufsize, char *buf);
PXCODE px_put_alpha(RECORDHANDLE record, FIELDNUMBER fld, const char *value);
PXCODE px_get_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE *value);
PXCODE px_put_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE value);

/* Dates are day numbers as the Paradox files hold them: 1 January of year 1
** is day 1. Year 0-99 means 1900-1999; years run to 9999; invalid dates
** fail. A zero date fails to decode. */
PXCODE px_encode_date(int16_t month, int16_t day, int16_t year, PXDATE *date);
PXCODE px_decode_date(PXDATE date, int16_t *month, int16_t *day, int16_t *year);

/* The message of a code; every code has one. */
const char *px_error_text(PXCODE code);

#endif
