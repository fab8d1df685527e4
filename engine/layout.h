/*
** Holding a table's fields to what the catalog declares for it, the same
** way in every engine: what differs is said in a few words, and an
** earlier layout of ours is told apart from a wrong one.
*/
#ifndef QUARVEL_ENGINE_LAYOUT_H
#define QUARVEL_ENGINE_LAYOUT_H

#include "engine/engine.h"

/* A declared type as an engine spells it: "A25", "N", "$", "S", "D"; empty
** for one no field kind has, which the catalog's own checks report. */
std::string layout_type(const std::string &declared);

/* How the fields have (and a key of nkeys fields) differ from decl's, as
** "it has 7 fields where the meta-schema has 3" or "field 2 is TblName
** where the meta-schema has SchName"; empty when they agree. A short field
** declared as a number is the layout before the number columns were
** widened: its number goes into widen, not into the difference. */
std::string layout_difference(const EngineTable &decl, const std::vector<EngineField> &have,
                              int16_t nkeys, std::vector<FIELDNUMBER> &widen);

#endif
