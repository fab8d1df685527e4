/*
** A model written back as schema source, in the layout of the repository's
** source export (qvlrep's export and qvl's both write through here), which
** the compiler reads unchanged (its lexer drops the commas after the
** columns).
**
** A model with a physical layer gets it as the clauses in brackets of the
** language's extended level, after the table's text (on lines of their
** own, since a table may have many), after the column's text and after
** the relationship's child table; an element without physical fields gets
** none, so a model without any is written as it always was. A value that
** no text of the language can hold (a double quote, a line break, more
** characters than a text keeps) is left out with a warning rather than
** written as source that would not compile, or would mean something else.
*/
#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "model/model.h"

const ModelTable *model_table(const Model &m, const std::string &name) {
  for (const ModelTable &t : m.tables)
    if (t.name == name) return &t;
  return nullptr;
}

const ModelColumn *model_column(const ModelTable &t, int seq) {
  for (const ModelColumn &c : t.columns)
    if (c.seq == seq) return &c;
  return nullptr;
}

std::vector<const ModelColumn *> model_key_columns(const ModelTable &t) {
  std::vector<const ModelColumn *> keys;
  for (const ModelColumn &c : t.columns)
    if (c.key > 0) keys.push_back(&c);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ModelColumn *a, const ModelColumn *b) { return a->key < b->key; });
  return keys;
}

const char *model_rel_type_name(const std::string &type) {
  if (type == "om") return "one_to_many";
  if (type == "oo") return "one_to_one";
  if (type == "mm") return "many_to_many";
  return "invalid_rel_type";
}

/* The layout's "%-10s": the value, filled up with blanks to width; a
** longer value whole. */
static std::string padded(const std::string &value, size_t width) {
  return value.size() < width ? value + std::string(width - value.size(), ' ') : value;
}

/* "TABLE.COLUMN" of a key pair's side, looked up as the export does: the
** first table of that name, its column with that sequence number. */
static std::string keyColumnName(const std::unordered_map<std::string, const ModelTable *> &tables,
                                 const std::string &table, int seq) {
  auto t = tables.find(table);
  const ModelColumn *c = t != tables.end() ? model_column(*t->second, seq) : nullptr;
  if (c == nullptr) return "Invalid Column Name";
  return table + "." + c->name;
}

/* A description text as the source needs it: one cut at its column's
** width has lost its closing quote, which the compiler would then look
** for to the end of the file; it gets it back. */
static std::string closedText(const std::string &text) {
  if (text.empty() || text[0] != '"' || (text.size() > 1 && text.back() == '"')) return text;
  return text + '"';
}

static constexpr size_t kTextMax = 253; /* a token text keeps 255 characters, quotes included */

/* Why value cannot be a text of the language, or an expression written
** as texts in parentheses when long is set; nullptr when it can. */
static const char *whyNoText(const std::string &value, bool isLong = false) {
  if (value.empty()) return "it is empty";
  if (!isLong && value.size() > kTextMax) return "a text holds at most 253 characters";
  if (value.size() > static_cast<size_t>(MODEL_MAX_EXPRESSION)) return "an expression holds at most 4000 characters";
  if (value.find_first_of(std::string("\"\n\r\x1a\0", 5)) != std::string::npos)
    return "a text cannot hold a double quote or a line break";
  return nullptr;
}

/* An expression as the source writes it: one text, or the texts in
** parentheses that the compiler joins when one cannot hold it. */
static std::string expressionText(const std::string &value) {
  if (value.size() <= kTextMax) return '"' + value + '"';
  std::string out = "(";
  for (size_t at = 0; at < value.size(); at += kTextMax)
    out += (at ? " \"" : "\"") + value.substr(at, kTextMax) + '"';
  return out + ")";
}

namespace {

/* One element's clause list, put together clause by clause. */
class Clauses {
 public:
  Clauses(std::vector<std::string> *warnings, std::string element)
      : warnings_(warnings), element_(std::move(element)) {}

