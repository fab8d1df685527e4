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
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "sql/dialect.h"
#include "sql/remarks.h"
#include "sql/sql.h"

namespace {

/* The widths the compiler and the repository keep. */
constexpr size_t TABLE_NAME = 9, COLUMN_NAME = 25, RELATIONSHIP_NAME = 32, TABLE_ID = 4,
                 DATABASE_NAME = 64, FILE_NAME = 24, TABLE_TEXT = 81, COLUMN_TEXT = 80;

/* Names hashed and compared without regard to case: a scope's names are
** only looked up, never listed, so no order is needed. */
struct NoCaseHash {
  size_t operator()(const std::string &s) const {
    size_t h = 14695981039346656037u;
    for (char c : s) h = (h ^ static_cast<size_t>(tolower(static_cast<unsigned char>(c)))) * 1099511628211u;
    return h;
  }
};
struct NoCaseEqual {
  bool operator()(const std::string &a, const std::string &b) const {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
  }
};

/* The words an identifier must not be: the lexer matches them first. */
bool isKeyword(const std::string &s) {
  /* Lengths compared first: nearly every name is of none of them. */
  static const std::string_view WORDS[] = {"QVL_SCHEMA", "ENDSCHEMA", "one_to_many", "one_to_one", "many_to_many",
                                           "TO", "D", "N"};
  for (std::string_view word : WORDS)
    if (s.size() == word.size() && strncasecmp(s.data(), word.data(), word.size()) == 0) return true;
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
  std::unordered_set<std::string, NoCaseHash, NoCaseEqual> used;
  std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual> next;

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

  /* The name a remark kept, where it is one of the scope's lengths and
  ** still free; else raw fitted. */
  std::string take(const std::string &kept, const std::string &raw, size_t limit) {
    if (kept.empty() || kept.size() > limit || isKeyword(kept) || used.count(kept)) return fit(raw, limit);
    used.insert(kept);
    return kept;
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
  static const std::string largest = "A" + std::to_string(MODEL_MAX_ALPHA);
  /* Built once: every column of every table looks its type up here. */
  static const std::unordered_map<std::string, const TypeRule *> rules = [] {
    std::unordered_map<std::string, const TypeRule *> byName;
    for (const TypeRule &r : TYPES) byName[r.name] = &r;
    return byName;
  }();
  std::string args, base = baseType(dbType, args);
  auto found = rules.find(base);
  const TypeRule *rule = found == rules.end() ? nullptr : found->second;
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

/* What a column's type and exact type become: the language's type, the
** note and the loss typeOf gives, and whether the DDL writes the exact
** type back by itself. */
struct FittedType {
  std::string type, note, lost;
  bool mappedBack = false;
};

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
    for (std::string &s : v) s = model_lowered(s);
    std::sort(v.begin(), v.end());
  };
  lower(a);
  lower(b);
  return a == b;
}

/* Counts of what the schema cannot hold, by kind, for the summary. */
struct Losses {
  std::map<std::string, int> types; /* "timestamp -> D: the time of day is lost" */
  int names = 0, defaults = 0, checks = 0, indexes = 0, constraints = 0, options = 0, foreignKeys = 0,
      others = 0, collations = 0, generated = 0, tableOptions = 0;

  static std::string count(int n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  }

