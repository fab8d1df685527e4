/*
** The server engine: the table-engine interface over a PostgreSQL
** server, for a repository that a team shares.
**
** Each run of the manager is one server transaction: what a command (or a
** qvlrep session up to its Commit) changes is seen by no one else until
** the commit, and a rollback, a lost connection or a killed client leaves
** nothing of it. The engine never locks anything itself; the server's row
** locks and snapshots keep concurrent runs apart, and a run that meets a
** row another run is changing is refused at once (PXERR_SERVER_CONFLICT).
**
** A front end that offers a server repository hands pg_server_engine to
** the repository core, which connects first, so that an unreachable server
** is told as such, then gives the engine to dbm_use_engine before
** dbm_init.
*/
#ifndef QUARVEL_ENGINE_PGENGINE_H
#define QUARVEL_ENGINE_PGENGINE_H

#include <string>

#include "engine/engine.h"

/* The one server engine of the process, as the repository core takes it;
** its connect is pg_engine_connect. */
const ServerEngine &pg_server_engine();

/* The server engine connected to conninfo with the repository in database
** schema schema. false, with error set (never holding a password), when no
** connection could be made. */
bool pg_engine_connect(const std::string &conninfo, const std::string &schema,
                       const char *application, std::string &error);
TableEngine &pg_engine();

#endif
