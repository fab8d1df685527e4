/*
** Backups, private to dbm/: the first use of a table in a run, and the
** whole-catalog delete and empty, make it take part in the transaction.
*/
#ifndef QUARVEL_DBM_BACKUP_H
#define QUARVEL_DBM_BACKUP_H

#include "dbm/catalog.h"

/* Table t joins the engine's transaction (its backup); t is current again
** on return. 1 when nothing had to be reported. */
int16_t dbm_backup_table(TableImg &t);

#endif