  /* What a column's or a table's reader marked. */
  void mark(const std::string &what) {
    if (what == "collation") collations++;
    if (what == "generated") generated++;
    if (what == "table option") tableOptions++;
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
    add(collations, "column with a collation of its own", "columns with collations of their own");
    add(generated, "generated column", "generated columns");
    add(defaults, "default", "defaults");
    add(checks, "check", "checks");
    add(indexes, "index (expressions, orderings, INCLUDE or options)", "indexes (expressions, orderings, INCLUDE or options)");
    add(constraints, "constraint of another kind (exclusion, NOT VALID)", "constraints of other kinds (exclusion, NOT VALID)");
    add(tableOptions, "table option (WITHOUT ROWID, STRICT)", "table options (WITHOUT ROWID, STRICT)");
    add(c.views, "view", "views");
    add(c.triggers, "trigger", "triggers");
    add(options, "foreign-key option (DEFERRABLE, MATCH)", "foreign-key options (DEFERRABLE, MATCH)");
    add(foreignKeys, "foreign key left out", "foreign keys left out");
    return out;
  }
};

/* Whether a text of the database fits a field of the schema's lines: not
** empty, no longer than width, and with nothing the schema cannot carry
** (a double quote ends a text of the language, a ";" a field of a record
** line, and neither holds a line break). */
bool carried(const std::string &text, size_t width) {
  return !text.empty() && text.size() <= width && text.find_first_of("\";\r\n") == std::string::npos;
}

/* The widths of the schema's physical fields; an expression's field
** continues on lines of its own. */
constexpr size_t FULL_NAME = 128, CONSTRAINT_NAME = 64, SQL_TYPE = 128, INDEX_COLUMNS = 255, INDEX_METHOD = 16,
                 EXPRESSION = MODEL_MAX_EXPRESSION;

/* Whether the DDL's mapping of a fitted type writes the database's type
** already, as the database spells it back ("VARCHAR(30)" is
** "character varying(30)" in PostgreSQL): no exact type to keep. */
bool sameAsMapped(const std::string &exact, const std::string &type, SqlDialect dialect) {
  std::string mapped = sql_type(type, dialect);
  if (sql_rules(dialect).typesAsDeclared) return !mapped.empty() && mapped == exact;
  mapped = model_lowered(mapped);
  if (mapped.rfind("varchar(", 0) == 0) mapped = "character varying" + mapped.substr(7);
  return !mapped.empty() && mapped == model_lowered(exact);
}

/* A name the database gave by its own rule, which the DDL leaves to the
** database again (or gives by the same rule): nothing to keep. */
bool generatedName(const SqlCatalogTable &ct, const SqlCatalogIndex &ix) {
  return ix.name == sql_default_name(ct.name, ix.columns, ix.kind == ModelIndex::UNIQUE_CONSTRAINT ? "key" : "idx");
}

bool generatedName(const SqlCatalogTable &ct, const SqlCatalogCheck &ck) {
  if (ck.name == ct.name + "_check") return true;
  return std::any_of(ct.columns.begin(), ct.columns.end(),
                     [&](const SqlCatalogColumn &c) { return ck.name == sql_default_name(ct.name, {c.name}, "check"); });
}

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

/* A one_to_one makes its own UNIQUE on its child columns; one of the
** child's unique constraints that the database named itself is that one. */
void dropImpliedUnique(ModelTable &child, const ModelRelationship &r) {
  std::set<std::string> wanted;
  for (const ModelKeyPair &k : r.keys) wanted.insert(model_column(child, k.to)->name);
  auto implied = std::find_if(child.indexes.begin(), child.indexes.end(), [&](const ModelIndex &ix) {
    return ix.kind == ModelIndex::UNIQUE_CONSTRAINT && ix.name.empty() &&
           std::set<std::string>(ix.columns.begin(), ix.columns.end()) == wanted;
  });
  if (implied != child.indexes.end()) child.indexes.erase(implied);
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
  /* A catalog uses a few types over and over: each is worked out once. */
  std::map<std::pair<std::string, std::string>, FittedType> fittedTypes; /* by type and exact type */
  std::unordered_map<std::string, size_t> byRaw;     /* catalog name -> model table */
  std::vector<std::vector<std::string>> rawColumns;  /* per model table */
  std::vector<const SqlCatalogTable *> sources;
  m.tables.reserve(sorted.size());
  byRaw.reserve(sorted.size());
  for (const SqlCatalogTable *source : sorted) {
    const SqlCatalogTable &ct = *source;
    if (ct.columns.empty()) {
      notes.push_back("table " + ct.name + " has no columns: left out");
      continue;
    }
    ModelTable t;
    SqlRemarks remarks = sql_read_remarks(sql_comment_lines(ct.comment));
    t.name = tableNames.take(remarks.name, ct.name, TABLE_NAME);
    bool tableNamed = t.name != ct.name && carried(ct.name, FULL_NAME);
    if (tableNamed) t.fullName = ct.name;
    lost.names += t.name != ct.name && !tableNamed;
    lost.mark(ct.lost);
    std::string id = t.name;
    for (char &c : id) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    t.id = remarks.id.empty() ? ids.fit(id, TABLE_ID) : remarks.id;
    t.text = textOf({t.name != ct.name && !tableNamed ? "name " + ct.name : "", remarks.text}, TABLE_TEXT);
    Names columnNames;
    std::vector<std::string> raw;
    raw.reserve(ct.columns.size());
    t.columns.reserve(ct.columns.size());
    for (const SqlCatalogColumn &cc : ct.columns) {
      ModelColumn c;
      c.seq = static_cast<int>(t.columns.size()) + 1;
      SqlRemarks columnRemarks = sql_read_remarks(sql_comment_lines(cc.comment));
      c.name = columnNames.take(columnRemarks.name, cc.name, COLUMN_NAME);
      bool columnNamed = c.name != cc.name && carried(cc.name, FULL_NAME);
      if (columnNamed) c.fullName = cc.name;
      lost.names += c.name != cc.name && !columnNamed;
      c.transfer = columnRemarks.transfer < 0 ? c.seq : columnRemarks.transfer;
      auto fitted = fittedTypes.try_emplace({cc.type, cc.exactType});
      FittedType &f = fitted.first->second;
      if (fitted.second) {
        f.type = typeOf(cc.type, f.note, f.lost);
        f.mappedBack = sameAsMapped(cc.exactType, f.type, catalog.dialect);
      }
      std::string typeNote = f.note, typeLost = f.lost, args;
      c.type = f.type;
      if (f.mappedBack) {
        typeNote.clear();
      } else if (carried(cc.exactType, SQL_TYPE)) {
        c.sqlTypes.push_back({sql_rules(catalog.dialect).typeWord, cc.exactType});
        typeNote.clear();
      } else if (!typeLost.empty()) {
        lost.types[baseType(cc.type, args) + " -> " + c.type + ": " + typeLost]++;
      } else if (!typeNote.empty()) {
        lost.others++;
      }
      bool inKey = std::find(ct.primaryKey.begin(), ct.primaryKey.end(), cc.name) != ct.primaryKey.end();
      lost.mark(cc.lost);
      c.notNull = cc.notNull && !inKey;
      c.nullable = inKey && !cc.notNull;
      c.autoincrement = cc.autoincrement;
      if (carried(cc.defaultExpr, EXPRESSION)) c.defaultExpr = cc.defaultExpr;
      else lost.defaults += !cc.defaultExpr.empty();
      c.text = textOf({c.name != cc.name && !columnNamed ? "name " + cc.name : "", typeNote, columnRemarks.text},
                      COLUMN_TEXT);
      t.columns.push_back(std::move(c));
      raw.push_back(cc.name);
    }
    lost.constraints += ct.otherConstraints;
    for (const SqlCatalogCheck &ck : ct.checks) {
      std::string name = generatedName(ct, ck) ? "" : ck.name;
      if (carried(ck.expr, EXPRESSION) && (name.empty() || carried(name, CONSTRAINT_NAME)))
        t.checks.push_back({name, ck.expr});
      else lost.checks++;
    }
    for (const SqlCatalogIndex &ci : ct.indexes) {
      ModelIndex ix;
      ix.kind = ci.kind;
      ix.name = generatedName(ct, ci) ? "" : ci.name;
      ix.method = ci.method;
      ix.where = ci.where;
      std::string columns;
      for (const std::string &n : ci.columns) {
        int seq = seqOf(t, raw, n);
        if (seq == 0) break;
        ix.columns.push_back(t.columns[static_cast<size_t>(seq - 1)].name);
        columns += (columns.empty() ? "" : " ") + ix.columns.back();
      }
      bool fits = ci.plain && !ci.columns.empty() && ix.columns.size() == ci.columns.size() &&
                  carried(columns, INDEX_COLUMNS) && (ix.name.empty() || carried(ix.name, CONSTRAINT_NAME)) &&
                  (ix.method.empty() || carried(ix.method, INDEX_METHOD)) &&
                  (ix.where.empty() || carried(ix.where, EXPRESSION));
      if (fits) t.indexes.push_back(std::move(ix));
      else lost.indexes++;
    }
    std::stable_sort(t.indexes.begin(), t.indexes.end(), [](const ModelIndex &a, const ModelIndex &b) {
      return std::tie(a.name, a.columns, a.kind) < std::tie(b.name, b.columns, b.kind);
    });
    /* The language numbers key columns in column order. */
    int key = 0;
    for (size_t i = 0; i < raw.size(); i++)
      if (std::find(ct.primaryKey.begin(), ct.primaryKey.end(), raw[i]) != ct.primaryKey.end())
        t.columns[i].key = ++key;
    byRaw[ct.name] = m.tables.size();
    m.tables.push_back(std::move(t));
    rawColumns.push_back(std::move(raw));
    sources.push_back(&ct);
  }

  Names relNames;
  size_t noted = notes.size();
  size_t keys = 0;
  for (const SqlCatalogTable *ct : sources) keys += ct->foreignKeys.size();
  m.relationships.reserve(keys);
  for (size_t ti = 0; ti < sources.size(); ti++) {
    const SqlCatalogTable &ct = *sources[ti];
    for (const SqlCatalogForeignKey *key : sortedKeys(ct)) {
      const SqlCatalogForeignKey &fk = *key;
      lost.options += fk.otherOptions;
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
      SqlRemarks keyRemarks = sql_read_remarks(sql_comment_lines(fk.comment));
      r.name = relNames.take(keyRemarks.name, fk.name.empty() ? ct.name + "_" + fk.parent : fk.name,
                             RELATIONSHIP_NAME);
      if (!fk.name.empty() && r.name != fk.name) {
        if (carried(fk.name, CONSTRAINT_NAME)) r.fullName = fk.name;
        else lost.names++;
      }
      r.onDelete = fk.onDelete;
      r.onUpdate = fk.onUpdate;
      bool unique = sameSet(fk.columns, ct.primaryKey);
      for (const std::vector<std::string> &u : ct.uniques) unique = unique || sameSet(fk.columns, u);
      std::string type = keyRemarks.text.substr(0, keyRemarks.text.find(','));
      r.type = type == "many_to_many" ? "mm" : type == "one_to_many" ? "om" : unique ? "oo" : "om";
      if (r.type == "oo") dropImpliedUnique(m.tables[ti], r);
      m.relationships.push_back(std::move(r));
    }
  }
  lost.foreignKeys = static_cast<int>(notes.size() - noted);
  losses = lost.lines(catalog);
  return m;
}
