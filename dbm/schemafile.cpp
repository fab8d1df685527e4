/*
** A model read from record lines, through the record-line reader the
** import uses (recread.h), in the orders the import takes the groups (all
** table groups then all relationship groups, or relationships right after
** a table's columns). Where the import stops at a line that fits nowhere,
** this reader says which line it was: a model that silently lost half a
** schema would make every comparison built on it wrong. The physical
** layer's lines fill the model's physical fields from where they stand.
*/
#include "dbm/schemafile.h"

#include <cstdlib>
#include <vector>

#include "dbm/recread.h"
#include "platform/dostext.h"

namespace {

/* The lines of a file or of a text, taken one tag at a time. */
struct FileLines {
  FILE *file;
  long skipped = 0;  /* empty lines passed at the end */
  bool take(const char *tag, RecordLine &line) { return dbm_read_line(tag, file, line); }
  bool restIsEmpty(RecordLine &line) { return dbm_rest_is_empty(file, line, &skipped); }
};

struct TextLines {
  std::vector<std::string> lines;
  std::size_t next = 0;
  long skipped = 0;
  explicit TextLines(const std::string &text) {
    /* As a DOS text file reads: CR LF, LF and a lone CR end a line. */
    std::string cur;
    for (std::size_t i = 0; i < text.size(); i++) {
      char c = text[i];
      if (c == '\r' || c == '\n') {
        lines.push_back(cur);
        cur.clear();
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      } else {
        cur.push_back(c);
      }
    }
    if (!cur.empty()) lines.push_back(cur);
  }
  bool take(const char *tag, RecordLine &line) {
    if (next >= lines.size()) {
      dbm_split_line("", std::string(), line);
      return false;
    }
    if (!dbm_split_line(tag, lines[next], line)) return false;
    next++;
    return true;
  }
  bool restIsEmpty(RecordLine &line) {
    for (; next < lines.size(); next++, skipped++)
      if (!lines[next].empty()) return !dbm_split_line("", lines[next], line);
    return true;
  }
};

/* The leading decimal digits, as the manager converts numbers. */
int numberOf(const RecordLine &line, std::size_t k) { return atoi(line.field(k).c_str()); }

struct IndexKindCode {
  ModelIndex::Kind kind;
  const char *code;
};
const IndexKindCode index_kinds[] = {
    {ModelIndex::UNIQUE_CONSTRAINT, "UC"}, {ModelIndex::UNIQUE_INDEX, "UI"}, {ModelIndex::INDEX, "IX"}};
const char *const dialects[] = {"SQL", "PG", "SQLITE"};
const char *const actions[] = {"", "CASCADE", "SET NULL", "SET DEFAULT", "RESTRICT", "NO ACTION"};

template <std::size_t N>
bool oneOf(const char *const (&words)[N], const std::string &word) {
  for (const char *w : words)
    if (word == w) return true;
  return false;
}

/* The physical lines of a table after its columns. false at an IDXR line
** of no known kind or a TXTC line that continues no line of the table (bad
** says which, with the line's text). */
template <class Take>
bool readTableFacts(Take &take, const RecordLine &line, ModelTable &t, std::string &bad) {
  while (take("IDXR")) {
    ModelIndex x;
    if (!dbm_index_kind_of(line.field(2), x.kind)) {
      bad = "an index of no kind: " + line.text.substr(0, 40);
      return false;
    }
    x.name = line.field(3);
    x.columns = dbm_index_columns(line.field(4));
    x.method = line.field(5);
    x.where = line.field(6);
    t.indexes.push_back(std::move(x));
  }
  while (take("CHKR")) t.checks.push_back({line.field(2), line.field(3)});
  while (take("TXTC"))
    if (!model_continue_text(t, line.field(1), atoi(line.field(2).c_str()), line.field(3))) {
      bad = "a continuation of no line: " + line.text.substr(0, 40);
      return false;
    }
  return true;
}

template <class Lines>
bool readModel(Lines &in, Model &m, std::string &error, int firstLine) {
  m = Model();
  long taken = 0;
  RecordLine line;
  auto take = [&](const char *tag) {
    if (!in.take(tag, line)) return false;
    taken++;
    return true;
  };
  if (!take("SCHR")) {
    error = line.text.empty() && in.restIsEmpty(line)
                ? "not a runtime schema file (no SCHR line first)"
                : "line " + std::to_string(firstLine) +
                      ": not a runtime schema file (no SCHR line first)";
    return false;
  }
  m.name = line.field(1);
  m.file = line.field(2);
  m.number = line.field(3);
  std::string bad;
  while (take("TBLR")) {
    m.tables.push_back({line.field(1), line.field(4), line.field(5), {}});
    ModelTable &t = m.tables.back();
    if (take("TBLP")) t.fullName = line.field(1);
    while (take("COLR")) {
      t.columns.push_back({numberOf(line, 1), numberOf(line, 2), numberOf(line, 3), line.field(4),
                           line.field(5), line.field(6)});
      ModelColumn &c = t.columns.back();
      if (take("COLP")) {
        c.fullName = line.field(1);
        model_read_null_field(c, line.field(2));
        c.defaultExpr = line.field(3);
      }
      while (take("COLT")) c.sqlTypes.push_back({line.field(1), line.field(2)});
    }
    if (!readTableFacts(take, line, t, bad)) break;
    while (take("RELR")) {
      m.relationships.push_back({line.field(1), line.field(5), line.field(2), line.field(3),
                                 numberOf(line, 4), line.field(6), {}});
      ModelRelationship &r = m.relationships.back();
      if (take("RELP")) {
        r.fullName = line.field(1);
        r.onDelete = line.field(2);
        r.onUpdate = line.field(3);
      }
      while (take("KEYR")) r.keys.push_back({numberOf(line, 1), numberOf(line, 2)});
    }
  }
  if (!bad.empty()) {
    error = "line " + std::to_string(firstLine + taken - 1) + ": " + bad;
    return false;
  }
  if (in.restIsEmpty(line)) return true;
  error = "line " + std::to_string(firstLine + taken + in.skipped) +
          ": a record line out of place: " + line.text.substr(0, 40);
  return false;
}

}  // namespace

