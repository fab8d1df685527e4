/*
** The schema compiler's model: the records of a compiled schema, the
** current-record buffers the parser fills, and the builders that turn them
** into a small network database in the record store.
**
** One DB_CTL record owns the schema's tables; each TABLE owns its columns
** and the relationships it is the FROM and the TO table of; each RELATION
** owns its migrated keys. The record images are byte-exact, links first,
** because the store reads and writes them whole. The repository's catalog
** has records of the same names in layouts of its own, so these live in
** namespace qvll.
**
** A builder that cannot store its record (the store is full) says so and
** returns false; the compilation then gives up.
*/
#ifndef QUARVEL_COMPILER_QVLL_H
#define QUARVEL_COMPILER_QVLL_H

#include <cstdint>
#include <cstdio>

#include "store/dm.h"

namespace qvll {

/* Record type numbers of the compiler's store. */
enum { RT_DB_CTL = 1, RT_TABLE, RT_COLUMN, RT_RELATION, RT_KEY };

/* Set numbers; each odd set has its member-to-member companion after it. */
enum {
  ST_SCHEMA_TABLES = 1,  /* schema to its tables */
  ST_TABLE_COLUMNS = 3,  /* table to its columns */
  ST_FROM_RELS = 5,      /* FROM (parent) table to its relationships */
  ST_TO_RELS = 7,        /* TO (child) table to its relationships */
  ST_REL_KEYS = 9        /* relationship to its key migrations */
};

#pragma pack(push, 1)
struct DB_CTL {
  LINK links[2];
  char FName[25];  /* schema file name; names the runtime schema file */
  char Name[65];   /* database name */
};

struct TABLE {
  LINK links[5];
  int32_t Thndl;
  uint16_t ColCnt;
  uint16_t KeyCnt;
  char ScdID[5];   /* the table's _QVL_ID identifier */
  char Name[9];    /* a 9-character name is ended by RBcnt's zero byte */
  uint16_t RBcnt;
  uint16_t BackupState;
  char Text[81];   /* as written, quotes included; ended by _pad when full */
  char _pad;
};

struct COLUMN {
  LINK links[2];
  uint16_t Cseq;   /* position in the table, from 1 */
  uint16_t Kseq;   /* position among the key columns, 0 when not a key */
  uint16_t Dseq;   /* data transfer number, 0 when none */
  char Dtype[7];
  char Name[26];
  char Text[81];
};

struct RELATION {
  LINK links[4];
  uint16_t Strn;
  char Proc[3];
  char Rtype[3];   /* "om", "oo" or "mm" */
  char Name[33];
  char _pad[71];
};

struct KEY {
  LINK links[2];
  uint16_t Pkseq;  /* Cseq of the key column in the FROM table */
  uint16_t Ckseq;  /* Cseq of the receiving column in the TO table */
};
#pragma pack(pop)

static_assert(sizeof(DB_CTL) == 98, "DB_CTL is 98 bytes");
static_assert(sizeof(TABLE) == 128, "TABLE is 128 bytes");
static_assert(sizeof(COLUMN) == 128, "COLUMN is 128 bytes");
static_assert(sizeof(RELATION) == 128, "RELATION is 128 bytes");
static_assert(sizeof(struct KEY) == 12, "KEY is 12 bytes");

extern FILLST dmfl[];
extern RTYP rtyptab[];
extern STYP styptab[];

extern DB_CTL Cdbc;
extern TABLE Ctbl, Otbl;
extern COLUMN Ccol;
extern RELATION Crel;
extern struct KEY Ckey; /* "struct": the lexer has a token named KEY */

void qvll_init();
void qvll_term();
bool nu_dbc(const char *dbname, const char *fname);
bool nu_table(const char *name, const char *scd_id, const char *text);
bool nu_column();
bool nu_rel(const char *name, const char *ptbl, const char *ctbl);
bool nu_key();
/* tbl is the table prefix as written, its "." is removed in place. */
void set_fkey(char *tbl, const char *col, uint16_t *cseq);
void upd_rel(const char *rel, const char *proc, uint16_t strn);
/* Find the first column named col of the table in Ctbl, as set_fkey does;
** it lands in Ccol. */
bool find_table_column(const char *col);
void qvll_bomp();
/* Drop the name indexes of the builders; the store's open and close do. */
void qvll_forget_names();

/* Copy at most max characters of src into dst and terminate it; true when
** src was longer. */
bool copy_cut(char *dst, const char *src, unsigned max);
/* The same, noting the warning that what is cut when it is: one pass over
** src for both, since every name and text of a schema comes through here. */
void take_cut(const char *what, char *dst, const char *src, unsigned max);

/* Runtime schema writer: FName + ".scd" from the model in the store.
** 1 when written; 0 after reporting a file that could not be written. */
int16_t sch_dump();
/* The same record lines onto f, as they are; false when a write failed.
** f is not kept after the call. */
bool sch_write(FILE *f);
extern char scd_fnm[30];

/* The compiler's console messages, printf-style, onto the stream the
** compilation was given (standard output in qvll). */
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
extern FILE *messages;

}  // namespace qvll

#endif
