/*
** The compiler's record store: its files, record types and set types, and
** opening and closing the store around one compilation.
**
** All record files are memory files, so the model exists for one run only.
** PXC holds no records; it is declared and opened all the same, so that the
** file list keeps the layout the schema tools have always used.
*/
#include "compiler/qvll.h"

#include <cstdarg>

#include "compiler/physical.h"

namespace qvll {
namespace {
constexpr int16_t kMode = int16_t(0x8304);  /* untranslated, truncate, create, read/write */
constexpr int16_t kPro = 0x180;             /* read and write permission */
}  // namespace

FILLST dmfl[] = {
    {0, "PXA", 0, kMode, kPro, {0, 0, 0}, 98},   /* DB_CTL */
    {0, "PXB", 0, kMode, kPro, {0, 0, 0}, 128},  /* TABLE, COLUMN, RELATION */
    {0, "PXC", 0, kMode, kPro, {0, 0, 0}, 0},    /* none */
    {0, "PXD", 0, kMode, kPro, {0, 0, 0}, 12},   /* KEY */
    {1, nullptr, 0, 0, 0, {0, 0, 0}, 0},
};

RTYP rtyptab[] = {
    {0, 0, 0},
    {8, 0, 2},   /* DB_CTL: 1 owns set 1 */
    {16, 1, 5},  /* TABLE: 1 in set 1; 2, 3, 4 own sets 3, 5, 7 */
    {24, 1, 2},  /* COLUMN: 1 in set 3 */
    {32, 1, 4},  /* RELATION: 1 in set 5, 2 in set 7; 3 owns set 9 */
    {40, 3, 2},  /* KEY: 1 in set 9 */
};

STYP styptab[] = {
    {0, 0, 0, 0, 0},
    {RT_DB_CTL, 1, 0, RT_TABLE, 1},      {RT_TABLE, 1, 0, RT_TABLE, 1},
    {RT_TABLE, 2, 0, RT_COLUMN, 1},      {RT_COLUMN, 1, 0, RT_COLUMN, 1},
    {RT_TABLE, 3, 0, RT_RELATION, 1},    {RT_RELATION, 1, 0, RT_RELATION, 1},
    {RT_TABLE, 4, 0, RT_RELATION, 2},    {RT_RELATION, 2, 0, RT_RELATION, 2},
    {RT_RELATION, 3, 0, RT_KEY, 1},      {RT_KEY, 1, 0, RT_KEY, 1},
};

DB_CTL Cdbc;
TABLE Ctbl, Otbl;
COLUMN Ccol;
RELATION Crel;
struct KEY Ckey;

void qvll_init() {
  qvll_forget_names();
  phys_forget();
  dmopen(dmfl, styptab, rtyptab, "QVLLDB", kMode);
}

void qvll_term() {
  dmclose();
  qvll_forget_names();
  phys_forget();
}

/* Nothing to do between a clean parse and the writer; kept as the place
** where the model would be finished off before it is written. */
void qvll_bomp() {}

FILE *messages = stdout;

void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(messages, format, args);
  va_end(args);
}

}  // namespace qvll
