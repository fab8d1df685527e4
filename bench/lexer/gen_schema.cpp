/*
** gen_schema: write a large schema source to standard output, for timing
** the lexer on realistic text.
**
**   gen_schema TABLES COLUMNS
**
** Every table has COLUMNS columns with key markers, transfer numbers and
** description texts, laid out the way the repository exports a schema;
** each table after the first is the child of its predecessor in a
** relationship that migrates the predecessor's key.
*/
#include <cstdio>
#include <cstdlib>

static const char *const types[] = {"N", "A30", "D", "A8", "N", "A60"};

static void id4(int n, char *out) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  out[0] = 'T';
  for (int i = 3; i >= 1; i--, n /= 36) out[i] = digits[n % 36];
  out[4] = '\0';
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: gen_schema TABLES COLUMNS\n");
    return 2;
  }
  int tables = atoi(argv[1]), columns = atoi(argv[2]);
  if (tables < 1 || columns < 2) return 2;
  printf("/* Generated schema: %d tables of %d columns */\n", tables, columns);
  printf("QVL_SCHEMA\n_DATABASE_NAME\t= BENCH\n_SCHEMA_FILE\t= BENCH\n");
  for (int t = 0; t < tables; t++) {
    char id[5];
    id4(t, id);
    printf("\n\n_TABLE = TB%06d  \t\t\"Table number %d of the generated schema\"", t, t);
    printf("\n    _QVL_ID = %s\n    _COLUMNS:", id);
    for (int c = 0; c < columns; c++) {
      char name[32];
      snprintf(name, sizeof name, c == 0 ? "TB%06d_ID" : "COLUMN_%03d", c == 0 ? t : c);
      printf("\n        %-12s  (%s)   \t%s  _T%d,\t\"Column %d, holding value %d\"", name,
             types[c % 6], c == 0 ? "_K" : "  ", c + 1, c, t * columns + c);
    }
  }
  printf("\n\n");
  for (int t = 1; t < tables; t++) {
    printf("\n\n_RELATIONSHIP = REL%06d", t);
    printf("\n    _type\t= one_to_many\n    _from\t= TB%06d\n    _to  \t= TB%06d", t - 1, t);
    printf("\n    _Migrates:\n        TB%06d.TB%06d_ID\t TO \tTB%06d.COLUMN_001", t - 1, t - 1, t);
  }
  printf("\n\nENDSCHEMA\n");
  return ferror(stdout) ? 1 : 0;
}
