/*
** The file engine's transaction, private to engine/: backup tables as the
** rollback journal, the commit marker, and recovery after a crash.
*/
#ifndef QUARVEL_ENGINE_JOURNAL_H
#define QUARVEL_ENGINE_JOURNAL_H

#include "engine/engine.h"

namespace pxe {

/* The repository's tables, given at start, and whether the run only
** reads (then nothing is journalled and the engine refuses changes);
** catalog_table finds a table by name, without regard to case, or gives
** nullptr. */
void journal_attach(const std::vector<EngineTable> &catalog, bool only_reading);
const EngineTable *catalog_table(const char *name);
PXCODE journal_begin(const char *table);
void journal_creating(const char *table);
bool journal_holds(const char *table);
bool journal_commit(ENGINE_REPORT report);
bool journal_rollback(ENGINE_REPORT report);
bool journal_finish(ENGINE_REPORT report);
void journal_recover(EngineRecovery &what);
PXCODE journal_accept();

} // namespace pxe

#endif
