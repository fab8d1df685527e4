/*
** A live database's catalog fitted to the schema language, so that the
** source written from it compiles without a single message, and is the
** same source for the same catalog, whatever order its tables were
** created in.
**
** Tables are taken in the order of their names, their foreign keys in the
** order of theirs. Names become identifiers of the language (a letter,
** then letters, digits and underscores), no longer than the language
** keeps, never one of the words the lexer takes for a keyword or a type
** ("TO", "D", "A12"), and unique without regard to case. A name that had
** to change is cut and, on a collision, numbered ("_1", "_2" in the order
** of the original names, each cut name counting on from where it
** stopped, so numbering is linear); its original goes into the text. A
** number never eats the whole name: where it would, an identifier (which
** need not be unique) keeps its plain cut. Types are looked up by their
** whole names in one table; the rest become the largest "A" with the
** original type in the text.
*/
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "sql/remarks.h"
#include "sql/sql.h"

namespace {

/* The widths the compiler and the repository keep. */
constexpr size_t TABLE_NAME = 9, COLUMN_NAME = 25, RELATIONSHIP_NAME = 32, TABLE_ID = 4,
                 DATABASE_NAME = 64, FILE_NAME = 24, TABLE_TEXT = 81, COLUMN_TEXT = 80;

struct NoCase {
  bool operator()(const std::string &a, const std::string &b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
using NameSet = std::set<std::string, NoCase>;

/* The words an identifier must not be: the lexer matches them first. */
bool isKeyword(const std::string &s) {
  for (const char *word : {"QVL_SCHEMA", "ENDSCHEMA", "one_to_many", "one_to_one", "many_to_many",
                           "TO", "D", "N"})
    if (strcasecmp(s.c_str(), word) == 0) return true;
  return s.size() > 1 && toupper(static_cast<unsigned char>(s[0])) == 'A' &&
         std::all_of(s.begin() + 1, s.end(), ::isdigit);
}

std::string identifierOf(const std::string &raw) {
  std::string s;
  for (char c : raw) s += isalnum(static_cast<unsigned char>(c)) && !(c & 0x80) ? c : '_';
  if (s.empty() || !isalpha(static_cast<unsigned char>(s[0]))) s = "X" + s;
  return s;
}

/* The names given so far in one scope (tables, or one table's columns):
** the names taken, without regard to case, and for each cut name the next
** number to try. */
struct Names {
  NameSet used;
  std::map<std::string, int, NoCase> next;

  /* raw as an identifier of at most limit characters, not yet in used. */
  std::string fit(const std::string &raw, size_t limit) {
    std::string base = identifierOf(raw), name = base.substr(0, limit);
    if (isKeyword(name) || used.count(name)) {
      int &n = next[name];
      std::string cut = name;
      for (name.clear(); name.empty() || isKeyword(name) || used.count(name);) {
        std::string suffix = "_" + std::to_string(++n);
        /* Only identifiers run out of room, and they may repeat. */
        if (suffix.size() >= limit) return cut;
        name = base.substr(0, limit - suffix.size()) + suffix;
      }
    }
    used.insert(name);
    return name;
  }
};

/* A text of the language: in double quotes, none inside, on one line,
** cut to the field's width. A ";" would end the field early in the
** runtime schema file the compiler writes from it, so it becomes ",".
** Empty when there is nothing to say. */
std::string textOf(const std::vector<std::string> &parts, size_t width) {
  std::string inner;
  for (const std::string &p : parts) {
    if (p.empty()) continue;
    if (!inner.empty()) inner += ", ";
    for (char c : p) inner += c == '"' ? '\'' : c == ';' ? ',' : (c < ' ' || c & 0x80) ? ' ' : c;
  }
  if (inner.empty()) return "";
  return "\"" + inner.substr(0, width - 2) + "\"";
}

/* A type of the database by its whole name, without arguments and in
** lower case, and what the language makes of it: 'A' with a length from
** the arguments (the largest A without one), 'T' the largest A, 'N', 'D';
** lost says what the language cannot hold of its values. */
struct TypeRule {
  const char *name;
  char kind;
  const char *lost;
};

const TypeRule TYPES[] = {
    {"character varying", 'A', ""}, {"varchar", 'A', ""}, {"character", 'A', ""},
    {"char", 'A', ""}, {"nchar", 'A', ""}, {"nvarchar", 'A', ""}, {"bpchar", 'A', ""},
    {"national character", 'A', ""}, {"national character varying", 'A', ""},
    {"varying character", 'A', ""}, {"native character", 'A', ""},
    {"text", 'T', "values longer than 255 characters are cut"},
    {"clob", 'T', "values longer than 255 characters are cut"},
    {"smallint", 'N', ""}, {"integer", 'N', ""}, {"int", 'N', ""}, {"int2", 'N', ""},
    {"int4", 'N', ""}, {"tinyint", 'N', ""}, {"mediumint", 'N', ""}, {"serial", 'N', ""},
    {"smallserial", 'N', ""}, {"serial2", 'N', ""}, {"serial4", 'N', ""},
    {"bigint", 'N', "values beyond 2^53 are rounded"}, {"int8", 'N', "values beyond 2^53 are rounded"},
    {"unsigned big int", 'N', "values beyond 2^53 are rounded"},
    {"bigserial", 'N', "values beyond 2^53 are rounded"}, {"serial8", 'N', "values beyond 2^53 are rounded"},
    {"numeric", 'N', "digits beyond the 15th are rounded"}, {"decimal", 'N', "digits beyond the 15th are rounded"},
    {"real", 'N', ""}, {"float4", 'N', ""}, {"double precision", 'N', ""}, {"double", 'N', ""},
    {"float", 'N', ""}, {"float8", 'N', ""}, {"boolean", 'N', ""}, {"bool", 'N', ""},
    {"date", 'D', ""},
    {"timestamp", 'D', "the time of day is lost"},
    {"timestamp without time zone", 'D', "the time of day is lost"},
    {"timestamp with time zone", 'D', "the time of day is lost"},
    {"timestamptz", 'D', "the time of day is lost"}, {"datetime", 'D', "the time of day is lost"},
};

/* A type name without its arguments, in lower case with single blanks:
** "TIMESTAMP(3) WITH TIME ZONE" is "timestamp with time zone", args "3". */
std::string baseType(const std::string &dbType, std::string &args) {
  std::string base;
  int depth = 0;
  for (char c : dbType) {
    if (c == '(') depth++;
    if (depth > 0) args += c;
    else if (isspace(static_cast<unsigned char>(c))) base += base.empty() || base.back() == ' ' ? "" : " ";
    else base += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (c == ')') depth--;
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (args.size() >= 2) args = args.substr(1, args.size() - 2);
  return base;
}

/* A database's type as A, N or D; note gets the original type when the
** language has nothing closer than the largest A, lost what is lost. */
std::string typeOf(const std::string &dbType, std::string &note, std::string &lost) {
  const std::string largest = "A" + std::to_string(MODEL_MAX_ALPHA);
  std::string args, base = baseType(dbType, args);
  const TypeRule *rule = nullptr;
  for (const TypeRule &r : TYPES)
    if (base == r.name) rule = &r;
  if (rule == nullptr) {
    note = "type " + (dbType.empty() ? std::string("none") : dbType);
    return largest;
  }
  lost = rule->lost;
  /* A precision a double holds loses nothing. */
  if (rule->kind == 'N' && !args.empty() && atol(args.c_str()) <= 15) lost.clear();
  if (rule->kind == 'N' || rule->kind == 'D') return std::string(1, rule->kind);
  if (rule->kind == 'T' || args.empty()) {
    if (rule->kind == 'A') lost = "values longer than 255 characters are cut";
    return largest;
  }
  bool digits = args.size() <= 9 && std::all_of(args.begin(), args.end(), ::isdigit);
  long length = digits ? atol(args.c_str()) : 0;
  if (length < 1) {
    note = "type " + dbType;
    return largest;
  }
  if (length > MODEL_MAX_ALPHA) {
    note = "type " + dbType;
    lost = "values longer than 255 characters are cut";
    return largest;
  }
  return "A" + std::to_string(length);
}

/* The seq of the column named name (exactly, else without regard to case,
** as SQLite matches them); 0 when none. */
int seqOf(const ModelTable &t, const std::vector<std::string> &rawNames, const std::string &name) {
  for (size_t i = 0; i < rawNames.size(); i++)
    if (rawNames[i] == name) return t.columns[i].seq;
  for (size_t i = 0; i < rawNames.size(); i++)
    if (strcasecmp(rawNames[i].c_str(), name.c_str()) == 0) return t.columns[i].seq;
  return 0;
}

bool sameSet(std::vector<std::string> a, std::vector<std::string> b) {
  auto lower = [](std::vector<std::string> &v) {
    for (std::string &s : v)
      for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::sort(v.begin(), v.end());
  };
  lower(a);
  lower(b);
  return a == b;
}

/* Counts of what the language cannot hold, by kind, for the summary. */
struct Losses {
  std::map<std::string, int> types; /* "timestamp -> D: the time of day is lost" */
  int names = 0, notNull = 0, defaults = 0, checks = 0, indexes = 0, actions = 0, foreignKeys = 0,
      others = 0;

  static std::string count(int n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  }

  std::vector<std::string> lines(const SqlCatalog &c) const {
    std::vector<std::string> out;
    auto add = [&](int n, const char *one, const char *many) {
      if (n > 0) out.push_back(count(n, one, many));
    };
    add(names, "name cut or changed (the original in the text)", "names cut or changed (the originals in the texts)");
    for (const auto &[what, n] : types) out.push_back(count(n, "column ", "columns ") + what);
    add(others, "column of a type the language lacks, now A255 (the type in the text)",
        "columns of types the language lacks, now A255 (the types in the texts)");
    add(notNull, "NOT NULL on a column outside the key", "NOT NULLs on columns outside the keys");
    add(defaults, "default", "defaults");
    add(checks, "check", "checks");
    add(indexes, "index other than a primary key", "indexes other than primary keys");
    add(c.views, "view", "views");
    add(c.triggers, "trigger", "triggers");
    add(actions, "foreign-key action (ON DELETE, ON UPDATE)", "foreign-key actions (ON DELETE, ON UPDATE)");
    add(foreignKeys, "foreign key left out", "foreign keys left out");
    return out;
  }
};

bool lessByName(const SqlCatalogTable *a, const SqlCatalogTable *b) { return a->name < b->name; }

/* Foreign keys in an order of their own content. */
std::vector<const SqlCatalogForeignKey *> sortedKeys(const SqlCatalogTable &t) {
  std::vector<const SqlCatalogForeignKey *> keys;
  for (const SqlCatalogForeignKey &fk : t.foreignKeys) keys.push_back(&fk);
  std::sort(keys.begin(), keys.end(), [](const SqlCatalogForeignKey *a, const SqlCatalogForeignKey *b) {
    return std::tie(a->name, a->parent, a->columns, a->parentColumns) <
           std::tie(b->name, b->parent, b->columns, b->parentColumns);
  });
  return keys;
}

}  // namespace

Model sql_fit_catalog(const SqlCatalog &catalog, std::vector<std::string> &notes,
                      std::vector<std::string> &losses) {
  Model m;
  Names modelName, fileName;
  m.name = modelName.fit(catalog.database, DATABASE_NAME);
  m.file = fileName.fit(catalog.database, FILE_NAME);
  Losses lost;

  std::vector<const SqlCatalogTable *> sorted;
  for (const SqlCatalogTable &ct : catalog.tables) sorted.push_back(&ct);
  std::stable_sort(sorted.begin(), sorted.end(), lessByName);

  Names tableNames, ids;
  std::unordered_map<std::string, size_t> byRaw;     /* catalog name -> model table */
  std::vector<std::vector<std::string>> rawColumns;  /* per model table */
  std::vector<const SqlCatalogTable *> sources;
  for (const SqlCatalogTable *source : sorted) {
    const SqlCatalogTable &ct = *source;
    if (ct.columns.empty()) {
      notes.push_back("table " + ct.name + " has no columns: left out");
      continue;
    }
    ModelTable t;
    t.name = tableNames.fit(ct.name, TABLE_NAME);
    lost.names += t.name != ct.name;
    SqlRemarks remarks = sql_read_remarks(sql_comment_lines(ct.comment));
    std::string id = t.name;
    for (char &c : id) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    t.id = remarks.id.empty() ? ids.fit(id, TABLE_ID) : remarks.id;
    t.text = textOf({t.name != ct.name ? "name " + ct.name : "", remarks.text}, TABLE_TEXT);
    Names columnNames;
    std::vector<std::string> raw;
    for (const SqlCatalogColumn &cc : ct.columns) {
      ModelColumn c;
      c.seq = static_cast<int>(t.columns.size()) + 1;
      c.name = columnNames.fit(cc.name, COLUMN_NAME);
      lost.names += c.name != cc.name;
      SqlRemarks columnRemarks = sql_read_remarks(sql_comment_lines(cc.comment));
      c.transfer = columnRemarks.transfer < 0 ? c.seq : columnRemarks.transfer;
      std::string typeNote, typeLost, args;
      c.type = typeOf(cc.type, typeNote, typeLost);
      if (!typeLost.empty()) lost.types[baseType(cc.type, args) + " -> " + c.type + ": " + typeLost]++;
      else if (!typeNote.empty()) lost.others++;
      bool inKey = std::find(ct.primaryKey.begin(), ct.primaryKey.end(), cc.name) != ct.primaryKey.end();
      lost.notNull += cc.notNull && !inKey;
      lost.defaults += cc.hasDefault;
      c.text = textOf({c.name != cc.name ? "name " + cc.name : "", typeNote, columnRemarks.text},
                      COLUMN_TEXT);
      t.columns.push_back(c);
      raw.push_back(cc.name);
    }
    lost.checks += ct.checks;
    /* A UNIQUE on a foreign key's columns comes back as its one_to_one. */
    int carried = 0;
    for (const std::vector<std::string> &u : ct.uniques)
      carried += !sameSet(u, ct.primaryKey) &&
                 std::any_of(ct.foreignKeys.begin(), ct.foreignKeys.end(),
                             [&](const SqlCatalogForeignKey &fk) { return sameSet(fk.columns, u); });
    lost.indexes += std::max(0, ct.indexes - carried);
    /* The language numbers key columns in column order. */
    int key = 0;
    for (size_t i = 0; i < raw.size(); i++)
      if (std::find(ct.primaryKey.begin(), ct.primaryKey.end(), raw[i]) != ct.primaryKey.end())
        t.columns[i].key = ++key;
    byRaw[ct.name] = m.tables.size();
    m.tables.push_back(std::move(t));
    rawColumns.push_back(raw);
    sources.push_back(&ct);
  }

  Names relNames;
  size_t noted = notes.size();
  for (size_t ti = 0; ti < sources.size(); ti++) {
    const SqlCatalogTable &ct = *sources[ti];
    for (const SqlCatalogForeignKey *key : sortedKeys(ct)) {
      const SqlCatalogForeignKey &fk = *key;
      lost.actions += fk.hasAction;
      std::string label = "foreign key " + (fk.name.empty() ? "" : fk.name + " ") + "of " + ct.name;
      auto parent = byRaw.find(fk.parent);
      if (parent == byRaw.end() || (!fk.parentSchema.empty() && fk.parentSchema != catalog.schema)) {
        notes.push_back(label + ": its table " + fk.parent + " is not read: left out");
        continue;
      }
      const SqlCatalogTable &pt = *sources[parent->second];
      std::vector<std::string> parentColumns = fk.parentColumns.empty() ? pt.primaryKey : fk.parentColumns;
      if (parentColumns.size() != fk.columns.size()) {
        notes.push_back(label + ": its columns do not pair with " + fk.parent + "'s: left out");
        continue;
      }
      ModelRelationship r;
      r.from = m.tables[parent->second].name;
      r.to = m.tables[ti].name;
      for (size_t i = 0; i < fk.columns.size(); i++)
        r.keys.push_back({seqOf(m.tables[parent->second], rawColumns[parent->second], parentColumns[i]),
                          seqOf(m.tables[ti], rawColumns[ti], fk.columns[i])});
      if (std::any_of(r.keys.begin(), r.keys.end(),
                      [](const ModelKeyPair &k) { return k.from == 0 || k.to == 0; })) {
        notes.push_back(label + ": a column it names is not there: left out");
        continue;
      }
      r.name = relNames.fit(fk.name.empty() ? ct.name + "_" + fk.parent : fk.name, RELATIONSHIP_NAME);
      bool unique = sameSet(fk.columns, ct.primaryKey);
      for (const std::vector<std::string> &u : ct.uniques) unique = unique || sameSet(fk.columns, u);
      std::string type = fk.comment.substr(0, fk.comment.find_first_of(",\n"));
      r.type = type == "many_to_many" ? "mm" : type == "one_to_many" ? "om" : unique ? "oo" : "om";
      m.relationships.push_back(std::move(r));
    }
  }
  lost.foreignKeys = static_cast<int>(notes.size() - noted);
  losses = lost.lines(catalog);
  return m;
}
