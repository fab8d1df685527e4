/*
** The compiler's actions for the grammar's rules, handed to the parser.
*/
#ifndef QUARVEL_COMPILER_ACTIONS_H
#define QUARVEL_COMPILER_ACTIONS_H

#include "lang/parse.h"

namespace qvll {
extern const ParseActions compiler_actions;
}

#endif
