/*
** Dates as every engine keeps them: day numbers, 1 January of year 1
** being day 1, as the Paradox files hold them. Shared so that each engine
** encodes the same text to the same day.
*/
#ifndef QUARVEL_ENGINE_DATE_H
#define QUARVEL_ENGINE_DATE_H

#include "engine/engine.h"

/* Year 0-99 means 1900-1999; years run to 9999; an invalid date fails
** with PXERR_BADDATE, as does decoding a day outside that range (0 too). */
PXCODE date_encode(int16_t month, int16_t day, int16_t year, PXDATE *date);
PXCODE date_decode(PXDATE date, int16_t *month, int16_t *day, int16_t *year);

#endif
