/*
** The file engine: the table-engine interface over Paradox tables in the
** current directory (pxengine.h), with the transaction kept as a journal
** of backup tables beside them (journal.cpp).
*/
#ifndef QUARVEL_ENGINE_FILEENGINE_H
#define QUARVEL_ENGINE_FILEENGINE_H

#include "engine/engine.h"

/* The one file engine of the process; the engine's state is process-wide. */
TableEngine &file_engine();

#endif
