/*
** The search over schemas: every schema, table, column and relationship
** is an entry with a name and a text; a query finds the entries that
** hold each of its words, in any letter case, in the name or the text.
** The server runs it; the static site's script does the same over the
** same entries written as JSON.
*/
#ifndef QUARVEL_WEB_SEARCH_H
#define QUARVEL_WEB_SEARCH_H

#include <string>
#include <vector>

#include "web/site.h"

struct WebEntry {
  const char *kind;   /* "schema", "table", "column" or "relationship" */
  size_t schema;      /* position in the schemas searched */
  std::string name;
  std::string text;   /* without its double quotes; a relationship's "PARENT → CHILD" */
  std::string table;  /* the table a column belongs to; empty otherwise */
  std::string anchor; /* element id on the schema's page; empty for the page itself */
};

std::vector<WebEntry> web_entries(const std::vector<WebSchema> &schemas);

/* The entries query finds, in their order, at most limit of them. An
** empty query finds nothing. */
std::vector<const WebEntry *> web_search(const std::vector<WebEntry> &entries,
                                         const std::string &query, size_t limit);

/* The most results a search shows. */
constexpr size_t WEB_SEARCH_LIMIT = 200;

#endif
