/*
** Date encoding and decoding at the edges: two-digit years, leap days,
** invalid dates, the zero date, and agreement with pxlib's day numbers.
*/
#include "fixture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
extern "C" {
#include <paradox.h>
}
#pragma GCC diagnostic pop

namespace {

using Dates = EngineTest;

TEST_F(Dates, EncodeAcceptsValidDatesOnly) {
  struct Case {
    int16_t m, d, y;
    bool ok;
    int16_t year; /* as decoded */
  } cases[] = {
      {3, 7, 91, true, 1991},     {1, 1, 0, true, 1900},     {12, 31, 99, true, 1999},
      {1, 1, 100, true, 100},     {12, 31, 9999, true, 9999}, {2, 29, 2000, true, 2000},
      {2, 29, 96, true, 1996},    {2, 29, 0, false, 0},      {2, 29, 1900, false, 0},
      {2, 29, 97, false, 0},      {2, 28, 97, true, 1997},    {4, 31, 2000, false, 0},
      {4, 30, 2000, true, 2000},  {1, 32, 2000, false, 0},   {1, 0, 2000, false, 0},
      {0, 1, 2000, false, 0},     {13, 1, 2000, false, 0},   {1, 1, 10000, false, 0},
      {1, 1, -1, false, 0},       {0, 0, 0, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.d) + "/" + std::to_string(c.y));
    PXDATE date = 12345;
    PXCODE rc = px_encode_date(c.m, c.d, c.y, &date);
    EXPECT_EQ(rc, c.ok ? PX_SUCCESS : PXERR_BADDATE);
    if (!c.ok)
      continue;
    int16_t m, d, y;
    ASSERT_EQ(px_decode_date(date, &m, &d, &y), PX_SUCCESS);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(y, c.year);
    /* The day numbers are those of the Paradox files. */
    EXPECT_EQ(date, PX_GregorianToSdn(c.year, c.m, c.d) - 1721425);
  }
}

TEST_F(Dates, DecodeRefusesTheZeroDateAndBlank) {
  int16_t m, d, y;
  for (PXDATE bad : {0, -1, PX_BLANK_DATE, 3652060})
    EXPECT_EQ(px_decode_date(bad, &m, &d, &y), PXERR_BADDATE) << bad;
  ASSERT_EQ(px_decode_date(1, &m, &d, &y), PX_SUCCESS);
  EXPECT_EQ(y * 10000 + m * 100 + d, 10101); /* day 1 is 1 January of year 1 */
}

/* Every day of two centuries decodes to a date that encodes back to it,
** one day after the day before. */
TEST_F(Dates, ConsecutiveDaysRoundTrip) {
  PXDATE start, end;
  ASSERT_EQ(px_encode_date(1, 1, 1899, &start), PX_SUCCESS);
  ASSERT_EQ(px_encode_date(12, 31, 2100, &end), PX_SUCCESS);
  int16_t last_d = 31;
  for (PXDATE day = start; day <= end; day++) {
    int16_t m, d, y;
    ASSERT_EQ(px_decode_date(day, &m, &d, &y), PX_SUCCESS) << day;
    ASSERT_TRUE(d == last_d + 1 || d == 1) << day;
    last_d = d;
    PXDATE back;
    ASSERT_EQ(px_encode_date(m, d, y, &back), PX_SUCCESS) << day;
    ASSERT_EQ(back, day);
  }
}

} // namespace
