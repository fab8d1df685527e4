/*
** The database manager's catalog: the record store "qvl_dbms" that
** describes the repository's tables, their columns, the relationships
** between them and the keys that migrate along each relationship, plus the
** run-time records of the open usages and their column values.
**
** This header is private to dbm/. It holds the catalog's record layouts
** (in namespace dbmcat), its file, record and set numbers, the lookups
** every operation shares, the field kinds with their text conversions, and
** the one place failures are reported from.
*/
#ifndef QUARVEL_DBM_CATALOG_H
#define QUARVEL_DBM_CATALOG_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/recread.h"
#include "engine/engine.h"
#include "store/dm.h"

/* Record files of the catalog and their record lengths. */
enum { FILE_PXA = 0, FILE_PXB = 1, FILE_PXC = 2, FILE_PXD = 3 };
constexpr unsigned PXA_LEN = 266, PXB_LEN = 57, PXC_LEN = 28, PXD_LEN = 12;

/* Record types. */
enum {
  REC_DB_CTL = 1,
  REC_TABLE = 2,
  REC_COLUMN = 3,
  REC_RELATION = 4,
  REC_KEY = 5,
  REC_USAGE = 6,
  REC_COLVAL = 7
};

/* Sets; each odd set is followed by its member-to-member companion. */
enum {
  SET_TABLES = 1,     /* DB_CTL -> TABLE */
  SET_COLUMNS = 3,    /* TABLE -> COLUMN */
  SET_PARENT_OF = 5,  /* TABLE -> RELATION where it is the parent */
  SET_CHILD_OF = 7,   /* TABLE -> RELATION where it is the child */
  SET_KEYS = 9,       /* RELATION -> KEY */
  SET_USAGES = 11,    /* TABLE -> USAGE, newest first */
  SET_VALUES = 13     /* USAGE -> COLVAL, newest first */
};

/* The catalog's records have the names of the compiler's schema records in
** layouts of their own, so they live in a namespace of their own; dbm/
** uses them by their plain names. */
namespace dbmcat {
#pragma pack(push, 1)
struct DB_CTL {
  LINK links[2];
  char Name[65];
};
struct TABLE {
  LINK links[6];
  int32_t Thndl;   /* engine table handle in the low half; 0 while closed */
  uint16_t ColCnt;
  uint16_t KeyCnt;
  char ScdID[5];   /* identifier: record-line tag and backup table stem */
  char Name[9];    /* also the engine's table name */
  uint16_t RBcnt;  /* open usages */
  uint16_t BackupState;
};
struct COLUMN {
  LINK links[2];
  uint16_t Cseq;  /* engine field number, from 1 */
  uint16_t Kseq;  /* key position, 0 outside the key */
  uint16_t Dseq;  /* record-line position, 0 when not transferred */
  char Dtype[7];
  char Name[26];
};
struct RELATION {
  LINK links[4];
  int16_t Strn;
  char Proc[3];
  char Rtype[3];
  char Name[33];
};
struct KEY {
  LINK links[2];
  uint16_t Pkseq;  /* Cseq of the key column in the parent table */
  uint16_t Ckseq;  /* Cseq of the receiving column in the child table */
};

/* Whole record images: the store reads and writes rlen bytes. */
struct DbCtlImg : DB_CTL {
  char tail[PXA_LEN - sizeof(DB_CTL)];
};
struct TableImg : TABLE {
  char tail[PXB_LEN - sizeof(TABLE)];
};
struct ColumnImg : COLUMN {
  char tail[PXB_LEN - sizeof(COLUMN)];
};
#pragma pack(pop)
}  // namespace dbmcat
using dbmcat::DB_CTL;
using dbmcat::TABLE;
using dbmcat::COLUMN;
using dbmcat::RELATION;
using dbmcat::KEY;
using dbmcat::DbCtlImg;
using dbmcat::TableImg;
using dbmcat::ColumnImg;

