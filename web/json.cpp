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
  return "{" + field("key", json_quoted(s.key, JsonPlace::page), true) + field("number", json_quoted(m.number, JsonPlace::page)) +
         field("name", json_quoted(m.name, JsonPlace::page)) + field("file", json_quoted(m.file, JsonPlace::page)) +
         field("tables", std::to_string(m.tables.size())) +
         field("relationships", std::to_string(m.relationships.size())) + "}";
}

std::string column_json(const ModelColumn &c) {
  return "{" + field("seq", std::to_string(c.seq), true) + field("name", json_quoted(c.name, JsonPlace::page)) +
         field("type", json_quoted(c.type, JsonPlace::page)) + field("key", std::to_string(c.key)) +
         field("transfer", std::to_string(c.transfer)) +
         field("text", json_quoted(web_plain_text(c.text), JsonPlace::page)) + "}";
}

std::string table_json(const ModelTable &t) {
  std::string columns;
  for (const ModelColumn &c : t.columns) columns += (columns.empty() ? "" : ",\n      ") + column_json(c);
  return "{" + field("name", json_quoted(t.name, JsonPlace::page), true) + field("id", json_quoted(t.id, JsonPlace::page)) +
         field("text", json_quoted(web_plain_text(t.text), JsonPlace::page)) + field("anchor", json_quoted(web_anchor("t", t.name), JsonPlace::page)) +
         field("columns", "[\n      " + columns + "]") + "}";
}

std::string relationship_json(const ModelRelationship &r) {
  std::string keys;
  for (const ModelKeyPair &k : r.keys)
    keys += (keys.empty() ? "" : ", ") + std::string("{\"from\": ") + std::to_string(k.from) +
            ", \"to\": " + std::to_string(k.to) + "}";
  return "{" + field("name", json_quoted(r.name, JsonPlace::page), true) + field("type", json_quoted(model_rel_type_name(r.type), JsonPlace::page)) +
         field("from", json_quoted(r.from, JsonPlace::page)) + field("to", json_quoted(r.to, JsonPlace::page)) +
         field("anchor", json_quoted(web_anchor("r", r.name), JsonPlace::page)) + field("keys", "[" + keys + "]") + "}";
}

std::string results_json(const std::vector<WebSchema> &schemas,
                         const std::vector<const WebEntry *> &found, WebSite site) {
  std::string out = "[";
  for (const WebEntry *e : found) {
    const WebSchema &s = schemas[e->schema];
    std::string href = web_schema_link(s.key, site) + (e->anchor.empty() ? "" : "#" + e->anchor);
    out += std::string(out.size() > 1 ? "," : "") + "\n  {" + field("kind", json_quoted(e->kind, JsonPlace::page), true) +
           field("schema", json_quoted(s.key, JsonPlace::page)) + field("name", json_quoted(e->name, JsonPlace::page)) +
           field("table", json_quoted(e->table, JsonPlace::page)) + field("text", json_quoted(e->text, JsonPlace::page)) +
           field("link", json_quoted(href, JsonPlace::page)) + "}";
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
  return "{" + field("key", json_quoted(schema.key, JsonPlace::page), true) + field("number", json_quoted(m.number, JsonPlace::page)) +
         field("name", json_quoted(m.name, JsonPlace::page)) + field("file", json_quoted(m.file, JsonPlace::page)) +
         field("tables", "[" + tables + "]") + field("relationships", "[" + relationships + "]") +
         "}\n";
}

std::string web_search_index_json(const std::vector<WebSchema> &schemas, WebSite site) {
  std::string out = "{\"schemas\": [";
  for (size_t i = 0; i < schemas.size(); i++) {
    const WebSchema &s = schemas[i];
    out += std::string(i ? "," : "") + "\n  {" + field("key", json_quoted(s.key, JsonPlace::page), true) +
           field("name", json_quoted(s.model.name, JsonPlace::page)) + field("file", json_quoted(s.model.file, JsonPlace::page)) +
           field("page", json_quoted(web_schema_link(s.key, site), JsonPlace::page)) + "}";
  }
  out += "],\n\"entries\": [";
  bool first = true;
  for (const WebEntry &e : web_entries(schemas)) {
    out += std::string(first ? "\n" : ",\n") + "[" + json_quoted(e.kind, JsonPlace::page) + "," + std::to_string(e.schema) +
           "," + json_quoted(e.name, JsonPlace::page) + "," + json_quoted(e.text, JsonPlace::page) + "," + json_quoted(e.table, JsonPlace::page) + "," +
           json_quoted(e.anchor, JsonPlace::page) + "]";
    first = false;
  }
  return out + "]}\n";
}

std::string web_search_results_json(const std::vector<WebSchema> &schemas,
                                    const std::string &query, WebSite site) {
  std::vector<WebEntry> entries = web_entries(schemas);
  return results_json(schemas, web_search(entries, query, WEB_SEARCH_LIMIT), site);
}
