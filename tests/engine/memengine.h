/*
** A second table engine, for the tests only: tables held in memory as
** typed values, with nothing shared with the file engine but the
** interface and the calendar. The manager's tests run over it as well as
** over the file engine, so that the manager is held to what the
** interface promises and not to what the file engine happens to do.
*/
#ifndef QUARVEL_TESTS_ENGINE_MEMENGINE_H
#define QUARVEL_TESTS_ENGINE_MEMENGINE_H

#include "engine/engine.h"

/* The one memory engine of the process; its tables last until the
** process ends, across stop and start, as files would. */
TableEngine &memory_engine();

#endif
