/*
** Day numbers from and to calendar dates, in the proleptic Gregorian
** calendar, by the civil-from-days arithmetic: no table, no loop.
*/
#include "engine/date.h"

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int m, int y) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

/* Days from 1 March of year 0 of the proleptic Gregorian calendar. */
int32_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  int era = y / 400;
  int yoe = y - era * 400;
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

/* Dates count days so that 1 January of year 1 is day 1. */
const int32_t DAY_ONE = days_from_civil(1, 1, 1) - 1;
const int32_t LAST_DAY = days_from_civil(9999, 12, 31) - DAY_ONE;

} // namespace

PXCODE date_encode(int16_t month, int16_t day, int16_t year, PXDATE *date) {
  if (!date)
    return PXERR_BADARG;
  int y = year >= 0 && year <= 99 ? year + 1900 : year;
  if (y < 1 || y > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(month, y))
    return PXERR_BADDATE;
  *date = days_from_civil(y, month, day) - DAY_ONE;
  return PX_SUCCESS;
}

PXCODE date_decode(PXDATE date, int16_t *month, int16_t *day, int16_t *year) {
  if (!month || !day || !year)
    return PXERR_BADARG;
  if (date < 1 || date > LAST_DAY)
    return PXERR_BADDATE;
  /* Inverse of days_from_civil. */
  int32_t z = date + DAY_ONE;
  int era = z / 146097;
  int doe = z - era * 146097;
  int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int mp = (5 * doy + 2) / 153;
  int d = doy - (153 * mp + 2) / 5 + 1;
  int m = mp < 10 ? mp + 3 : mp - 9;
  *year = int16_t(yoe + era * 400 + (m <= 2));
  *month = int16_t(m);
  *day = int16_t(d);
  return PX_SUCCESS;
}