  /* A clause as written: fixed words ("NOT NULL") and texts. */
  void add(const std::string &clause) { items_.push_back(clause); }

  /* The clause word "value", unless value cannot be a text (said). */
  void text(const std::string &word, const std::string &value, const std::string &what) {
    if (const char *why = whyNoText(value)) leftOut(what, why);
    else add(word + " \"" + value + '"');
  }

  /* The clause word and an expression, long or not, unless it cannot be written (said). */
  void expression(const std::string &word, const std::string &value, const std::string &what) {
    if (const char *why = whyNoText(value, true)) leftOut(what, why);
    else add(word + " " + expressionText(value));
  }

  /* Say that what could not be written, and why. */
  void leftOut(const std::string &what, const std::string &why) {
    if (warnings_)
      warnings_->push_back("The " + what + " of " + element_ + " cannot be written in the source (" +
                           why + "); it is left out");
  }

  /* The list in brackets, items apart by sep; "" without items. */
  std::string list(const std::string &sep) const {
    std::string out;
    for (const std::string &i : items_) out += (out.empty() ? "[" : sep) + i;
    return out.empty() ? out : out + "]";
  }

 private:
  std::vector<std::string> *warnings_;
  std::string element_;
  std::vector<std::string> items_;
};

/* A part of a clause of several: a text after its word ("" for none), or
** words written as they are (an index's columns); an empty value is not
** given and leaves the part out. */
struct Part {
  const char *word;
  const char *called;
  std::string value;
  bool asText = true;
  bool expression = false; /* a text that may be long */
};

}  // namespace

/* head and its parts; "" when a part cannot be a text, why saying which. */
static std::string partsClause(std::string head, const std::vector<Part> &parts, std::string &why) {
  for (const Part &p : parts) {
    if (p.value.empty()) continue;
    if (!p.asText) {
      head += " " + p.value;
      continue;
    }
    if (const char *no = whyNoText(p.value, p.expression)) {
      why = std::string("its ") + p.called + ": " + no;
      return "";
    }
    head += std::string(" ") + p.word + (*p.word ? " " : "") + (p.expression ? expressionText(p.value) : '"' + p.value + '"');
  }
  return head;
}

static const char *const kDialectWords[] = {"SQL", "PG", "SQLITE"};
static const char *const kActionWords[] = {"CASCADE", "SET NULL", "SET DEFAULT", "RESTRICT", "NO ACTION"};

