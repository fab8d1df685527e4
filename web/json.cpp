/*
** The JSON documents: the schema list and each schema whole (the server's
** /api), and the search index and results.
**
** The search index is written for our own script, compact because a
** repository of many schemas makes it large:
**   {"schemas": [{"key", "name", "file", "page"}...],
**    "entries": [[kind, schema, name, text, table, anchor]...]}
** where schema is a position in "schemas" and a result links to the
** schema's page followed by "#" and the anchor, when there is one.
*/
#include "web/escape.h"
#include "web/search.h"
#include "web/site.h"

namespace {

std::string field(const char *name, const std::string &json, bool first = false) {
  return std::string(first ? "" : ", ") + "\"" + name + "\": " + json;
}

std::string summary_json(const WebSchema &s) {
  const Model &m = s.model;
  return "{" + field("key", web_json(s.key), true) + field("number", web_json(m.number)) +
         field("name", web_json(m.name)) + field("file", web_json(m.file)) +
         field("tables", std::to_string(m.tables.size())) +
         field("relationships", std::to_string(m.relationships.size())) + "}";
}

std::string column_json(const ModelColumn &c) {
  return "{" + field("seq", std::to_string(c.seq), true) + field("name", web_json(c.name)) +
         field("type", web_json(c.type)) + field("key", std::to_string(c.key)) +
         field("transfer", std::to_string(c.transfer)) +
         field("text", web_json(web_plain_text(c.text))) + "}";
}

std::string table_json(const ModelTable &t) {
  std::string columns;
  for (const ModelColumn &c : t.columns) columns += (columns.empty() ? "" : ",\n      ") + column_json(c);
  return "{" + field("name", web_json(t.name), true) + field("id", web_json(t.id)) +
         field("text", web_json(web_plain_text(t.text))) + field("anchor", web_json(web_anchor("t", t.name))) +
         field("columns", "[\n      " + columns + "]") + "}";
}

std::string relationship_json(const ModelRelationship &r) {
  std::string keys;
  for (const ModelKeyPair &k : r.keys)
    keys += (keys.empty() ? "" : ", ") + std::string("{\"from\": ") + std::to_string(k.from) +
            ", \"to\": " + std::to_string(k.to) + "}";
  return "{" + field("name", web_json(r.name), true) + field("type", web_json(model_rel_type_name(r.type))) +
         field("from", web_json(r.from)) + field("to", web_json(r.to)) +
         field("anchor", web_json(web_anchor("r", r.name))) + field("keys", "[" + keys + "]") + "}";
}

std::string results_json(const std::vector<WebSchema> &schemas,
                         const std::vector<const WebEntry *> &found, WebSite site) {
  std::string out = "[";
  for (const WebEntry *e : found) {
    const WebSchema &s = schemas[e->schema];
    std::string href = web_schema_link(s.key, site) + (e->anchor.empty() ? "" : "#" + e->anchor);
    out += std::string(out.size() > 1 ? "," : "") + "\n  {" + field("kind", web_json(e->kind), true) +
           field("schema", web_json(s.key)) + field("name", web_json(e->name)) +
           field("table", web_json(e->table)) + field("text", web_json(e->text)) +
           field("link", web_json(href)) + "}";
  }
  return out + (found.empty() ? "]\n" : "\n]\n");
}

}  // namespace

std::string web_schemas_json(const std::vector<WebSchema> &schemas) {
  std::string out = "[";
  for (const WebSchema &s : schemas) out += std::string(out.size() > 1 ? "," : "") + "\n  " + summary_json(s);
  return out + (schemas.empty() ? "]\n" : "\n]\n");
}

std::string web_schema_json(const WebSchema &schema) {
  const Model &m = schema.model;
  std::string tables, relationships;
  for (const ModelTable &t : m.tables) tables += (tables.empty() ? "\n    " : ",\n    ") + table_json(t);
  for (const ModelRelationship &r : m.relationships)
    relationships += (relationships.empty() ? "\n    " : ",\n    ") + relationship_json(r);
  return "{" + field("key", web_json(schema.key), true) + field("number", web_json(m.number)) +
         field("name", web_json(m.name)) + field("file", web_json(m.file)) +
         field("tables", "[" + tables + "]") + field("relationships", "[" + relationships + "]") +
         "}\n";
}

std::string web_search_index_json(const std::vector<WebSchema> &schemas, WebSite site) {
  std::string out = "{\"schemas\": [";
  for (size_t i = 0; i < schemas.size(); i++) {
    const WebSchema &s = schemas[i];
    out += std::string(i ? "," : "") + "\n  {" + field("key", web_json(s.key), true) +
           field("name", web_json(s.model.name)) + field("file", web_json(s.model.file)) +
           field("page", web_json(web_schema_link(s.key, site))) + "}";
  }
  out += "],\n\"entries\": [";
  bool first = true;
  for (const WebEntry &e : web_entries(schemas)) {
    out += std::string(first ? "\n" : ",\n") + "[" + web_json(e.kind) + "," + std::to_string(e.schema) +
           "," + web_json(e.name) + "," + web_json(e.text) + "," + web_json(e.table) + "," +
           web_json(e.anchor) + "]";
    first = false;
  }
  return out + "]}\n";
}

std::string web_search_results_json(const std::vector<WebSchema> &schemas,
                                    const std::string &query, WebSite site) {
  std::vector<WebEntry> entries = web_entries(schemas);
  return results_json(schemas, web_search(entries, query, WEB_SEARCH_LIMIT), site);
}
