/*
** A model written back as schema source, in the layout of the repository's
** source export (qvlrep's export and qvl's both write through here), which
** the compiler reads unchanged (its lexer drops the commas after the
** columns).
*/
#include <algorithm>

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

std::string model_source(const Model &m, std::vector<std::string> *warnings) {
  std::string out = "QVL_SCHEMA\n_DATABASE_NAME\t= " + m.name + "\n_SCHEMA_FILE\t= " + m.file + "\n";
  for (const ModelTable &t : m.tables) {
    out += "\n\n_TABLE = " + padded(t.name, 10) + "\t\t" + closedText(t.text);
    out += "\n    _QVL_ID = " + t.id;
    out += "\n    _COLUMNS:";
    for (const ModelColumn &c : t.columns) {
      std::string transfer = c.transfer != 0 ? "_T" + std::to_string(c.transfer) : "   ";
      out += "\n        " + padded(c.name, 12) + "  (" + c.type + ")   \t" + (c.key != 0 ? "_K" : "  ") +
             "  " + transfer + ",\t" + closedText(c.text);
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
    out += "\n    _Migrates:";
    for (const ModelKeyPair &k : r.keys)
      out += "\n        " + keyColumnName(tables, r.from, k.from) + "\t TO \t" + keyColumnName(tables, r.to, k.to);
  }
  out += "\n\nENDSCHEMA\n";
  return out;
}
