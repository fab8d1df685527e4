/*
** The repository as web pages: the index of the schemas, a page per
** schema, the search, and the same content as JSON for scripts.
**
** The pages are made the same way for both places they are read from:
** the static site that qvl doc writes into a directory (pages named as
** files beside each other, searched by our own script over an index
** written as JSON) and the live server of qvl serve (pages at paths,
** searched on the server). Only the links differ. Everything a page needs
** comes with it, so the site works from the file system with no network.
**
** The functions take models and give back the bytes of a document; they
** know nothing of the repository, the file system or the network.
*/
#ifndef QUARVEL_WEB_SITE_H
#define QUARVEL_WEB_SITE_H

#include <string>
#include <vector>

#include "model/model.h"

/* One schema as the pages show it: its model and the key its page is
** named by (the stored number, or a name of its own for a file). */
struct WebSchema {
  std::string key;
  Model model;
};

/* Where the pages are read: files of a static site, or the server. */
enum class WebSite { STATIC, SERVED };

/* The files of the static site besides its schema pages. */
constexpr char WEB_STYLESHEET_FILE[] = "quarvel.css";
constexpr char WEB_SCRIPT_FILE[] = "quarvel.js";
constexpr char WEB_INDEX_FILE[] = "index.html";
constexpr char WEB_SEARCH_FILE[] = "search.html";
constexpr char WEB_SEARCH_JSON_FILE[] = "search.json";
/* The same index as a script, for browsers that read no JSON file from
** the file system. */
constexpr char WEB_SEARCH_DATA_FILE[] = "search-data.js";

/* The line every page's head holds, by which doc knows the schema pages
** it wrote before from any other file in the directory. */
constexpr char WEB_GENERATOR_LINE[] = "<meta name=\"generator\" content=\"qvl doc\">\n";

/* The name of a schema's page: its file in the static site, its path on
** the server. */
std::string web_schema_link(const std::string &key, WebSite site);

std::string web_index_page(const std::vector<WebSchema> &schemas, WebSite site);
std::string web_schema_page(const WebSchema &schema, WebSite site);
/* The search page: on the server with the results for query; in the
** static site empty, for the script to fill. */
std::string web_search_page(const std::vector<WebSchema> &schemas, const std::string &query,
                            WebSite site);
/* A page saying what went wrong, for 404 and 400 answers. */
std::string web_error_page(const std::string &title, const std::string &message, WebSite site);

/* JSON: the list of schemas; one schema whole; the search index; the
** results of a search. */
std::string web_schemas_json(const std::vector<WebSchema> &schemas);
std::string web_schema_json(const WebSchema &schema);
std::string web_search_index_json(const std::vector<WebSchema> &schemas, WebSite site);
std::string web_search_results_json(const std::vector<WebSchema> &schemas,
                                    const std::string &query, WebSite site);

/* The stylesheet and the search script, our own. */
extern const char WEB_STYLESHEET[];
extern const char WEB_SCRIPT[];

#endif
