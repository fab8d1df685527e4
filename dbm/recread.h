/*
** The record-line reader: the one place a line of a runtime schema file,
** a backup file or the meta-schema is recognised by its tag and split into
** fields. The meta-schema loader, the import and restore of the manager and
** the model readers of schema files all take their lines from here, so a
** line means the same to every program.
**
** A line is the tag's line when its first characters are the tag; the
** character after the tag (normally the ";") is skipped, and the rest is
** split at each ";" into fields 1, 2, 3 and so on; the text after the last
** ";" forms one more field, normally empty. Fields the line does not have
** read as empty texts. A line is taken whole, however long.
*/
#ifndef QUARVEL_DBM_RECREAD_H
#define QUARVEL_DBM_RECREAD_H

#include <cstdio>
#include <string>
#include <vector>

/* The first fields always exist; more grow as a line has them. */
constexpr int DBM_LINE_FIELDS = 30;

struct RecordLine {
  std::vector<std::string> fields = std::vector<std::string>(DBM_LINE_FIELDS + 1);
  std::string text;      /* the line as read, without its line end */
  long start = 0;        /* file position of its first character */
  std::size_t body = 0;  /* where field 1 begins in text */
  int count = 0;         /* its fields, not counting the empty text after a final ";" */
  /* Field k, from 1; an empty text for a field the line does not have. */
  const std::string &field(std::size_t k) const;
};

/* Split text as a line of tag: true when text begins with the tag. An
** empty tag takes any line. */
bool dbm_split_line(const char *tag, const std::string &text, RecordLine &line);

/* The next line of file, when it has the tag: consumed and split. When it
** has another tag the file is put back at its start, so the next call
** reads it again; false then, and at the end of the file. */
bool dbm_read_line(const char *tag, FILE *file, RecordLine &line);

/* After the lines a reader took: true when nothing but empty lines is
** left; otherwise line is the first line that is not empty, and the file
** stands at its start. skipped, when given, counts the empty lines passed. */
bool dbm_rest_is_empty(FILE *file, RecordLine &line, long *skipped = nullptr);

#endif
