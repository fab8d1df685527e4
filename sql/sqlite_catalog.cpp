/*
** A SQLite file's catalog: its tables in the order they were created, each
** with its columns (declared types, NOT NULL, defaults), primary key,
** unique constraints and indexes, checks and foreign keys with their
** actions.
**
** Everything comes from the pragma table functions with the table's name
** bound as a parameter, never pasted into the statement. SQLite keeps no
** names for foreign keys and no comments in its pragmas; the names a
** script gave with CONSTRAINT and the "--" comments inside the statement
** (the table's right after its opening parenthesis, each column's or
** constraint's after it) are found in the table's CREATE TABLE text,
** which SQLite keeps as written; so are the checks, which no pragma
** lists, and a partial index's predicate, in its CREATE INDEX.
*/
#include <sqlite3.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sql/sql.h"

namespace {

/* One prepared statement, finalized on every path; prepared once and run
** again with another parameter, since preparing looks the schema up. */
class Query {
 public:
  Query(sqlite3 *db, const char *sql, const std::string &param = "") {
    prepared_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    ok_ = prepared_;
    if (!param.empty()) with(param);
  }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query &) = delete;
  Query &operator=(const Query &) = delete;
  /* The statement from its start with param bound as ?1. */
  Query &with(const std::string &param) {
    rc_ = SQLITE_DONE;
    ok_ = prepared_ && sqlite3_reset(stmt_) == SQLITE_OK &&
          sqlite3_bind_text(stmt_, 1, param.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  bool step() {
    rc_ = ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR;
    return rc_ == SQLITE_ROW;
  }
  /* After the last step: whether the rows ended for a reason other than
  ** their end (a file that is no database, a damaged one). */
  bool failed() const { return rc_ != SQLITE_DONE; }
  std::string text(int col) {
    const unsigned char *t = sqlite3_column_text(stmt_, col);
    return t ? reinterpret_cast<const char *>(t) : "";
  }
  bool null(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int number(int col) { return sqlite3_column_int(stmt_, col); }

 private:
  sqlite3_stmt *stmt_ = nullptr;
  bool prepared_, ok_;
  int rc_ = SQLITE_DONE;
};

/* A token of a CREATE TABLE or CREATE INDEX text that matters here: a
** name or a punctuation mark, a quoted name (its text without the
** quotes, its closing quote doubled inside it) or a line comment (its
** text after the "--"), with where it starts in the text. Its text is a
** view of the statement's, which outlives it: nothing is copied but the
** names and comments taken out. */
struct Token {
  enum Kind { PLAIN, QUOTED, COMMENT } kind;
  std::string_view text;
  size_t at;
  char close = 0;
  bool operator==(const char *plain) const { return kind == PLAIN && text == plain; }
};

/* The tokens of sql; string literals and block comments dropped (an
** expression is taken from the text itself, literals and all). */
std::vector<Token> tokensOf(const std::string &sql) {
  std::vector<Token> tokens;
  /* About one token in four characters: the vector grows once or twice. */
  tokens.reserve(sql.size() / 4);
  const std::string_view text = sql;
  const size_t n = sql.size(); /* sql[n] is the string's NUL: a look ahead stops there */
  for (size_t i = 0; i < n;) {
    char c = sql[i];
    size_t start = i;
    if (isspace(static_cast<unsigned char>(c))) {
      i++;
    } else if (c == '-' && sql[i + 1] == '-') {
      size_t end = std::min(sql.find('\n', i), n);
      tokens.push_back({Token::COMMENT, text.substr(i + 2, end - i - 2), start});
      i = end;
    } else if (c == '/' && sql[i + 1] == '*') {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
      char close = c == '[' ? ']' : c;
      for (i++; i < n; i++) {
        while (i < n && sql[i] != close) i++;
        if (i < n && close != ']' && i + 1 < n && sql[i + 1] == close) {
          i++;
          continue;
        }
        break;
      }
      if (c != '\'') tokens.push_back({Token::QUOTED, text.substr(start + 1, std::min(i, n) - start - 1), start, close});
      i++;
    } else if (isalnum(static_cast<unsigned char>(c)) || c == '_' || c & 0x80) {
      while (i < n && (isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] & 0x80)) i++;
      tokens.push_back({Token::PLAIN, text.substr(start, i - start), start});
    } else {
      tokens.push_back({Token::PLAIN, text.substr(start, 1), start});
      i++;
    }
  }
  return tokens;
}

bool isWord(const Token &token, const char *word) {
  return token.kind == Token::PLAIN && token.text.size() == strlen(word) &&
         strncasecmp(token.text.data(), word, token.text.size()) == 0;
}

/* A name as SQLite takes it: a quoted one with its doubled quotes single. */
std::string nameOf(const Token &token) {
  if (token.kind != Token::QUOTED) return std::string(token.text);
  std::string name;
  for (size_t i = 0; i < token.text.size(); i++) {
    name += token.text[i];
    if (token.text[i] == token.close) i++;
  }
  return name;
}

/* A CREATE TABLE statement in its parts: the comment lines right after
** its opening parenthesis (the table's), each item between the commas (a
** column or a constraint) with its tokens and the comment lines that
** follow it up to the next item, and the words after its closing
** parenthesis (WITHOUT ROWID, STRICT). */
struct Item {
  std::vector<Token> tokens;
  std::vector<std::string> comments;
};
struct Statement {
  std::vector<std::string> comments;
  std::vector<Item> items;
  std::vector<Token> options;
};

Statement statementOf(const std::string &sql) {
  Statement st;
  std::vector<Token> t = tokensOf(sql);
  size_t i = 0;
  while (i < t.size() && t[i] != "(") i++;
  bool fresh = true; /* no token of the current item yet */
  for (int depth = 0; i < t.size(); i++) {
    const Token &token = t[i];
    if (token.kind == Token::COMMENT) {
      std::string_view line = token.text;
      line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
      (st.items.empty() ? st.comments : st.items.back().comments).emplace_back(line);
      continue;
    }
    if (token == "(" && depth++ == 0) continue;
    if (token == ")" && --depth == 0) break;
    if (token == "," && depth == 1) {
      fresh = true;
      continue;
    }
    if (fresh) {
      /* A column is a handful of tokens: its vector starts with room for them. */
      st.items.push_back({});
      st.items.back().tokens.reserve(8);
    }
    fresh = false;
    st.items.back().tokens.push_back(token);
  }
  for (i++; i < t.size(); i++)
    if (t[i].kind != Token::COMMENT) st.options.push_back(t[i]);
  return st;
}

/* The text of sql between the parenthesis at token open and the one
** that closes it, and the closing one's token; npos when none closes. */
std::string enclosed(const std::string &sql, const Item &item, size_t open, size_t &close) {
  int depth = 0;
  for (close = open; close < item.tokens.size(); close++) {
    if (item.tokens[close] == "(") depth++;
    if (item.tokens[close] == ")" && --depth == 0) {
      size_t from = item.tokens[open].at + 1;
      std::string text = sql.substr(from, item.tokens[close].at - from);
      text.erase(0, text.find_first_not_of(" \t\n"));
      text.erase(text.find_last_not_of(" \t\n") + 1);
      return text;
    }
  }
  close = std::string::npos;
  return "";
}

/* The checks of a CREATE TABLE, the table's and the columns', each with
** the name a CONSTRAINT before it gives. */
std::vector<SqlCatalogCheck> checksOf(const std::string &sql, const Statement &st) {
  std::vector<SqlCatalogCheck> checks;
  for (const Item &item : st.items)
    for (size_t j = 0; j + 1 < item.tokens.size(); j++) {
      if (!isWord(item.tokens[j], "CHECK") || item.tokens[j + 1] != "(") continue;
      size_t close;
      std::string expr = enclosed(sql, item, j + 1, close);
      if (close == std::string::npos) break;
      std::string name = j >= 2 && isWord(item.tokens[j - 2], "CONSTRAINT") ? nameOf(item.tokens[j - 1]) : "";
      checks.push_back({name, expr});
      j = close;
    }
  return checks;
}

/* The names CONSTRAINT gives a table's UNIQUE constraints, by their
** column lists. */
std::vector<std::pair<std::string, std::vector<std::string>>> namedUniques(const Statement &st) {
  std::vector<std::pair<std::string, std::vector<std::string>>> named;
  for (const Item &item : st.items) {
    const std::vector<Token> &t = item.tokens;
    if (t.size() < 4 || !isWord(t[0], "CONSTRAINT") || !isWord(t[2], "UNIQUE") || t[3] != "(") continue;
    std::vector<std::string> columns;
    for (size_t j = 4; j < t.size() && t[j] != ")"; j++)
      if (t[j] != ",") columns.push_back(nameOf(t[j]));
    named.push_back({nameOf(t[1]), columns});
  }
  return named;
}

/* A partial index's predicate: the text after its WHERE. */
std::string predicateOf(const std::string &sql) {
  std::vector<Token> t = tokensOf(sql);
  int depth = 0;
  for (size_t i = 0; i < t.size(); i++) {
    depth += t[i] == "(" ? 1 : t[i] == ")" ? -1 : 0;
    if (depth == 0 && isWord(t[i], "WHERE")) {
      std::string text = sql.substr(t[i].at + 5);
      text.erase(0, text.find_first_not_of(" \t\n"));
      text.erase(text.find_last_not_of(" \t\n;") + 1);
      return text;
    }
  }
  return "";
}

/* A comment's lines as one text, as PostgreSQL keeps a comment. */
std::string joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

bool isConstraint(const Token &token) {
  for (const char *word : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
    if (isWord(token, word)) return true;
  return false;
}

/* The names that "CONSTRAINT name FOREIGN KEY (columns)" gives, by their
** column lists, with the comment that follows the constraint (where the
** DDL notes a relationship's type). */
struct NamedKey {
  std::string name;
  std::vector<std::string> columns;
  std::string comment;
};

std::vector<NamedKey> namedForeignKeys(const Statement &st) {
  std::vector<NamedKey> keys;
  for (const Item &item : st.items) {
    const std::vector<Token> &t = item.tokens;
    if (t.size() < 5 || !isWord(t[0], "CONSTRAINT") || !isWord(t[2], "FOREIGN") || !isWord(t[3], "KEY") ||
        t[4] != "(")
      continue;
    NamedKey k{nameOf(t[1]), {}, joined(item.comments)};
    for (size_t j = 5; j < t.size() && t[j] != ")"; j++)
      if (t[j] != ",") k.columns.push_back(nameOf(t[j]));
    keys.push_back(k);
  }
  return keys;
}

bool sameColumns(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (strcasecmp(a[i].c_str(), b[i].c_str()) != 0) return false;
  return true;
}

/* The pragma queries reverse runs for each table, prepared once. */
struct TableQueries {
  explicit TableQueries(sqlite3 *db)
      : columns(db, "SELECT cid, name, type, pk, \"notnull\", coalesce(dflt_value, ''), hidden "
                    "FROM pragma_table_xinfo(?1)"),
        indexes(db, "SELECT name, \"unique\", partial, origin "
                    "FROM pragma_index_list(?1) ORDER BY name"),
        indexColumns(db, "SELECT coalesce(name, ''), name IS NULL OR \"desc\" OR coll <> 'BINARY' "
                         "FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno"),
        foreignKeys(db, "SELECT id, seq, \"table\", \"from\", \"to\", on_delete, on_update, \"match\" "
                        "FROM pragma_foreign_key_list(?1)") {}
  Query columns, indexes, indexColumns, foreignKeys;
  /* Each index's CREATE INDEX text by its name, read in one pass: looked up
  ** row by row, sqlite_schema (which has no index of its own) would be
  ** scanned once for every index of every table. */
  std::unordered_map<std::string, std::string> indexSql;
  /* The tables that have a CREATE INDEX of their own, in lower case as
  ** SQLite matches names. */
  std::unordered_set<std::string> indexed;
};

/* Whether sql holds word anywhere, in any case: inside a name, a string
** or a comment too, so that it is never missed where SQLite reads it. */
bool mentions(const std::string &sql, const char *word) { return strcasestr(sql.c_str(), word) != nullptr; }

/* A pragma table function costs a statement prepared inside SQLite at each
** call, so it is called only where it can return a row that counts. Apart
** from the CREATE INDEX ones, a table's indexes are those SQLite makes for
** its PRIMARY KEY (left out) and its UNIQUE constraints; its foreign keys
** are its REFERENCES clauses. */
bool hasIndexes(const TableQueries &queries, const std::string &table, const std::string &createSql) {
  return queries.indexed.count(model_lowered(table)) || mentions(createSql, "unique");
}

bool hasForeignKeys(const std::string &createSql) { return mentions(createSql, "references"); }

/* An action as the model spells it; NO ACTION is none given. */
std::string actionOf(const std::string &action) { return action == "NO ACTION" ? "" : action; }

/* Whether an item (a column) says word outside its comments. */
bool says(const Item &item, const char *word) {
  return std::any_of(item.tokens.begin(), item.tokens.end(), [&](const Token &t) { return isWord(t, word); });
}

void readTable(TableQueries &queries, SqlCatalogTable &t, const std::string &createSql) {
  Statement st = statementOf(createSql);
  t.comment = joined(st.comments);
  if (!st.options.empty()) t.lost = "table option";
  /* The column items by their names in lower case, as SQLite matches
  ** them, so that each column finds its own without a scan of them all. */
  std::unordered_map<std::string, std::vector<const Item *>> itemsByName;
  for (const Item &item : st.items)
    if (!item.tokens.empty() && !isConstraint(item.tokens[0])) itemsByName[model_lowered(nameOf(item.tokens[0]))].push_back(&item);
  std::vector<std::pair<int, std::string>> key;
  /* The columns in the order of their cids, sorted here: SQLite's sorter
  ** over a pragma function costs more than the function. */
  struct Read {
    int cid, pk;
    SqlCatalogColumn column;
  };
  std::vector<Read> read;
  for (Query &q = queries.columns.with(t.name); q.step();) {
    SqlCatalogColumn c;
    c.name = q.text(1);
    c.type = q.text(2);
    c.notNull = q.number(4) != 0;
    c.exactType = c.type;
    c.defaultExpr = q.text(5);
    if (c.type.empty()) c.lost = "type";
    if (q.number(6) != 0) c.lost = "generated";
    auto items = itemsByName.find(model_lowered(c.name));
    if (items != itemsByName.end())
      for (const Item *item : items->second) {
        c.comment = joined(item->comments);
        if (says(*item, "COLLATE")) c.lost = "collation";
        c.autoincrement = says(*item, "AUTOINCREMENT");
      }
    read.push_back({q.number(0), q.number(3), std::move(c)});
  }
  std::sort(read.begin(), read.end(), [](const Read &a, const Read &b) { return a.cid < b.cid; });
  for (Read &r : read) {
    if (r.pk > 0) key.push_back({r.pk, r.column.name});
    t.columns.push_back(std::move(r.column));
  }
  std::sort(key.begin(), key.end());
  for (auto &k : key) t.primaryKey.push_back(k.second);
  t.checks = checksOf(createSql, st);

  auto named = namedUniques(st);
  bool indexes = hasIndexes(queries, t.name, createSql);
  for (Query &q = queries.indexes.with(t.name); indexes && q.step();) {
    std::string origin = q.text(3);
    if (origin == "pk") continue;
    SqlCatalogIndex ix;
    ix.kind = origin == "u" ? ModelIndex::UNIQUE_CONSTRAINT : q.number(1) ? ModelIndex::UNIQUE_INDEX : ModelIndex::INDEX;
    ix.name = origin == "u" ? "" : q.text(0);
    if (q.number(2)) {
      auto created = queries.indexSql.find(q.text(0));
      ix.where = predicateOf(created == queries.indexSql.end() ? "" : created->second);
    }
    for (Query &c = queries.indexColumns.with(q.text(0)); c.step();) {
      ix.plain = ix.plain && c.number(1) == 0;
      if (!c.text(0).empty()) ix.columns.push_back(c.text(0));
    }
    if (ix.kind != ModelIndex::INDEX && ix.where.empty() && ix.plain) t.uniques.push_back(ix.columns);
    if (ix.kind == ModelIndex::UNIQUE_CONSTRAINT)
      for (auto &n : named)
        if (!n.first.empty() && sameColumns(n.second, ix.columns)) {
          ix.name = n.first;
          n.first.clear();
          break;
        }
    t.indexes.push_back(std::move(ix));
  }

  /* One row per column pair; id tells the keys apart (the last declared
  ** has the first), seq orders a key's pairs; sorted here, as the columns. */
  struct Pair {
    int seq;
    std::string from, to;
    bool toNamed; /* no "to": the parent's primary key */
  };
  std::map<int, std::pair<SqlCatalogForeignKey, std::vector<Pair>>, std::greater<int>> keys;
  bool foreignKeys = hasForeignKeys(createSql);
  for (Query &q = queries.foreignKeys.with(t.name); foreignKeys && q.step();) {
    auto &[fk, pairs] = keys[q.number(0)];
    if (pairs.empty()) {
      fk.parent = q.text(2);
      fk.onDelete = actionOf(q.text(5));
      fk.onUpdate = actionOf(q.text(6));
      fk.otherOptions = q.text(7) != "NONE";
    }
    pairs.push_back({q.number(1), q.text(3), q.text(4), !q.null(4)});
  }
  for (auto &[id, key] : keys) {
    auto &[fk, pairs] = key;
    std::sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.seq < b.seq; });
    for (Pair &p : pairs) {
      fk.columns.push_back(std::move(p.from));
      if (p.toNamed) fk.parentColumns.push_back(std::move(p.to));
    }
    t.foreignKeys.push_back(std::move(fk));
  }
  std::vector<NamedKey> namedKeys = namedForeignKeys(st);
  for (SqlCatalogForeignKey &fk : t.foreignKeys)
    for (NamedKey &n : namedKeys)
      if (!n.name.empty() && sameColumns(n.columns, fk.columns)) {
        fk.name = n.name;
        fk.comment = n.comment;
        n.name.clear(); /* each name once */
        break;
      }
}

}  // namespace

