/*
** Two models compared, for `qvl diff`: one line per difference, each
** naming the object and, for a change, the value before and after, so the
** list reads like a change log. Texts are shown with their double quotes
** as the source writes them; a missing value reads "none".
**
** Tables and columns pair by their full names, else by the name they had
** in the database they were read from, where their text records it, so that two schemas read back
** from the same tables pair what is the same even where the names cut to
** the language's lengths came out otherwise. Each side's names are looked
** up in maps built once per comparison.
*/
#include "model/compare.h"

#include <strings.h>

#include <unordered_map>

std::string model_original_name(const std::string &name, const std::string &text) {
  static const std::string mark = "\"name ";
  if (text.rfind(mark, 0) != 0 || text.size() < mark.size() + 2) return name;
  size_t end = text.find(", ", mark.size());
  if (end == std::string::npos) end = text.size() - 1;
  return text.substr(mark.size(), end - mark.size());
}

const ModelColumn *model_column_named(const ModelTable &t, const std::string &name) {
  for (const ModelColumn &c : t.columns)
    if (c.name == name) return &c;
  return nullptr;
}

bool model_same_type(const std::string &a, const std::string &b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool model_has_physical(const Model &m) {
  for (const ModelTable &t : m.tables) {
    if (!t.fullName.empty() || !t.indexes.empty() || !t.checks.empty()) return true;
    for (const ModelColumn &c : t.columns)
      if (!c.fullName.empty() || !c.sqlTypes.empty() || c.notNull || c.nullable || c.autoincrement ||
          !c.defaultExpr.empty())
        return true;
  }
  for (const ModelRelationship &r : m.relationships)
    if (!r.fullName.empty() || !r.onDelete.empty() || !r.onUpdate.empty()) return true;
  return false;
}

static std::string shown(const std::string &value) { return value.empty() ? "none" : value; }
static std::string shown(int number) { return number ? std::to_string(number) : "none"; }

template <class T>
static void change(std::vector<std::string> &out, const std::string &what, const char *field,
                   const T &before, const T &after) {
  if (before != after) out.push_back("~ " + what + " " + field + " " + shown(before) + " -> " + shown(after));
}

/* The name a table or column pairs by: its full name, else the name it
** had where it was read from. */
template <class T>
static std::string pairingName(const T &t) {
  return t.fullName.empty() ? model_original_name(t.name, t.text) : t.fullName;
}

/* Things by the name they had where they were read from. */
template <class T>
static std::unordered_map<std::string, const T *> byOriginal(const std::vector<T> &things) {
  std::unordered_map<std::string, const T *> map;
  for (const T &t : things) map.emplace(pairingName(t), &t);
  return map;
}

template <class T>
static const T *paired(const std::unordered_map<std::string, const T *> &map, const T &t) {
  auto it = map.find(pairingName(t));
  return it == map.end() ? nullptr : it->second;
}

std::string model_sql_types(const ModelColumn &c) {
  std::string out;
  for (const ModelSqlType &t : c.sqlTypes) out += (out.empty() ? "" : " ") + t.dialect + " \"" + t.type + "\"";
  return out;
}

static std::string yesNo(bool value) { return value ? "yes" : "no"; }

/* A unique constraint, an index or a check as one line of words, and
** what one side has that the other has not (each line once for each time
** it is there). */
static std::string described(const ModelIndex &ix) {
  static const char *const KINDS[] = {"unique", "unique index", "index"};
  std::string out = KINDS[ix.kind];
  if (!ix.name.empty()) out += " " + ix.name;
  std::string columns;
  for (const std::string &c : ix.columns) columns += (columns.empty() ? "" : " ") + c;
  out += " (" + columns + ")";
  if (!ix.method.empty()) out += " USING " + ix.method;
  if (!ix.where.empty()) out += " WHERE " + ix.where;
  return out;
}

static std::string described(const ModelCheck &ck) {
  return "check " + (ck.name.empty() ? "" : ck.name + " ") + ck.expr;
}

template <class T>
static void compareSets(const std::string &table, const std::vector<T> &a, const std::vector<T> &b,
                        std::vector<std::string> &out) {
  std::unordered_map<std::string, int> inA, inB;
  for (const T &x : a) inA[described(x)]++;
  for (const T &x : b) inB[described(x)]++;
  for (const T &x : a)
    if (inB[described(x)]-- <= 0) out.push_back("- " + described(x) + " on " + table);
  for (const T &x : b)
    if (inA[described(x)]-- <= 0) out.push_back("+ " + described(x) + " on " + table);
}

static void compareColumns(const ModelTable &a, const ModelTable &b, std::vector<std::string> &out) {
  auto inA = byOriginal(a.columns), inB = byOriginal(b.columns);
  for (const ModelColumn &ca : a.columns) {
    std::string what = "column " + a.name + "." + ca.name;
    const ModelColumn *cb = paired(inB, ca);
    if (cb == nullptr) {
      out.push_back("- " + what);
      continue;
    }
    change(out, what, "name", ca.name, cb->name);
    if (!model_same_type(ca.type, cb->type))
      out.push_back("~ " + what + " type " + ca.type + " -> " + cb->type);
    change(out, what, "key", ca.key, cb->key);
    change(out, what, "transfer", ca.transfer, cb->transfer);
    change(out, what, "text", ca.text, cb->text);
    change(out, what, "full name", ca.fullName, cb->fullName);
    change(out, what, "sql types", model_sql_types(ca), model_sql_types(*cb));
    if (ca.notNull != cb->notNull)
      out.push_back("~ " + what + " not null " + yesNo(ca.notNull) + " -> " + yesNo(cb->notNull));
    if (ca.nullable != cb->nullable)
      out.push_back("~ " + what + " null " + yesNo(ca.nullable) + " -> " + yesNo(cb->nullable));
    if (ca.autoincrement != cb->autoincrement)
      out.push_back("~ " + what + " autoincrement " + yesNo(ca.autoincrement) + " -> " + yesNo(cb->autoincrement));
    change(out, what, "default", ca.defaultExpr, cb->defaultExpr);
  }
  for (const ModelColumn &cb : b.columns)
    if (paired(inA, cb) == nullptr) out.push_back("+ column " + b.name + "." + cb.name + " " + cb.type);
}

/* A relationship's key pairs as the source writes them; tables holds m's
** tables by name. */
static std::string keysOf(const std::unordered_map<std::string, const ModelTable *> &tables,
                          const ModelRelationship &r) {
  auto side = [&](const std::string &table, int seq) {
    auto t = tables.find(table);
    const ModelColumn *c = t != tables.end() ? model_column(*t->second, seq) : nullptr;
    return table + "." + (c ? c->name : "#" + std::to_string(seq));
  };
  std::string out;
  for (const ModelKeyPair &k : r.keys)
    out += (out.empty() ? "" : ", ") + side(r.from, k.from) + " TO " + side(r.to, k.to);
  return out;
}

static std::unordered_map<std::string, const ModelTable *> byName(const Model &m) {
  std::unordered_map<std::string, const ModelTable *> map;
  for (const ModelTable &t : m.tables) map.emplace(t.name, &t);
  return map;
}

std::vector<std::string> model_compare(const Model &a, const Model &b) {
  std::vector<std::string> out;
  auto inA = byOriginal(a.tables), inB = byOriginal(b.tables);
  for (const ModelTable &ta : a.tables) {
    const ModelTable *tb = paired(inB, ta);
    if (tb == nullptr) {
      out.push_back("- table " + ta.name);
      continue;
    }
    change(out, "table " + ta.name, "name", ta.name, tb->name);
    change(out, "table " + ta.name, "identifier", ta.id, tb->id);
    change(out, "table " + ta.name, "text", ta.text, tb->text);
    change(out, "table " + ta.name, "full name", ta.fullName, tb->fullName);
    compareColumns(ta, *tb, out);
    compareSets(ta.name, ta.indexes, tb->indexes, out);
    compareSets(ta.name, ta.checks, tb->checks, out);
  }
  for (const ModelTable &tb : b.tables)
    if (paired(inA, tb) == nullptr) out.push_back("+ table " + tb.name);

  auto tablesA = byName(a), tablesB = byName(b);
  std::unordered_map<std::string, const ModelRelationship *> relsA, relsB;
  for (const ModelRelationship &r : a.relationships) relsA.emplace(r.name, &r);
  for (const ModelRelationship &r : b.relationships) relsB.emplace(r.name, &r);
  for (const ModelRelationship &ra : a.relationships) {
    auto found = relsB.find(ra.name);
    const ModelRelationship *rb = found == relsB.end() ? nullptr : found->second;
    std::string what = "relationship " + ra.name;
    if (rb == nullptr) {
      out.push_back("- " + what + " " + ra.from + " -> " + ra.to);
      continue;
    }
    if (ra.type != rb->type)
      out.push_back("~ " + what + " type " + model_rel_type_name(ra.type) + " -> " +
                    model_rel_type_name(rb->type));
    change(out, what, "from", ra.from, rb->from);
    change(out, what, "to", ra.to, rb->to);
    change(out, what, "keys", keysOf(tablesA, ra), keysOf(tablesB, *rb));
    change(out, what, "full name", ra.fullName, rb->fullName);
    change(out, what, "on delete", ra.onDelete, rb->onDelete);
    change(out, what, "on update", ra.onUpdate, rb->onUpdate);
  }
  for (const ModelRelationship &rb : b.relationships)
    if (!relsA.count(rb.name))
      out.push_back("+ relationship " + rb.name + " " + rb.from + " -> " + rb.to);
  return out;
}