static_assert(sizeof(DB_CTL) == 73, "DB_CTL is 73 bytes");
static_assert(sizeof(TABLE) == 50, "TABLE is 50 bytes");
static_assert(sizeof(COLUMN) == 47, "COLUMN is 47 bytes");
static_assert(sizeof(RELATION) == 57, "RELATION is 57 bytes");
static_assert(sizeof(KEY) == 12, "KEY is 12 bytes");
static_assert(sizeof(DbCtlImg) == PXA_LEN && sizeof(COLVAL) == PXA_LEN, "PXA records");
static_assert(sizeof(TableImg) == PXB_LEN && sizeof(ColumnImg) == PXB_LEN &&
                  sizeof(RELATION) == PXB_LEN,
              "PXB records");
static_assert(sizeof(USAGE) == PXC_LEN, "PXC records");
static_assert(sizeof(KEY) == PXD_LEN, "PXD records");

/* Manager state outside the catalog. */
extern bool dbm_catalog_open;
extern DbCtlImg dbm_dbctl;  /* owner of the table set */
extern int16_t dbm_pending_flag;

/* The engine that holds the tables: the one given to dbm_use_engine, or
** the file engine. */
TableEngine &dbm_engine();

/* Set the engine up for the catalog's tables and start it; 1, or 0 after
** a report. */
int16_t dbm_start_engine();

/* Whether changes are refused (dbm_accept_tables); dbm_may_change says
** so with a report. */
extern bool dbm_held;
bool dbm_may_change();

/* One call of the error procedure; dbm_last_report keeps its code, so a
** caller that learns of a failure only by its result can name it, and
** dbm_report_count counts them. */
void dbm_report(int16_t code);
extern int16_t dbm_last_report;
extern unsigned long dbm_report_count;

/* Engine handles live in the low half of the 32-bit catalog fields. */
inline uint16_t dbm_handle(int32_t h) { return static_cast<uint16_t>(h & 0xFFFF); }

/* Copy text into a fixed field, cut to its width. */
void dbm_copy(char *field, std::size_t width, const char *text);

/* Lookups. The ones that report do so with 5011, 5012 or 5013. */
bool dbm_find_table(const char *name, TableImg &t);
bool dbm_column_named(TableImg &t, const char *name, ColumnImg &c);
bool dbm_column_numbered(TableImg &t, uint16_t cseq, ColumnImg &c);
/* Whether the table has a column at key position kseq (from 1). */
bool dbm_key_column(TableImg &t, uint16_t kseq);
/* A table's columns in catalog order; they stay as they are until the
** next catalog load, which dbm_catalog_loads counts. */
const std::vector<ColumnImg> &dbm_columns_of(TableImg &t);
extern unsigned long dbm_catalog_loads;
/* The catalog copy of an open usage block and its table. A block passes
** only when its identity names a live usage record that is linked to a
** table, so a zeroed, closed or stale block is refused, not followed. */
bool dbm_usage_of(const USAGE *block, USAGE &u, TableImg &t);
/* Rewrite a usage's catalog copy and let the block follow it. */
void dbm_usage_save(USAGE *block, USAGE &u);
/* Whether a table exists; false with a report when the engine fails. */
bool dbm_table_exists(const char *name, bool &exists);

/* The number text begins with when it has the form nearly every number
** field reads as: a minus or none, then one to nine digits, up to the end
** or any other character. false for any other text, which the caller
** reads the way it means (atoi, strtol): reading these directly spares
** a library call for each field of each row. */
bool dbm_plain_number(const char *text, long &value);

/* Field conversions by the column's kind; both report their failures.
** A failed read leaves the text empty. */
bool dbm_read_field(int32_t rhndl, const COLUMN &c, char text[256]);
bool dbm_write_field(int32_t rhndl, const COLUMN &c, const char *text);


/* What keeps the loaded catalog from being the repository's meta-schema,
** in a few words; empty when nothing does. */
std::string dbm_repository_problem();
/* Whether the catalog is the repository's (loaded by dbm_init), and
** whether t is one of its tables that a repository generated before them
** may lack: reads take such a table as empty until dbm_complete makes it. */
extern bool dbm_repository_catalog;
bool dbm_later_table(const TableImg &t);

/* Write a record line's field into field Cseq of a record buffer, exactly
** or not at all: the text must fit the column's kind whole (an alpha's
** width, a short's or number's syntax and range, a valid date); an empty
** text leaves the field blank. 0 when written, else the code of the fault,
** not yet reported. */
int16_t dbm_store_field(int32_t rhndl, const COLUMN &c, const std::string &text);

#endif