bool sql_read_sqlite(const std::string &path, SqlCatalog &catalog, std::string &error) {
  catalog = SqlCatalog();
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
    sqlite3_close(db);
    return false;
  }
  catalog.dialect = SQL_SQLITE;
  catalog.database = std::filesystem::path(path).stem().string();
  /* One read transaction: one lock for every query, and one snapshot. */
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::vector<std::pair<std::string, std::string>> tables;
  {
    Query q(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table' "
                "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    while (q.step()) tables.push_back({q.text(0), q.text(1)});
    if (q.failed()) {
      error = path + ": " + sqlite3_errmsg(db);
      sqlite3_close(db);
      return false;
    }
  }
  for (Query q(db, "SELECT type = 'view', count(*) FROM sqlite_schema WHERE type IN ('view', 'trigger') "
                  "GROUP BY type");
       q.step();)
    (q.number(0) ? catalog.views : catalog.triggers) = q.number(1);
  {
    TableQueries queries(db);
    for (Query q(db, "SELECT name, tbl_name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
         q.step();) {
      queries.indexSql.emplace(q.text(0), q.text(2));
      queries.indexed.insert(model_lowered(q.text(1)));
    }
    for (const auto &[name, sql] : tables) {
      SqlCatalogTable t;
      t.name = name;
      readTable(queries, t, sql);
      catalog.tables.push_back(std::move(t));
    }
  }
  sqlite3_close(db);
  return true;
}