template <size_t N>
static bool isOneOf(const char *const (&words)[N], const std::string &w) {
  return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

static std::string columnClauses(const ModelTable &t, const ModelColumn &c,
                                 std::vector<std::string> *warnings) {
  Clauses cl(warnings, "column " + t.name + "." + c.name);
  if (!c.fullName.empty()) cl.text("NAME", c.fullName, "full name");
  for (const ModelSqlType &type : c.sqlTypes) {
    if (!isOneOf(kDialectWords, type.dialect)) {
      cl.leftOut("type for '" + type.dialect + "'", "the language has no such dialect");
      continue;
    }
    cl.text(type.dialect, type.type, type.dialect + " type");
  }
  if (c.notNull) cl.add("NOT NULL");
  if (c.nullable) cl.add("NULL");
  if (c.autoincrement) cl.add("AUTOINCREMENT");
  if (!c.defaultExpr.empty()) cl.expression("DEFAULT", c.defaultExpr, "default");
  return cl.list(" ");
}

static const char *indexWords(ModelIndex::Kind kind) {
  switch (kind) {
    case ModelIndex::UNIQUE_CONSTRAINT: return "UNIQUE";
    case ModelIndex::UNIQUE_INDEX: return "UNIQUE INDEX";
    default: return "INDEX";
  }
}

static std::string tableClauses(const ModelTable &t, std::vector<std::string> *warnings) {
  Clauses cl(warnings, "table " + t.name);
  if (!t.fullName.empty()) cl.text("NAME", t.fullName, "full name");
  for (const ModelIndex &x : t.indexes) {
    std::string what = std::string(indexWords(x.kind)) + (x.name.empty() ? "" : " " + x.name);
    if (x.columns.empty()) {
      cl.leftOut(what, "it has no columns");
      continue;
    }
    std::string columns, why;
    for (const std::string &c : x.columns) columns += (columns.empty() ? "" : " ") + c;
    std::string clause = partsClause(indexWords(x.kind),
                                     {{"", "name", x.name},
                                      {"", "columns", "(" + columns + ")", false},
                                      {"USING", "method", x.method},
                                      {"WHERE", "predicate", x.where, true, true}},
                                     why);
    if (clause.empty()) cl.leftOut(what, why);
    else cl.add(clause);
  }
  for (const ModelCheck &k : t.checks) {
    std::string why = "its expression: it is empty";
    std::string clause =
        k.expr.empty() ? "" : partsClause("CHECK", {{"", "name", k.name}, {"", "expression", k.expr, true, true}}, why);
    if (clause.empty()) cl.leftOut("check" + (k.name.empty() ? "" : " " + k.name), why);
    else cl.add(clause);
  }
  return cl.list("\n     ");
}

static std::string relationshipClauses(const ModelRelationship &r,
                                       std::vector<std::string> *warnings) {
  Clauses cl(warnings, "relationship " + r.name);
  struct Action {
    const char *words;
    const std::string &action;
  };
  for (const Action &a : {Action{"ON DELETE", r.onDelete}, Action{"ON UPDATE", r.onUpdate}}) {
    if (a.action.empty()) continue;
    if (isOneOf(kActionWords, a.action)) cl.add(std::string(a.words) + " " + a.action);
    else
      cl.leftOut(std::string(a.words) + " action '" + a.action + "'", "the language has no such action");
  }
  if (!r.fullName.empty()) cl.text("NAME", r.fullName, "foreign key name");
  return cl.list(" ");
}

std::string model_source(const Model &m, std::vector<std::string> *warnings) {
  std::string out = "QVL_SCHEMA\n_DATABASE_NAME\t= " + m.name + "\n_SCHEMA_FILE\t= " + m.file + "\n";
  for (const ModelTable &t : m.tables) {
    out += "\n\n_TABLE = " + padded(t.name, 10) + "\t\t" + closedText(t.text);
    std::string clauses = tableClauses(t, warnings);
    if (!clauses.empty()) out += "\n    " + clauses;
    out += "\n    _QVL_ID = " + t.id;
    out += "\n    _COLUMNS:";
    for (const ModelColumn &c : t.columns) {
      std::string transfer = c.transfer != 0 ? "_T" + std::to_string(c.transfer) : "   ";
      out += "\n        " + padded(c.name, 12) + "  (" + c.type + ")   \t" + (c.key != 0 ? "_K" : "  ") +
             "  " + transfer + ",\t" + closedText(c.text);
      std::string clauses = columnClauses(t, c, warnings);
      if (!clauses.empty()) out += " " + clauses;
    }
  }
  out += "\n\n";
  std::unordered_map<std::string, const ModelTable *> tables; /* the first of each name */
  for (const ModelTable &t : m.tables) tables.emplace(t.name, &t);
  for (const ModelRelationship &r : m.relationships) {
    const char *type = model_rel_type_name(r.type);
    if (warnings && std::string(type) == "invalid_rel_type")
      warnings->push_back("Relationship type '" + r.type + "' is invalid");
    out += "\n\n_RELATIONSHIP = " + padded(r.name, 31);
    out += std::string("\n    _type\t= ") + type;
    out += "\n    _from\t= " + r.from;
    out += "\n    _to  \t= " + r.to;
    std::string clauses = relationshipClauses(r, warnings);
    if (!clauses.empty()) out += "\n    " + clauses;
    out += "\n    _Migrates:";
    for (const ModelKeyPair &k : r.keys)
      out += "\n        " + keyColumnName(tables, r.from, k.from) + "\t TO \t" + keyColumnName(tables, r.to, k.to);
  }
  out += "\n\nENDSCHEMA\n";
  return out;
}
