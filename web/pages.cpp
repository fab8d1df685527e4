/*
** The HTML pages: index, schema, search and error pages.
**
** Every name and text goes through html_escaped; anchors come from
** web_anchor, so a link to a table or a relationship is the same id the
** section carries. A schema page has its tables in the model's order, each
** with its columns and its relationships out (as parent) and in (as
** child), each relationship a link to the other table and to the
** relationship's row with its migrated keys.
*/
#include <string>

#include "web/escape.h"
#include "web/picture.h"
#include "web/search.h"
#include "web/site.h"

namespace {

/* Where the pages of a site are. */
struct Places {
  const char *index;
  const char *search;
  const char *stylesheet;
};

// Indexed by the numeric value of WebSite, so the rows must stand in the order of its enumerators,
// and a new kind of site needs a row here before places is called with it.
const Places PLACES[] = {
    /* STATIC */ {WEB_INDEX_FILE, WEB_SEARCH_FILE, WEB_STYLESHEET_FILE},
    /* SERVED */ {"/", "/search", "/quarvel.css"},
};

const Places &places(WebSite site) { return PLACES[static_cast<int>(site)]; }

// Leaves html, body and main open for foot to close, so a page needs both, with its content
// between them. The title and the query are escaped here, so callers pass them raw; a caller that
// escaped them first would show entities to the reader.
std::string head(const std::string &title, WebSite site, const std::string &query = "") {
  const Places &p = places(site);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
         std::string(WEB_GENERATOR_LINE) + "<title>" + html_escaped(title) + "</title>\n"
         "<link rel=\"stylesheet\" href=\"" + p.stylesheet + "\">\n</head>\n<body>\n"
         "<header class=\"bar\"><a class=\"home\" href=\"" + p.index + "\">Quarvel schemas</a>\n"
         "<form class=\"search\" action=\"" + p.search + "\" method=\"get\" role=\"search\">"
         "<input type=\"search\" name=\"q\" value=\"" + html_escaped(query) +
         "\" placeholder=\"Tables, columns, texts\" aria-label=\"Search\">"
         "<button type=\"submit\">Search</button></form></header>\n<main>\n";
}

// Only static pages carry scripts. On the server web_search_page writes the results itself, and
// the Content-Security-Policy set in web/server.cpp has default-src 'none' with no script-src, so
// a browser would refuse a script added for SERVED.
std::string foot(WebSite site, bool searchData = false) {
  std::string scripts;
  if (site == WebSite::STATIC) {
    // The data goes before the script because plain script elements run in document order, so the
    // entries are loaded by the time the script starts.
    if (searchData) scripts += std::string("<script src=\"") + WEB_SEARCH_DATA_FILE + "\"></script>\n";
    scripts += std::string("<script src=\"") + WEB_SCRIPT_FILE + "\"></script>\n";
  }
  return "</main>\n" + scripts + "</body>\n</html>\n";
}

std::string count(size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Returned raw, as the page title needs it; whoever puts it into markup escapes it.
std::string schema_title(const Model &m) { return m.name.empty() ? m.file : m.name; }

/* "Schema 3 · file SALES · 6 tables · 5 relationships" */
std::string summary(const Model &m) {
  // The result is HTML with its parts already escaped, so callers insert it as it is. A schema
  // without a number starts at "file".
  std::string s;
  if (!m.number.empty()) s += "Schema " + html_escaped(m.number) + " · ";
  s += "file " + html_escaped(m.file) + " · " + count(m.tables.size(), "table", "tables") + " · " +
       count(m.relationships.size(), "relationship", "relationships");
  return s;
}

// A relationship can name a table the model does not hold. Such a name has no section to jump to,
// so it becomes a marked span instead of a dead link.
std::string table_link(const Model &m, const std::string &name) {
  if (!model_table(m, name)) return "<span class=\"missing\">" + html_escaped(name) + "</span>";
  return "<a href=\"#" + web_anchor("t", name) + "\">" + html_escaped(name) + "</a>";
}

// The target is the row id that relationships_section writes; both must build it from the same
// prefix and r.name.
std::string rel_link(const ModelRelationship &r) {
  return "<a href=\"#" + web_anchor("r", r.name) + "\">" + html_escaped(r.name) + "</a>";
}

// Falls back to a made-up name when the table or the column is missing: sequence 3 then reads
// "column 3". The result is raw, and the caller escapes it.
std::string column_name(const Model &m, const std::string &table, int seq) {
  const ModelTable *t = model_table(m, table);
  const ModelColumn *c = t ? model_column(*t, seq) : nullptr;
  return c ? c->name : "column " + std::to_string(seq);
}

// Zero means the column has no place in the key or no transfer number, and leaves the cell blank.
std::string number_cell(int n) { return n ? std::to_string(n) : ""; }

/* A full name or exact types after what they belong to, where present. */
std::string also(const char *kind, const std::string &value) {
  // The value is escaped but kind is not, so kind must be a plain literal. An empty value yields
  // nothing at all, not even the leading space.
  return value.empty() ? "" : std::string(" <span class=\"") + kind + "\">" + html_escaped(value) + "</span>";
}

std::string columns_table(const ModelTable &t) {
  std::string out =
      "<table class=\"columns\">\n<thead><tr><th>Column</th><th>Type</th><th>Key</th>"
      "<th>Transfer</th><th>Text</th></tr></thead>\n<tbody>\n";
  // A column's text is reduced by web_plain_text first and escaped last, so the escaping covers
  // exactly what is written. Any non-zero key number marks the row as a key row.
  for (const ModelColumn &c : t.columns)
    out += "<tr" + std::string(c.key ? " class=\"key\"" : "") + "><td class=\"name\">" +
           html_escaped(c.name) + also("full-name", c.fullName) + "</td><td>" + html_escaped(c.type) +
           also("sql-types", model_sql_types(c)) +
           "</td><td class=\"num\" data-label=\"key\">" + number_cell(c.key) +
           "</td><td class=\"num\" data-label=\"transfer\">" + number_cell(c.transfer) +
           "</td><td class=\"text\">" + html_escaped(web_plain_text(c.text)) + "</td></tr>\n";
  return out + "</tbody>\n</table>\n";
}

/* The relationships of t: out to its children, in from its parents. */
std::string table_relationships(const Model &m, const ModelTable &t) {
  std::string items;
  for (const ModelRelationship &r : m.relationships) {
    // The two tests are independent, not an either-or: a relationship from a table to itself is
    // listed twice, once as out and once as in.
    if (r.from == t.name)
      items += "<li class=\"out\">" + rel_link(r) + " " + model_rel_type_name(r.type) + " to " +
               table_link(m, r.to) + "</li>\n";
    if (r.to == t.name)
      items += "<li class=\"in\">" + rel_link(r) + " " + model_rel_type_name(r.type) + " from " +
               table_link(m, r.from) + "</li>\n";
  }
  if (items.empty()) return "";
  return "<h3>Relationships</h3>\n<ul class=\"relationships\">\n" + items + "</ul>\n";
}

// The section id is what table_link and the boxes of the diagram point to, so all three must build
// it with web_anchor from "t" and the table's name.
std::string table_section(const Model &m, const ModelTable &t) {
  std::string out = "<section class=\"table\" id=\"" + web_anchor("t", t.name) + "\">\n<h2>" +
                    html_escaped(t.name) + also("full-name", t.fullName) + " <span class=\"id\">" + html_escaped(t.id) +
                    "</span></h2>\n";
  if (!t.text.empty()) out += "<p class=\"text\">" + html_escaped(web_plain_text(t.text)) + "</p>\n";
  return out + columns_table(t) + table_relationships(m, t) + "</section>\n";
}

std::string relationships_section(const Model &m) {
  if (m.relationships.empty()) return "";
  std::string out =
      "<section class=\"relationships\" id=\"relationships\">\n<h2>Relationships and key "
      "migrations</h2>\n<table class=\"migrations\">\n<thead><tr><th>Relationship</th>"
      "<th>Type</th><th>Parent</th><th>Child</th><th>Keys that migrate</th></tr></thead>\n"
      "<tbody>\n";
  for (const ModelRelationship &r : m.relationships) {
    std::string keys;
    // The two sides of a pair are counted in different tables: k.from in the parent, k.to in the
    // child. A pair of 1 and 4 shows the parent's column 1, the arrow, then the child's column 4.
    // The break is written only once keys holds something, so it falls between pairs; a
    // relationship without pairs gets an empty cell.
    for (const ModelKeyPair &k : r.keys)
      keys += (keys.empty() ? "" : "<br>") + html_escaped(column_name(m, r.from, k.from)) + " → " +
              html_escaped(column_name(m, r.to, k.to));
    out += "<tr id=\"" + web_anchor("r", r.name) + "\"><td class=\"name\">" + html_escaped(r.name) +
           "</td><td>" + model_rel_type_name(r.type) + "</td><td>" + table_link(m, r.from) +
           "</td><td>" + table_link(m, r.to) + "</td><td>" + keys + "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

std::string diagram_section(const Model &m) {
  std::string svg, error;
  std::string out = "<section class=\"diagram\" id=\"diagram\">\n<h2>Diagram</h2>\n";
  // A picture that cannot be drawn costs only this section: the reason takes its place and the
  // rest of the page is still built. The SVG below is markup and goes in unescaped.
  if (!web_picture(m, svg, error))
    return out + "<p class=\"problem\">" + html_escaped(error) + "</p>\n</section>\n";
  return out + "<div class=\"picture\">" + svg + "</div>\n</section>\n";
}

std::string contents(const Model &m) {
  std::string out = "<nav class=\"contents\">\n<h2>Tables</h2>\n<ul>\n";
  for (const ModelTable &t : m.tables) {
    out += "<li>" + table_link(m, t.name);
    if (!t.text.empty()) out += " <span class=\"text\">" + html_escaped(web_plain_text(t.text)) + "</span>";
    out += "</li>\n";
  }
  return out + "</ul>\n</nav>\n";
}

}  // namespace

// Served links are absolute paths that the /schemas/ route matches; static ones are file names
// relative to the page, so the site works from any directory. Key 3 gives "/schemas/3" or
// "schema-3.html".
std::string web_schema_link(const std::string &key, WebSite site) {
  if (site == WebSite::SERVED) return "/schemas/" + key;
  return "schema-" + key + ".html";
}

std::string web_index_page(const std::vector<WebSchema> &schemas, WebSite site) {
  std::string out = head("Quarvel schemas", site) + "<h1>Schemas</h1>\n";
  // The list is opened and closed under the same condition, so an empty repository gets the
  // sentence and no stray list tags.
  if (schemas.empty()) out += "<p>No schemas stored yet.</p>\n";
  else out += "<ul class=\"schemas\">\n";
  for (const WebSchema &s : schemas)
    out += "<li><a href=\"" + html_escaped(web_schema_link(s.key, site)) + "\">" +
           html_escaped(schema_title(s.model)) + "</a> <span class=\"meta\">" + summary(s.model) +
           "</span></li>\n";
  if (!schemas.empty()) out += "</ul>\n";
  return out + foot(site);
}

// The server keeps the result per schema key until the repository changes, so the page must depend
// on nothing but its arguments.
std::string web_schema_page(const WebSchema &schema, WebSite site) {
  const Model &m = schema.model;
  std::string out = head(schema_title(m) + " · Quarvel", site) + "<h1>" +
                    html_escaped(schema_title(m)) + "</h1>\n<p class=\"meta\">" + summary(m) +
                    "</p>\n";
  out += contents(m) + diagram_section(m);
  for (const ModelTable &t : m.tables) out += table_section(m, t);
  return out + relationships_section(m) + foot(site);
}

std::string web_search_page(const std::vector<WebSchema> &schemas, const std::string &query,
                            WebSite site) {
  std::string out = head("Search · Quarvel", site, query) + "<h1>Search</h1>\n";
  // The static page has no query to answer when it is written. It leaves an empty summary and
  // list, whose ids match those of the served page, for the script to fill.
  if (site == WebSite::STATIC)
    return out + "<p id=\"summary\" class=\"meta\"></p>\n<ol class=\"results\" id=\"results\"></ol>\n" +
           foot(site, true);
  std::vector<WebEntry> entries = web_entries(schemas);
  // The results are pointers into entries, which must therefore stay alive and unchanged until the
  // loop below is done.
  std::vector<const WebEntry *> found = web_search(entries, query, WEB_SEARCH_LIMIT);
  // web_search stops at the limit, so a count equal to it is the sign that the list may have been
  // cut.
  out += "<p id=\"summary\" class=\"meta\">" + count(found.size(), "result", "results") +
         (found.size() >= WEB_SEARCH_LIMIT ? " (the first ones)" : "") + "</p>\n"
         "<ol class=\"results\" id=\"results\">\n";
  for (const WebEntry *e : found) {
    // The entry's schema is a position in the vector given to web_entries, so the same vector must
    // be indexed here.
    const WebSchema &s = schemas[e->schema];
    // A schema's own entry has no anchor and links to the top of its page. The address is put
    // together raw and escaped once, as a whole, below.
    std::string href = web_schema_link(s.key, site) + (e->anchor.empty() ? "" : "#" + e->anchor);
    out += "<li><span class=\"kind\">" + std::string(e->kind) + "</span> <a href=\"" +
           html_escaped(href) + "\">" + html_escaped(e->table.empty() ? e->name : e->table + "." + e->name) +
           "</a> <span class=\"meta\">" + html_escaped(schema_title(s.model)) + "</span>";
    if (!e->text.empty()) out += " <span class=\"text\">" + html_escaped(e->text) + "</span>";
    out += "</li>\n";
  }
  return out + "</ol>\n" + foot(site);
}

// Needs nothing from the repository, so it can also report that the repository could not be read.
// Title and message are passed raw.
std::string web_error_page(const std::string &title, const std::string &message, WebSite site) {
  return head(title + " · Quarvel", site) + "<h1>" + html_escaped(title) + "</h1>\n<p>" +
         html_escaped(message) + "</p>\n" + foot(site);
}