const char *dbm_index_kind_code(ModelIndex::Kind kind) {
  for (const IndexKindCode &k : index_kinds)
    if (k.kind == kind) return k.code;
  return "";
}

bool dbm_index_kind_of(const std::string &code, ModelIndex::Kind &kind) {
  for (const IndexKindCode &k : index_kinds)
    if (code == k.code) {
      kind = k.kind;
      return true;
    }
  return false;
}

std::vector<std::string> dbm_index_columns(const std::string &text) {
  std::vector<std::string> names;
  if (text.empty()) return names;
  for (std::size_t at = 0;;) {
    std::size_t blank = text.find(' ', at);
    names.push_back(text.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
    if (blank == std::string::npos) return names;
    at = blank + 1;
  }
}

bool dbm_dialect_known(const std::string &word) { return oneOf(dialects, word); }
bool dbm_action_known(const std::string &word) { return oneOf(actions, word); }

bool model_read_records(const std::string &text, Model &m, std::string &error, int firstLine) {
  TextLines in(text);
  return readModel(in, m, error, firstLine);
}

bool model_read_file(const std::string &path, Model &m, std::string &error) {
  /* Read as import reads it, so a file that import refuses for text after
  ** its Ctrl-Z is not taken here as the part before the mark. */
  long markLine = 0;
  FILE *file = dos_open_records(path.c_str(), &markLine);
  if (file == nullptr) {
    error = markLine > 0 ? path + ": line " + std::to_string(markLine) + ": " + DOS_TEXT_AFTER_EOF
                         : path + ": cannot be opened";
    return false;
  }
  FileLines in{file};
  bool read = readModel(in, m, error, 1);
  fclose(file);
  if (!read) error = path + ": " + error;
  return read;
}
